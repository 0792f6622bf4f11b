#include "data/beacon_list.hpp"

#include <algorithm>

namespace velmaris {

namespace {

// The most bytes that 40 characters take in either encoding.
constexpr std::size_t kRecordBytesAtMost = kRecordLength * 4;

// What the encoding is decided on, field by field, before any field is
// cut: the whole of each field counts.
struct FieldAsRead {
  std::string head;  // its first kRecordBytesAtMost bytes
  std::size_t bytes = 0;
  std::size_t utf8Characters = 0;
  FieldShape shape;
};

// The offset of the first byte of `text` that begins no well-formed UTF-8
// character, if any.
std::optional<std::size_t> FirstBreakOfUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character character = DecodeUtf8(text.substr(at));
    if (character.kind != Utf8Character::Kind::kComplete) return at;
    at += character.length;
  }
  return std::nullopt;
}

bool HoldsUtf8BeyondAscii(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character character = DecodeUtf8(text.substr(at));
    if (character.kind == Utf8Character::Kind::kComplete && character.length > 1) return true;
    at += std::max<std::size_t>(character.length, 1);
  }
  return false;
}

}  // namespace

TextPlace PlaceInField(const FieldShape& shape, std::string_view text, std::size_t before, ListEncoding encoding) {
  TextPlace place{shape.firstLine, shape.firstColumn + (shape.quoted ? 1 : 0)};
  const std::string_view passed = text.substr(0, std::min(before, text.size()));
  std::size_t start = 0;
  for (std::size_t at = 0; at <= passed.size(); ++at) {
    if (at < passed.size() && passed[at] != '\n') continue;
    // Each line the field crosses starts its columns anew.
    place.column += static_cast<int>(CharacterCount(passed.substr(start, at - start), encoding));
    if (at == passed.size()) break;
    ++place.line;
    place.column = 1;
    start = at + 1;
  }
  return place;
}

BeaconList ReadBeaconList(ByteSource& source, bool lookBeyond, const std::string& subject) {
  FieldReader reader(source, subject);
  BeaconList list;
  list.byteOrderMark = reader.SkipByteOrderMark();
  bool utf8 = true;
  bool beyondAscii = list.byteOrderMark;
  std::array<FieldAsRead, kFieldCount> read;
  std::optional<Utf8Break> utf8Break;
  bool utf8BeyondAscii = false;
  for (FieldAsRead& field : read) {
    std::string text = reader.ReadField();
    if (const std::optional<std::size_t> broken = utf8 ? FirstBreakOfUtf8(text) : std::nullopt) {
      utf8 = false;
      utf8Break = Utf8Break{PlaceInField(reader.LastShape(), text, *broken, ListEncoding::kCodePage850), text[*broken]};
    }
    utf8BeyondAscii = utf8BeyondAscii || HoldsUtf8BeyondAscii(text);
    beyondAscii = beyondAscii || HoldsByteAbove7F(text);
    field.bytes = text.size();
    field.utf8Characters = CharacterCount(text, ListEncoding::kUtf8);
    field.shape = reader.LastShape();
    if (text.size() > kRecordBytesAtMost) text.resize(kRecordBytesAtMost);
    field.head = std::move(text);
  }
  list.encoding = utf8 && beyondAscii ? ListEncoding::kUtf8 : ListEncoding::kCodePage850;
  if (utf8Break) {
    utf8Break->utf8Elsewhere = utf8BeyondAscii;
    list.utf8Break = utf8Break;
  }
  for (std::size_t i = 0; i < read.size(); ++i) {
    ListField& field = list.fields[i];
    field.text = std::string(FirstCharacters(read[i].head, kRecordLength, list.encoding));
    field.characters = list.encoding == ListEncoding::kUtf8 ? read[i].utf8Characters : read[i].bytes;
    field.shape = read[i].shape;
  }
  for (std::size_t i = 0; i < list.table.records.size(); ++i) {
    list.table.records[i].text = CellsOf(list.fields[i].text, list.encoding);
  }
  list.table.dataVersion = CellsOf(list.fields[kBeaconCount].text, list.encoding);
  if (lookBeyond) list.textBeyond = reader.PlaceOfTextAhead(kLookBeyondLimit);
  return list;
}

}  // namespace velmaris
