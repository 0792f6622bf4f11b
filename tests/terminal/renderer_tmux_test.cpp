// The renderer's output played on a real terminal emulator (tmux): a full
// frame and a run of small changes on top of it must leave every cell with
// its glyph and its colours, read back with capture-pane, in every colour
// mode.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "terminal/glyphs.hpp"
#include "terminal/model_terminal.hpp"
#include "terminal/renderer.hpp"
#include "terminal/wanted_colours.hpp"

namespace velmaris {
namespace {

using testing::ShownColour;

// Fills a screen buffer with known cells, has the renderer turn it and forty rounds of changes
// into one byte stream, and lets tmux play that stream from a file. The pane is then captured as
// text, parsed into a grid of shown cells and compared with the buffer cell by cell. The buffer is
// the only record of what is wanted, so it must not change between the last render and the
// comparison.
struct ShownCell {
  std::string glyph;
  ShownColour foreground;
  ShownColour background;
  bool reverse = false;
};

// Returns standard output only. A command that cannot start or prints nothing gives an empty
// string, and the exit status is dropped, so callers see a failure only through what is missing
// from the text.
std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

// Reads `capture-pane -e` output: SGR codes carry over from line to line.
std::vector<std::vector<ShownCell>> ParseCapture(const std::string& text) {
  std::vector<std::vector<ShownCell>> rows(1);
  testing::ShownPen pen;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n') {
      rows.emplace_back();
      ++at;
    } else if (byte == 0x1b && at + 1 < text.size() && text[at + 1] == '[') {
      const std::size_t end = text.find('m', at);
      // Each parameter starts at -1, so an omitted one stays distinct from a written 0. Digits
      // build up in the last entry: "38;5;124" becomes 38, 5, 124, the last by way of 1 and 12.
      std::vector<int> codes(1, -1);
      for (char c : text.substr(at + 2, end - at - 2)) {
        if (c == ';')
          codes.push_back(-1);
        else
          codes.back() = (codes.back() < 0 ? 0 : codes.back() * 10) + (c - '0');
      }
      testing::RunSgr(codes, pen);  // what tmux adds beyond colours and reverse video is no matter here
      at = end + 1;
    } else {
      // The lead byte gives the length of the UTF-8 sequence: 0xE2 falls below 0xF0, so three
      // bytes are taken as one glyph. Each glyph fills one entry, which makes its index in the row
      // its column less one.
      const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      rows.back().push_back(ShownCell{text.substr(at, length), pen.foreground, pen.background, pen.reverse});
      at += length;
    }
  }
  return rows;
}

int CountMismatches(const std::vector<std::vector<ShownCell>>& shown, const ScreenBuffer& screen, ColourMode colours,
                    std::string* first) {
  int mismatches = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& want = screen.At(row, column);
      const auto shownRow = static_cast<std::size_t>(row - 1);
      const auto shownColumn = static_cast<std::size_t>(column - 1);
      const bool present = shownRow < shown.size() && shownColumn < shown[shownRow].size();
      const ShownCell got = present ? shown[shownRow][shownColumn] : ShownCell{"(none)", {}, {}};
      if (got.glyph == GlyphOf(want.character, GlyphSet::kUtf8) &&
          got.foreground == testing::WantedForeground(colours, want.foreground) &&
          got.background == testing::WantedBackground(colours, want.background) &&
          got.reverse == testing::WantedReverse(colours, want.background)) {
        continue;
      }
      if (mismatches++ == 0 && first != nullptr) {
        *first = "cell " + std::to_string(row) + "," + std::to_string(column) + " shows '" + got.glyph + "' " +
                 testing::Describe(got.foreground) + " on " + testing::Describe(got.background) +
                 (got.reverse ? ", reversed" : "");
      }
    }
  }
  return mismatches;
}

// Positions count from 1. The same cell may be drawn more than once in a call, and then the last
// value stands.
void RandomChanges(ScreenBuffer& screen, std::mt19937& random, int count) {
  for (int i = 0; i < count; ++i) {
    screen.At(1 + static_cast<int>(random() % 25), 1 + static_cast<int>(random() % 80)) =
        Cell{static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 16),
             static_cast<std::uint8_t>(random() % 8)};
  }
}

class RendererTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    socketBase_ = "velmaris-renderer-" + std::to_string(getpid());
    socket_ = socketBase_;
    file_ = ::testing::TempDir() + socketBase_ + ".bytes";
  }
  void TearDown() override {
    // The socket name is still empty when SetUp skipped the test, and then there is no server to
    // stop.
    if (!socket_.empty()) RunCommand(Tmux("kill-server") + " 2>/dev/null");
    (void)std::remove(file_.c_str());  // a test that failed early may have made no file
  }
  std::string Tmux(const std::string& arguments) const {
    // A named socket and an empty configuration keep the test apart from the user's own tmux
    // server and settings.
    return "LANG=C.UTF-8 tmux -f /dev/null -u -L " + socket_ + " " + arguments;
  }

  // Each colour mode gets a server of its own: a session started on the
  // socket of a server that is still shutting down meets that server, and
  // fails with it.
  void UseServerFor(ColourMode colours) {
    RunCommand(Tmux("kill-server") + " 2>/dev/null");
    socket_ = socketBase_ + "-" + std::to_string(static_cast<int>(colours));
  }

  std::string socketBase_;
  std::string socket_;
  std::string file_;
};

TEST_F(RendererTmuxTest, FullFrameAndChangesReproduceCellsAndColours) {
  for (ColourMode colours : testing::kColourModes) {
    SCOPED_TRACE(testing::NameOf(colours));
    ScreenBuffer screen;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        // Row 2, column 1 has index 80: character 80, foreground 40 % 16 = 8, background 80 / 32 =
        // 2. Characters thus change at every cell, foregrounds every 2 and backgrounds every 32.
        const int index = (row - 1) * kScreenColumns + (column - 1);
        screen.At(row, column) = Cell{static_cast<std::uint8_t>(index % 256), static_cast<std::uint8_t>(index / 2 % 16),
                                      static_cast<std::uint8_t>(index / 32 % 8)};
      }
    }
    // One renderer draws all the frames of a mode, so what it remembers of the screen carries over
    // from one to the next.
    Renderer renderer(GlyphSet::kUtf8, colours);
    std::string bytes = "\x1b[?7l" + renderer.Render(screen);  // auto-wrap off, as the terminal sets it
    // The fixed seed restarts for each mode, so a failure can be repeated.
    std::mt19937 random(437);
    for (int frame = 0; frame < 40; ++frame) {
      RandomChanges(screen, random, 1 + static_cast<int>(random() % 12));
      bytes += renderer.Render(screen);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // tmux starts to read it.
    std::ofstream(file_, std::ios::binary) << bytes;

    UseServerFor(colours);
    // The sleep keeps the pane open after cat ends; without it the session would close before it
    // could be captured. It outlasts the ten seconds of polling below.
    RunCommand(Tmux("new-session -d -x 80 -y 25 \"cat '" + file_ + "'; sleep 60\""));
    std::vector<std::vector<ShownCell>> shown;
    std::string first;
    // Starting at -1 makes the loop run, and fails the test should no comparison ever take place.
    int mismatches = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mismatches != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The -N option keeps trailing spaces, which would otherwise be cut and leave the cells at
      // the row's end missing.
      shown = ParseCapture(RunCommand(Tmux("capture-pane -p -e -N")));
      mismatches = CountMismatches(shown, screen, colours, &first);
    }
    EXPECT_EQ(mismatches, 0) << first;
  }
}

}  // namespace
}  // namespace velmaris
