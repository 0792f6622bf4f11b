#include "base/printable.hpp"

#include "base/utf8.hpp"

namespace velmaris {

namespace {

bool IsPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// The control characters of the C1 set, U+0080 to U+009F, drive a
// terminal as the C0 ones do.
bool Prints(char32_t codePoint) {
  return codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint < 0xA0);
}

void AppendEscape(std::string& shown, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 0x0F];
}

// The front of `text` as it is shown: the character itself when it is a
// well-formed one that prints, else its first byte as an escape.
struct Shown {
  std::string text;
  std::size_t width = 0;  // in characters on the line
  std::size_t used = 0;   // the bytes of the input it stands for
};

Shown ShownFront(std::string_view text) {
  const Utf8Character character = DecodeUtf8(text);
  if (character.kind == Utf8Character::Kind::kComplete && Prints(character.codePoint)) {
    return {std::string(text.substr(0, character.length)), 1, character.length};
  }
  Shown escape;
  AppendEscape(escape.text, static_cast<unsigned char>(text.front()));
  escape.width = escape.text.size();
  escape.used = 1;
  return escape;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const Shown front = ShownFront(text);
    shown += front.text;
    text.remove_prefix(front.used);
  }
  return shown;
}

std::string PrintableCut(std::string_view text, std::size_t longest) {
  std::string shown;
  std::size_t width = 0;
  while (!text.empty()) {
    const Shown front = ShownFront(text);
    if (width + front.width > longest) return shown + "...";
    shown += front.text;
    width += front.width;
    text.remove_prefix(front.used);
  }
  return shown;
}

std::string PrintableAscii(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPrintableAscii(byte)) {
      shown += c;
    } else {
      AppendEscape(shown, byte);
    }
  }
  return shown;
}

}  // namespace velmaris
