#include "terminal/key_decoder.hpp"

#include <array>

#include "base/utf8.hpp"
#include "platform/key_texts.hpp"
#include "terminal/glyphs.hpp"

namespace velmaris {

namespace {

constexpr char kEsc = '\x1b';
// Ctrl-L, the key that asks a full-screen program to draw its screen anew.
constexpr char kCtrlL = '\x0c';

// The keys without a character that terminals send as sequences.
// clang-format off
enum class NamedKey { kNone, kHome, kUp, kPageUp, kLeft, kRight, kEnd, kDown, kPageDown,
                      kInsert, kDelete, kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
                      kF11, kF12, kBackTab };
// clang-format on

enum class Modifier { kPlain, kShift, kCtrl, kAlt };

// PC scan codes of each named key: plain, with Shift, Ctrl and Alt.
struct ScanCodes {
  NamedKey key;
  std::array<std::uint8_t, 4> codes;
};
constexpr std::array<ScanCodes, 23> kScanCodes = {{
    {NamedKey::kHome, {71, 71, 119, 151}},   {NamedKey::kUp, {72, 72, 141, 152}},
    {NamedKey::kPageUp, {73, 73, 132, 153}}, {NamedKey::kLeft, {keys::kLeftScanCode, keys::kLeftScanCode, 115, 155}},
    {NamedKey::kRight, {77, 77, 116, 157}},  {NamedKey::kEnd, {79, 79, 117, 159}},
    {NamedKey::kDown, {80, 80, 145, 160}},   {NamedKey::kPageDown, {81, 81, 118, 161}},
    {NamedKey::kInsert, {82, 82, 146, 162}}, {NamedKey::kDelete, {83, 83, 147, 163}},
    {NamedKey::kF1, {59, 84, 94, 104}},      {NamedKey::kF2, {60, 85, 95, 105}},
    {NamedKey::kF3, {61, 86, 96, 106}},      {NamedKey::kF4, {62, 87, 97, 107}},
    {NamedKey::kF5, {63, 88, 98, 108}},      {NamedKey::kF6, {64, 89, 99, 109}},
    {NamedKey::kF7, {65, 90, 100, 110}},     {NamedKey::kF8, {66, 91, 101, 111}},
    {NamedKey::kF9, {67, 92, 102, 112}},     {NamedKey::kF10, {68, 93, 103, 113}},
    {NamedKey::kF11, {133, 135, 137, 139}},  {NamedKey::kF12, {134, 136, 138, 140}},
    {NamedKey::kBackTab, {15, 15, 15, 15}},
}};

using keys::Extended;

std::string KeyText(NamedKey key, Modifier modifier) {
  for (const ScanCodes& entry : kScanCodes) {
    if (entry.key == key) return Extended(entry.codes[static_cast<std::size_t>(modifier)]);
  }
  return "";
}

// The xterm modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl,
// 8 Meta. The PC tells only one modifier; Alt wins over Ctrl over Shift.
Modifier ModifierOf(int parameter) {
  if (parameter < 2) return Modifier::kPlain;
  const int bits = parameter - 1;
  if (bits & (2 | 8)) return Modifier::kAlt;
  if (bits & 4) return Modifier::kCtrl;
  if (bits & 1) return Modifier::kShift;
  return Modifier::kPlain;
}

// Alt with a letter, digit, "-" or "=": the PC scan code of that key.
std::optional<std::uint8_t> AltScanCodeOf(char c) {
  constexpr std::string_view kTopRow = "qwertyuiop";      // 16-25
  constexpr std::string_view kMiddleRow = "asdfghjkl";    // 30-38
  constexpr std::string_view kBottomRow = "zxcvbnm";      // 44-50
  constexpr std::string_view kDigitRow = "1234567890-=";  // 120-131
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (auto at = kTopRow.find(c); at != std::string_view::npos) return 16 + at;
  if (auto at = kMiddleRow.find(c); at != std::string_view::npos) return 30 + at;
  if (auto at = kBottomRow.find(c); at != std::string_view::npos) return 44 + at;
  if (auto at = kDigitRow.find(c); at != std::string_view::npos) return 120 + at;
  return std::nullopt;
}

// The outcome of reading the front of the held bytes.
struct Parsed {
  // kSkipRest: dropped, and so is the rest of the sequence still to come.
  // kRedraw: no key, a request to draw the screen anew.
  enum class Status { kKey, kDrop, kSkipRest, kNeedMore, kRedraw };
  Status status;
  std::size_t length = 0;  // bytes taken (kKey, kDrop)
  std::string key;         // kKey

