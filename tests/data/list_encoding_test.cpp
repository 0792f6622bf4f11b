#include "data/list_encoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "base/code_page_850.hpp"
#include "data/beacon_file.hpp"
#include "data/beacon_list.hpp"

namespace velmaris {
namespace {

// Hands out a string `chunk` bytes a read, as a pipe or a slow disk may.
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t ReadSome(char* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, chunk_, bytes_.size() - offset_});
    bytes_.copy(buffer, count, offset_);
    offset_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

std::string Line(const std::string& text) { return "\"" + text + "\"\r\n"; }

// A list whose first line holds `first` and whose 19th holds `version`,
// every other line plain ASCII; `start` goes before everything.
std::string ListWith(const std::string& first, const std::string& version = "version", const std::string& start = "") {
  std::string bytes = start + first;
  for (int n = 2; n <= 18; ++n) bytes += Line("yyyyy beacon " + std::to_string(n));
  return bytes + Line(version);
}

const std::string kBom = "\xEF\xBB\xBF";

struct EncodingCase {
  const char* name;
  std::string bytes;
  std::string firstCells;    // record 1 as the screen's cells (code page 850)
  std::string versionCells;  // the data version's cells
  ListEncoding encoding;
  bool byteOrderMark = false;
};

std::vector<EncodingCase> EncodingCases() {
  using enum ListEncoding;
  const std::string quebec40 =
      "yyyyy Qu\xC3\xA9"
      "bec VE2XYZ" +
      std::string(21, ' ');  // 40 characters, 41 bytes
  const std::string quebec40Cells =
      "yyyyy Qu\x82"
      "bec VE2XYZ" +
      std::string(21, ' ');
  return {
      {"UTF-8 letters become their code page 850 cells",
       ListWith(Line("yyyyy Qu\xC3\xA9"
                     "bec K\xC3\xB6ln")),
       "yyyyy Qu\x82"
       "bec K\x94ln",
       "version", kUtf8},
      {"a code page 850 list is read byte for byte",
       ListWith(Line("yyyyy Qu\x82"
                     "bec K\x94ln")),
       "yyyyy Qu\x82"
       "bec K\x94ln",
       "version", kCodePage850},
      {"plain ASCII is code page 850", ListWith(Line("yyyyy Canada VE8AT")), "yyyyy Canada VE8AT", "version",
       kCodePage850},
      {"a byte-order mark is skipped and the flags stay whole", ListWith(Line("yyyyy Canada VE8AT"), "version", kBom),
       "yyyyy Canada VE8AT", "version", kUtf8, true},
      {"a byte-order mark before UTF-8 letters", ListWith(Line("nnnnn K\xC3\xB6ln"), "version", kBom), "nnnnn K\x94ln",
       "version", kUtf8, true},
      {"a byte-order mark before code page 850 bytes is skipped all the same",
       ListWith(Line("nnnnn K\x94ln"), "version", kBom), "nnnnn K\x94ln", "version", kCodePage850, true},
      {"a mark not at the very start is a character of the field", ListWith(" " + kBom + Line("yyyyy x")),
       "?\"yyyyy x\"", "version", kUtf8},
      {"forty characters are counted as characters", ListWith(Line(quebec40)), quebec40Cells, "version", kUtf8},
      {"the cut to 40 keeps whole characters", ListWith(Line(quebec40 + "\xC3\xB6\xC3\xB6")), quebec40Cells, "version",
       kUtf8},
      {"one invalid byte anywhere makes the whole list code page 850",
       ListWith(Line("yyyyy Qu\xC3\xA9"
                     "bec"),
                "K\x94ln"),
       "yyyyy Qu\xC3\xA9"
       "bec",
       "K\x94ln", kCodePage850},
      {"the data version is read in the list's encoding", ListWith(Line("yyyyy a"), "K\xC3\xB6ln 11.2026"), "yyyyy a",
       "K\x94ln 11.2026", kUtf8},
      {"a character that code page 850 lacks is a stand-in",
       ListWith(Line("yyyyy \xE2\x82\xAC \xC5\x81\xC3\xB3"
                     "d\xC5\xBA")),
       "yyyyy ? ?\xA2"
       "d?",
       "version", kUtf8},
      {"an 8-bit control character in UTF-8 is a stand-in, never a control",
       ListWith(Line("yyyyy \xC2\x9B"
                     "2J")),
       "yyyyy ?2J", "version", kUtf8},
      {"a character beyond the first plane is one cell", ListWith(Line("yyyyy \xF0\x9F\x93\xBB radio")),
       "yyyyy ? radio", "version", kUtf8},
      {"an overlong form is no UTF-8", ListWith(Line("yyyyy \xC0\xAF")), "yyyyy \xC0\xAF", "version", kCodePage850},
      {"a surrogate is no UTF-8", ListWith(Line("yyyyy \xED\xA0\x80")), "yyyyy \xED\xA0\x80", "version", kCodePage850},
      {"a sequence cut short is no UTF-8", ListWith(Line("yyyyy \xE2\x82")), "yyyyy \xE2\x82", "version", kCodePage850},
  };
}

TEST(ListEncoding, ByteStringsBecomeTheRecordsCells) {
  for (const EncodingCase& c : EncodingCases()) {
    // Whole, and one byte a read: a byte-order mark may come in pieces.
    for (const std::size_t chunk : {c.bytes.size(), std::size_t{1}}) {
      ChunkedSource source(c.bytes, chunk);
      const BeaconList list = ReadBeaconList(source);
      EXPECT_EQ(list.table.Beacon(1).text, c.firstCells) << c.name << ", " << chunk << " a read";
      EXPECT_EQ(list.table.dataVersion, c.versionCells) << c.name;
      EXPECT_EQ(list.encoding, c.encoding) << c.name;
      EXPECT_EQ(list.byteOrderMark, c.byteOrderMark) << c.name;
      EXPECT_EQ(list.table.Beacon(2).text, "yyyyy beacon 2") << c.name;
      // One character is one cell, whatever the encoding.
      EXPECT_EQ(list.table.Beacon(1).text.size(), CharacterCount(list.fields[0].text, list.encoding)) << c.name;
    }
  }
}

// The program itself reads through ReadBeaconTable: it sees the same cells.
TEST(ListEncoding, TheProgramsTableIsTheListsCells) {
  ChunkedSource source(ListWith(Line("yyyyy Qu\xC3\xA9"
                                     "bec"),
                                "version", kBom),
                       7);
  EXPECT_EQ(ReadBeaconTable(source).Beacon(1).text,
            "yyyyy Qu\x82"
            "bec");
}

TEST(ListEncoding, CharactersAreCountedAndCutWhole) {
  const std::string text =
      "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBB"
      "b";  // a é € 📻 b
  EXPECT_EQ(CharacterCount(text, ListEncoding::kUtf8), 5u);
  EXPECT_EQ(CharacterCount(text, ListEncoding::kCodePage850), text.size());
  EXPECT_EQ(FirstCharacters(text, 3, ListEncoding::kUtf8), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(AfterCharacters(text, 3, ListEncoding::kUtf8),
            "\xF0\x9F\x93\xBB"
            "b");
  EXPECT_EQ(FirstCharacters(text, 9, ListEncoding::kUtf8), text);
  EXPECT_EQ(AfterCharacters(text, 9, ListEncoding::kUtf8), "");
  EXPECT_EQ(FirstCharacters(text, 3, ListEncoding::kCodePage850), "a\xC3\xA9");
}

TEST(ListEncoding, EveryCodePage850LetterComesBackFromUtf8) {
  // The letters of the code page, one after another in UTF-8, give the
  // bytes 128-255 back (the table the terminal draws them by).
  std::string utf8;
  std::string bytes;
  for (int byte = 128; byte < 256; ++byte) {
    utf8 += kCodePage850High[static_cast<std::size_t>(byte - 128)];
    bytes.push_back(static_cast<char>(byte));
  }
  ASSERT_TRUE(IsUtf8(utf8));
  EXPECT_EQ(CellsOf(utf8, ListEncoding::kUtf8), bytes);
}

}  // namespace
}  // namespace velmaris
