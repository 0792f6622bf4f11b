// Feeds arbitrary bytes to the reader of NCDXF's status file and applies
// what it takes to two fixed beacon lists, one in code page 850 and one in
// UTF-8 after a byte-order mark. A status file is refused, or applied with
// exactly 19 records: read back as the program reads a list, the result
// is 19 quoted fields of 40 characters, one a line, in the list's own
// encoding and byte-order mark, nothing after them; each record keeps
// everything after its flags, and its flags are yyyyy, nnnnn or the old
// ones; line 19 names the status's date. Applied a second time to its own
// result, the status changes nothing. Every line told is printable text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/failure.hpp"
#include "data/beacon_list.hpp"
#include "data/list_encoding.hpp"
#include "data/ncdxf_beacons.hpp"
#include "list_tools/status_import.hpp"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

class TextSource : public velmaris::ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t ReadSome(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size());
    std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};

velmaris::BeaconList ListOf(std::string_view bytes) {
  TextSource source(bytes);
  return velmaris::ReadBeaconList(source, true);
}

// A list in the program's own form: beacon n with the flags `flags(n)`
// and `place` before its call sign; every fourth marked off the air.
std::string ListBytes(std::string_view start, std::string_view place, std::size_t placeCharacters) {
  std::string bytes(start);
  for (std::size_t n = 0; n < velmaris::kNcdxfCallSigns.size(); ++n) {
    const std::string_view call = velmaris::kNcdxfCallSigns[n];
    std::string text = std::string(n % 4 == 0 ? "nnnnn " : "yyyyy ") + std::string(place) + " " + std::string(call);
    text.append(40 - 7 - placeCharacters - call.size(), ' ');
    bytes += "\"" + text + "\"\r\n";
  }
  return bytes + "\"My list                                 \"\r\n";
}

const velmaris::BeaconList& PcList() {
  static const velmaris::BeaconList list = ListOf(ListBytes("",
                                                            "Qu\x82"
                                                            "bec",
                                                            6));
  return list;
}

const velmaris::BeaconList& Utf8List() {
  static const velmaris::BeaconList list = ListOf(ListBytes("\xEF\xBB\xBF", "K\xC3\xB6ln", 4));
  return list;
}

// Printable ASCII, or UTF-8 above it: never a control byte.
void ExpectPrintable(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    Expect(byte >= 0x20 && byte != 0x7f);
  }
}

void ExpectAppliedWhole(const velmaris::BeaconList& list, const velmaris::StatusFile& status) {
  const auto applied = velmaris::ApplyStatus(list, status, "standard input");
  if (const auto* refusal = std::get_if<velmaris::ImportRefusal>(&applied)) {
    Expect(refusal->lines.size() == 1);  // the list is sound: only "names none" refuses
    ExpectPrintable(refusal->lines.front());
    return;
  }
  const auto& imported = std::get<velmaris::ImportedList>(applied);
  for (const std::string& change : imported.changes) ExpectPrintable(change);

  const velmaris::BeaconList result = ListOf(imported.text);
  Expect(result.encoding == list.encoding && result.byteOrderMark == list.byteOrderMark);
  Expect(!result.textBeyond.has_value());
  for (std::size_t i = 0; i < result.fields.size(); ++i) {
    const velmaris::ListField& field = result.fields[i];
    Expect(field.characters == 40 && field.shape.quoted && field.shape.closed);
    Expect(field.shape.firstLine == static_cast<int>(i + 1) && field.shape.lastLine == field.shape.firstLine);
    if (i == velmaris::kBeaconCount) break;
    const std::string& before = list.fields[i].text;
    const std::string_view flags = std::string_view(field.text).substr(0, 5);
    Expect(flags == "yyyyy" || flags == "nnnnn" || flags == std::string_view(before).substr(0, 5));
    Expect(field.text.substr(5) == before.substr(5));
  }
  Expect(result.fields[velmaris::kBeaconCount].text.starts_with("NCDXF status " + status.date));

  const auto again = velmaris::ApplyStatus(result, status, "standard input");
  const auto* same = std::get_if<velmaris::ImportedList>(&again);
  Expect(same != nullptr && same->text == imported.text && same->changes.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto parsed = velmaris::ParseStatusFile(bytes);
  if (const auto* refusal = std::get_if<velmaris::StatusRefusal>(&parsed)) {
    ExpectPrintable(refusal->why);
    return 0;
  }
  const auto& status = std::get<velmaris::StatusFile>(parsed);
  Expect(status.date.size() == 10 && status.date[4] == '-' && status.date[7] == '-');
  ExpectAppliedWhole(PcList(), status);
  ExpectAppliedWhole(Utf8List(), status);
  return 0;
}
