/*
 * Runs RunListCheck on beacon lists written to a temporary directory and compares its report,
 * standard error and status with what each list should give. Lists and expected texts are built
 * from the same table, kNcdxfCallSigns. A list starts as 19 good lines, has some of them spoilt,
 * and goes as bytes through CheckList to Check, which picks the warnings out of the report. Lines,
 * beacons and columns count from 1, table and vector indexes from 0. Status 0 means nothing to
 * warn of, 1 warnings, 65 a list that cannot be used and 66 no list.
 */
#include "list_tools/list_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/ncdxf_beacons.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

// Record n of a good list: all five flags on, "Beacon", NCDXF's call sign.
std::string Record(int n) {
  // The flags, a blank, "Beacon" and another blank take 13 characters, so the call sign starts at
  // index 13 and blanks fill the record to 40. Cases that replace a character by its index depend
  // on this layout. n must be 1 to 18, since n - 1 is the table's index.
  std::string text = "yyyyy Beacon " + std::string(kNcdxfCallSigns[static_cast<std::size_t>(n - 1)]);
  text.resize(40, ' ');
  return text;
}

// Adds four bytes, so a record of 40 ASCII characters makes a line of 44; the test that cuts a
// list after 18 lines counts on that. The text goes in unchanged and unfilled, so a caller that
// wants 40 characters has to fill it up first.
std::string Quoted(const std::string& text) { return "\"" + text + "\"\r\n"; }

// The 19 lines of a good list, each with its line end.
std::vector<std::string> GoodLines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= 18; ++n) lines.push_back(Quoted(Record(n)));
  // The 19th line is the data version, not a record: 17 characters and 23 blanks. It has no flags
  // and no call sign, so a letter changed here disturbs no beacon.
  lines.push_back(Quoted("Test list 11.2026                       "));
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line;
  return bytes;
}

// A good list with line `number` (from 1) replaced by `line`.
std::string GoodListWith(int number, const std::string& line) {
  // Works on a fresh set of lines, so one case cannot affect another. `line` must bring its own
  // line end. It may also hold several, which moves the line numbers of everything after it.
  std::vector<std::string> lines = GoodLines();
  lines[static_cast<std::size_t>(number - 1)] = line;
  return Joined(lines);
}

std::string WrongPlace(int line, int beacon, int place) {
  return "line " + std::to_string(line) + ": " + std::string(kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]) +
         " is NCDXF's beacon " + std::to_string(beacon) + ", in the wrong place: NCDXF's beacon " +
         std::to_string(place) + " is " + std::string(kNcdxfCallSigns[static_cast<std::size_t>(place - 1)]);
}

struct Checked {
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> warnings;  // the lines of `out` that name a line of the list
};

Checked Check(const fs::path& directory) {
  std::ostringstream out, err;
  const int status = RunListCheck(BeaconFilePlaces{directory}, out, err);
  Checked checked{status, out.str(), err.str(), {}};
  std::istringstream lines(checked.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("line ") || line.starts_with("lines ")) checked.warnings.push_back(line);
  }
  return checked;
}

Checked CheckList(const std::string& bytes) {
  // Has to stay alive until Check has read the list. The result holds its own strings and does not
  // depend on the directory.
  const testing::TemporaryDirectory directory;
  // The stream is a temporary, flushed and closed at the end of this statement and so before Check
  // opens the file. Binary mode keeps CR LF, lone line feeds and control bytes exactly as the case
  // gives them.
  std::ofstream(directory.path() / "velmaris.cfg", std::ios::binary) << bytes;
  return Check(directory.path());
}

// `warnings` holds whole lines in the order of the report; when it is empty, the list must pass
// with status 0. `name` only labels a failure.
struct OddList {
  const char* name;
  std::string bytes;
  std::vector<std::string> warnings;
};

