/*
 * Wraps one libmosquitto client as an object that the caller's poll loop drives. Connect() sets
 * the options and starts an attempt; after that the library does its work inside Service(), from
 * where it calls the static handlers, which find their session through the pointer given at
 * creation. Those handlers keep the flags for connected, live and ending up to date and pass news
 * on to the caller's callbacks. live_ makes sure that the end of an attempt or connection is
 * reported once, by whichever path notices it first.
 */
#include "share/broker_session.hpp"

#include <mosquitto.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "base/failure.hpp"

namespace velmaris {

namespace {

// The broker hears from us at least this often, and takes us for gone
// after one and a half times as long without a word.
constexpr int kKeepAliveSeconds = 30;
// The CONNACK codes of MQTT 3.1.1 that say the login is wrong.
constexpr int kBadUserOrPassword = 4;
constexpr int kNotAuthorised = 5;
// At least once: a message is repeated until it is acknowledged, so a receiver may see it twice.
constexpr int kQualityOfService = 1;

// The library must be initialised before any other call to it; call_once keeps this to a single
// time however many sessions are made, even from several threads.
void InitialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

BrokerSession::BrokerSession(const BrokerSettings& settings, Callbacks callbacks)
    : settings_(settings), callbacks_(std::move(callbacks)) {
  InitialiseLibraryOnce();
  // The second argument asks for a clean session. It is false for a named client, so the broker
  // keeps its subscriptions and waiting messages; without a name the library demands true. `this`
  // comes back as `self` in every handler, so the session must stay at its address.
  client_ =
      settings_.clientId ? mosquitto_new(settings_.clientId->c_str(), false, this) : mosquitto_new(nullptr, true, this);
  if (client_ == nullptr) throw FatalFailure{kDeviceFailure, BrokerName(settings_.url), std::strerror(errno)};
  // Fixes the protocol whose CONNACK codes OnConnect receives and OnDisconnect compares.
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client_, &BrokerSession::OnConnect);
  mosquitto_disconnect_callback_set(client_, &BrokerSession::OnDisconnect);
  mosquitto_publish_callback_set(client_, &BrokerSession::OnPublish);
  mosquitto_log_callback_set(client_, &BrokerSession::OnLog);
  mosquitto_message_callback_set(client_, [](mosquitto* /*client*/, void* self, const mosquitto_message* message) {
    auto& session = *static_cast<BrokerSession*>(self);
    if (!session.callbacks_.message || message->topic == nullptr) return;
    // The payload is counted, not ended by a NUL, and may be empty. Topic and payload belong to
    // the library and are gone after the callback, so a receiver that needs them longer must copy
    // them.
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   static_cast<std::size_t>(message->payloadlen > 0 ? message->payloadlen : 0));
    session.callbacks_.message(message->topic, payload);
  });
}

// Freeing the client sends no DISCONNECT, so a caller that wants no last will calls Disconnect()
// first.
BrokerSession::~BrokerSession() { mosquitto_destroy(client_); }

std::optional<std::string> BrokerSession::Connect() {
  // Traces of an earlier attempt must go: a refusal left standing would make OnDisconnect report a
  // later network failure as a refused login.
  lastError_.clear();
  refusal_.reset();
  ending_ = false;
  // The client keeps these options across reconnects, so they are set once. A failure among them
  // returns with started_ still false, and the next Connect() sets them all again.
  if (!started_) {
    if (settings_.login && mosquitto_username_pw_set(client_, settings_.login->user.c_str(),
                                                     settings_.login->password.c_str()) != MOSQ_ERR_SUCCESS) {
      return "the login cannot be set";
    }
    if (settings_.url.tls) {
      const char* caFile = settings_.caFile ? settings_.caFile->c_str() : nullptr;
      // The library needs a CA file or a CA directory; the system's directory is given only when
      // no file was named.
      const int set = mosquitto_tls_set(client_, caFile, caFile ? nullptr : kSystemCaPath, nullptr, nullptr, nullptr);
      if (set != MOSQ_ERR_SUCCESS) return std::string("TLS: ") + mosquitto_strerror(set);
    }
    if (settings_.willTopic &&
        mosquitto_will_set(client_, settings_.willTopic->c_str(), static_cast<int>(settings_.willPayload.size()),
                           settings_.willPayload.data(), kQualityOfService, true) != MOSQ_ERR_SUCCESS) {
      return "the last will cannot be set";
    }
  }
  const int result =
      started_ ? mosquitto_reconnect_async(client_)
               : mosquitto_connect_async(client_, settings_.url.host.c_str(), settings_.url.port, kKeepAliveSeconds);
  started_ = true;
  // Stays false when the start fails, so that the returned reason is the only report and the
  // `ended` callback keeps silent.
  live_ = result == MOSQ_ERR_SUCCESS;
  if (result == MOSQ_ERR_ERRNO) return std::strerror(errno);
  if (result != MOSQ_ERR_SUCCESS) return lastError_.empty() ? mosquitto_strerror(result) : lastError_;
  return std::nullopt;
}

