#include "terminal/terminal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/exit_status.hpp"
#include "base/text_case.hpp"
#include "platform/signal_ending.hpp"

namespace velmaris {

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;

// How long a terminal that takes nothing may hold up the program's end.
constexpr int kEndingGraceMillis = 500;

// Cursor hidden, auto-wrap off: writing the last cell never scrolls.
constexpr std::string_view kTakeBytes = "\x1b[?25l\x1b[?7l";
// Attributes reset, auto-wrap on, cursor shown.
constexpr char kGiveBackBytes[] = "\x1b[0m\x1b[?7h\x1b[?25h";

// Signals that only leave a note for the main loop.
constexpr std::array<int, Terminal::kNotedSignalCount> kNotedSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                                                        SIGTSTP, SIGCONT, SIGWINCH};
// Signals after which the program cannot go on: the handler gives the
// terminal back itself and lets the signal do what it would have done.
constexpr std::array<int, Terminal::kFatalSignalCount> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Room for the fatal handler when the stack itself has overflowed.
constexpr std::size_t kAlternateStackBytes = std::size_t{64} * 1024;

// What the signal handlers touch, and only that: plain flags, descriptors
// and the modes to give back, all an async-signal-safe handler may read
// or write. Signals are per process, so this is too. Every descriptor here
// is set before the handlers are installed and changed only after they
// are removed.
struct SignalShared {
  std::array<volatile sig_atomic_t, kNotedSignals.size()> noted{};
  volatile sig_atomic_t hungUp = 0;  // the terminal is gone: no more bytes for it
  volatile sig_atomic_t ending = 0;  // a signal to end came; stays set
  volatile sig_atomic_t raw = 0;     // the modes to give back are not in force
  int wakeWrite = -1;                // the self-pipe: a handler writes a byte to end a poll
  int output = kOutput;              // where the bytes for the terminal go
  termios original{};
};
SignalShared shared;

// Only one Terminal may live: the signals and the tty are the process's.
bool terminalLives = false;

// A hang-up is noted like the other signals to end: whether the terminal
// is really gone only a write or a read can tell, and a SIGHUP sent with
// kill(1) leaves it standing, to be given back as after SIGTERM.
void OnNotedSignal(int signal) {
  const int savedErrno = errno;
  for (std::size_t i = 0; i < kNotedSignals.size(); ++i) {
    if (kNotedSignals[i] == signal) shared.noted[i] = 1;
  }
  if (signal == SIGHUP || signal == SIGINT || signal == SIGTERM || signal == SIGQUIT) shared.ending = 1;
  if (shared.wakeWrite >= 0) {
    const char wake = 1;
    if (write(shared.wakeWrite, &wake, 1) < 0) {
      // The pipe is full: a wake-up is pending anyway.
    }
  }
  errno = savedErrno;
}

// Runs on the alternate stack, so that it runs after a stack overflow too.
void OnFatalSignal(int signal) {
  if (shared.raw) {
    if (!shared.hungUp) {
      const char* bytes = kGiveBackBytes;
      std::size_t left = sizeof kGiveBackBytes - 1;
      while (left > 0) {
        const ssize_t written = write(shared.output, bytes, left);
        if (written <= 0 && errno != EINTR) break;
        if (written > 0) {
          bytes += written;
          left -= static_cast<std::size_t>(written);
        }
      }
    }
    tcsetattr(kInput, TCSANOW, &shared.original);
    shared.raw = 0;
  }
  RaiseWithDefaultAction(signal);  // delivered as the handler returns
}

[[noreturn]] void ThrowSystemError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

std::size_t NotedIndex(int signal) {
  for (std::size_t i = 0; i < kNotedSignals.size(); ++i) {
    if (kNotedSignals[i] == signal) return i;
  }
  std::abort();
}

bool TakeNoted(int signal) {
  const std::size_t i = NotedIndex(signal);
  if (!shared.noted[i]) return false;
  shared.noted[i] = 0;
  return true;
}

bool AnySignalNoted() {
  for (const auto& flag : shared.noted) {
    if (flag) return true;
  }
  return false;
}

void DrainWakePipe(int wakeRead) {
  char buffer[64];
  while (read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

bool NameSaysUtf8(const char* name) {
  if (name == nullptr) return false;
  std::string letters;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c != '-' && *c != '_') letters.push_back(*c);
  }
  return UpperCase(letters).find("UTF8") != std::string::npos;
}

// UTF-8 when the user's locale says so. A locale that is named but not
// installed still tells by its name what the terminal speaks. The
// program's own locale is left as it was: nothing else may change with it.
GlyphSet GlyphsOfLocale() {
  const std::string programLocale = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const bool utf8 = NameSaysUtf8(nl_langinfo(CODESET));
    // The name is one setlocale itself gave out a moment ago.
    (void)std::setlocale(LC_CTYPE, programLocale.c_str());
    return utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii;
  }
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return NameSaysUtf8(value) ? GlyphSet::kUtf8 : GlyphSet::kAscii;
  }
  return GlyphSet::kAscii;
}