// A record is filled to 40 characters where its length is not the point, because a shorter one
// brings a warning of its own. "Canada VE8AT" has 12, so 28 blanks follow.
std::vector<OddList> OddLists() {
  // Expected where five flags and a blank do not open the record: too few flags, a sixth one, or
  // text run into them. An odd letter among five flags, as in "yyyyN", gets a warning about that
  // flag instead.
  const auto noFlags = [](int line) {
    return "line " + std::to_string(line) +
           ": the record does not start with its five flags (y or n) and a blank; its first five characters are "
           "read as flags all the same";
  };
  const std::string moved = "which moves every later record down one place";
  std::vector<std::string> afterText = {
      "line 3 holds more than one field (text after the closing quotation mark), " + moved,
      "line 3: the record has 5 characters, not 40",
      noFlags(3),
  };
  for (int line = 4; line <= 17; ++line) afterText.push_back(WrongPlace(line, line, line + 1));
  afterText.push_back("line 19: text after the 19th field, which is not read");

  std::vector<std::string> lineFeeds = GoodLines();
  for (std::string& line : lineFeeds) line.erase(line.size() - 2, 1);  // the carriage return

  return {
      {"a good list", Joined(GoodLines()), {}},
      {"line feeds alone end quoted lines as well", Joined(lineFeeds), {}},
      {"capital Y and a blank as flags",
       GoodListWith(3, Quoted("YyY y" + Record(3).substr(5))),
       {"line 3: the flags \"Y\", \"Y\" and \" \" for 14, 21 and 24 MHz are neither y nor n, and count as not active"}},
      {"one odd flag",
       GoodListWith(4, Quoted("yyyyN" + Record(4).substr(5))),
       {"line 4: the flag \"N\" for 28 MHz is neither y nor n, and counts as not active"}},
      {"a UTF-8 letter as a flag",
       GoodListWith(4, Quoted("\xC3\xBFyyyy" + Record(4).substr(5))),
       {"line 4: the flag \"\xC3\xBF\" for 14 MHz is neither y nor n, and counts as not active"}},
      {"a record without flags", GoodListWith(2, Quoted("Canada VE8AT" + std::string(28, ' '))), {noFlags(2)}},
      {"a record of four flags", GoodListWith(2, Quoted("yyyy Canada VE8AT" + std::string(23, ' '))), {noFlags(2)}},
      {"a record of five flags run into its text",
       GoodListWith(2, Quoted("yyyyya VE8AT" + std::string(28, ' '))),
       {noFlags(2)}},
      {"a record of six flags", GoodListWith(2, Quoted("yyyyyy VE8AT" + std::string(28, ' '))), {noFlags(2)}},
      {"a record of the five flags alone",
       GoodListWith(2, Quoted("yyyyy")),
       {"line 2: the record has 5 characters between its quotation marks, not 40", noFlags(2),
        "line 2: the call sign \"yyyyy\" is no NCDXF beacon; NCDXF's beacon 2 is VE8AT"}},
      {"a NUL in a record",
       GoodListWith(3, Quoted(Record(3).replace(9, 1, std::string(1, '\0')))),
       {"line 3, column 11: the control character \\x00, which the screens show as \"?\""}},
      {"a tab, a delete and a C1 control in a UTF-8 list",
       GoodListWith(3, Quoted("yyyyy K\xC3\xB6ln\t\x7F\xC2\x9B W6WX" + std::string(22, ' '))),
       {"line 3, column 12: the control character \\x09, which the screens show as \"?\"",
        "line 3, column 13: the control character \\x7f, which the screens show as \"?\"",
        "line 3, column 14: the control character \\xc2\\x9b, which the screens show as \"?\""}},
      {"an escape in a line without quotation marks",
       GoodListWith(7, Record(7).replace(7, 1, "\x1b") + "\r\n"),
       {"line 7 has no quotation marks",
        "line 7, column 8: the control character \\x1b, which the screens show as \"?\""}},
      {"an escape in the data version",
       GoodListWith(19, Quoted("Test \x1b[2J list" + std::string(23, ' '))),
       {"line 19, column 7: the control character \\x1b, which the screens show as \"?\""}},
      {"a line feed in quotation marks, and a control byte after it",
       GoodListWith(4, "\"yyyyy Beacon\n\x01KH6RS" + std::string(21, ' ') + "\"\r\n"),
       {"line 4: the closing quotation mark is missing; the field runs on to the quotation mark on line 5",
        "line 4, column 14: the control character \\x0a, which the screens show as \"?\"",
        "line 4: the call sign \"Beacon\\x0a\\x01KH6RS\" is no NCDXF beacon; NCDXF's beacon 4 is KH6RS",
        "line 5, column 1: the control character \\x01, which the screens show as \"?\""}},
      {"a control byte behind the 40 characters read is not shown",
       GoodListWith(3, Quoted(Record(3) + "\x1b")),
       {"line 3: the record has 41 characters between its quotation marks, not 40; only the first 40 are read"}},
      {"UTF-8 but for one stray byte",
       [] {
         std::vector<std::string> lines = GoodLines();
         lines[1] = Quoted(
             "yyyyy Qu\xC3\xA9"
             "bec VE8AT" +
             std::string(22, ' '));
         // \xE9 would open a UTF-8 sequence of three bytes, but the "n" behind it is no
         // continuation byte. Index 10 of the record is column 12 of the line.
         lines[4] = Quoted(Record(5).replace(10, 1, "\xE9"));
         return Joined(lines);
       }(),
       {"line 2: the record has 41 characters between its quotation marks, not 40; only the first 40 are read",
        "line 5, column 12: the byte \\xe9 is not UTF-8, so the whole file is read as code page 850, in which each "
        "UTF-8 letter of it counts as two characters"}},
      {"text after the closing mark moves every later record", GoodListWith(3, "\"" + Record(3) + "\" KH6RS\r\n"),
       afterText},
      {"a comma in an unquoted line",
       GoodListWith(17, "yyyyy Peru, OA4B\r\n"),
       {"line 17 holds more than one field (a comma in a line without quotation marks), " + moved,
        "line 17 has no quotation marks", "line 17: the record has 10 characters, not 40",
        "line 17: the call sign \"Peru\" is no NCDXF beacon; NCDXF's beacon 17 is OA4B",
        "line 17: the record has 4 characters, not 40", noFlags(17), WrongPlace(17, 17, 18),
        "line 19: text after the 19th field, which is not read"}},
      {"two beacons swapped",
       [] {
         std::vector<std::string> lines = GoodLines();
         std::swap(lines[8], lines[9]);
         return Joined(lines);
       }(),
       {WrongPlace(9, 10, 9), WrongPlace(10, 9, 10)}},
      {"a call sign that is no NCDXF beacon",
       GoodListWith(5, Quoted("yyyyy Beacon ZL6XX" + std::string(22, ' '))),
       {"line 5: the call sign \"ZL6XX\" is no NCDXF beacon; NCDXF's beacon 5 is ZL6B"}},
      {"a call sign in lower case is still the beacon",
       GoodListWith(5, Quoted("yyyyy Beacon zl6b" + std::string(23, ' '))),
       {}},
      {"a record shorter than 40",
       GoodListWith(5, Quoted(Record(5).substr(0, 38))),
       {"line 5: the record has 38 characters between its quotation marks, not 40"}},
      {"a record longer than 40",
       GoodListWith(6, Quoted(Record(6) + "abc")),
       {"line 6: the record has 43 characters between its quotation marks, not 40; only the first 40 are read"}},
      {"a line without quotation marks", GoodListWith(7, Record(7) + "\r\n"), {"line 7 has no quotation marks"}},
      {"an empty line",
       GoodListWith(8, "\r\n"),
       {"line 8 is empty, and is read as an empty field",
        "line 8: the record names no call sign; NCDXF's beacon 8 is RR9O"}},
      {"a missing closing mark",
       GoodListWith(4, "\"" + Record(4) + "\r\n"),
       {"line 4: the closing quotation mark is missing; the field runs on to the quotation mark on line 5",
        "line 4: the record has 42 characters between its quotation marks, not 40; only the first 40 are read",
        "line 5: the record has 41 characters, not 40; only the first 40 are read"}},
      {"unquoted lines ended by line feeds alone run together",
       GoodListWith(18, "yyyyy Beacon YV5B\nyyyyy x\n\r\n"),
       {"lines 18 to 20 are read as one field: without quotation marks, a line whose end has no carriage return runs "
        "on into the next",
        "line 18: the record has 24 characters, not 40",
        "line 18: the call sign \"x\" is no NCDXF beacon; NCDXF's "
        "beacon 18 is YV5B"}},
      {"a data version longer than 40",
       GoodListWith(19, Quoted(std::string(45, 'v'))),
       {"line 19: the data version has 45 characters; only the first 40 are read"}},
      {"a line after line 19",
       Joined(GoodLines()) + "\r\n\r\n  extra\r\n",
       {"line 22: text after the 19th field, which is not read"}},
      {"blank lines and an end mark after line 19 are nothing to warn of",
       Joined(GoodLines()) + "\r\n \t\r\n\x1a junk",
       {}},
  };
}

