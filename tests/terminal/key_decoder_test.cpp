#include "terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/heap_in_use.hpp"

namespace velmaris {
namespace {

using std::chrono::milliseconds;

std::string Ext(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

struct Read {
  std::string bytes;
  int atMillis = 0;
};

struct DecoderCase {
  const char* name;
  std::vector<Read> reads;
  int takeAtMillis;  // when the keys are taken
  std::vector<std::string> keys;
  KeyDecoderSettings settings = {};
  bool redraw = false;  // whether Ctrl-L asked for the screen anew
};

constexpr int kLater = 100;  // well past the Esc time-out

// clang-format off
const std::vector<DecoderCase> kCases = {
    // Plain bytes.
    {"printable bytes as themselves", {{"aZ 9~"}}, 0, {"a", "Z", " ", "9", "~"}},
    {"enter, tab, esc-free controls", {{"\r\t\x01\x1a\n"}}, 0, {"\r", "\t", "\x01", "\x1a", "\n"}},
    {"DEL and Ctrl-H are backspace", {{"\x7f\x08"}}, 0, {"\b", "\b"}},
    {"the terminal's erase character is backspace", {{"\x17" "a"}}, 0, {"\b", "a"}, {true, 0x17}},
    {"Ctrl-@ is code 0, 3", {{std::string(1, '\0')}}, 0, {Ext(3)}},

    // Esc alone and Esc as a prefix.
    {"lone Esc waits for the time-out", {{"\x1b"}}, 29, {}},
    {"lone Esc after the time-out", {{"\x1b"}}, 30, {"\x1b"}},
    {"Esc then a key in a later read", {{"\x1b", 0}, {"a", 40}}, kLater, {"\x1b", "a"}},
    {"two Escs in one read", {{"\x1b\x1b"}}, kLater, {"\x1b", "\x1b"}},
    {"Alt+letter, PC Alt scan codes", {{"\x1bq\x1bp\x1b" "a\x1bl\x1bz\x1bm\x1bQ"}}, 0,
     {Ext(16), Ext(25), Ext(30), Ext(38), Ext(44), Ext(50), Ext(16)}},
    {"Alt+digit and Alt+minus", {{"\x1b" "1\x1b" "0\x1b-"}}, 0, {Ext(120), Ext(129), Ext(130)}},
    {"Esc O alone is Alt+O", {{"\x1bO"}}, kLater, {Ext(24)}},

    // CSI and SS3 forms.
    {"arrows, CSI and SS3", {{"\x1b[A\x1b[D\x1b[C\x1b[B\x1bOA\x1bOD"}}, 0,
     {Ext(72), Ext(75), Ext(77), Ext(80), Ext(72), Ext(75)}},
    {"home and end, all forms",
     {{"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}}, 0,
     {Ext(71), Ext(79), Ext(71), Ext(79), Ext(71), Ext(79), Ext(71), Ext(79)}},
    {"ins, del, page up, page down", {{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}}, 0, {Ext(82), Ext(83), Ext(73), Ext(81)}},
    {"F1-F4 as SS3", {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}}, 0, {Ext(59), Ext(60), Ext(61), Ext(62)}},
    {"F1-F12 as CSI numbers",
     {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"}}, 0,
     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63), Ext(64), Ext(65), Ext(66), Ext(67), Ext(68), Ext(133),
      Ext(134)}},
    {"Linux console F1-F5", {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}}, 0,
     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
    {"xterm modifiers: Shift, Ctrl, Alt, Ctrl+Shift",
     {{"\x1b[1;2A\x1b[1;5D\x1b[1;3C\x1b[1;6H\x1b[1;5P\x1b[15;2~\x1b[24;3~"}}, 0,
     {Ext(72), Ext(115), Ext(157), Ext(119), Ext(94), Ext(88), Ext(140)}},
    {"SS3 with a modifier", {{"\x1bO5C\x1bO2P"}}, 0, {Ext(116), Ext(84)}},
    {"rxvt modified keys", {{"\x1b[a\x1bOd\x1b[3^\x1b[5$\x1b[2@"}}, 0,
     {Ext(72), Ext(115), Ext(147), Ext(73), Ext(146)}},
    {"rxvt Alt+arrow", {{"\x1b\x1b[A"}}, 0, {Ext(152)}},
    {"Shift+Tab", {{"\x1b[Z"}}, 0, {Ext(15)}},

    // Split reads: one key however the bytes arrive in time.
    {"CSI split across reads", {{"\x1b", 0}, {"[", 10}, {"1;5", 20}, {"A", 29}}, kLater, {Ext(141)}},
    {"UTF-8 split across reads", {{"\xc3", 0}, {"\xa9", 5}}, kLater, {"\x82"}},
    {"many keys in one read", {{"ab\x1b[Ac\r"}}, 0, {"a", "b", Ext(72), "c", "\r"}},

    // Unknown or broken sequences go whole, never as letters.
    {"unknown CSI dropped whole", {{"\x1b[99~x\x1b[1;5Yy\x1b[?1;2cz"}}, 0, {"x", "y", "z"}},
    {"unknown SS3 and Alt+punctuation dropped", {{"\x1bOXa\x1b,b"}}, 0, {"a", "b"}},
    {"CSI broken off by a control byte", {{"\x1b[12\r"}}, 0, {"\r"}},
    {"unfinished CSI dropped at the time-out", {{"\x1b[1;", 0}, {"a", 50}}, kLater, {"a"}},
    {"endless CSI parameters dropped", {{"\x1b[" + std::string(40, '1') + "~k"}}, 0, {"k"}},

    // Mouse reports, sent after a program left mouse reporting on: a click
    // at row 1, column 66 or 69 must not read as "b" or "e".
    {"X10 mouse reports dropped whole", {{"\x1b[M b!\x1b[M#b!x\x1b[M e!\x1b[M#e!"}}, 0, {"x"}},
    {"X10 report bytes of any value, never UTF-8 or Esc", {{"\x1b[M`\xe0\xc3" "a\x1b[M\x1b\x1b\x1b" "b"}}, 0,
     {"a", "b"}},
    {"X10 report split across reads", {{"\x1b[", 0}, {"M b", 5}, {"!", 10}, {"q", 12}}, kLater, {"q"}},
    {"unfinished X10 report dropped at the time-out", {{"\x1b[M b", 0}, {"e", 50}}, kLater, {"e"}},
    {"urxvt mouse reports dropped whole", {{"\x1b[32;66;1Mx\x1b[35;69;1My"}}, 0, {"x", "y"}},
    {"SGR mouse reports dropped whole", {{"\x1b[<0;66;1Mx\x1b[<0;69;1mz"}}, 0, {"x", "z"}},

    // Ctrl-L: the screen drawn anew, on every screen, and never a key.
    {"Ctrl-L is no key but a redraw", {{"a\x0c" "b"}}, 0, {"a", "b"}, {}, true},
    {"Ctrl-L ends a broken-off sequence and still redraws", {{"\x1b[1\x0c" "c"}}, 0, {"c"}, {}, true},
    {"Ctrl-L in a Latin-1 terminal", {{"\x0c\xe9"}}, 0, {"\x82"}, {false, 127}, true},

    // Typed characters of code page 850.
    {"UTF-8 letters to code page 850", {{"é ä ö ü ß"}}, 0, {"\x82", " ", "\x84", " ", "\x94", " ", "\x81", " ", "\xe1"}},
    {"more code page 850 characters", {{"Ç£½°´"}}, 0, {"\x80", "\x9c", "\xab", "\xf8", "\xef"}},
    {"characters outside the code page dropped", {{"€a中b😀c"}}, 0, {"a", "b", "c"}},
    {"broken UTF-8 dropped", {{"\xe9x\xc3\x28y\xc0\xafz"}}, 0, {"x", "(", "y", "z"}},
    {"unfinished UTF-8 dropped at the time-out", {{"\xe2\x82", 0}, {"k", 60}}, kLater, {"k"}},
    {"three- and two-byte forms of code page characters", {{"█═ı"}}, 0, {"\xdb", "\xcd", "\xd5"}},
    {"overlong forms dropped, Ç in three and four bytes among them",
     {{"\xe0\x83\x87" "a" "\xf0\x80\x83\x87" "b" "\xc1\x87" "c" "\xe0\x9f\xbf" "d" "\xf0\x8f\xbf\xbf" "e"}}, 0,
     {"a", "b", "c", "d", "e"}},
    {"surrogates dropped", {{"\xed\xa0\x80" "a" "\xed\xbf\xbf" "b" "\xed\xb2\x80" "c"}}, 0, {"a", "b", "c"}},
    {"code points above U+10FFFF dropped", {{"\xf4\x90\x80\x80" "a" "\xf5\x80\x80\x80" "b" "\xf7\xbf\xbf\xbf" "c"}},
     0, {"a", "b", "c"}},

    // The queue holds the newest 15 keys.
    {"more keys than the queue holds: the oldest go", {{"abcdefghij\x1b[Aklmnopqrst"}}, 0,
     {"g", "h", "i", "j", Ext(72), "k", "l", "m", "n", "o", "p", "q", "r", "s", "t"}},
    {"Latin-1 terminal", {{"\xe9\xdf\x85q"}}, 0, {"\x82", "\xe1", "q"}, {false, 127}},
};
// clang-format on

TEST(KeyDecoderTest, DecodesTheTableOfCases) {
  for (const DecoderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder(c.settings);
    for (const Read& read : c.reads) decoder.Feed(read.bytes, milliseconds(read.atMillis));
    std::vector<std::string> keys;
    for (std::string key; !(key = decoder.TakeKey(milliseconds(c.takeAtMillis))).empty();) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(decoder.TakeRedrawRequest(), c.redraw);
    EXPECT_FALSE(decoder.TakeRedrawRequest()) << "a redraw is asked for once";
  }
}

// Keys dropped (while the terminal is too small to show the screen) go
// whole; a sequence half read stays held and becomes its key, not letters.
TEST(KeyDecoderTest, DropKeysDropsWhatIsCompleteAndKeepsWhatIsHeld) {
  KeyDecoder decoder;
  decoder.Feed("be\x1b[A\x1b", milliseconds(0));
  decoder.DropKeys(milliseconds(40));  // the lone Esc has timed out: a key, dropped
  EXPECT_FALSE(decoder.HasKey(milliseconds(40)));
  decoder.Feed("x\x1b[1;", milliseconds(50));
  decoder.DropKeys(milliseconds(55));
  decoder.Feed("5A", milliseconds(60));
  EXPECT_EQ(decoder.TakeKey(milliseconds(60)), Ext(141));  // Ctrl+Up
  EXPECT_EQ(decoder.TakeKey(milliseconds(60)), "");
}

TEST(KeyDecoderTest, DeadlineTellsWhenAHeldEscBecomesTheEscKey) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.Deadline());
  decoder.Feed("\x1b", milliseconds(1000));
  ASSERT_TRUE(decoder.Deadline());
  EXPECT_EQ(*decoder.Deadline(), milliseconds(1030));
  EXPECT_FALSE(decoder.HasKey(milliseconds(1029)));
  EXPECT_TRUE(decoder.HasKey(milliseconds(1030)));
  EXPECT_FALSE(decoder.Deadline());
  EXPECT_EQ(decoder.TakeKey(milliseconds(1030)), "\x1b");
}

// A paste of megabytes, read as a terminal delivers it: the heap does not
// grow with it, and the newest keys are the ones left.
TEST(KeyDecoderTest, APasteOfAnySizeLeavesTheNewestKeysAndNoMore) {
  KeyDecoder decoder;
  std::string read;
  for (int i = 0; read.size() < 256; ++i) read += i % 7 == 0 ? "\x1b[A" : i % 5 == 0 ? "é" : "x";
  read += "0123456789abcde";
  std::size_t heapAfterAFewReads = 0;
  for (int count = 1; count <= 8000; ++count) {
    decoder.Feed(read, milliseconds(count));
    if (count == 10) heapAfterAFewReads = testing::HeapBytesInUse();
  }
  EXPECT_EQ(testing::HeapBytesInUse(), heapAfterAFewReads) << "the heap grew with the paste";
  std::string keys;
  int count = 0;
  for (std::string key; count <= 15 && !(key = decoder.TakeKey(milliseconds(9000))).empty(); ++count) keys += key;
  EXPECT_EQ(keys, "0123456789abcde");
}

}  // namespace
}  // namespace velmaris