// The colours the terminal shows, as its environment names them.
ColourMode ColoursOfEnvironment() {
  const char* term = std::getenv("TERM");
  const char* colorTerm = std::getenv("COLORTERM");
  const char* noColor = std::getenv("NO_COLOR");
  return ColourModeOf(term != nullptr ? term : "", colorTerm != nullptr ? colorTerm : "",
                      noColor != nullptr ? noColor : "");
}

}  // namespace

Terminal::Terminal() {
  if (terminalLives) throw std::logic_error("the terminal is taken already");
  if (tcgetattr(kInput, &shared.original) != 0) ThrowSystemError("tcgetattr");
  glyphs_ = GlyphsOfLocale();
  colours_ = ColoursOfEnvironment();
  decoderSettings_.utf8 = glyphs_ == GlyphSet::kUtf8;
  const cc_t erase = shared.original.c_cc[VERASE];
  decoderSettings_.eraseCharacter = erase == _POSIX_VDISABLE ? 127 : erase;
  OpenWakePipe();
  OpenOutput();
  shared.hungUp = 0;
  shared.ending = 0;
  for (auto& flag : shared.noted) flag = 0;
  terminalLives = true;
  if (!InstallAlternateStack()) UndoSetUpAndThrow("sigaltstack");
  InstallHandlers();
  if (!EnterRawMode()) UndoSetUpAndThrow("tcsetattr");
}

Terminal::~Terminal() {
  GiveBack();
  RemoveHandlersAndClose();
}

void Terminal::UndoSetUpAndThrow(const char* what) {
  const int error = errno;
  RemoveHandlersAndClose();
  throw std::system_error(error, std::generic_category(), what);
}

void Terminal::RemoveHandlersAndClose() {
  RemoveHandlers();
  RemoveAlternateStack();
  close(wakeRead_);
  close(shared.wakeWrite);
  wakeRead_ = shared.wakeWrite = -1;
  CloseOutput();
  terminalLives = false;
}

void Terminal::OpenWakePipe() {
  int ends[2];
  if (pipe(ends) != 0) ThrowSystemError("pipe");
  for (int end : ends) {
    fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  wakeRead_ = ends[0];
  shared.wakeWrite = ends[1];
}

// The terminal opened once more, for writing without blocking: a write
// then never sleeps in the kernel, where a signal that came just before it
// could not end the sleep, but waits for room in poll() beside the
// self-pipe. The descriptor shared with the shell keeps its own flags.
// Where the terminal cannot be opened anew, standard output serves as it is.
void Terminal::OpenOutput() {
  shared.output = kOutput;
  outputOwned_ = false;
  const char* name = ttyname(kOutput);
  if (name == nullptr) return;
  const int output = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (output < 0) return;
  struct stat opened = {};
  struct stat standard = {};
  if (fstat(output, &opened) != 0 || fstat(kOutput, &standard) != 0 || opened.st_rdev != standard.st_rdev) {
    close(output);
    return;
  }
  shared.output = output;
  outputOwned_ = true;
}

void Terminal::CloseOutput() {
  if (outputOwned_) close(shared.output);
  shared.output = kOutput;
  outputOwned_ = false;
}

// A stack of its own for the fatal handler: a stack overflow leaves no
// room on the program's stack to give the terminal back.
bool Terminal::InstallAlternateStack() {
  const std::size_t size = std::max(static_cast<std::size_t>(SIGSTKSZ), kAlternateStackBytes);
  alternateStack_ = std::make_unique<char[]>(size);
  stack_t stack = {};
  stack.ss_sp = alternateStack_.get();
  stack.ss_size = size;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, &previousAlternateStack_) != 0) {
    alternateStack_.reset();
    return false;
  }
  return true;
}

void Terminal::RemoveAlternateStack() {
  if (!alternateStack_) return;
  // The stack that was there before, or none; ours is not in use here.
  (void)sigaltstack(&previousAlternateStack_, nullptr);
  alternateStack_.reset();
}

void Terminal::InstallHandlers() {
  struct sigaction noted = {};
  noted.sa_handler = OnNotedSignal;
  sigemptyset(&noted.sa_mask);
  for (int signal : kNotedSignals) sigaddset(&noted.sa_mask, signal);
  noted.sa_flags = 0;  // no SA_RESTART: a signal ends a poll or a write at once
  for (std::size_t i = 0; i < kNotedSignals.size(); ++i) {
    sigaction(kNotedSignals[i], &noted, &previousNoted_[i]);
  }
  struct sigaction fatal = {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_ONSTACK;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &fatal, &previousFatal_[i]);
  }
  handlersInstalled_ = true;
}

void Terminal::RemoveHandlers() {
  if (!handlersInstalled_) return;
  for (std::size_t i = 0; i < kNotedSignals.size(); ++i) {
    sigaction(kNotedSignals[i], &previousNoted_[i], nullptr);
  }
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &previousFatal_[i], nullptr);
  }
  handlersInstalled_ = false;
}

