// Feeds arbitrary bytes to the beacon file reader. Any outcome but a
// table of 18 records and a data version of at most 40 characters each,
// or one of the reader's own failures, is a fault. The bytes are read
// twice, in reads as large as the reader asks for and one byte a read
// (a pipe or a slow disk may hand them over so): both must give the same.
// Read as --check reads them, each field is at most 40 characters of the
// list's encoding, one cell each, and both reads agree on the encoding,
// the byte-order mark and the text behind the 19th field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/failure.hpp"
#include "data/beacon_file.hpp"
#include "data/beacon_list.hpp"

namespace {

class BytesSource : public velmaris::ByteSource {
 public:
  BytesSource(const std::uint8_t* data, std::size_t size, std::size_t largestRead)
      : data_(data), size_(size), largestRead_(largestRead) {}
  std::size_t ReadSome(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, largestRead_, size_ - offset_});
    if (n > 0) std::memcpy(buffer, data_ + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t largestRead_;
  std::size_t offset_ = 0;
};

// The table read, or the failure code in its place.
struct Outcome {
  std::optional<velmaris::BeaconTable> table;
  velmaris::FailureCode code = 0;
};

Outcome Read(const std::uint8_t* data, std::size_t size, std::size_t largestRead) {
  BytesSource source(data, size, largestRead);
  try {
    return Outcome{velmaris::ReadBeaconTable(source)};
  } catch (const velmaris::FatalFailure& failure) {
    return Outcome{std::nullopt, failure.code};
  }
}

bool SameTables(const velmaris::BeaconTable& a, const velmaris::BeaconTable& b) {
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    if (a.records[i].text != b.records[i].text) return false;
  }
  return a.dataVersion == b.dataVersion;
}

void Expect(bool condition) {
  if (!condition) std::abort();
}

std::optional<velmaris::BeaconList> ReadList(const std::uint8_t* data, std::size_t size, std::size_t largestRead) {
  BytesSource source(data, size, largestRead);
  try {
    return velmaris::ReadBeaconList(source, true);
  } catch (const velmaris::FatalFailure&) {
    return std::nullopt;
  }
}

void ExpectListsAgree(const std::uint8_t* data, std::size_t size) {
  const std::optional<velmaris::BeaconList> list = ReadList(data, size, size);
  const std::optional<velmaris::BeaconList> byteByByte = ReadList(data, size, 1);
  Expect(list.has_value() == byteByByte.has_value());
  if (!list) return;
  for (std::size_t i = 0; i < list->fields.size(); ++i) {
    const std::size_t characters = velmaris::CharacterCount(list->fields[i].text, list->encoding);
    const std::string& cells = i < list->table.records.size() ? list->table.records[i].text : list->table.dataVersion;
    Expect(characters <= 40 && cells.size() == characters);
    Expect(list->fields[i].text == byteByByte->fields[i].text);
  }
  Expect(list->encoding == byteByByte->encoding && list->byteOrderMark == byteByByte->byteOrderMark);
  Expect(list->textBeyond == byteByByte->textBeyond);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Outcome outcome = Read(data, size, size);
  if (outcome.table) {
    for (const velmaris::BeaconRecord& record : outcome.table->records) Expect(record.text.size() <= 40);
    Expect(outcome.table->dataVersion.size() <= 40);
  } else {
    Expect(outcome.code == velmaris::kFileEndsEarly || outcome.code == velmaris::kFieldTooLong);
  }

  const Outcome byteByByte = Read(data, size, 1);
  Expect(byteByByte.table.has_value() == outcome.table.has_value());
  if (outcome.table) {
    Expect(SameTables(*outcome.table, *byteByByte.table));
  } else {
    Expect(byteByByte.code == outcome.code);
  }
  ExpectListsAgree(data, size);
  return 0;
}
