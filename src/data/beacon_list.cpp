#include "data/beacon_list.hpp"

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

}  // namespace

BeaconList ReadBeaconList(ByteSource& source, bool lookBeyond, const std::string& subject) {
  FieldReader reader(source, subject);
  BeaconList list;
  list.byteOrderMark = reader.SkipByteOrderMark();
  bool utf8 = true;
  bool beyondAscii = list.byteOrderMark;
  std::array<FieldAsRead, kFieldCount> read;
  for (FieldAsRead& field : read) {
    std::string text = reader.ReadField();
    utf8 = utf8 && IsUtf8(text);
    beyondAscii = beyondAscii || HoldsByteAbove7F(text);
    field.bytes = text.size();
    field.utf8Characters = CharacterCount(text, ListEncoding::kUtf8);
    field.shape = reader.LastShape();
    if (text.size() > kRecordBytesAtMost) text.resize(kRecordBytesAtMost);
    field.head = std::move(text);
  }
  list.encoding = utf8 && beyondAscii ? ListEncoding::kUtf8 : ListEncoding::kCodePage850;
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
  if (lookBeyond) list.lineOfTextBeyond = reader.LineOfTextAhead(kLookBeyondLimit);
  return list;
}

}  // namespace velmaris
