#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/unique_descriptor.hpp"
#include "rig/rig_address.hpp"
#include "rig/rig_replies.hpp"

namespace velmaris {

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

// The transport to the rig control daemon (rigctld) over its plain text
// protocol: one command a line, answered by values or by "RPRT n". It
// asks whether commands name the VFO (\chk_vfo), reads the frequency and
// mode (f, m), sets them (F, M) and says goodbye (q), and sends nothing
// else: no command that could key a transmitter. It knows nothing of
// bands: it is asked for a frequency and a mode.
//
// Connect waits, within bounds, for the connection and for the rig's
// setting, which FinishAndGiveBack sets again at the end. Between the two
// nothing waits: a request is sent at once and its replies are read when
// they come, in whatever pieces; the owner's wait services the socket
// (Watch, Deadline, Service), or WaitForReplies does. A reply later than
// the reply limit, or a negative "RPRT n", fails the request. A lost
// connection marks the rig gone; Reconnect starts a new one.
//
//   RigClient rig(address);
//   rig.Connect();                                  // throws RigUnavailable
//   rig.Ask({"21150000", "CW", "0"}, on_done);      // returns at once
//   rig.WaitForReplies(std::chrono::seconds(2));
//   rig.FinishAndGiveBack();                        // at most RigLimits::giveBack
//   if (auto line = rig.EndNotice()) ...            // for standard error
class RigClient {
 public:
  using Clock = std::chrono::steady_clock;
  // How a request ended: nothing when the rig took it, or why not. Called
  // from within the client: it must not call the client back.
  using Done = std::function<void(const std::optional<std::string>& failure)>;

  explicit RigClient(RigAddress address, RigLimits limits = {});
  // Closes the connection; the rig is given back only by FinishAndGiveBack.
  ~RigClient();
  RigClient(const RigClient&) = delete;
  RigClient& operator=(const RigClient&) = delete;

  // Connects, asks whether commands carry the VFO, and reads the rig's
  // frequency and mode; each step waits at most the reply limit. Throws
  // RigUnavailable.
  void Connect();

  // Asks the rig to take `setting`'s mode, then its frequency; never
  // waits. Without a connection `done` is told so at once. After the end
  // nothing is sent, and `done` is never called.
  void Ask(const RigSetting& setting, Done done);
  // Takes back the requests still waiting for a connection to be sent
  // over, their `done` never called; true if there were any.
  bool WithdrawUnsent();
  // Starts a new connection to the address that answered at Connect, if
  // there is none; false when there is none, even starting.
  bool Reconnect();
  bool Connected() const { return state_ == State::kOpen; }
  bool Finished() const { return finished_; }

  // For the owner's poll(): the socket and what to wait for on it (fd -1
  // when there is nothing to watch), and when Service must run again
  // whatever comes (none: no limit).
  pollfd Watch() const;
  std::optional<Clock::time_point> Deadline() const;
  // Takes what the poll found on the socket (its revents, or 0): sends,
  // reads and answers the replies, fails late ones. Never waits.
  void Service(short revents);

  // True when no command waits to be sent or answered.
  bool Idle() const;
  // Sleeps in poll() until Idle() or `limit` has passed.
  void WaitForReplies(std::chrono::nanoseconds limit);

  // Sets the frequency and mode read at Connect again, if anything was
  // asked of the rig, waits for the requests in flight and says goodbye,
  // all within the give-back limit; then closes. Only the first call does
  // anything; requests after it are dropped.
  void FinishAndGiveBack();

  const RigAddress& Address() const { return address_; }
  // What Connect read (empty fields before).
  const RigSetting& Saved() const { return saved_; }
  // Commands name the VFO ("f currVFO"): the daemon runs in VFO mode.
  bool VfoMode() const { return vfoMode_; }

  // Why the latest command or connection failed ("" before any did).
  const std::string& LastError() const { return lastError_; }
  // The owner's count of tunings that did not reach the rig, and why the
  // latest did not: told in EndNotice.
  void NoteMissedTuning(const std::string& reason);
  int MissedTunings() const { return missedTunings_; }
  // The connection was lost (closed, broken or silent) after Connect.
  bool WentAway() const { return wentAway_; }
  bool GiveBackFailed() const { return giveBackFailed_; }
  // The one line for standard error (without the program's name) when the
  // rig went away, refused tunings or did not take its settings back.
  std::optional<std::string> EndNotice() const;

 private:
  enum class State { kClosed, kConnecting, kOpen };
  enum class Purpose { kReading, kRequest, kGiveBack };
  // The commands of one request, answered together.
  struct Request {
    Done done;
    int unanswered = 0;
    std::optional<std::string> failure;
  };
  struct Command {
    std::string line;
    ReplyKind reply = ReplyKind::kReport;
    Purpose purpose = Purpose::kReading;
    std::shared_ptr<Request> request;
    Clock::time_point sentAt{};
  };

  void BeginConnect();
  void FinishConnecting();
  void Opened();
  void AskFor(const RigSetting& setting, Purpose purpose, const std::shared_ptr<Request>& request);
  std::string CommandLine(std::string_view command, std::string_view arguments) const;
  void Queue(Command command);
  void Send(Command command);
  void Flush();
  void ReadReplies();
  void Answer(const std::string& line);
  void Complete(const std::optional<std::string>& failure);
  void CheckDeadline();
  void Lost(const std::string& reason);
  void FailAll(const std::string& reason);
  void Fail(const Command& command, const std::string& reason);
  static void Settle(const Command& command, const std::optional<std::string>& failure);
  void CloseSocket();
  void WaitUntil(const std::function<bool()>& done, Clock::time_point limit);

  RigAddress address_;
  RigLimits limits_;
  sockaddr_storage endpoint_{};  // the address that answered at Connect
  socklen_t endpointLength_ = 0;
  UniqueDescriptor socket_;
  State state_ = State::kClosed;
  Clock::time_point connectStartedAt_{};
  Clock::time_point lastReplyAt_{};
  bool everOpen_ = false;
  bool finished_ = false;
  bool asked_ = false;  // a request was made: the end gives the rig back
  bool vfoMode_ = false;
  std::deque<Command> unsent_;    // queued while the connection is made
  std::deque<Command> awaiting_;  // sent, in the order the replies come
  std::string outgoing_;          // bytes not yet taken by the socket
  ReplyLineReader incoming_;
  std::optional<ReplyAssembler> reply_;  // the reply being read

  RigSetting saved_;
  int missedTunings_ = 0;
  bool wentAway_ = false;
  bool giveBackFailed_ = false;
  std::string awayReason_;     // why the connection went first
  std::string missReason_;     // why the latest missed tuning failed
  std::string giveBackError_;  // why the give-back failed
  std::string readingError_;   // why \chk_vfo, f or m failed first, at Connect
  std::string lastError_;      // the latest failure of any kind
};

// Makes `rig` a client of `address` and connects it; false, after one
// line on `err` naming the address and the error, when the rig is not
// there. The one way every mode that takes --rig starts with it.
bool ConnectRig(std::optional<RigClient>& rig, const RigAddress& address, std::ostream& err);

}  // namespace velmaris
