#include "terminal/renderer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "terminal/glyphs.hpp"
#include "terminal/model_terminal.hpp"
#include "terminal/wanted_colours.hpp"

namespace velmaris {
namespace {

using testing::Describe;
using testing::kColourModes;
using testing::ModelTerminal;
using testing::NameOf;
using testing::ShownColour;
using testing::WantedBackground;
using testing::WantedForeground;
using testing::WantedReverse;

// Every character of the code page, and every colour pair, somewhere.
ScreenBuffer PatternScreen() {
  ScreenBuffer screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int index = (row - 1) * kScreenColumns + (column - 1);
      screen.At(row, column) = Cell{static_cast<std::uint8_t>(index % 256), static_cast<std::uint8_t>((index / 3) % 16),
                                    static_cast<std::uint8_t>((index / 48) % 8)};
    }
  }
  return screen;
}

// The model shows `screen` cell for cell: glyph and colours, in the
// form the colour mode sends them.
void ExpectShows(const ModelTerminal& terminal, const ScreenBuffer& screen, GlyphSet glyphs,
                 ColourMode colours = ColourMode::kAnsi16) {
  EXPECT_EQ(terminal.Faults(), std::vector<std::string>{});
  int mismatches = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& want = screen.At(row, column);
      const ModelTerminal::ModelCell& got = terminal.At(row, column);
      if (got.glyph != GlyphOf(want.character, glyphs) ||
          got.foreground != WantedForeground(colours, want.foreground) ||
          got.background != WantedBackground(colours, want.background) ||
          got.reverse != WantedReverse(colours, want.background)) {
        if (++mismatches <= 5)
          ADD_FAILURE() << "cell " << row << "," << column << " shows '" << got.glyph << "' "
                        << Describe(got.foreground) << " on " << Describe(got.background)
                        << (got.reverse ? ", reversed" : "");
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ColourTableTest, SwapsTheBlueAndRedBitsOfThePcPalette) {
  const std::vector<std::pair<int, int>> pcToAnsi = {{0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {5, 5}, {6, 3}, {7, 7}};
  for (auto [pc, ansi] : pcToAnsi) EXPECT_EQ(AnsiColourOf(pc), ansi) << "PC colour " << pc;
}

TEST(ColourTableTest, BrightForegroundsAreSgr90To97AndBlackIsNeverTheDefault) {
  ScreenBuffer screen;
  screen.Fill(Cell{'x', 14, 0});
  Renderer renderer;
  const std::string out = renderer.Render(screen);
  EXPECT_NE(out.find("\x1b[93;40m"), std::string::npos);  // yellow: PC 14 = bright ANSI 3
  screen.At(1, 1) = Cell{'x', 9, 4};
  EXPECT_EQ(renderer.Render(screen), "\x1b[H\x1b[94;41mx");  // light blue on red
}

TEST(ColourTableTest, EveryPcColourInEachForm) {
  for (int pc = 0; pc < 16; ++pc) {
    SCOPED_TRACE(pc);
    const Rgb rgb = PcRgbOf(pc);
    EXPECT_EQ(rgb.red << 16 | rgb.green << 8 | rgb.blue, testing::kPcRgb[static_cast<std::size_t>(pc)]);
    EXPECT_EQ(Palette256Of(pc), testing::kPcPalette256[static_cast<std::size_t>(pc)]);
    EXPECT_EQ((pc & 8) | AnsiColourOf(pc), WantedForeground(ColourMode::kAnsi16, pc).value);
  }
}

TEST(ColourModeTest, TakenFromTermColortermAndNoColor) {
  struct ModeCase {
    const char* term;
    const char* colorTerm;
    const char* noColor;
    ColourMode mode;
  };
  const std::vector<ModeCase> cases = {
      {"xterm-256color", "truecolor", "", ColourMode::kTrueColour},
      {"xterm-256color", "24bit", "", ColourMode::kTrueColour},
      {"xterm", "truecolor", "", ColourMode::kTrueColour},  // the terminal's own word outranks the name
      {"", "24bit", "", ColourMode::kTrueColour},
      {"xterm-256color", "", "", ColourMode::kPalette256},
      {"tmux-256color", "", "", ColourMode::kPalette256},
      {"screen-256color-bce", "", "", ColourMode::kPalette256},
      {"rxvt-unicode-256color", "yes", "", ColourMode::kPalette256},  // a COLORTERM that promises nothing
      {"xterm-256color", "TRUECOLOR", "", ColourMode::kPalette256},
      {"xterm-256color", "truecolour", "", ColourMode::kPalette256},
      {"xterm", "", "", ColourMode::kAnsi16},
      {"linux", "", "", ColourMode::kAnsi16},
      {"xterm-88color", "", "", ColourMode::kAnsi16},  // another palette
      {"xterm-color", "1", "", ColourMode::kAnsi16},
      {"", "", "", ColourMode::kAnsi16},
      // 24-bit colour named by TERM itself, as over SSH, where COLORTERM is
      // seldom passed on.
      {"xterm-direct", "", "", ColourMode::kTrueColour},
      {"tmux-direct", "yes", "", ColourMode::kTrueColour},
      {"xterm-directcolor", "", "", ColourMode::kAnsi16},  // not the "-direct" ending
      // COLORTERM inherited from the terminal around the Linux console or
      // screen, which cannot show what it promises.
      {"linux", "truecolor", "", ColourMode::kAnsi16},
      {"linux-16color", "24bit", "", ColourMode::kAnsi16},
      {"screen", "truecolor", "", ColourMode::kAnsi16},
      {"screen.xterm-new", "24bit", "", ColourMode::kAnsi16},
      {"screen-256color", "", "", ColourMode::kPalette256},
      {"screen-256color", "truecolor", "", ColourMode::kTrueColour},  // it names its palette: COLORTERM counts
      {"xterm-screen", "truecolor", "", ColourMode::kTrueColour},     // starts otherwise
      // Terminals without colour.
      {"vt100", "", "", ColourMode::kNone},
      {"vt220", "truecolor", "", ColourMode::kNone},
      {"vt100-am", "", "", ColourMode::kNone},
      {"vt102", "", "", ColourMode::kNone},
      {"vt52", "", "", ColourMode::kNone},
      {"xterm-mono", "", "", ColourMode::kNone},
      {"linux-m", "truecolor", "", ColourMode::kNone},
      {"vt1000", "", "", ColourMode::kAnsi16},  // not of the family
      // NO_COLOR set and not empty: no colour, whatever its value.
      {"xterm-256color", "truecolor", "1", ColourMode::kNone},
      {"xterm-direct", "", "yes", ColourMode::kNone},
      {"linux", "", "0", ColourMode::kNone},
      {"xterm", "", "", ColourMode::kAnsi16},  // empty: as if unset
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(ColourModeOf(c.term, c.colorTerm, c.noColor), c.mode)
        << "TERM=" << c.term << " COLORTERM=" << c.colorTerm << " NO_COLOR=" << c.noColor;
  }
}

// The exact bytes for colours in each mode: both layers in one sequence
// when both change, one layer alone when only it changes, and nothing for
// a colour the terminal has already.
TEST(ColourModeTest, SendsEachColourChangeOnceInTheModesForm) {
  struct ModeBytes {
    ColourMode mode;
    std::string whiteOnBlack;    // in the full frame, before the first cell
    std::string bothChange;      // light blue on red at 1,1
    std::string foregroundOnly;  // brown on red at 1,2
    std::string backgroundOnly;  // brown on blue at 1,3
  };
  const std::vector<ModeBytes> cases = {
      {ColourMode::kAnsi16, "\x1b[97;40m", "\x1b[94;41m", "\x1b[33m", "\x1b[44m"},
      {ColourMode::kPalette256, "\x1b[38;5;231;48;5;16m", "\x1b[38;5;63;48;5;124m", "\x1b[38;5;130m", "\x1b[48;5;19m"},
      {ColourMode::kTrueColour, "\x1b[38;2;255;255;255;48;2;0;0;0m", "\x1b[38;2;85;85;255;48;2;170;0;0m",
       "\x1b[38;2;170;85;0m", "\x1b[48;2;0;0;170m"},
      // No colour at all: red sets a cell apart by reverse video, black
      // and blue do not.
      {ColourMode::kNone, "", "\x1b[7m", "", "\x1b[27m"},
  };
  for (const ModeBytes& c : cases) {
    SCOPED_TRACE(NameOf(c.mode));
    ScreenBuffer screen;
    screen.Fill(Cell{'x', 15, 0});
    Renderer renderer(GlyphSet::kUtf8, c.mode);
    const std::string start = "\x1b[?25l\x1b[0m\x1b[2J\x1b[H" + c.whiteOnBlack + "xx";
    EXPECT_EQ(renderer.Render(screen).substr(0, start.size()), start);
    screen.At(1, 1) = Cell{'a', 9, 4};
    screen.At(1, 2) = Cell{'b', 6, 4};
    screen.At(1, 3) = Cell{'c', 6, 1};
    screen.At(1, 4) = Cell{'d', 6, 1};
    EXPECT_EQ(renderer.Render(screen),
              "\x1b[H" + c.bothChange + "a" + c.foregroundOnly + "b" + c.backgroundOnly + "cd");
    screen.At(1, 4) = Cell{'e', 6, 1};
    EXPECT_EQ(renderer.Render(screen), "\be");  // colours as they stand: none sent
  }
}

TEST(GlyphTableTest, SpotChecks) {
  const std::vector<std::pair<int, std::string>> utf8 = {
      {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x0A, "◙"}, {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"},
      {'A', "A"},  {0x80, "Ç"}, {0x82, "é"}, {0xB0, "░"}, {0xBA, "║"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xDB, "█"}, {0xDF, "▀"}, {0xE1, "ß"}, {0xEF, "´"}, {0xFE, "■"}};
  for (const auto& [byte, glyph] : utf8)
    EXPECT_EQ(GlyphOf(static_cast<std::uint8_t>(byte), GlyphSet::kUtf8), glyph) << "byte " << byte;
  const std::vector<std::pair<int, std::string>> ascii = {{0x00, " "}, {0x01, "o"}, {0x1B, "<"}, {0x7F, "^"},
                                                          {0x82, "e"}, {0xB0, "#"}, {0xBA, "|"}, {0xC9, "+"},
                                                          {0xCD, "="}, {0xE1, "s"}, {0xFF, " "}};
  for (const auto& [byte, glyph] : ascii)
    EXPECT_EQ(GlyphOf(static_cast<std::uint8_t>(byte), GlyphSet::kAscii), glyph) << "byte " << byte;
}

TEST(GlyphTableTest, EveryGlyphIsPrintableAndOneCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view ascii = GlyphOf(static_cast<std::uint8_t>(byte), GlyphSet::kAscii);
    ASSERT_EQ(ascii.size(), 1u) << byte;
    EXPECT_TRUE(ascii[0] >= 0x20 && ascii[0] < 0x7F) << byte;
    const std::string_view utf8 = GlyphOf(static_cast<std::uint8_t>(byte), GlyphSet::kUtf8);
    ModelTerminal terminal;
    terminal.Run(utf8);
    EXPECT_EQ(terminal.Faults(), std::vector<std::string>{}) << byte;
    EXPECT_EQ(terminal.Column(), 2) << "byte " << byte << " is not one character";
  }
}

TEST(GlyphTableTest, TypedCharactersMapBackToTheirByte) {
  for (int byte = 128; byte < 256; ++byte) {
    const std::string_view glyph = GlyphOf(static_cast<std::uint8_t>(byte), GlyphSet::kUtf8);
    char32_t codePoint = static_cast<unsigned char>(glyph[0]) & (glyph.size() == 2 ? 0x1F : 0x0F);
    for (std::size_t i = 1; i < glyph.size(); ++i) codePoint = (codePoint << 6) | (glyph[i] & 0x3F);
    EXPECT_EQ(CodePageByteOf(codePoint), byte) << "byte " << byte;
  }
  EXPECT_FALSE(CodePageByteOf(U'€'));
  EXPECT_FALSE(CodePageByteOf(U'A'));
}

TEST(RendererTest, FullFrameReproducesEveryCellWithoutRawBytes) {
  for (ColourMode colours : kColourModes) {
    for (GlyphSet glyphs : {GlyphSet::kUtf8, GlyphSet::kAscii}) {
      for (int width : {80, 132}) {
        SCOPED_TRACE(std::string(NameOf(colours)) + ", width " + std::to_string(width));
        const ScreenBuffer screen = PatternScreen();
        Renderer renderer(glyphs, colours);
        ModelTerminal terminal(width, 30);
        terminal.Run(renderer.Render(screen));
        ExpectShows(terminal, screen, glyphs, colours);
        EXPECT_FALSE(terminal.CursorVisible());
      }
    }
  }
}

TEST(RendererTest, NothingChangedSendsNothing) {
  Renderer renderer;
  const ScreenBuffer screen = PatternScreen();
  renderer.Render(screen);
  EXPECT_EQ(renderer.Render(screen), "");
}

// What one small change costs, as the exact bytes: the cheapest moves
// and only the colour changes that are needed.
TEST(RendererTest, SmallChangesSendFewBytes) {
  struct Change {
    int row, column;
    Cell cell;
  };
  struct ChangeCase {
    const char* name;
    std::vector<Change> changes;
    std::string bytes;
  };
  const Cell blank{' ', 7, 0};
  const std::vector<ChangeCase> cases = {
      {"one cell", {{5, 10, {'X', 7, 0}}}, "\x1b[5;10HX"},
      {"one cell in new colours", {{5, 10, {'X', 15, 4}}}, "\x1b[5;10H\x1b[97;41mX"},
      {"a cell in column 1", {{7, 1, {'X', 7, 0}}}, "\x1b[7HX"},
      {"two cells, gap of one rewritten", {{3, 5, {'X', 7, 0}}, {3, 7, {'Y', 7, 0}}}, "\x1b[3;5HX Y"},
      {"two cells far apart on a row", {{3, 5, {'X', 7, 0}}, {3, 40, {'Y', 7, 0}}}, "\x1b[3;5HX\x1b[40GY"},
      {"next row, column 1", {{3, 80, {'X', 7, 0}}, {4, 1, {'Y', 7, 0}}}, "\x1b[3;80HX\r\nY"},
      {"after the last column the cursor is not trusted",
       {{3, 80, {'X', 7, 0}}, {4, 80, {'Y', 7, 0}}},
       "\x1b[3;80HX\x1b[4;80HY"},
      {"same column, row below", {{3, 9, {'X', 7, 0}}, {4, 10, {'Y', 7, 0}}}, "\x1b[3;9HX\x1b[BY"},
      {"a control byte as its glyph", {{2, 2, {27, 7, 0}}}, "\x1b[2;2H←"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenBuffer screen;
    screen.Fill(blank);
    Renderer renderer;
    renderer.Render(screen);
    for (const Change& change : c.changes) screen.At(change.row, change.column) = change.cell;
    EXPECT_EQ(renderer.Render(screen), c.bytes);
  }
}

TEST(RendererTest, ShowsTheCursorOnlyWhereTheScreenWantsIt) {
  ScreenBuffer screen;
  Renderer renderer;
  ModelTerminal terminal;
  terminal.Run(renderer.Render(screen));
  EXPECT_FALSE(terminal.CursorVisible());
  screen.cursorVisible = true;
  screen.cursorRow = 23;
  screen.cursorColumn = 7;
  terminal.Run(renderer.Render(screen));
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_EQ(terminal.Row(), 23);
  EXPECT_EQ(terminal.Column(), 7);
  // Echoing one character while the cursor shows: hidden while drawing.
  screen.At(23, 7).character = 'a';
  screen.cursorColumn = 8;
  EXPECT_EQ(renderer.Render(screen), "\x1b[?25la\x1b[?25h");
  screen.cursorVisible = false;
  EXPECT_EQ(renderer.Render(screen), "\x1b[?25l");
}

// Random screens and random runs of changes, checked on the model after
// every step: the renderer's memory of the terminal never drifts.
TEST(RendererTest, RandomChangesKeepTheTerminalInStep) {
  std::mt19937 random(850);
  // On an 80-column terminal the cursor stays on the last column after
  // writing it; on a wider one it moves on.
  struct Setting {
    GlyphSet glyphs;
    ColourMode colours;
    int width;
  };
  for (Setting setting :
       {Setting{GlyphSet::kUtf8, ColourMode::kAnsi16, 80}, Setting{GlyphSet::kAscii, ColourMode::kAnsi16, 81},
        Setting{GlyphSet::kUtf8, ColourMode::kPalette256, 80}, Setting{GlyphSet::kUtf8, ColourMode::kTrueColour, 81}}) {
    SCOPED_TRACE(std::string(NameOf(setting.colours)) + ", width " + std::to_string(setting.width));
    ScreenBuffer screen = PatternScreen();
    Renderer renderer(setting.glyphs, setting.colours);
    ModelTerminal terminal(setting.width, 25);
    for (int step = 0; step < 200; ++step) {
      const int changes = static_cast<int>(random() % (step % 10 == 0 ? 400 : 6));
      for (int i = 0; i < changes; ++i) {
        Cell& cell = screen.At(1 + static_cast<int>(random() % 25), 1 + static_cast<int>(random() % 80));
        cell = Cell{static_cast<std::uint8_t>(random() % 256),
                    static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 16 : 7),
                    static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 8 : 0)};
      }
      screen.cursorVisible = random() % 4 == 0;
      screen.cursorRow = 1 + static_cast<int>(random() % 25);
      screen.cursorColumn = 1 + static_cast<int>(random() % 80);
      if (step % 50 == 49) renderer.Invalidate();
      terminal.Run(renderer.Render(screen));
      ASSERT_NO_FATAL_FAILURE(ExpectShows(terminal, screen, setting.glyphs, setting.colours));
      ASSERT_EQ(terminal.CursorVisible(), screen.cursorVisible);
      if (screen.cursorVisible) {
        ASSERT_EQ(terminal.Row(), screen.cursorRow);
        ASSERT_EQ(terminal.Column(), screen.cursorColumn);
      }
    }
  }
}

TEST(RendererTest, InvalidateRedrawsEverythingOverAnUnknownPicture) {
  const ScreenBuffer screen = PatternScreen();
  Renderer renderer;
  renderer.Render(screen);
  renderer.Invalidate();
  ModelTerminal terminal;  // whatever it showed is gone: cells unknown
  const std::string out = renderer.Render(screen);
  terminal.Run(out);
  ExpectShows(terminal, screen, GlyphSet::kUtf8);
}

// Foreign output (a background job writing to the same terminal) moved
// the cursor, changed its attributes or the cursor's visibility: after
// Invalidate the renderer sets each of them anew, and repairs every cell.
TEST(RendererTest, InvalidateAssumesNothingOfTheTerminal) {
  struct ForeignCase {
    const char* name;
    std::string foreign;
    bool cursorVisible;  // the screen's own cursor
  };
  const std::vector<ForeignCase> cases = {
      {"text in other colours, the cursor moved", "\x1b[5;5H\x1b[31;43mdone\r\n\x1b[7mx", false},
      {"the cursor shown", "\x1b[?25h", false},
      {"the cursor hidden and moved", "\x1b[?25l\x1b[2;2Hy", true},
      {"attributes reset", "\x1b[0m", true},
  };
  for (ColourMode colours : kColourModes) {
    for (const ForeignCase& c : cases) {
      SCOPED_TRACE(std::string(NameOf(colours)) + ": " + c.name);
      ScreenBuffer screen = PatternScreen();
      screen.cursorVisible = c.cursorVisible;
      screen.cursorRow = 23;
      screen.cursorColumn = 7;
      Renderer renderer(GlyphSet::kUtf8, colours);
      ModelTerminal terminal;
      terminal.Run(renderer.Render(screen));
      terminal.Run(c.foreign);
      renderer.Invalidate();
      terminal.Run(renderer.Render(screen));
      ExpectShows(terminal, screen, GlyphSet::kUtf8, colours);
      EXPECT_EQ(terminal.CursorVisible(), c.cursorVisible);
      if (c.cursorVisible) {
        EXPECT_EQ(std::make_pair(terminal.Row(), terminal.Column()), std::make_pair(23, 7));
      }
    }
  }
}

TEST(SizeNoticeTest, FitsTheSmallTerminalTellsTheSizeNeededAndHowToGoOn) {
  struct NoticeCase {
    int columns;
    int rows;
    bool roomForAll;  // else the notice is cut, the size needed still shown
  };
  for (const NoticeCase& c : std::vector<NoticeCase>{{60, 20, true}, {20, 10, true}, {79, 25, true}, {12, 3, false}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    ModelTerminal terminal(c.columns, c.rows);
    terminal.Run(RenderSizeNotice(c.columns, c.rows));
    EXPECT_EQ(terminal.Faults(), std::vector<std::string>{});
    std::string shown;  // the rows, each without its trailing blanks, joined by one blank
    int lastRowWritten = 0;
    for (int row = 1; row <= c.rows; ++row) {
      std::string text;
      for (int column = 1; column <= c.columns; ++column) text += terminal.At(row, column).glyph;
      text.erase(text.find_last_not_of(' ') + 1);
      if (text.empty()) continue;
      lastRowWritten = row;
      shown += (shown.empty() ? "" : " ") + text;
    }
    EXPECT_NE(shown.find("VELMARIS needs 80x25"), std::string::npos) << shown;
    if (!c.roomForAll) continue;
    EXPECT_NE(shown.find("this terminal has " + std::to_string(c.columns) + "x" + std::to_string(c.rows) + "."),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Make it larger to go on, or press Ctrl-C to end."), std::string::npos) << shown;
    // What the shell writes after the program comes on a line of its own.
    terminal.Run(FreshLineBelowSizeNotice(c.columns, c.rows));
    EXPECT_EQ(terminal.Faults(), std::vector<std::string>{});
    EXPECT_EQ(std::make_pair(terminal.Row(), terminal.Column()), std::make_pair(lastRowWritten + 1, 1));
  }
}

}  // namespace
}  // namespace velmaris
