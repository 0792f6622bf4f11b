// A small program on the real terminal machine for the terminal tests and
// the benchmark: it draws a known picture through the services and
// answers keys, so tests can check what a real terminal shows.
//
// Picture: row 1 a title (15 on 1); rows 3-10 all 256 characters, 32 a
// row (7 on 0); row 12 the 16 foregrounds on black, row 13 yellow on the
// 8 backgrounds; row 20 the bytes of the last key in hex; row 22 a key
// counter; "#" at row 25, column 80.
// Keys: "q" ends (status 0), "x" throws an exception, "s" overflows the
// stack, "l" reads a line, "b" beeps, "w" waits one second; any key bumps
// the counter and shows itself, but for "c", which only turns the one
// cell at row 18, column 40 between "o" and "x" (the benchmark's one-cell
// change).

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/clock_right.hpp"
#include "platform/services.hpp"
#include "platform/signal_ending.hpp"
#include "terminal/terminal_machine.hpp"

namespace velmaris {
namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

void DrawPicture(Services& io) {
  io.SetColour(7, 0);
  io.ClearScreen();
  io.SetColour(15, 1);
  io.MoveCursor(1, 1);
  io.WriteText(" VELMARIS terminal demo" + std::string(57, ' '));
  io.SetColour(7, 0);
  for (int row = 0; row < 8; ++row) {
    io.MoveCursor(3 + row, 1);
    std::string characters;
    for (int column = 0; column < 32; ++column) characters += static_cast<char>(row * 32 + column);
    io.WriteText(characters);
  }
  for (int colour = 0; colour < 16; ++colour) {
    io.SetColour(colour, 0);
    io.MoveCursor(12, 1 + 2 * colour);
    io.WriteText("Ab");
  }
  for (int colour = 0; colour < 8; ++colour) {
    io.SetColour(14, colour);
    io.MoveCursor(13, 1 + 2 * colour);
    io.WriteText("Cd");
  }
  io.SetColour(10, 0);
  io.MoveCursor(25, 80);
  io.WriteText("#");
}

void ShowKey(Services& io, const std::string& key, int count) {
  io.SetColour(14, 0);
  io.MoveCursor(20, 1);
  io.WriteText("key: " + Hex(key) + std::string(20, ' '));
  io.MoveCursor(22, 1);
  io.WriteText("keys: " + std::to_string(count));
}

// Recurses until the stack runs out (SIGSEGV): each call keeps a page of
// its own in use, and the depth test keeps the compiler from seeing an
// endless recursion, or turning it into a loop.
int Deeper(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return Deeper(depth + 1) + page[0];
}

std::string WaitKey(Services& io) {
  for (;;) {
    std::string key = io.PollKey();
    if (!key.empty()) return key;
    io.SleepUntilKey();
  }
}

[[noreturn]] void RunDemo(Services& io) {
  DrawPicture(io);
  bool crossed = false;  // the cell at row 18, column 40
  for (int count = 1;; ++count) {
    const std::string key = WaitKey(io);
    if (key == "c") {
      crossed = !crossed;
      io.SetColour(7, 0);
      io.MoveCursor(18, 40);
      io.WriteText(crossed ? "x" : "o");
      continue;
    }
    ShowKey(io, key, count);
    if (key == "q") io.EndProgram(ProgramEnd{0});
    if (key == "x") throw std::runtime_error("demo failure");
    if (key == "s") io.WriteText(std::to_string(Deeper(0)));
    if (key == "b") io.Beep();
    if (key == "w") io.WaitSeconds(1.0);
    if (key == "l") {
      io.SetColour(7, 0);
      io.MoveCursor(23, 1);
      const std::string line = io.ReadLine("line: ");
      io.MoveCursor(24, 1);
      io.WriteText("read: " + line);
    }
  }
}

}  // namespace
}  // namespace velmaris

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    (void)std::fputs("terminal demo: needs a terminal\n", stderr);  // nowhere to report a failure to
    return 2;
  }
  try {
    velmaris::NoClockRight neverRaised;  // the demo sets no clock
    velmaris::TerminalMachine machine(neverRaised);
    velmaris::Services io(machine);
    velmaris::RunDemo(io);
  } catch (const velmaris::ProgramEnd& end) {
    if (end.signal != 0) velmaris::EndProcessBySignal(end.signal);
    return end.status;
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "terminal demo: %s\n", error.what());
  }
  return 3;
}