bool Terminal::EnterRawMode() {
  termios raw = shared.original;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // ISIG stays: Ctrl-C, Ctrl-\ and Ctrl-Z keep their signals.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cc[VMIN] = 0;  // a read takes what is there and never waits
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(kInput, TCSADRAIN, &raw) != 0) {
    if (errno == EIO) MarkHungUp();
    if (errno != EINTR) return false;
  }
  shared.raw = 1;
  Write(kTakeBytes);
  return true;
}

void Terminal::TakeBack() {
  if (EnterRawMode() || HungUp()) return;
  throw std::system_error(errno, std::generic_category(), "cannot take the terminal back into raw mode");
}

void Terminal::GiveBack() {
  if (!shared.raw) return;
  Write(std::string_view(kGiveBackBytes, sizeof kGiveBackBytes - 1));
  // Keys typed for the program do not spill into the shell.
  while (tcsetattr(kInput, TCSAFLUSH, &shared.original) != 0 && errno == EINTR) {
  }
  shared.raw = 0;
}

void Terminal::Write(std::string_view bytes) {
  while (!bytes.empty() && !shared.hungUp && !outputGivenUp_) {
    const ssize_t written = write(shared.output, bytes.data(), bytes.size());
    // Where the writes block (standard output as it is), one cut short by
    // a signal to end may be one the terminal would never finish.
    const bool interrupted =
        written > 0 ? static_cast<std::size_t>(written) < bytes.size() : written < 0 && errno == EINTR;
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitForRoom();
    } else if (written == 0 || errno != EINTR) {
      MarkHungUp();  // the terminal is gone
    }
    if (interrupted && shared.ending && !outputOwned_) outputGivenUp_ = true;
  }
}

// Sleeps until the terminal takes bytes again; signals wake it too. Once a
// signal to end has come, a terminal gets a moment to take more, and is
// then given up on.
void Terminal::WaitForRoom() {
  for (;;) {
    std::array<pollfd, 2> watched = {{{shared.output, POLLOUT, 0}, {wakeRead_, POLLIN, 0}}};
    const int ready = poll(watched.data(), watched.size(), shared.ending ? kEndingGraceMillis : -1);
    if (ready == 0) {
      outputGivenUp_ = true;
      return;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;  // the write tells what is wrong
    }
    if (watched[1].revents & POLLIN) DrainWakePipe(wakeRead_);  // the flags stay noted
    if (watched[0].revents != 0) return;
  }
}

void Terminal::MarkHungUp() {
  shared.hungUp = 1;
  shared.noted[NotedIndex(SIGHUP)] = 1;
}

void Terminal::ReadTyped(std::string& into) {
  char buffer[256];
  for (bool first = true;; first = false) {
    const ssize_t got = read(kInput, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < sizeof buffer) return;
      continue;
    }
    // Readable but nothing to read: the other end has gone.
    if ((got == 0 && first) || (got < 0 && errno == EIO)) MarkHungUp();
    return;
  }
}

std::string Terminal::Wait(std::optional<std::chrono::nanoseconds> timeout, WatchedSources& sources) {
  std::array<pollfd, 2> watched = {{{kInput, POLLIN, 0}, {wakeRead_, POLLIN, 0}}};
  std::string typed;
  if (shared.hungUp) {
    MarkHungUp();
    return typed;
  }
  // A signal whose wake-up a write has taken must not wait for the next.
  if (AnySignalNoted()) timeout = std::chrono::nanoseconds::zero();
  if (sources.Wait(watched, timeout) <= 0) return typed;
  if (watched[1].revents & POLLIN) DrainWakePipe(wakeRead_);
  if (watched[0].revents & POLLIN) {
    ReadTyped(typed);
  } else if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    MarkHungUp();
  }
  return typed;
}

Terminal::Signals Terminal::TakeSignals() {
  Signals signals;
  signals.resized = TakeNoted(SIGWINCH);
  signals.suspend = TakeNoted(SIGTSTP);
  signals.resumed = TakeNoted(SIGCONT);
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    if (TakeNoted(signal) && signals.terminate == 0) signals.terminate = signal;
  }
  return signals;
}

void Terminal::Suspend() {
  GiveBack();  // if not given back already
  struct sigaction stop = {};
  struct sigaction mine = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &mine);
  // raise fails only for a signal number that does not exist.
  (void)raise(SIGTSTP);  // the process stops here until it is continued
  sigaction(SIGTSTP, &mine, nullptr);
  TakeNoted(SIGCONT);
  TakeBack();
}

Terminal::Size Terminal::CurrentSize() const {
  winsize size{};
  if (ioctl(kOutput, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return Size{80, 25};  // a terminal that does not tell: assume the screen fits
  }
  return Size{size.ws_col, size.ws_row};
}

bool Terminal::HungUp() const { return shared.hungUp != 0; }

}  // namespace velmaris
