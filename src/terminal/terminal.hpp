#pragma once

#include <poll.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/watched_source.hpp"
#include "terminal/colours.hpp"
#include "terminal/glyphs.hpp"
#include "terminal/key_decoder.hpp"

namespace velmaris {

// The controlling terminal on standard input and output: the one place
// that changes its modes, catches its signals and writes bytes to it.
// While an instance lives the terminal is in raw mode (no echo, no line
// editing, no CR/NL translation, but Ctrl-C, Ctrl-\ and Ctrl-Z still
// signal), with the cursor hidden and auto-wrap off. Only one can live.
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), a stack overflow
// among them, gives the terminal back from its handler.
class Terminal {
 public:
  // SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH; the crashes.
  static constexpr std::size_t kNotedSignalCount = 7;
  static constexpr std::size_t kFatalSignalCount = 5;

  struct Size {
    int columns = 0;
    int rows = 0;
  };

  // What the signals since the last call ask for.
  struct Signals {
    bool resized = false;
    bool suspend = false;  // Ctrl-Z: stop, the terminal given back
    bool resumed = false;  // continued after a stop
    int terminate = 0;     // the signal that ends the program, or 0
  };

  // Takes the terminal; throws std::system_error when it cannot.
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Writes all of `bytes`, waiting as long as the terminal takes to take
  // them; writes nothing once the terminal is gone (a write or a read
  // failed as on a hung-up terminal, which never blocks). Once a signal to
  // end has come, a terminal that takes nothing for a moment is given up
  // on, and nothing more is written: it cannot keep the program from ending.
  void Write(std::string_view bytes);

  // Sleeps until typed bytes or a signal arrive or `timeout` has passed
  // (no timeout: for as long as it takes), or a source in `sources` asks
  // for its turn; returns the bytes typed. The sources are watched in the
  // same sleep and told what was found on them.
  std::string Wait(std::optional<std::chrono::nanoseconds> timeout, WatchedSources& sources);

  Signals TakeSignals();

  // Gives the terminal back and stops the process; returns once it has
  // been continued, with raw mode taken back (see TakeBack).
  void Suspend();

  // Raw mode again, after anything may have changed the terminal's modes.
  // Throws std::system_error when the terminal refuses it, so the program
  // never runs on in line mode; a terminal that has hung up is only
  // marked so, and the hang-up ends the program.
  void TakeBack();

  // Gives the terminal back as it was found (modes, cursor shown,
  // auto-wrap on, attributes reset), the picture left standing. Safe to
  // call more than once. TakeBack undoes it.
  void GiveBack();

  Size CurrentSize() const;
  bool HungUp() const;
  GlyphSet Glyphs() const { return glyphs_; }
  ColourMode Colours() const { return colours_; }
  KeyDecoderSettings DecoderSettings() const { return decoderSettings_; }

 private:
  bool EnterRawMode();
  void OpenWakePipe();
  void OpenOutput();
  void CloseOutput();
  bool InstallAlternateStack();
  void RemoveAlternateStack();
  void InstallHandlers();
  void RemoveHandlers();
  // Undoes the rest of what the constructor set up: the signal handlers,
  // the alternate stack, the self-pipe and the terminal's own descriptor;
  // the terminal is free to be taken again.
  void RemoveHandlersAndClose();
  [[noreturn]] void UndoSetUpAndThrow(const char* what);
  void ReadTyped(std::string& into);
  void WaitForRoom();
  void MarkHungUp();

  GlyphSet glyphs_ = GlyphSet::kUtf8;
  ColourMode colours_ = ColourMode::kAnsi16;
  KeyDecoderSettings decoderSettings_;
  bool outputGivenUp_ = false;  // it took nothing while the program was ending
  int wakeRead_ = -1;           // the self-pipe's end that a wait watches
  bool outputOwned_ = false;    // the output was opened for the program alone, without blocking
  bool handlersInstalled_ = false;
  std::array<struct sigaction, kNotedSignalCount> previousNoted_{};
  std::array<struct sigaction, kFatalSignalCount> previousFatal_{};
  std::unique_ptr<char[]> alternateStack_;  // while installed
  stack_t previousAlternateStack_{};
};

}  // namespace velmaris