  static Parsed Key(std::size_t length, std::string key) { return {Status::kKey, length, std::move(key)}; }
  static Parsed KeyOrDrop(std::size_t length, std::string key) {
    return key.empty() ? Drop(length) : Key(length, std::move(key));
  }
  static Parsed Drop(std::size_t length) { return {Status::kDrop, length, ""}; }
  static Parsed SkipRest(std::size_t length) { return {Status::kSkipRest, length, ""}; }
  static Parsed NeedMore() { return {Status::kNeedMore, 0, ""}; }
  static Parsed Redraw(std::size_t length) { return {Status::kRedraw, length, ""}; }
};

// Splits "1;5" into its numbers; empty fields count as 1 (the default).
// False for anything but digits and semicolons.
bool ReadParameters(std::string_view text, std::array<int, 2>& numbers) {
  numbers = {1, 1};
  std::size_t field = 0;
  bool fieldEmpty = true;
  for (char c : text) {
    if (c == ';') {
      ++field;
      fieldEmpty = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (field < numbers.size()) {
      if (fieldEmpty) numbers[field] = 0;
      if (numbers[field] < 1000) numbers[field] = numbers[field] * 10 + (c - '0');
    }
    fieldEmpty = false;
  }
  return true;
}

// The key of "ESC [ n ~" (and the rxvt finals), by n.
NamedKey TildeKeyOf(int number) {
  switch (number) {
    case 1:
    case 7: return NamedKey::kHome;
    case 2: return NamedKey::kInsert;
    case 3: return NamedKey::kDelete;
    case 4:
    case 8: return NamedKey::kEnd;
    case 5: return NamedKey::kPageUp;
    case 6: return NamedKey::kPageDown;
    case 11: return NamedKey::kF1;
    case 12: return NamedKey::kF2;
    case 13: return NamedKey::kF3;
    case 14: return NamedKey::kF4;
    case 15: return NamedKey::kF5;
    case 17: return NamedKey::kF6;
    case 18: return NamedKey::kF7;
    case 19: return NamedKey::kF8;
    case 20: return NamedKey::kF9;
    case 21: return NamedKey::kF10;
    case 23: return NamedKey::kF11;
    case 24: return NamedKey::kF12;
    default: return NamedKey::kNone;
  }
}

// The key of a final letter shared by the CSI and SS3 forms.
NamedKey LetterKeyOf(char final) {
  switch (final) {
    case 'A': return NamedKey::kUp;
    case 'B': return NamedKey::kDown;
    case 'C': return NamedKey::kRight;
    case 'D': return NamedKey::kLeft;
    case 'H': return NamedKey::kHome;
    case 'F': return NamedKey::kEnd;
    case 'P': return NamedKey::kF1;
    case 'Q': return NamedKey::kF2;
    case 'R': return NamedKey::kF3;
    case 'S': return NamedKey::kF4;
    default: return NamedKey::kNone;
  }
}

// rxvt's lower-case arrows: with Shift after "ESC [", with Ctrl after "ESC O".
NamedKey RxvtArrowOf(char final) {
  switch (final) {
    case 'a': return NamedKey::kUp;
    case 'b': return NamedKey::kDown;
    case 'c': return NamedKey::kRight;
    case 'd': return NamedKey::kLeft;
    default: return NamedKey::kNone;
  }
}

std::string CsiKeyText(std::string_view parameters, char final) {
  std::array<int, 2> numbers{};
  if (!ReadParameters(parameters, numbers)) return "";
  switch (final) {
    case '~': return KeyText(TildeKeyOf(numbers[0]), ModifierOf(numbers[1]));
    case '^': return KeyText(TildeKeyOf(numbers[0]), Modifier::kCtrl);   // rxvt
    case '$': return KeyText(TildeKeyOf(numbers[0]), Modifier::kShift);  // rxvt
    case '@': return KeyText(TildeKeyOf(numbers[0]), Modifier::kCtrl);   // rxvt, Ctrl+Shift
    case 'Z': return KeyText(NamedKey::kBackTab, Modifier::kPlain);
    default: break;
  }
  if (NamedKey key = RxvtArrowOf(final); key != NamedKey::kNone && parameters.empty()) {
    return KeyText(key, Modifier::kShift);
  }
  return KeyText(LetterKeyOf(final), ModifierOf(numbers[1]));
}

// A control sequence, "ESC [" already read at `bytes[0..1]`: parameter
// bytes, intermediate bytes, one final byte. rxvt ends some with "$",
// which xterm would call an intermediate; no key sequence continues after it.
Parsed ParseCsi(std::string_view bytes) {
  constexpr std::size_t kLongest = 32;
  // An X10 mouse report: "ESC [ M", then the button, the column and the
  // row as one byte each, whatever their values. The other report forms
  // (urxvt's "ESC [ b ; x ; y M", SGR's "ESC [ < b ; x ; y M") end like
  // any control sequence and name no key.
  constexpr std::size_t kMouseReportLength = 6;
  if (bytes.size() < 3) return Parsed::NeedMore();
  if (bytes[2] == 'M') {
    return bytes.size() < kMouseReportLength ? Parsed::NeedMore() : Parsed::Drop(kMouseReportLength);
  }
  if (bytes[2] == '[') {  // Linux console F1-F5: ESC [ [ A .. E
    if (bytes.size() < 4) return Parsed::NeedMore();
    const char final = bytes[3];
    if (final >= 'A' && final <= 'E') {
      return Parsed::Key(
          4, KeyText(static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + (final - 'A')), Modifier::kPlain));
    }
    return Parsed::Drop(final >= 0x20 && final < 0x7F ? 4 : 3);
  }
  std::size_t at = 2;
  while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) ++at;
  const std::string_view parameters = bytes.substr(2, at - 2);
  if (at < bytes.size() && bytes[at] == '$') return Parsed::KeyOrDrop(at + 1, CsiKeyText(parameters, '$'));
  while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
  if (at == bytes.size()) return at >= kLongest ? Parsed::SkipRest(at) : Parsed::NeedMore();
  const char final = bytes[at];
  if (final < 0x40 || final > 0x7E) return Parsed::Drop(at);     // broken off: drop what came
  if (at != 2 + parameters.size()) return Parsed::Drop(at + 1);  // intermediates: not a key
  return Parsed::KeyOrDrop(at + 1, CsiKeyText(parameters, final));
}

// "ESC O", optionally a modifier digit, and a final letter.
Parsed ParseSs3(std::string_view bytes) {
  std::size_t at = 2;
  while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) ++at;
  if (at == bytes.size()) return at > 8 ? Parsed::Drop(at) : Parsed::NeedMore();
  const char final = bytes[at];
  if (final < 0x40 || final > 0x7E) return Parsed::Drop(at);
  std::array<int, 2> numbers{};
  ReadParameters(bytes.substr(2, at - 2), numbers);
  // "ESC O 5 A" carries its modifier as the only number.
  const Modifier modifier = ModifierOf(at > 2 ? numbers[numbers[1] > 1 ? 1 : 0] : 1);
  if (NamedKey key = RxvtArrowOf(final); key != NamedKey::kNone) {
    return Parsed::Key(at + 1, KeyText(key, Modifier::kCtrl));
  }
  return Parsed::KeyOrDrop(at + 1, KeyText(LetterKeyOf(final), modifier));
}

