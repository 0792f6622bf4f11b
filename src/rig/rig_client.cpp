#include "rig/rig_client.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "base/printable.hpp"

namespace velmaris {

namespace {

constexpr std::array<std::int64_t, 5> kBeaconFrequencies = {14100000, 18110000, 21150000, 24930000, 28200000};

// CW with the rig's own passband for it: in a sideband mode the beacon's
// carrier would sit at zero beat, unheard.
constexpr std::string_view kListeningMode = "M CW 0";

// A reply line longer than this is no reply of the daemon's.
constexpr std::size_t kLongestLine = 1024;

std::string ErrorText(int error) { return std::generic_category().message(error); }

// "2 s" or "100 ms", as the limits read in a message.
std::string DurationText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// A reply quoted in a message: printable, and not so long that it buries
// the message's point.
std::string Quoted(std::string_view line) { return "\"" + PrintableCut(line, 40) + "\""; }

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the replies to f and m may hold. Each is sent back to the rig at
// the end, so nothing else may pass: no blank, no second command.
bool IsFrequency(std::string_view text) {
  if (text.size() > 20) return false;
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return AllDigits(text);
  return AllDigits(text.substr(0, point)) && AllDigits(text.substr(point + 1));
}

bool IsModeToken(std::string_view text) {
  return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool IsPassband(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return text.size() <= 10 && AllDigits(text);
}

// The n of "RPRT n", or nothing for any other line.
std::optional<int> ReportOf(std::string_view line) {
  constexpr std::string_view kReport = "RPRT ";
  if (!line.starts_with(kReport)) return std::nullopt;
  line.remove_prefix(kReport.size());
  int value = 0;
  const char* end = line.data() + line.size();
  const auto [stop, error] = std::from_chars(line.data(), end, value);
  if (line.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string TuningsText(int count) { return std::to_string(count) + (count == 1 ? " tuning" : " tunings"); }

}  // namespace

std::optional<std::int64_t> BeaconFrequencyHz(int band) {
  if (band < 1 || band > static_cast<int>(kBeaconFrequencies.size())) return std::nullopt;
  return kBeaconFrequencies[static_cast<std::size_t>(band - 1)];
}

RigClient::RigClient(RigAddress address, RigLimits limits) : address_(std::move(address)), limits_(limits) {}

RigClient::~RigClient() { FinishAndGiveBack(); }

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
  Queue({"f", Reply::kFrequency});
  Queue({"m", Reply::kMode});
  Flush();
  WaitUntil([this] { return Idle(); }, Clock::now() + 3 * limits_.reply);
  if (savedFrequency_.empty() || savedMode_.empty()) {
    CloseSocket();
    throw RigUnavailable("the rig at " + where + " did not tell its frequency and mode (" + readingError_ + ")");
  }
}

// Starts a connection again to the address that answered at Connect.
bool RigClient::OpenConnection() {
  if (state_ == State::kClosed && endpointLength_ > 0) BeginConnect();
  return state_ != State::kClosed;
}

void RigClient::BeginConnect() {
  CloseSocket();
  socket_ = socket(endpoint_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    Lost(ErrorText(errno));
    return;
  }
  // A tuning is two short lines; neither waits for the other's answer.
  const int on = 1;
  (void)setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  connectStartedAt_ = Clock::now();
  if (connect(socket_, reinterpret_cast<const sockaddr*>(&endpoint_), endpointLength_) == 0) {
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
  if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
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
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  state_ = State::kClosed;
  outgoing_.clear();
  incoming_.clear();
  modeToken_.clear();
}

// --- Tuning ----------------------------------------------------------------------

void RigClient::TuneToBand(int band) {
  const auto hertz = BeaconFrequencyHz(band);
  if (!hertz) throw std::invalid_argument("no beacon band " + std::to_string(band));
  TuneToHz(*hertz);
}

void RigClient::TuneToHz(std::int64_t hertz) {
  if (finished_) return;
  const int tuning = ++tuningsAsked_;
  OpenConnection();
  Queue({std::string(kListeningMode), Reply::kReport, Purpose::kTuning, tuning});
  Queue({"F " + std::to_string(hertz), Reply::kReport, Purpose::kTuning, tuning});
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
    const ssize_t sent = send(socket_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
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
    case State::kConnecting: return {socket_, POLLOUT, 0};
    case State::kOpen:
      // Read even with nothing asked: that is how a closed connection shows.
      return {socket_, static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)), 0};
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

std::optional<std::chrono::nanoseconds> RigClient::WaitLimit() const {
  const auto due = Deadline();
  if (!due) return std::nullopt;
  return std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds(0), *due - Clock::now());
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
    std::chrono::nanoseconds wait = limit - now;
    if (const auto most = WaitLimit(); most && *most < wait) wait = *most;
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    pollfd watched = Watch();
    const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(millis, INT_MAX)));
    Service(ready > 0 ? watched.revents : short{0});
  }
}

