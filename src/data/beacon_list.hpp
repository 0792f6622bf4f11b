#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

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

// A beacon file read as the program reads it, with what the plain-text
// modes tell besides: the screens see `table` alone.
struct BeaconList {
  std::filesystem::path path;  // the file read; empty when read from a source
  ListEncoding encoding = ListEncoding::kCodePage850;
  bool byteOrderMark = false;
  std::array<ListField, kFieldCount> fields;
  BeaconTable table;  // the fields as the screen's cells
  // The line of the first text behind the 19th field, when asked for.
  std::optional<int> lineOfTextBeyond;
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