// Turns a key into the same key with Alt (for rxvt's "ESC ESC [ A").
std::string WithAlt(const std::string& key) {
  for (const ScanCodes& entry : kScanCodes) {
    for (std::uint8_t code : entry.codes) {
      if (key.size() == 2 && static_cast<std::uint8_t>(key[1]) == code) {
        return Extended(entry.codes[static_cast<int>(Modifier::kAlt)]);
      }
    }
  }
  return key;
}

Parsed ParseEscape(std::string_view bytes) {
  if (bytes.size() < 2) return Parsed::NeedMore();
  const char next = bytes[1];
  if (next == '[') return ParseCsi(bytes);
  if (next == 'O') return ParseSs3(bytes);
  if (next == kEsc) {
    if (bytes.size() < 3) return Parsed::NeedMore();
    if (bytes[2] != '[' && bytes[2] != 'O') return Parsed::Key(1, "\x1b");
    Parsed inner = ParseEscape(bytes.substr(1));
    if (inner.status == Parsed::Status::kNeedMore) return inner;
    inner.length += 1;
    if (inner.status == Parsed::Status::kKey) inner.key = WithAlt(inner.key);
    return inner;
  }
  if (auto scanCode = AltScanCodeOf(next)) return Parsed::Key(2, Extended(*scanCode));
  return Parsed::Drop(2);
}

