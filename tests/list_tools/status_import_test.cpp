/*
 * Runs RunStatusImport, which applies a status file in NCDXF's form to the beacon list, writes the
 * whole new list to one stream and tells the changes or the reason for a refusal on another.
 * ListRecords is the list before, Imported builds the list expected after given changes, and
 * Published or a case's own text is the status. Import puts the list in a temporary directory,
 * runs the import and returns both streams with the status: 0 for done, 65 for a refused status or
 * list, 66 for a file that is missing or cannot be read.
 */
#include "list_tools/status_import.hpp"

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

// The list the status is applied to: every beacon on but 4U1UN, on four
// bands, and YV5B, off.
std::vector<std::string> ListRecords() {
  std::vector<std::string> records;
  for (int n = 1; n <= 18; ++n) {
    // The third flag is 21 MHz, so beacon 1 is on the other four bands and an OK changes it.
    // Beacon 18 is off already, so an OFF leaves it as it is. One status file can thus show both a
    // change and none.
    const std::string flags = n == 1 ? "yynyy" : n == 18 ? "nnnnn" : "yyyyy";
    std::string text = flags + " Beacon " + std::string(kNcdxfCallSigns[static_cast<std::size_t>(n - 1)]);
    text.resize(40, ' ');
    records.push_back(text);
  }
  records.push_back("My list 07.2026");  // shorter than 40: the import fills it
  return records;
}

// A list in the program's own form.
std::string ListBytes(const std::vector<std::string>& records) {
  std::string bytes;
  // Taken by value, so the fill does not reach the caller's records. resize counts bytes and would
  // cut a longer text, so this suits ASCII records of up to 40 characters; the test with other
  // letters builds its lines itself.
  for (std::string text : records) {
    text.resize(40, ' ');
    bytes += "\"" + text + "\"\r\n";
  }
  return bytes;
}

// The list's records with the flags of `changes` (record number, flags)
// and the data version of NCDXF's status of `date`.
std::string Imported(const std::vector<std::pair<int, std::string>>& changes, const std::string& date = "2026-11-05") {
  std::vector<std::string> records = ListRecords();
  // Record numbers are 1 to 18 here. Five characters replace five, so the blank and the text
  // behind the flags keep their columns.
  for (const auto& [record, flags] : changes) records[static_cast<std::size_t>(record - 1)].replace(0, 5, flags);
  // Replaced even when `changes` is empty, because an import that alters no flag still writes the
  // new date. The old text goes completely.
  records[18] = "NCDXF status " + date;
  return ListBytes(records);
}

