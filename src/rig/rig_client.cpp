#include "rig/rig_client.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace velmaris {

namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

// "2 s" or "100 ms", as the limits read in a message.
std::string DurationText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

std::string TuningsText(int count) { return std::to_string(count) + (count == 1 ? " tuning" : " tunings"); }

// The VFO every command names in VFO mode: the one the rig has selected.
constexpr std::string_view kCurrentVfo = "currVFO";

}  // namespace

RigClient::RigClient(RigAddress address, RigLimits limits) : address_(std::move(address)), limits_(limits) {}

RigClient::~RigClient() { CloseSocket(); }

// --- Connecting --------------------------------------------------------------

void RigClient::Connect() {
  const std::string where = ToText(address_);
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address_.port);
  if (const int error = getaddrinfo(address_.host.c_str(), port.c_str(), &hints, &found); error != 0) {
    const std::string reason = error == EAI_SYSTEM ? ErrorText(errno) : gai_strerror(error);
    throw RigUnavailable("cannot reach the rig control daemon at " + where + ": " + reason);
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
  // A name may stand for several addresses (localhost: ::1 and 127.0.0.1),
  // and the daemon may listen on one of them only.
  for (const addrinfo* each = found; each != nullptr && state_ != State::kOpen; each = each->ai_next) {
    if (each->ai_addrlen > sizeof endpoint_) continue;
    std::memcpy(&endpoint_, each->ai_addr, each->ai_addrlen);
    endpointLength_ = each->ai_addrlen;
    BeginConnect();
    WaitUntil([this] { return state_ != State::kConnecting; }, Clock::now() + 2 * limits_.reply);
  }
  if (state_ != State::kOpen) {
    CloseSocket();
    throw RigUnavailable("cannot reach the rig control daemon at " + where + ": " + lastError_);
  }
  // The answer decides how f and m are written: they go once it is in.
  Queue({"\\chk_vfo", ReplyKind::kVfoCheck, Purpose::kReading, nullptr, {}});
  Flush();
  WaitUntil([this] { return Idle(); }, Clock::now() + 2 * limits_.reply);
  if (readingError_.empty()) {
    Queue({CommandLine("f", {}), ReplyKind::kFrequency, Purpose::kReading, nullptr, {}});
    Queue({CommandLine("m", {}), ReplyKind::kMode, Purpose::kReading, nullptr, {}});
    Flush();
    WaitUntil([this] { return Idle(); }, Clock::now() + 2 * limits_.reply);
  }
  if (saved_.frequency.empty() || saved_.mode.empty()) {
    CloseSocket();
    throw RigUnavailable("the rig at " + where + " did not tell its frequency and mode (" + readingError_ + ")");
  }
}

bool RigClient::WithdrawUnsent() {
  return std::erase_if(unsent_, [](const Command& command) { return command.purpose == Purpose::kRequest; }) > 0;
}

bool RigClient::Reconnect() {
  if (state_ == State::kClosed && endpointLength_ > 0 && !finished_) BeginConnect();
  return state_ != State::kClosed;
}

void RigClient::BeginConnect() {
  CloseSocket();
  socket_.Reset(socket(endpoint_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_) {
    Lost(ErrorText(errno));
    return;
  }
  // A tuning is two short lines; neither waits for the other's answer.
  const int on = 1;
  (void)setsockopt(socket_.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  connectStartedAt_ = Clock::now();
  if (connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&endpoint_), endpointLength_) == 0) {
    Opened();
  } else if (errno == EINPROGRESS || errno == EINTR) {
    state_ = State::kConnecting;
  } else {
    Lost(ErrorText(errno));
  }
}

void RigClient::FinishConnecting() {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    Lost(ErrorText(error));
    return;
  }
  Opened();
  Flush();
}

void RigClient::Opened() {
  state_ = State::kOpen;
  everOpen_ = true;
  lastReplyAt_ = Clock::now();
  std::deque<Command> waiting = std::move(unsent_);
  unsent_.clear();
  for (Command& command : waiting) Send(std::move(command));
}

void RigClient::CloseSocket() {
  socket_.Reset();
  state_ = State::kClosed;
  outgoing_.clear();
  incoming_.Clear();
  reply_.reset();
}

// --- Requests ------------------------------------------------------------------

std::string RigClient::CommandLine(std::string_view command, std::string_view arguments) const {
  std::string line(command);
  if (vfoMode_) (line += ' ') += kCurrentVfo;
  if (!arguments.empty()) (line += ' ') += arguments;
  return line;
}