// A UTF-8 character: its code page 850 byte, or dropped. A byte that
// cannot continue the sequence ends it, and is read anew.
Parsed ParseUtf8(std::string_view bytes) {
  const Utf8Character character = DecodeUtf8(bytes);
  if (character.kind == Utf8Character::Kind::kIncomplete) return Parsed::NeedMore();
  if (character.kind == Utf8Character::Kind::kInvalid) return Parsed::Drop(character.length);
  const auto byte = CodePageByteOf(character.codePoint);
  return byte ? Parsed::Key(character.length, std::string(1, static_cast<char>(*byte)))
              : Parsed::Drop(character.length);
}

// One key (or one dropped piece) from the front of `bytes`.
Parsed ParseFront(std::string_view bytes, const KeyDecoderSettings& settings) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte == static_cast<unsigned char>(kEsc)) return ParseEscape(bytes);
  if (byte == static_cast<unsigned char>(kCtrlL)) return Parsed::Redraw(1);
  if (byte == 127 || byte == 8 || (byte == settings.eraseCharacter && byte != 0)) return Parsed::Key(1, "\b");
  if (byte == 0) return Parsed::Key(1, Extended(3));  // Ctrl-@, as the PC gives it
  if (byte < 0x80) return Parsed::Key(1, std::string(1, static_cast<char>(byte)));
  if (settings.utf8) return ParseUtf8(bytes);
  const auto latin1 = byte >= 0xA0 ? CodePageByteOf(byte) : std::nullopt;
  return latin1 ? Parsed::Key(1, std::string(1, static_cast<char>(*latin1))) : Parsed::Drop(1);
}

// What held bytes mean once no more came in time: a lone Esc is the Esc
// key, "ESC O" is Alt+O, the start of any other sequence is dropped.
Parsed ParseTimedOut(std::string_view bytes) {
  if (bytes[0] != kEsc) return Parsed::Drop(bytes.size());
  if (bytes.size() == 1 || bytes[1] == kEsc) return Parsed::Key(1, "\x1b");
  if (bytes == "\x1bO") return Parsed::Key(2, Extended(*AltScanCodeOf('o')));
  return Parsed::Drop(bytes.size());
}

}  // namespace

// The tail of a sequence too long to hold: parameter and intermediate
// bytes up to and including the final byte.
bool KeyDecoder::SkipsSequenceByte(unsigned char byte) {
  if (!skippingSequence_) return false;
  if (byte >= 0x20 && byte <= 0x3F) return true;
  skippingSequence_ = false;
  return byte >= 0x40 && byte <= 0x7E;
}

void KeyDecoder::Feed(std::string_view bytes, Time at) {
  ExpirePending(at);
  for (char byte : bytes) {
    if (SkipsSequenceByte(static_cast<unsigned char>(byte))) continue;
    if (pending_.empty()) pendingSince_ = at;
    pending_.push_back(byte);
    DecodePending(at);
  }
}

void KeyDecoder::DecodePending(Time at) {
  while (!pending_.empty()) {
    const Parsed parsed = ParseFront(pending_, settings_);
    if (parsed.status == Parsed::Status::kNeedMore) return;
    if (parsed.status == Parsed::Status::kKey) keys_.Push(parsed.key);
    if (parsed.status == Parsed::Status::kSkipRest) skippingSequence_ = true;
    if (parsed.status == Parsed::Status::kRedraw) redrawRequested_ = true;
    pending_.erase(0, parsed.length);
    pendingSince_ = at;
  }
}

void KeyDecoder::ExpirePending(Time now) {
  if (pending_.empty() || now - pendingSince_ < kEscapeTimeout) return;
  while (!pending_.empty()) {
    const Parsed parsed = ParseTimedOut(pending_);
    if (parsed.status == Parsed::Status::kKey) keys_.Push(parsed.key);
    pending_.erase(0, parsed.length);
  }
}

std::string KeyDecoder::TakeKey(Time now) {
  ExpirePending(now);
  return keys_.Pop();
}

bool KeyDecoder::HasKey(Time now) {
  ExpirePending(now);
  return !keys_.Empty();
}

void KeyDecoder::DropKeys(Time now) {
  ExpirePending(now);
  while (!keys_.Empty()) keys_.Pop();
}

bool KeyDecoder::TakeRedrawRequest() {
  const bool requested = redrawRequested_;
  redrawRequested_ = false;
  return requested;
}

std::optional<KeyDecoder::Time> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pendingSince_ + kEscapeTimeout;
}

}  // namespace velmaris