TEST(ListCheck, OddListsGetTheirWarnings) {
  for (const OddList& list : OddLists()) {
    const Checked checked = CheckList(list.bytes);
    // Compares the whole vectors, so a missing, surplus or reordered warning fails as well.
    EXPECT_EQ(checked.warnings, list.warnings) << list.name << "\n" << checked.out;
    // A list with warnings is still reported in full: `err` stays empty, and the status alone goes
    // from 0 to 1.
    EXPECT_EQ(checked.status, list.warnings.empty() ? 0 : 1) << list.name;
    EXPECT_EQ(checked.err, "") << list.name;
  }
}

TEST(ListCheck, ReportsThePathTheEncodingAndEveryRecord) {
  // Record 9 has all five flags off, which is a valid state and brings no warning.
  std::string bytes = "\xEF\xBB\xBF" + GoodListWith(9, Quoted("nnnnn Hong Kong VR2B" + std::string(20, ' ')));
  // Seven bytes replace six, because ö takes two, yet both are six characters. The search includes
  // the call sign, since "Beacon" alone would be found in the first record.
  bytes.replace(bytes.find("Beacon 4S7B"), 6, "K\xC3\xB6ln  ");  // 40 characters still
  const testing::TemporaryDirectory directory;
  std::ofstream(directory.path() / "velmaris.cfg", std::ios::binary) << bytes;
  const Checked checked = Check(directory.path());
  std::string expected = "Beacon list: " + (directory.path() / "velmaris.cfg").string() +
                         "\n"
                         "Encoding: UTF-8, after a byte-order mark (skipped)\n"
                         "Data version: \"Test list 11.2026                       \"\n"
                         "Beacon  Call sign  Active on (MHz)\n";
  // Numbers are right-aligned in the six columns of "Beacon", and call signs are filled to 9, the
  // width of "Call sign". A record with no active band shows "none".
  for (int n = 1; n <= 18; ++n) {
    std::string call(kNcdxfCallSigns[static_cast<std::size_t>(n - 1)]);
    call.resize(9, ' ');
    expected += (n < 10 ? "     " : "    ") + std::to_string(n) + "  " + call + "  " +
                (n == 9 ? "none" : "14 18 21 24 28") + "\n";
  }
  expected += "Nothing to warn of.\n";
  EXPECT_EQ(checked.out, expected);
  EXPECT_EQ(checked.status, 0);
}

