#pragma once

#include <poll.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "share/broker_login.hpp"
#include "share/broker_url.hpp"

struct mosquitto;

namespace velmaris {

// What a connection to the broker is made with.
struct BrokerSettings {
  BrokerUrl url;
  std::optional<BrokerLogin> login;
  // The CA that signed the broker's certificate, for mqtts://; without
  // it, the system's (/etc/ssl/certs).
  std::optional<std::string> caFile;
  // Retained at QoS 1 by the broker, and sent by it should the connection
  // end without a word: the listener's status "offline".
  std::optional<std::string> willTopic;
  std::string willPayload;
  // A client that names itself keeps its session on the broker while it
  // is away: its subscription, and the messages for it at QoS 1. Without
  // a name the library makes one up, and each connection starts afresh.
  std::optional<std::string> clientId;
};

// The system's CA certificates, as OpenSSL finds them by hash.
inline constexpr const char* kSystemCaPath = "/etc/ssl/certs";

// One client of the broker over libmosquitto, driven from the caller's
// own poll loop: it waits on Descriptor() for Events(), then calls
// Service() with what poll() said, and never sleeps itself. Connecting is
// asynchronous: Connect() returns at once, and the outcome comes through
// the callbacks while Service() is called.
class BrokerSession {
 public:
  struct Callbacks {
    std::function<void()> connected;
    // The broker refused the connection (its CONNACK code), or the
    // connection failed or ended, with why in words.
    std::function<void(std::string reason, bool refusedLogin)> ended;
    std::function<void(int messageId)> acknowledged;
    std::function<void(std::string_view topic, std::string_view payload)> message;
  };

  // Throws FatalFailure only when the library cannot make a client at all.
  BrokerSession(const BrokerSettings& settings, Callbacks callbacks);
  ~BrokerSession();
  BrokerSession(const BrokerSession&) = delete;
  BrokerSession& operator=(const BrokerSession&) = delete;

  // Starts a connection (the first, or again after one ended): none, or
  // why it could not even start.
  std::optional<std::string> Connect();

  // The socket to wait on (-1 when there is none) and for what.
  int Descriptor() const;
  short Events() const;
  // Reads and writes what poll() said the socket is ready for, and keeps
  // the connection alive; call it at least once a second while connected.
  void Service(short revents);

  bool IsConnected() const { return connected_; }

  // Sends at QoS 1: the message id that its acknowledgement will carry,
  // or none when there is no connection to send on.
  std::optional<int> Publish(const std::string& topic, std::string_view payload, bool retain);
  bool Subscribe(const std::string& pattern);
  // Ends the connection with a word to the broker (no last will).
  void Disconnect();

 private:
  static void OnConnect(mosquitto* client, void* self, int code);
  static void OnDisconnect(mosquitto* client, void* self, int code);
  static void OnPublish(mosquitto* client, void* self, int messageId);
  static void OnLog(mosquitto* client, void* self, int level, const char* text);
  void Ended(std::string reason, bool refusedLogin);

  BrokerSettings settings_;
  Callbacks callbacks_;
  mosquitto* client_ = nullptr;
  bool started_ = false;  // Connect() has been called once
  bool connected_ = false;
  bool live_ = false;           // an attempt or a connection is under way
  bool ending_ = false;         // Disconnect() was asked for
  std::optional<int> refusal_;  // the CONNACK code of a refusal
  std::string lastError_;       // the library's last word of an error
};

}  // namespace velmaris
