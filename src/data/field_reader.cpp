#include "data/field_reader.hpp"

#include <string>

#include "base/failure.hpp"
#include "data/beacon_table.hpp"

namespace velmaris {

namespace {

constexpr int kBlank = ' ';
constexpr int kTab = '\t';
constexpr int kLineFeed = '\n';
constexpr int kCarriageReturn = '\r';
constexpr int kCtrlZ = 0x1A;
constexpr int kQuotationMark = '"';
constexpr int kComma = ',';

// The fields of the file, as the instructions count its lines: a record
// for each beacon, then the data version.
constexpr int kFieldsOfTheFile = kBeaconCount + 1;
static_assert(kFieldLimit == 32'750, "the reason below writes the limit out");

bool IsBlank(int byte) { return byte == kBlank; }
bool IsSpaceBehindClosingMark(int byte) { return byte == kBlank || byte == kTab || byte == kLineFeed; }

}  // namespace

int FieldReader::Peek() {
  if (position_ == filled_ && !ended_) {
    filled_ = source_.ReadSome(buffer_.data(), buffer_.size());
    position_ = 0;
    ended_ = filled_ == 0;
  }
  if (position_ == filled_) return kEnd;
  return static_cast<unsigned char>(buffer_[position_]);
}

void FieldReader::SkipWhile(bool (*skipped)(int)) {
  for (int byte = Peek(); byte != kEnd && skipped(byte); byte = Peek()) Advance();
}

void FieldReader::ConsumeLineEnd() {
  Advance();
  if (Peek() == kLineFeed) Advance();
}

void FieldReader::Append(std::string& field, char byte) const {
  if (field.size() == kFieldLimit) {
    throw FatalFailure{kFieldTooLong, subject_,
                       "line " + std::to_string(fieldsRead_ + 1) + " holds a field longer than 32,750 characters"};
  }
  field.push_back(byte);
}

std::string FieldReader::ReadField() {
  SkipWhile(IsBlank);
  const int first = Peek();
  if (first == kEnd || first == kCtrlZ) {
    const std::string count = std::to_string(fieldsRead_) + " of its " + std::to_string(kFieldsOfTheFile) + " lines";
    throw FatalFailure{
        kFileEndsEarly, subject_,
        first == kEnd ? "the file ends after " + count : "an end-of-file mark (Ctrl-Z) ends the file after " + count};
  }
  std::string field;
  shape_ = FieldShape{line_, line_, first == kQuotationMark, false, column_};
  if (first == kQuotationMark) {
    Advance();
    ReadQuoted(field);
  } else {
    ReadUnquoted(field);
  }
  ++fieldsRead_;
  return field;
}

void FieldReader::ReadQuoted(std::string& field) {
  for (int byte = Peek();; byte = Peek()) {
    if (byte == kEnd) return;  // no closing mark: the field ends with the bytes
    shape_.lastLine = line_;
    Advance();
    if (byte == kQuotationMark) {
      shape_.closed = true;
      break;
    }
    Append(field, static_cast<char>(byte));
  }
  SkipWhile(IsSpaceBehindClosingMark);
  const int next = Peek();
  if (next == kComma) {
    Advance();
  } else if (next == kCarriageReturn) {
    ConsumeLineEnd();
  }
  // Anything else stays where it is and begins the next field.
}

void FieldReader::ReadUnquoted(std::string& field) {
  for (int byte = Peek(); byte != kEnd && byte != kCtrlZ; byte = Peek()) {
    if (byte != kLineFeed) shape_.lastLine = line_;
    if (byte == kComma) {
      Advance();
      return;
    }
    if (byte == kCarriageReturn) {
      ConsumeLineEnd();
      return;
    }
    Advance();
    if (byte != kTab && byte != kLineFeed) Append(field, static_cast<char>(byte));
  }
}

bool FieldReader::SkipByteOrderMark() {
  static constexpr std::array<int, 3> kMark = {0xEF, 0xBB, 0xBF};
  // The mark may come in pieces: the buffer is filled until it holds as
  // many bytes as the mark or the source has ended.
  while (filled_ < kMark.size() && !ended_) {
    const std::size_t count = source_.ReadSome(buffer_.data() + filled_, buffer_.size() - filled_);
    ended_ = count == 0;
    filled_ += count;
  }
  for (std::size_t i = 0; i < kMark.size(); ++i) {
    if (i == filled_ || static_cast<unsigned char>(buffer_[i]) != kMark[i]) return false;
  }
  position_ = kMark.size();
  return true;
}

std::optional<TextPlace> FieldReader::PlaceOfTextAhead(std::size_t limit) {
  for (std::size_t looked = 0; looked < limit; ++looked) {
    const int byte = Peek();
    if (byte == kEnd || byte == kCtrlZ) return std::nullopt;
    if (byte != kBlank && byte != kTab && byte != kCarriageReturn && byte != kLineFeed)
      return TextPlace{line_, column_};
    Advance();
  }
  return std::nullopt;
}

}  // namespace velmaris
