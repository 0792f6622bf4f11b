#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace velmaris {

// Bytes read in order from wherever they come from: the beacon file, or
// a string in the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Puts up to `size` bytes into `buffer` and returns how many; 0 only at
  // the end. Raises FatalFailure when the bytes cannot be read.
  virtual std::size_t ReadSome(char* buffer, std::size_t size) = 0;
};

// The longest field the reader collects; a longer one fails with code 15.
inline constexpr std::size_t kFieldLimit = 32'750;

// Where a field stood among the lines of its source (lines counted from
// 1, each ended by a line feed) and how it ended.
struct FieldShape {
  int firstLine = 1;  // the line of its first byte (its opening mark, if quoted)
  int lastLine = 1;   // the line of its last byte other than a line feed:
                      // its closing mark, or the comma or carriage return that ended it
  bool quoted = false;
  bool closed = false;  // quoted, and its closing mark was found
  int firstColumn = 1;  // the column of its first byte in its line, counted in bytes from 1
};

// A place in a source: its line and its column, both from 1.
struct TextPlace {
  int line = 1;
  int column = 1;
  bool operator==(const TextPlace&) const = default;
};

// Splits the bytes of a source into the text fields of the beacon file.
// It reads the source through a small fixed buffer and never further
// than the field it is asked for needs (plus what that buffer holds), so
// its memory stays small whatever the size of the source.
class FieldReader {
 public:
  // `subject` names the source in the failures the reader raises.
  explicit FieldReader(ByteSource& source, std::string subject = {}) : source_(source), subject_(std::move(subject)) {}
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  // Reads the next field and moves behind it and whatever ends it:
  // - blanks before the field are skipped (tabs are not);
  // - at the end of the bytes, or at a Ctrl-Z, there is no field: 62;
  // - a field opening with a quotation mark takes every byte up to the
  //   next one (or up to the end); behind the closing mark blanks, tabs
  //   and line feeds are skipped, then a comma, or a carriage return with
  //   a line feed right behind it, is consumed; anything else is left to
  //   begin the next field;
  // - any other field ends at a comma or a carriage return (consumed, the
  //   carriage return with a line feed right behind it), at a Ctrl-Z (left
  //   in place) or at the end; tabs and line feeds in it are dropped;
  // - a field longer than kFieldLimit fails with 15 as soon as the byte
  //   after the limit is met, without reading on.
  std::string ReadField();

  // Where the field ReadField returned last stood.
  const FieldShape& LastShape() const { return shape_; }

  // Moves past a UTF-8 byte-order mark at the very start of the source,
  // if there is one; true when there was. Call it before the first field.
  bool SkipByteOrderMark();

  // The place (its column in bytes) of the first byte ahead that is not a
  // blank, tab, carriage return or line feed; none at the end, at a
  // Ctrl-Z, or when `limit` bytes bring no such byte. Reads on beyond the
  // fields asked for, so only a reader that wants to tell what lies there
  // asks.
  std::optional<TextPlace> PlaceOfTextAhead(std::size_t limit);

 private:
  static constexpr int kEnd = -1;

  int Peek();  // the next byte (0-255), or kEnd
  void Advance() {
    if (buffer_[position_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++position_;
  }
  void SkipWhile(bool (*skipped)(int));
  void ConsumeLineEnd();  // a carriage return, with a line feed right behind it
  void ReadQuoted(std::string& field);
  void ReadUnquoted(std::string& field);
  void Append(std::string& field, char byte) const;

  ByteSource& source_;
  std::string subject_;
  int fieldsRead_ = 0;
  std::array<char, 512> buffer_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  int line_ = 1;
  int column_ = 1;
  FieldShape shape_;
};

}  // namespace velmaris