void RigClient::Ask(const RigSetting& setting, Done done) {
  if (finished_) return;
  asked_ = true;
  auto request = std::make_shared<Request>();
  request->done = std::move(done);
  AskFor(setting, Purpose::kRequest, request);
}

void RigClient::AskFor(const RigSetting& setting, Purpose purpose, const std::shared_ptr<Request>& request) {
  request->unanswered = 2;
  Queue({CommandLine("M", setting.mode + " " + setting.passband), ReplyKind::kReport, purpose, request, {}});
  Queue({CommandLine("F", setting.frequency), ReplyKind::kReport, purpose, request, {}});
  Flush();
}

void RigClient::Queue(Command command) {
  if (state_ == State::kClosed) {
    Fail(command, lastError_);
  } else if (state_ == State::kConnecting) {
    unsent_.push_back(std::move(command));
  } else {
    Send(std::move(command));
  }
}

void RigClient::Send(Command command) {
  outgoing_ += command.line;
  outgoing_ += '\n';
  command.sentAt = Clock::now();
  awaiting_.push_back(std::move(command));
}

void RigClient::Flush() {
  while (state_ == State::kOpen && !outgoing_.empty()) {
    const ssize_t sent = send(socket_.Get(), outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      outgoing_.erase(0, static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;  // the rest goes when poll() finds room
    } else {
      Lost(ErrorText(sent < 0 ? errno : EPIPE));
    }
  }
}

// --- Waiting and replies ------------------------------------------------------------

pollfd RigClient::Watch() const {
  switch (state_) {
    case State::kConnecting: return {socket_.Get(), POLLOUT, 0};
    case State::kOpen:
      // Read even with nothing asked: that is how a closed connection shows.
      return {socket_.Get(), static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)), 0};
    case State::kClosed: break;
  }
  return {-1, 0, 0};
}

std::optional<RigClient::Clock::time_point> RigClient::Deadline() const {
  if (state_ == State::kConnecting) return connectStartedAt_ + limits_.reply;
  if (state_ == State::kOpen && !awaiting_.empty()) {
    return std::max(awaiting_.front().sentAt, lastReplyAt_) + limits_.reply;
  }
  return std::nullopt;
}

void RigClient::Service(short revents) {
  if (state_ == State::kConnecting && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
    FinishConnecting();
  } else if (state_ == State::kOpen) {
    if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0) ReadReplies();
    if (state_ == State::kOpen && (revents & POLLOUT) != 0) Flush();
  }
  CheckDeadline();
}

void RigClient::CheckDeadline() {
  const auto due = Deadline();
  if (!due || Clock::now() < *due) return;
  const std::string what = state_ == State::kConnecting ? "no connection within " : "no reply within ";
  Lost(what + DurationText(limits_.reply));
}

bool RigClient::Idle() const { return unsent_.empty() && awaiting_.empty(); }

void RigClient::WaitForReplies(std::chrono::nanoseconds limit) {
  WaitUntil([this] { return Idle(); }, Clock::now() + std::chrono::duration_cast<Clock::duration>(limit));
}

void RigClient::WaitUntil(const std::function<bool()>& done, Clock::time_point limit) {
  while (!done()) {
    const Clock::time_point now = Clock::now();
    if (now >= limit) return;
    Clock::time_point until = limit;
    if (const auto due = Deadline(); due && *due < until) until = std::max(*due, now);
    const std::chrono::nanoseconds wait = until - now;
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    pollfd watched = Watch();
    const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(millis, INT_MAX)));
    Service(ready > 0 ? watched.revents : short{0});
  }
}

void RigClient::ReadReplies() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(socket_.Get(), buffer, sizeof buffer, 0);
    if (got > 0) {
      if (!incoming_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)))) {
        Lost("it sent a line longer than " + std::to_string(ReplyLineReader::kLongestLine) + " bytes");
        return;
      }
      while (const auto line = incoming_.TakeLine()) {
        Answer(*line);
        if (state_ != State::kOpen) return;
      }
    } else if (got == 0) {
      Lost("it closed the connection");
      return;
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) Lost(ErrorText(errno));
      return;
    }
  }
}