// The encoding line for each kind of list.
TEST(ListCheck, SaysWhichEncodingItRead) {
  const std::string plain = Joined(GoodLines());
  const std::string utf8 = GoodListWith(19, Quoted("K\xC3\xB6ln" + std::string(36, ' ')));
  const std::string pc = GoodListWith(19, Quoted("K\x94ln" + std::string(36, ' ')));
  const struct {
    std::string bytes;
    std::string line;
  } cases[] = {
      {plain, "Encoding: CP850 (plain ASCII, the same in UTF-8)"},
      {utf8, "Encoding: UTF-8"},
      {"\xEF\xBB\xBF" + plain, "Encoding: UTF-8, after a byte-order mark (skipped)"},
      {pc, "Encoding: CP850 (not valid UTF-8: line 19, column 3 breaks it)"},
      {"\xEF\xBB\xBF" + pc,
       "Encoding: CP850 (not valid UTF-8 after its byte-order mark, which is skipped: line 19, column 3 breaks it)"},
  };
  for (const auto& c : cases) {
    const Checked checked = CheckList(c.bytes);
    // The line ends on both sides make this a match of the whole line. Without them "Encoding:
    // UTF-8" would also be found in the line that goes on about the byte-order mark.
    EXPECT_NE(checked.out.find("\n" + c.line + "\n"), std::string::npos) << c.line << "\n" << checked.out;
    // `pc` has no UTF-8 letter beside its odd byte, unlike the list with the stray byte in
    // OddLists, so reading it as code page 850 brings no warning.
    EXPECT_EQ(checked.status, 0) << c.line;
  }
}

