#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/beacon_table.hpp"
#include "data/field_reader.hpp"
#include "data/list_encoding.hpp"

namespace velmaris {

// The fields of a beacon file: 18 records, then the data version.
inline constexpr int kFieldCount = kBeaconCount + 1;

// One field as the file held it.
struct ListField {
  std::string text;            // cut to its first 40 characters, in the list's own encoding
  std::size_t characters = 0;  // before the cut
  FieldShape shape;
};

// Where a list read as code page 850 first breaks UTF-8.
struct Utf8Break {
  TextPlace place;
  char byte = 0;  // the byte that begins no UTF-8 character there
  // The list holds a well-formed UTF-8 character beyond ASCII as well:
  // likely UTF-8 from an editor with one stray byte, rather than a list
  // written for the PC, and its letters now count as two characters each.
  bool utf8Elsewhere = false;
};

// The place of the character of `field` that follows its first `before`
// bytes (`text` is the field's text). Columns are counted in bytes up to
// the field and in characters of `encoding` within it; a tab or a line
// feed that a field without quotation marks dropped is not counted.
TextPlace PlaceInField(const FieldShape& shape, std::string_view text, std::size_t before, ListEncoding encoding);

// A beacon file read as the program reads it, with what the plain-text
// modes tell besides: the screens see `table` alone.
struct BeaconList {
  std::filesystem::path path;  // the file read; empty when read from a source
  ListEncoding encoding = ListEncoding::kCodePage850;
  bool byteOrderMark = false;
  std::array<ListField, kFieldCount> fields;
  BeaconTable table;  // the fields as the screen's cells
  // Where the first text behind the 19th field begins, when asked for.
  std::optional<TextPlace> textBeyond;
  // Read as code page 850 though it holds bytes above 127: where it
  // first breaks UTF-8.
  std::optional<Utf8Break> utf8Break;
};

// How far behind the 19th field a reader that asks looks for text.
inline constexpr std::size_t kLookBeyondLimit = std::size_t{64} * 1024;

// Reads the 19 fields of a beacon file (FieldReader's rules, after a
// byte-order mark at the very start, which is skipped), decides the
// encoding on all they hold, and cuts each to its first 40 characters.
// With `lookBeyond` it reads on to find text behind the 19th field; the
// program never asks. Raises FatalFailure as FieldReader does.
BeaconList ReadBeaconList(ByteSource& source, bool lookBeyond = false, const std::string& subject = {});

}  // namespace velmaris
