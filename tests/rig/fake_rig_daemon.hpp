#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rig/rig_address.hpp"

namespace velmaris::testing {

// What the fake daemon does with a line: sends `text` (newlines
// included; empty: nothing, so the client waits in vain), then closes the
// connection if `close`. With `splitAt` inside the text it is sent in two
// pieces, the second a moment after the first, as a busy daemon's reply
// may come.
struct FakeReply {
  std::string text;
  bool close = false;
  std::size_t splitAt = 0;
};

inline const FakeReply kRefuse{"RPRT -1\n"};
inline const FakeReply kStall{};
inline const FakeReply kHangUp{"", true};

// A stand-in for the rig control daemon on 127.0.0.1, for the tests
// only: it records every line it is sent, in order, and answers each as
// the responder says. The default responder is a receiver that keeps the
// frequency and mode it is given, starting at 7030000 Hz in LSB with a
// 2400 Hz passband, and answers \chk_vfo, f, m, F, M and q as the daemon
// does (in VFO mode, once set, with the VFO named in each command);
// anything else gets "RPRT -4" (not implemented). It serves one
// connection after another, on its own thread.
class FakeRigDaemon {
 public:
  using Responder = std::function<FakeReply(const std::string& line)>;

  // Listens on `port`, or on a free one the system picks (0). Throws
  // std::system_error when it cannot.
  explicit FakeRigDaemon(std::uint16_t port = 0);
  ~FakeRigDaemon();
  FakeRigDaemon(const FakeRigDaemon&) = delete;
  FakeRigDaemon& operator=(const FakeRigDaemon&) = delete;

  std::uint16_t Port() const { return port_; }
  RigAddress Address() const { return RigAddress{"127.0.0.1", port_}; }

  // From the next line on, lines are answered by `responder`.
  void SetResponder(Responder responder);
  // Answers every line with `reply`.
  void ReplyToEverything(const FakeReply& reply);
  // From the next line on, \chk_vfo answers 1 and F and M want the VFO.
  void SetVfoMode(bool on);
  // What the default receiver answers to `line` (and does with it): for a
  // responder that changes one reply only.
  FakeReply Answer(const std::string& line);
  // Called with each line as it comes, on the daemon's thread.
  void OnLine(std::function<void(const std::string&)> observer);

  // Closes the connections open now, and listens on.
  void DropConnections();

  std::vector<std::string> Lines() const;
  // Waits until at least `count` lines have come; false if they have not
  // within `limit`.
  bool WaitForLines(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits until the client has closed its connection (or it was dropped).
  bool WaitForNoConnection(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  int ConnectionsAccepted() const;
  // What the default responder has been set to.
  std::string Frequency() const;
  std::string Mode() const;

 private:
  struct Client {
    int fd;
    std::string pending;
  };
  void Run();
  void Accept();
  bool Serve(Client& client);  // false: the connection is over
  FakeReply Receiver(const std::string& line);
  void Wake() const;

  std::uint16_t port_ = 0;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::vector<Client> clients_;  // the daemon's thread only

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool dropRequested_ = false;
  Responder responder_;
  std::function<void(const std::string&)> observer_;
  std::vector<std::string> lines_;
  int accepted_ = 0;
  int open_ = 0;
  bool vfoMode_ = false;
  std::string frequency_ = "7030000";
  std::string mode_ = "LSB";
  std::string passband_ = "2400";
  std::thread thread_;
};

// A port of 127.0.0.1 bound and never listened on, for as long as this
// lives: a connection there is refused, and no one else can take the port
// meanwhile, as they could one freed and then used again. Throws
// std::system_error when it cannot.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::uint16_t Port() const { return port_; }
  RigAddress Address() const { return RigAddress{"127.0.0.1", port_}; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace velmaris::testing