void RigClient::ReadReplies() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
    if (got > 0) {
      incoming_.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end = incoming_.find('\n'); end != std::string::npos; end = incoming_.find('\n')) {
        std::string line = incoming_.substr(0, end);
        incoming_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Answer(line);
        if (state_ != State::kOpen) return;
      }
      if (incoming_.size() > kLongestLine) {
        Lost("it sent a line longer than " + std::to_string(kLongestLine) + " bytes");
        return;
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
  const std::string garbled = "it answered " + Quoted(line) + " to " + command.line;
  if (const auto report = ReportOf(line)) {
    if (*report < 0 || command.reply != Reply::kReport) {
      Complete("it answered RPRT " + std::to_string(*report) + " to " + command.line);
    } else {
      Complete(std::nullopt);
    }
    return;
  }
  switch (command.reply) {
    case Reply::kReport: Lost(garbled); return;
    case Reply::kFrequency:
      if (!IsFrequency(line)) return Lost(garbled);
      savedFrequency_ = line;
      Complete(std::nullopt);
      return;
    case Reply::kMode:
      if (modeToken_.empty()) {
        if (!IsModeToken(line)) return Lost(garbled);
        modeToken_ = line;  // the passband follows on a line of its own
        return;
      }
      if (!IsPassband(line)) return Lost(garbled);
      savedMode_ = std::exchange(modeToken_, {});
      savedPassband_ = line;
      Complete(std::nullopt);
      return;
  }
}

void RigClient::Complete(std::optional<std::string> failure) {
  const Command command = std::move(awaiting_.front());
  awaiting_.pop_front();
  lastReplyAt_ = Clock::now();
  if (failure) Fail(command, *failure);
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
    case Purpose::kTuning:
      // Both commands of a tuning may fail; it counts once.
      if (command.tuning != lastMissedTuning_) {
        ++missedTunings_;
        lastMissedTuning_ = command.tuning;
      }
      missReason_ = reason;
      break;
    case Purpose::kGiveBack:
      if (!giveBackFailed_) giveBackError_ = reason;
      giveBackFailed_ = true;
      break;
    case Purpose::kReading:
      if (readingError_.empty()) readingError_ = reason;
      break;
  }
}

// --- The end ------------------------------------------------------------------------

void RigClient::FinishAndGiveBack() {
  if (finished_) return;
  finished_ = true;
  const Clock::time_point limit = Clock::now() + limits_.giveBack;
  // A rig the program never tuned stands where the listener left it.
  if (tuningsAsked_ > 0 && !savedMode_.empty()) {
    OpenConnection();
    Queue({"M " + savedMode_ + " " + savedPassband_, Reply::kReport, Purpose::kGiveBack});
    Queue({"F " + savedFrequency_, Reply::kReport, Purpose::kGiveBack});
    Flush();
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
    line += " went away during the run (" + awayReason_ + "); " + TuningsText(missedTunings_) + " did not reach it";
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

void GiveBackRig(RigClient& rig, std::ostream& err) {
  rig.FinishAndGiveBack();
  if (const auto notice = rig.EndNotice()) err << "velmaris: " << *notice << '\n' << std::flush;
}

}  // namespace velmaris
