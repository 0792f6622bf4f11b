#include "data/list_encoding.hpp"

#include <algorithm>

#include "base/code_page_850.hpp"
#include "base/utf8.hpp"

namespace velmaris {

namespace {

unsigned char ByteAt(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// The byte position after the first `count` characters.
std::size_t PositionAfter(std::string_view text, std::size_t count, ListEncoding encoding) {
  if (encoding == ListEncoding::kCodePage850) return std::min(count, text.size());
  std::size_t position = 0;
  for (std::size_t seen = 0; position < text.size(); ++position) {
    if (IsContinuation(ByteAt(text, position))) continue;
    if (seen++ == count) break;
  }
  return position;
}

}  // namespace

bool HoldsByteAbove7F(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

std::size_t CharacterCount(std::string_view text, ListEncoding encoding) {
  if (encoding == ListEncoding::kCodePage850) return text.size();
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(static_cast<unsigned char>(c)); }));
}

std::string_view FirstCharacters(std::string_view text, std::size_t count, ListEncoding encoding) {
  return text.substr(0, PositionAfter(text, count, encoding));
}

std::string_view AfterCharacters(std::string_view text, std::size_t count, ListEncoding encoding) {
  return text.substr(PositionAfter(text, count, encoding));
}

std::string CellsOf(std::string_view text, ListEncoding encoding) {
  if (encoding == ListEncoding::kCodePage850) return std::string(text);
  std::string cells;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character character = DecodeUtf8(text.substr(at));
    if (character.kind != Utf8Character::Kind::kComplete) {  // never in a well-formed text; a cell all the same
      cells.push_back(static_cast<char>(kNoSuchCharacter));
      ++at;
      continue;
    }
    cells.push_back(static_cast<char>(CellOf(character.codePoint)));
    at += character.length;
  }
  return cells;
}

}  // namespace velmaris
