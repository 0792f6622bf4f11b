#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "rig/rig_address.hpp"

namespace velmaris {

// The beacon frequency of band 1 (14.100 MHz) to band 5 (28.200 MHz), in
// Hz; nothing for any other number.
std::optional<std::int64_t> BeaconFrequencyHz(int band);

// Connect could not reach the daemon, or the rig would not say where it
// stands. The text names the address and the reason.
class RigUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How long the rig may take: for each reply (and for a connection to be
// made), and for the whole give-back at the end.
struct RigLimits {
  std::chrono::milliseconds reply{2000};
  std::chrono::milliseconds giveBack{1000};
};

// A client of the rig control daemon (rigctld) over its plain text
// protocol: one command a line, answered by values or by "RPRT n". It
// reads the frequency and mode (f, m), sets them (F, M) and says goodbye
// (q), and sends nothing else: no command that could key a transmitter.
//
// Connect waits, within bounds, for the connection and for the rig's
// frequency and mode, which FinishAndGiveBack sets again at the end.
// Between the two nothing waits: a tuning is queued and sent at once, its
// replies are read when they come, and the owner's own wait services the
// socket (Watch, WaitLimit, Service), or WaitForReplies does. A reply later
// than the reply limit, or a negative "RPRT n", is an error: the tuning
// did not reach the rig. A lost connection only marks the rig gone; the
// next tuning connects again.
//
//   RigClient rig(address);
//   rig.Connect();                     // throws RigUnavailable
//   rig.TuneToBand(3);                 // M CW 0, F 21150000; returns at once
//   rig.WaitForReplies(std::chrono::seconds(2));
//   rig.FinishAndGiveBack();           // at most RigLimits::giveBack
//   if (auto line = rig.EndNotice()) ...  // for standard error
class RigClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RigClient(RigAddress address, RigLimits limits = {});
  // Gives the rig back if the owner has not (see FinishAndGiveBack).
  ~RigClient();
  RigClient(const RigClient&) = delete;
  RigClient& operator=(const RigClient&) = delete;

  // Connects and reads the rig's frequency and mode; each step waits at
  // most the reply limit. Throws RigUnavailable.
  void Connect();

  // Queues "M CW 0" and "F <Hz>" for band 1-5 and sends them if it can;
  // never waits. Without a connection it starts one first. Throws
  // std::invalid_argument for any other band.
  void TuneToBand(int band);
  void TuneToHz(std::int64_t hertz);

  // For the owner's poll(): the socket and what to wait for on it (fd -1
  // when there is nothing to watch), and the longest the poll may sleep
  // before Service must run again (none: no limit).
  pollfd Watch() const;
  std::optional<std::chrono::nanoseconds> WaitLimit() const;
  // Takes what the poll found on the socket (its revents, or 0): sends,
  // reads and answers the replies, marks late ones as failed. Never waits.
  void Service(short revents);

  // True when no command waits to be sent or answered.
  bool Idle() const;
  // Sleeps in poll() until Idle() or `limit` has passed.
  void WaitForReplies(std::chrono::nanoseconds limit);

  // Sets the frequency and mode read at Connect again, if the program has
  // tuned the rig, waits for queued tunings and says goodbye, all within
  // the give-back limit; then closes. Only the first call does anything;
  // tunings after it are dropped.
  void FinishAndGiveBack();

  const RigAddress& Address() const { return address_; }
  // What Connect read ("" before): "14100000", "CW", "500".
  const std::string& SavedFrequency() const { return savedFrequency_; }
  const std::string& SavedMode() const { return savedMode_; }
  const std::string& SavedPassband() const { return savedPassband_; }
  // Tunings asked for whose commands were refused, unanswered in time or
  // never sent.
  int MissedTunings() const { return missedTunings_; }
  // The connection was lost (closed, broken or silent) after Connect.
  bool WentAway() const { return wentAway_; }
  bool GiveBackFailed() const { return giveBackFailed_; }
  // The one line for standard error (without the program's name) when the
  // rig went away, refused tunings or did not take its settings back.
  std::optional<std::string> EndNotice() const;

 private:
  enum class State { kClosed, kConnecting, kOpen };
  enum class Reply { kReport, kFrequency, kMode };
  enum class Purpose { kReading, kTuning, kGiveBack };
  struct Command {
    std::string line;
    Reply reply = Reply::kReport;
    Purpose purpose = Purpose::kReading;
    int tuning = 0;  // which tuning it belongs to (from 1), or 0
    Clock::time_point sentAt{};
  };

  bool OpenConnection();
  void BeginConnect();
  void FinishConnecting();
  void Opened();
  void Queue(Command command);
  void Send(Command command);
  void Flush();
  void ReadReplies();
  void Answer(const std::string& line);
  void Complete(std::optional<std::string> failure);
  void CheckDeadline();
  std::optional<Clock::time_point> Deadline() const;
  void Lost(const std::string& reason);
  void FailAll(const std::string& reason);
  void Fail(const Command& command, const std::string& reason);
  void CloseSocket();
  void WaitUntil(const std::function<bool()>& done, Clock::time_point limit);

  RigAddress address_;
  RigLimits limits_;
  sockaddr_storage endpoint_{};  // the address that answered at Connect
  socklen_t endpointLength_ = 0;
  int socket_ = -1;
  State state_ = State::kClosed;
  Clock::time_point connectStartedAt_{};
  Clock::time_point lastReplyAt_{};
  bool everOpen_ = false;
  bool finished_ = false;
  std::deque<Command> unsent_;    // queued while the connection is made
  std::deque<Command> awaiting_;  // sent, in the order the replies come
  std::string outgoing_;          // bytes not yet taken by the socket
  std::string incoming_;          // bytes of a reply line not yet complete
  std::string modeToken_;         // the first line of the reply to "m"

  std::string savedFrequency_;
  std::string savedMode_;
  std::string savedPassband_;
  int tuningsAsked_ = 0;
  int missedTunings_ = 0;
  int lastMissedTuning_ = 0;
  bool wentAway_ = false;
  bool giveBackFailed_ = false;
  std::string awayReason_;     // why the connection went first
  std::string missReason_;     // why the latest missed tuning failed
  std::string giveBackError_;  // why the give-back failed
  std::string readingError_;   // why f or m failed first, at Connect
  std::string lastError_;      // the latest failure of any kind
};

// Makes `rig` a client of `address` and connects it; false, after one
// line on `err` naming the address and the error, when the rig is not
// there. The one way every mode that takes --rig starts with it.
bool ConnectRig(std::optional<RigClient>& rig, const RigAddress& address, std::ostream& err);

// Gives `rig` back (FinishAndGiveBack), then writes its end notice, if it
// has one, as a line on `err`.
void GiveBackRig(RigClient& rig, std::ostream& err);

}  // namespace velmaris
