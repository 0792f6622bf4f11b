#include "data/list_encoding.hpp"

#include <algorithm>

#include "base/code_page_850.hpp"

namespace velmaris {

namespace {

unsigned char ByteAt(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// A UTF-8 lead byte: the length of its sequence and the range its second
// byte must lie in, narrower than 80-BF where that excludes overlong
// forms, surrogates or code points above U+10FFFF. Length 0: no lead.
struct Lead {
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
};

Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {1};
  if (byte >= 0xC2 && byte <= 0xDF) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

// The length of the well-formed sequence at `at`, or 0.
std::size_t SequenceAt(std::string_view bytes, std::size_t at) {
  const Lead lead = LeadOf(ByteAt(bytes, at));
  if (lead.length == 0 || at + lead.length > bytes.size()) return 0;
  for (std::size_t i = 1; i < lead.length; ++i) {
    const unsigned char byte = ByteAt(bytes, at + i);
    const unsigned char low = i == 1 ? lead.secondLow : 0x80;
    const unsigned char high = i == 1 ? lead.secondHigh : 0xBF;
    if (byte < low || byte > high) return 0;
  }
  return lead.length;
}

char32_t CodePointAt(std::string_view text, std::size_t at, std::size_t length) {
  char32_t codePoint = ByteAt(text, at) & (0x7Fu >> (length == 1 ? 0 : length));
  for (std::size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (ByteAt(text, at + i) & 0x3Fu);
  return codePoint;
}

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

bool IsUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = SequenceAt(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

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
    const std::size_t length = SequenceAt(text, at);
    if (length == 0) {  // never in a well-formed text; a cell all the same
      cells.push_back(static_cast<char>(kNoSuchCharacter));
      ++at;
      continue;
    }
    cells.push_back(static_cast<char>(CellOf(CodePointAt(text, at, length))));
    at += length;
  }
  return cells;
}

}  // namespace velmaris
