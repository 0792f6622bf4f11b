#include "base/csv.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmaris {
namespace {

// What the writer quotes, the splitter reads back as it was.
TEST(Csv, ARecordWrittenReadsBackFieldForField) {
  const std::vector<std::vector<std::string>> records = {
      {"2026-12-25T14:03:10Z", "14.100", "4U1UN", "on"},
      {"a,b", "say \"hi\"", "", "line\r\nend"},
      {""},
  };
  for (const auto& fields : records) {
    const std::string written = CsvRecord(fields);
    EXPECT_EQ(SplitCsvRecord(written), fields) << written;
  }
  EXPECT_EQ(CsvRecord(std::vector<std::string>{"a,b", "say \"hi\"", "x"}), "\"a,b\",\"say \"\"hi\"\"\",x");
}

TEST(Csv, AMalformedRecordIsNone) {
  for (const char* line : {"\"never closed", "\"closed\"after,x", "un\"quoted", "a,\"b\"c"}) {
    EXPECT_EQ(SplitCsvRecord(line), std::nullopt) << line;
  }
}

// A file made elsewhere: blanks around a field go, quotes as far as they
// make sense, and no line is refused.
TEST(Csv, ALooseRecordIsReadAsFarAsItMakesSense) {
  const struct {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {" 4U1UN , OK ,\"2026-12-25 14:00\"", {"4U1UN", "OK", "2026-12-25 14:00"}},
      {"\"a,b\",\"say \"\"hi\"\"\"", {"a,b", "say \"hi\""}},
      {"un\"quoted,x", {"un\"quoted,x"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCsvRecordLoosely(c.line), c.fields) << c.line;
}

}  // namespace
}  // namespace velmaris