// NCDXF's status file as published: CR LF, the transmitting order.
std::string Published() {
  std::string bytes = "2026-11-05T21:03:21+00:00\r\n";
  for (int n = 1; n <= 18; ++n) {
    const std::string call(kNcdxfCallSigns[static_cast<std::size_t>(n - 1)]);
    // Against ListRecords this makes two changes: 4U1UN comes back on all bands and VR2B goes off.
    // YV5B is off already, and the 2 in VE8AT's third field does not affect its OK.
    bytes += call + (n == 9 ? ",OFF,1" : n == 18 ? ",OFF,3" : n == 2 ? ",OK,2" : ",OK,") + "\r\n";
  }
  return bytes;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// `file` is a path, or "-" to read `input` as standard input. Each call writes its own copy of the
// list, so one case cannot spoil the next.
Outcome Import(const std::string& listBytes, const std::string& file, const std::string& input = "") {
  const testing::TemporaryDirectory directory;
  // Closed at the end of this statement, so the import finds the complete list. Binary mode keeps
  // its line ends and its letters in either encoding.
  std::ofstream(directory.path() / "velmaris.cfg", std::ios::binary) << listBytes;
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = RunStatusImport(file, false, BeaconFilePlaces{directory.path()}, in, out, err);
  return {status, out.str(), err.str()};
}

// `out` and `err` are compared whole, so the order of the messages counts too. Where a message
// names the list's path, `err` has LIST.
struct StatusCase {
  const char* name;
  std::string input;
  int status;
  std::string out;  // empty for every refusal
  std::string err;
};

// A change is told as one line with the state before and after; this one ends up in most of the
// accepted cases.
const std::string kVR2BOff = "VR2B: on the air -> off the air\n";
// Status read from "-" is called standard input in messages; status read from a file is called by
// its path.
const std::string kRefused = "velmaris: standard input: ";

std::vector<StatusCase> StatusCases() {
  const std::string stamp = "2026-11-05T21:03:21+00:00\n";
  // Record 1 gets its 21 MHz flag back and record 9 loses all five. YV5B is missing here because
  // its OFF changes nothing.
  const std::string both = Imported({{1, "yyyyy"}, {9, "nnnnn"}});
  std::string published = Published();
  std::string lineFeeds = published;
  // Removes one carriage return a turn until find reports none, which turns CR LF into line feeds
  // alone.
  for (std::size_t at; (at = lineFeeds.find('\r')) != std::string::npos;) lineFeeds.erase(at, 1);
  std::string atTheLimit = stamp + "VR2B,OFF,\n";
  // Line feeds fill the text to exactly the limit. They are blank lines and are passed over, so
  // VR2B's change is still the only one. The last case adds one more byte and is refused.
  atTheLimit.resize(kStatusFileLimit, '\n');
  // Split at its comma, the quoted "VR2B, Hong Kong" would give VR2B an unknown status word and a
  // refusal; kept whole, it is a call sign the list lacks, told in capitals and passed over. Such
  // call signs do no harm beside one the list has, but K1ABC alone is refused. In these cases
  // changes are told before the call signs passed over, even where the input has them the other
  // way round. A call sign may come twice with the same status, not with two different ones.
  return {
      {"as published", published, 0, both, "4U1UN: on 14, 18, 24, 28 MHz only -> on the air\n" + kVR2BOff},
      {"a byte-order mark and line feeds alone", "\xEF\xBB\xBF" + lineFeeds, 0, both,
       "4U1UN: on 14, 18, 24, 28 MHz only -> on the air\n" + kVR2BOff},
      {"blanks around fields, lower case, blank lines", "\n  2026-11-05t21:03:21z  \r\n\r\n  vr2b , off , 1 \r\n", 0,
       Imported({{9, "nnnnn"}}), kVR2BOff},
      {"quoted fields", stamp + "\"VR2B\",\"OFF\",\"1\"\n", 0, Imported({{9, "nnnnn"}}), kVR2BOff},
      {"a comma in quotes stays in its field", stamp + "\"VR2B, Hong Kong\",OK,\nVR2B,OFF,\"1, see below\"\n", 0,
       Imported({{9, "nnnnn"}}),
       kVR2BOff + "velmaris: standard input: line 2: VR2B, HONG KONG is in no record of the list; passed over\n"},
      {"OK puts a beacon back on the air", stamp + "YV5B,OK,\n", 0, Imported({{18, "yyyyy"}}),
       "YV5B: off the air -> on the air\n"},
      {"a beacon already so is no change", stamp + "YV5B,OFF,3\nW6WX,OK,\n", 0, Imported({}), ""},
      {"a call sign the list lacks is passed over, and said so", stamp + "K1ABC,OK,\nVR2B,OFF,\n", 0,
       Imported({{9, "nnnnn"}}),
       kVR2BOff + "velmaris: standard input: line 2: K1ABC is in no record of the list; passed over\n"},
      {"the same status twice", stamp + "VR2B,OFF,\nVR2B,off,1\n", 0, Imported({{9, "nnnnn"}}), kVR2BOff},
      {"a timestamp without seconds or offset", "2026-11-06 07:15\nVR2B,OFF,\n", 0,
       Imported({{9, "nnnnn"}}, "2026-11-06"), kVR2BOff},
      {"a file of exactly 64 KiB", atTheLimit, 0, Imported({{9, "nnnnn"}}), kVR2BOff},

      {"an empty input", "", 65, "", kRefused + "is empty, not NCDXF's status file\n"},
      {"a byte-order mark and blank lines alone", "\xEF\xBB\xBF\r\n \r\n", 65, "",
       kRefused + "is empty, not NCDXF's status file\n"},
      {"an HTML page", "  <!DOCTYPE html>\n<html><body>404 Not Found</body></html>\n", 65, "",
       kRefused + "is an HTML page, not NCDXF's status file\n"},
      {"a first line that is no timestamp", "4U1UN,OK,\r\nVE8AT,OK,2\r\n", 65, "",
       kRefused + "line 1 is no timestamp such as 2026-11-05T21:03:21+00:00: not NCDXF's status file\n"},
      {"a month 13", "2026-13-05T21:03:21+00:00\nVR2B,OFF,\n", 65, "",
       kRefused + "line 1 is no timestamp such as 2026-11-05T21:03:21+00:00: not NCDXF's status file\n"},
      {"29 February of a common year", "2026-02-29T21:03:21+00:00\nVR2B,OFF,\n", 65, "",
       kRefused + "line 1 is no timestamp such as 2026-11-05T21:03:21+00:00: not NCDXF's status file\n"},
      {"an offset out of range", "2026-11-05T21:03:21+25:00\nVR2B,OFF,\n", 65, "",
       kRefused + "line 1 is no timestamp such as 2026-11-05T21:03:21+00:00: not NCDXF's status file\n"},
      {"no line naming a call sign of the list", stamp + "K1ABC,OK,\n", 65, "",
       kRefused + "names none of the call signs of LIST: not NCDXF's status file\n"},
      {"a timestamp alone", stamp, 65, "",
       kRefused + "names none of the call signs of LIST: not NCDXF's status file\n"},
      {"an unknown status word", stamp + "VR2B,QRT,\n", 65, "",
       kRefused + "line 2: unknown status word \"QRT\" for VR2B (OK or OFF expected)\n"},
      {"a control byte in a status word is not sent raw", stamp + "VR2B,\x1b[2J,\n", 65, "",
       kRefused + "line 2: unknown status word \"\\x1b[2J\" for VR2B (OK or OFF expected)\n"},
      {"a comma in a quoted status word", stamp + "VR2B,\"OFF, see 1\"\n", 65, "",
       kRefused + "line 2: unknown status word \"OFF, see 1\" for VR2B (OK or OFF expected)\n"},
      {"no status word", stamp + "VR2B\n", 65, "", kRefused + "line 2: no status word for VR2B (OK or OFF expected)\n"},
      {"no call sign", stamp + ",OK,\n", 65, "", kRefused + "line 2 names no call sign\n"},
      {"one call sign with both statuses", stamp + "VR2B,OK,\nW6WX,OK,\nVR2B,OFF,\n", 65, "",
       kRefused + "line 4: VR2B is listed again, with another status (line 2)\n"},
      {"an input above 64 KiB", atTheLimit + "\n", 65, "",
       kRefused + "holds more than 64 KiB, far more than NCDXF's status file\n"},
  };
}

TEST(StatusImport, StatusInputsGiveTheirLinesStatusAndStandardError) {
  const std::string list = ListBytes(ListRecords());
  for (const StatusCase& c : StatusCases()) {
    const Outcome result = Import(list, "-", c.input);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.name;
    // The list's path is the temporary directory's, different each time.
    std::string err = result.err;
    // Replaces what stands between "of " and the next colon: "of /tmp/x/velmaris.cfg: not" becomes
    // "of LIST: not". The slash keeps other uses of "of" from matching, and messages without the
    // path stay untouched.
    const std::size_t path = err.find("of /");
    if (path != std::string::npos) err.replace(path + 3, err.find(':', path) - path - 3, "LIST");
    EXPECT_EQ(err, c.err) << c.name;
  }
}

// Everything after the five flags stays as the user wrote it, letters in
// UTF-8 or code page 850 and a byte-order mark included.
TEST(StatusImport, KeepsTheRestOfEachRecordInTheListsOwnEncoding) {
  // Names beacons 9 and 10 alone, so apart from the data version just those two records may
  // change.
  const std::string input = "2026-11-05T21:03:21+00:00\nVR2B,OFF,\n4S7B,OFF,\n";
  // \x82 and \x94 are é and ö in code page 850, and neither can begin a UTF-8 character. `start`
  // is the byte-order mark, if there is one, which must come back in front of the new list. `utf8`
  // decides how the expected fill is counted.
  const struct {
    const char* name;
    std::string record9;
    std::string record10;
    std::string start;
    bool utf8;
  } cases[] = {
      {"UTF-8", "yyyyy Hong Kong \xE2\x80\x93 VR2B", "yyyyy Sri Lanka \xC3\xA9 4S7B", "", true},
      {"UTF-8 after a byte-order mark", "yyyyy Hong Kong VR2B", "yyyyy K\xC3\xB6ln 4S7B", "\xEF\xBB\xBF", true},
      {"code page 850", "yyyyy Hong Kong \x82 VR2B", "yyyyy Sri Lanka \x94 4S7B", "", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> records = ListRecords();
    records[8] = c.record9;
    records[9] = c.record10;
    std::string list = c.start;
    // The records go in unfilled, which leaves the fill to the import. ListBytes would count bytes
    // and fill too little behind a letter of several bytes.
    for (const std::string& record : records) list += "\"" + record + "\"\r\n";
    const Outcome result = Import(list, "-", input);
    ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
    std::vector<std::string> expected = records;
    expected[8].replace(0, 5, "nnnnn");
    expected[9].replace(0, 5, "nnnnn");
    expected[18] = "NCDXF status 2026-11-05";
    std::string wanted = c.start;
    for (const std::string& record : expected) {
      // Filled with blanks to 40 characters, however many bytes they take.
      std::size_t characters = 0;
      // A UTF-8 byte of the form 10xxxxxx continues a letter and is not counted; in code page 850
      // each byte is a character. "nnnnn Sri Lanka é 4S7B" has 23 bytes in UTF-8 but 22
      // characters, so 18 blanks follow.
      for (const char byte : record) characters += !c.utf8 || (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
      wanted += "\"" + record + std::string(40 - characters, ' ') + "\"\r\n";
    }
    EXPECT_EQ(result.out, wanted) << c.name;
    EXPECT_EQ(result.err, kVR2BOff + "4S7B: on the air -> off the air\n") << c.name;
  }
}

TEST(StatusImport, FileGivenByPathOrNotThere) {
  // Separate from the directory Import makes for the list, so the status file is reached by its
  // own path.
  const testing::TemporaryDirectory folder;
  const fs::path status = folder.path() / "IBPStatus.csv";
  std::ofstream(status, std::ios::binary) << Published();
  const std::string list = ListBytes(ListRecords());

  // Standard input is left empty here. An import that read it instead of the file would be refused
  // with 65.
  Outcome result = Import(list, status.string());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Imported({{1, "yyyyy"}, {9, "nnnnn"}}));

  const fs::path missing = folder.path() / "none.csv";
  result = Import(list, missing.string());
  EXPECT_EQ(result.status, 66);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "velmaris: " + missing.string() + ": No such file or directory\n");

  // A directory opens no better than a missing file: 66 again, with the reason in the system's
  // words.
  result = Import(list, folder.path().string());
  EXPECT_EQ(result.status, 66);
  EXPECT_EQ(result.err, "velmaris: " + folder.path().string() + ": Is a directory\n");
}

// The lines of `err` that name a line of the list, by their number.
std::vector<int> LinesNamed(const std::string& err, const std::string& listPrefix) {
  std::vector<int> lines;
  std::istringstream stream(err);
  for (std::string line; std::getline(stream, line);) {
    const std::size_t at = line.find(listPrefix);
    if (at == std::string::npos || line.compare(at + listPrefix.size(), 5, "line ") != 0) continue;
    lines.push_back(std::stoi(line.substr(at + listPrefix.size() + 5)));
  }
  return lines;
}

// A list whose records are not each five flags, a blank and NCDXF's call
// sign of their place, in their place, would have letters of its text
// overwritten, or one beacon's status written into another's record.
// Such a list is refused whole, each such line named, nothing written.
TEST(StatusImport, AListWithARecordOutOfShapeOrPlaceIsRefusedNamingEachLine) {
  // `line` must bring its own line end. Number 0 matches no line and gives the unchanged list, for
  // the cases that work on it as a whole.
  const auto withLine = [](int number, const std::string& line) {
    std::string bytes;
    const std::vector<std::string> records = ListRecords();
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::string text = records[i];
      text.resize(40, ' ');
      bytes += static_cast<int>(i + 1) == number ? line : "\"" + text + "\"\r\n";
    }
    return bytes;
  };
  // Some cases cut the result up again: substr(1, 40) is the filled text without its quotation
  // marks and line end.
  const auto quoted = [](std::string text) {
    text.resize(40, ' ');
    return "\"" + text + "\"\r\n";
  };
  const struct {
    const char* name;
    std::string list;
    std::vector<int> linesNamed;
    std::string told = {};  // a part of standard error, where the place matters
  } kCases[] = {
      {"a record without flags", withLine(2, quoted("Canada VE8AT")), {2}},
      {"a record of four flags", withLine(2, quoted("yyyy Canada VE8AT")), {2}},
      {"a record without quotation marks holding a comma",
       withLine(7, "yyyyy Japan, JA2IGY\r\n"),
       {7, 7, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {"a closing quotation mark missing", withLine(4, "\"yyyyy Beacon KH6RS\r\n"), {4, 4, 4}},
      {"another beacon's call sign", withLine(3, quoted("yyyyy Beacon W6XX")), {3}},
      {"two records swapped",
       [&] {
         std::string bytes = withLine(0, "");
         constexpr std::size_t kLine = 44;  // a quotation mark, 40 characters, a quotation mark, CR LF
         const std::string nine = bytes.substr(8 * kLine, kLine);
         bytes.replace(8 * kLine, kLine, bytes.substr(9 * kLine, kLine));
         bytes.replace(9 * kLine, kLine, nine);
         return bytes;
       }(),
       {9, 10}},
      // The list written holds 40 characters a record and 19 lines: what
      // lies beyond would be lost, the kept copy overwritten by the next.
      {"text past column 40 of a record",
       withLine(2, "\"" + quoted("yyyyy Beacon VE8AT").substr(1, 40) + "Inuvik NT\"\r\n"),
       {2},
       "velmaris.cfg: line 2, column 42: record 2 runs on past its 40 characters"},
      {"text past column 40 of a record without quotation marks",
       withLine(5, quoted("yyyyy Beacon ZL6B").substr(1, 40) + "Masterton\r\n"),
       {5},
       "line 5, column 41: record 5"},
      {"a 20th line",
       withLine(0, "") + "  \"yyyyy Second list\"\r\n",
       {20},
       "line 20, column 3: text after the 19th line"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // This status would change records 1 and 9 of a good list, so a refusal can only come from the
    // list.
    const Outcome result = Import(c.list, "-", Published());
    EXPECT_EQ(result.status, 65);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(LinesNamed(result.err, "velmaris.cfg: "), c.linesNamed) << result.err;
    EXPECT_NE(result.err.find("nothing is written (see velmaris --check)\n"), std::string::npos) << result.err;
    // Changes are told with an arrow. The list must be refused before one is told, even for
    // records that are themselves in order.
    EXPECT_EQ(result.err.find("->"), std::string::npos) << "no change is told: " << result.err;
    // An empty `told` is found at position 0, so the cases that set none pass this check.
    EXPECT_NE(result.err.find(c.told), std::string::npos) << result.err;
  }
}

// Capital flags are flags still: the record takes the status.
TEST(StatusImport, CapitalFlagsAreOverwrittenAsFlags) {
  std::vector<std::string> records = ListRecords();
  // Not the same as a record without flags: capitals in the five columns do not make the list out
  // of shape.
  records[8].replace(0, 5, "YYYYY");
  const Outcome result = Import(ListBytes(records), "-", Published());
  EXPECT_EQ(result.status, 0) << result.err;
  // Record 9 is expected with small letters, so the columns are written anew instead of keeping
  // their capitals.
  EXPECT_EQ(result.out, Imported({{1, "yyyyy"}, {9, "nnnnn"}}));
}

TEST(StatusImport, NoListOrAListItCannotWriteBack) {
  const testing::TemporaryDirectory empty;
  // A good status file, so the missing list alone decides the outcome.
  std::istringstream in(Published());
  std::ostringstream out, err;
  EXPECT_EQ(RunStatusImport("-", false, BeaconFilePlaces{empty.path(), {empty.path() / "share/velmaris/velmaris.cfg"}},
                            in, out, err),
            66);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "velmaris: velmaris.cfg: no such file; searched " + (empty.path() / "velmaris.cfg").string() +
                           " (the name in any letter case), " +
                           (empty.path() / "share/velmaris/velmaris.cfg").string() + "\n");

  // A record with a quotation mark in it (possible in a line without
  // them) cannot go back between quotation marks as it is.
  std::string list = ListBytes(ListRecords());
  list.replace(0, list.find('\r'), "yynyy Beacon \"4U1UN\"");
  const Outcome result = Import(list, "-", Published());
  EXPECT_EQ(result.status, 65);
  EXPECT_EQ(result.out, "");
  // The message starts with the temporary path, so the search begins at the colon behind it.
  EXPECT_NE(result.err.find(": line 1: record 1 holds a quotation mark or a line end"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace velmaris