// A reply to the oldest command sent. One the protocol does not allow
// means the two ends no longer agree on which reply is whose, so the
// connection is dropped and made anew for the next tuning.
void RigClient::Answer(const std::string& line) {
  if (awaiting_.empty()) return;  // nothing was asked: not a reply
  const Command& command = awaiting_.front();
  if (!reply_) reply_.emplace(command.reply);
  const ReplyAssembler::Outcome outcome = reply_->Take(line);
  switch (outcome.status) {
    case ReplyAssembler::Status::kMore: return;
    case ReplyAssembler::Status::kGarbled: Lost("it answered " + QuotedReply(line) + " to " + command.line); return;
    case ReplyAssembler::Status::kRefused:
      // A daemon too old to know \chk_vfo takes commands without the VFO.
      if (command.reply == ReplyKind::kVfoCheck) return Complete(std::nullopt);
      return Complete("it answered RPRT " + std::to_string(outcome.report) + " to " + command.line);
    case ReplyAssembler::Status::kDone: break;
  }
  switch (command.reply) {
    case ReplyKind::kReport: break;
    case ReplyKind::kVfoCheck: vfoMode_ = outcome.vfoMode; break;
    case ReplyKind::kFrequency: saved_.frequency = outcome.setting.frequency; break;
    case ReplyKind::kMode:
      saved_.mode = outcome.setting.mode;
      saved_.passband = outcome.setting.passband;
      break;
  }
  Complete(std::nullopt);
}

void RigClient::Complete(const std::optional<std::string>& failure) {
  const Command command = std::move(awaiting_.front());
  awaiting_.pop_front();
  reply_.reset();
  lastReplyAt_ = Clock::now();
  if (failure) {
    Fail(command, *failure);
  } else {
    Settle(command, std::nullopt);
  }
}

// A request ends once both of its commands are answered or failed; the
// first failure is its reason.
void RigClient::Settle(const Command& command, const std::optional<std::string>& failure) {
  if (!command.request) return;
  Request& request = *command.request;
  if (failure && !request.failure) request.failure = failure;
  if (--request.unanswered == 0 && request.done) request.done(request.failure);
}

// --- Failures ----------------------------------------------------------------------

void RigClient::Lost(const std::string& reason) {
  CloseSocket();
  if (everOpen_ && !wentAway_) {
    wentAway_ = true;
    awayReason_ = reason;
  }
  FailAll(reason);
  lastError_ = reason;
}

void RigClient::FailAll(const std::string& reason) {
  std::deque<Command> failed = std::move(awaiting_);
  awaiting_.clear();
  for (Command& command : unsent_) failed.push_back(std::move(command));
  unsent_.clear();
  for (const Command& command : failed) Fail(command, reason);
}

void RigClient::Fail(const Command& command, const std::string& reason) {
  lastError_ = reason;
  switch (command.purpose) {
    case Purpose::kRequest: break;
    case Purpose::kGiveBack:
      if (!giveBackFailed_) giveBackError_ = reason;
      giveBackFailed_ = true;
      break;
    case Purpose::kReading:
      if (readingError_.empty()) readingError_ = reason;
      break;
  }
  Settle(command, reason);
}

void RigClient::NoteMissedTuning(const std::string& reason) {
  ++missedTunings_;
  missReason_ = reason;
}

// --- The end ------------------------------------------------------------------------

void RigClient::FinishAndGiveBack() {
  if (finished_) return;
  finished_ = true;
  const Clock::time_point limit = Clock::now() + limits_.giveBack;
  // A rig the program never tuned stands where the listener left it.
  if (asked_ && !saved_.mode.empty()) {
    if (state_ == State::kClosed && endpointLength_ > 0) BeginConnect();
    AskFor(saved_, Purpose::kGiveBack, std::make_shared<Request>());
  }
  WaitUntil([this] { return Idle(); }, limit);
  if (!Idle()) FailAll("no reply within " + DurationText(limits_.giveBack) + " at the end");
  if (state_ == State::kOpen) {
    outgoing_ = "q\n";  // its reply is not waited for
    Flush();
  }
  CloseSocket();
}

std::optional<std::string> RigClient::EndNotice() const {
  if (!wentAway_ && missedTunings_ == 0 && !giveBackFailed_) return std::nullopt;
  std::string line = "the rig at " + ToText(address_);
  if (wentAway_) {
    line += " went away during the run (" + awayReason_ + ")";
    if (missedTunings_ > 0) line += "; " + TuningsText(missedTunings_) + " did not reach it";
  } else if (missedTunings_ > 0) {
    line += " did not take " + TuningsText(missedTunings_) + " (" + missReason_ + ")";
  }
  if (giveBackFailed_) {
    if (wentAway_ || missedTunings_ > 0) {
      line += "; its frequency and mode were not given back";
    } else {
      line += " did not take back its frequency and mode (" + giveBackError_ + ")";
    }
  }
  return line;
}

bool ConnectRig(std::optional<RigClient>& rig, const RigAddress& address, std::ostream& err) {
  try {
    rig.emplace(address).Connect();
    return true;
  } catch (const RigUnavailable& error) {
    rig.reset();
    err << "velmaris: " << error.what() << '\n' << std::flush;
    return false;
  }
}

}  // namespace velmaris