int BrokerSession::Descriptor() const { return mosquitto_socket(client_); }

short BrokerSession::Events() const {
  // A socket can nearly always be written to, so asking for POLLOUT with nothing to send would
  // make poll() return at once, again and again.
  return static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0));
}

void BrokerSession::Service(short revents) {
  const int socket = Descriptor();
  if (socket < 0) return;
  // A connection refused or cut says why only on the socket itself.
  if ((revents & (POLLERR | POLLHUP)) != 0) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so this comes before the library's loop. A value of 0
    // leaves the earlier lastError_ in place.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) lastError_ = std::strerror(error);
  }
  // poll() has said what is ready: the library's own loop then waits no
  // more (timeout 0), and closes the socket and tells OnDisconnect when
  // the connection failed.
  const int result = mosquitto_loop(client_, 0, 1);
  // Should the library have closed the socket without a word, the
  // attempt or connection has ended all the same.
  if (result != MOSQ_ERR_SUCCESS && Descriptor() < 0 && live_ && !ending_) {
    Ended(lastError_.empty() ? mosquitto_strerror(result) : lastError_, false);
  }
}

std::optional<int> BrokerSession::Publish(const std::string& topic, std::string_view payload, bool retain) {
  // connected_ turns true only when the broker accepts, so nothing is sent while an attempt is
  // still under way.
  if (!connected_) return std::nullopt;
  int messageId = 0;
  const int result = mosquitto_publish(client_, &messageId, topic.c_str(), static_cast<int>(payload.size()),
                                       payload.data(), kQualityOfService, retain);
  if (result != MOSQ_ERR_SUCCESS) return std::nullopt;
  return messageId;
}

bool BrokerSession::Subscribe(const std::string& pattern) {
  // True means that the request was handed to the library, not that the broker has granted it.
  return connected_ && mosquitto_subscribe(client_, nullptr, pattern.c_str(), kQualityOfService) == MOSQ_ERR_SUCCESS;
}

void BrokerSession::Disconnect() {
  // Set before the library is told, so that OnDisconnect takes the end as wanted and does not call
  // `ended`.
  ending_ = true;
  if (Descriptor() >= 0) mosquitto_disconnect(client_);
  connected_ = false;
}

void BrokerSession::OnConnect(mosquitto* /*client*/, void* self, int code) {
  auto& session = *static_cast<BrokerSession*>(self);
  if (code != 0) {
    // Only noted here; OnDisconnect turns the code into words when the library drops the
    // connection.
    session.refusal_ = code;
    return;
  }
  // Set before the callback, which can therefore subscribe or publish straight away.
  session.connected_ = true;
  if (session.callbacks_.connected) session.callbacks_.connected();
}

void BrokerSession::OnDisconnect(mosquitto* /*client*/, void* self, int code) {
  auto& session = *static_cast<BrokerSession*>(self);
  session.connected_ = false;
  if (session.ending_) {
    session.live_ = false;
    return;
  }
  if (session.refusal_) {
    const int refusal = *session.refusal_;
    // Codes 4 and 5 mark the login as refused; another code, such as 3 for a server not available,
    // is reported with false.
    session.Ended(std::string("refused: ") + mosquitto_connack_string(refusal),
                  refusal == kBadUserOrPassword || refusal == kNotAuthorised);
    return;
  }
  std::string reason = session.lastError_;
  // The logged error is preferred as the more exact. For MOSQ_ERR_ERRNO the library would describe
  // errno, which may by now stem from another call.
  if (reason.empty()) reason = code == MOSQ_ERR_ERRNO ? "the connection failed" : mosquitto_strerror(code);
  session.Ended(reason, false);
}

void BrokerSession::OnPublish(mosquitto* /*client*/, void* self, int messageId) {
  auto& session = *static_cast<BrokerSession*>(self);
  if (session.callbacks_.acknowledged) session.callbacks_.acknowledged(messageId);
}

void BrokerSession::OnLog(mosquitto* /*client*/, void* self, int level, const char* text) {
  // The level is a set of bits. Only errors are kept, and a later one replaces an earlier one.
  if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr) return;
  static_cast<BrokerSession*>(self)->lastError_ = text;
}

void BrokerSession::Ended(std::string reason, bool refusedLogin) {
  connected_ = false;
  // A second report of the same end stops here, as when both OnDisconnect and Service() notice it.
  if (!live_) return;
  live_ = false;
  // The library's sentences end with a full stop; the line goes on.
  while (reason.ends_with('.')) reason.pop_back();
  if (callbacks_.ended) callbacks_.ended(std::move(reason), refusedLogin);
}

}  // namespace velmaris