// A list the program would end on gets status 65 and one line naming the
// file and why; no list anywhere gets 66 and the places searched.
TEST(ListCheck, AListTheProgramWouldEndOnOrNoListAtAll) {
  const testing::TemporaryDirectory directory;
  const fs::path file = directory.path() / "velmaris.cfg";
  // With 44 bytes a line, 18 * 44 = 792 bytes keep the 18 records and drop the data version, one
  // field too few.
  std::ofstream(file, std::ios::binary) << Joined(GoodLines()).substr(0, std::size_t{18} * 44);  // 18 lines
  Checked checked = Check(directory.path());
  EXPECT_EQ(checked.status, 65);
  EXPECT_EQ(checked.out, "");
  EXPECT_TRUE(checked.err.starts_with("velmaris: " + file.string() + ": ")) << checked.err;
  // Longer than the bare prefix and line end, so some reason must follow the path; its wording is
  // left open. The next check finds the first line feed at the very end, which makes it a single
  // line.
  EXPECT_GT(checked.err.size(), ("velmaris: " + file.string() + ": \n").size()) << checked.err;
  EXPECT_EQ(checked.err.find('\n'), checked.err.size() - 1) << checked.err;

  // A directory under the list's name is present but unreadable as a list, so the status is 65
  // again, not the 66 of a missing one.
  fs::remove(file);
  fs::create_directory(file);
  checked = Check(directory.path());
  EXPECT_EQ(checked.status, 65);
  EXPECT_TRUE(checked.err.starts_with("velmaris: " + file.string() + ": ")) << checked.err;

  // The directory is empty, so remove can delete it. Neither place holds a list now, as the
  // fallback path is named but not created.
  fs::remove(file);
  std::ostringstream out, err;
  const fs::path fallback = directory.path() / "config/velmaris/velmaris.cfg";
  EXPECT_EQ(RunListCheck(BeaconFilePlaces{directory.path(), {fallback}}, out, err), 66);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "velmaris: velmaris.cfg: no such file; searched " +
                           (directory.path() / "velmaris.cfg").string() + " (the name in any letter case), " +
                           fallback.string() + "\n");
}

// Every place searched is named whole, however long its path: only a
// typed argument is cut short in an error line.
TEST(ListCheck, NoListNamesLongPlacesWhole) {
  const testing::TemporaryDirectory directory;
  // The folder of 70 letters is not created; its path only has to be long and lead to no list.
  const fs::path deep = directory.path() / std::string(70, 'd') / "velmaris/velmaris.cfg";
  std::ostringstream out, err;
  EXPECT_EQ(RunListCheck(BeaconFilePlaces{directory.path(), {deep}}, out, err), 66);
  EXPECT_EQ(err.str(), "velmaris: velmaris.cfg: no such file; searched " +
                           (directory.path() / "velmaris.cfg").string() + " (the name in any letter case), " +
                           deep.string() + "\n");
}

}  // namespace
}  // namespace velmaris
