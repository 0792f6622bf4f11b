// Feeds arbitrary terminal bytes, in reads at arbitrary moments, to the
// key decoder. The input is a settings header and then a list of reads:
//
//   byte 0       bit 0: UTF-8 locale (else one byte a character)
//   byte 1       the terminal's erase character
//   per read     a step byte: bits 0-6 the milliseconds since the previous
//                read, bit 7 take every key after the read; a length byte
//                (0-31 used); that many bytes, or what is left
//
// Faults: a key text that is neither one byte other than 0 nor a 0 and a
// scan code; HasKey disagreeing with TakeKey; a deadline already passed
// after the decoder has been asked at that moment (the terminal would
// then wake at once, again and again); bytes held for ever once the
// reads stop; and a decoder fed the same reads one byte at a time giving
// other keys or other redraw requests.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/key_decoder.hpp"

namespace {

using velmaris::KeyDecoder;
using Time = KeyDecoder::Time;

void Expect(bool condition) {
  if (!condition) std::abort();
}

bool IsKeyText(const std::string& key) {
  if (key.size() == 1) return key[0] != '\0';
  return key.size() == 2 && key[0] == '\0';
}

// Takes every complete key at `now` from both decoders and checks them.
void TakeAll(KeyDecoder& whole, KeyDecoder& byByte, Time now) {
  for (;;) {
    const bool has = whole.HasKey(now);
    const std::string key = whole.TakeKey(now);
    Expect(has == !key.empty());
    Expect(byByte.TakeKey(now) == key);
    if (const auto deadline = whole.Deadline()) Expect(*deadline > now);
    Expect(whole.Deadline() == byByte.Deadline());
    Expect(whole.TakeRedrawRequest() == byByte.TakeRedrawRequest());
    if (key.empty()) return;
    Expect(IsKeyText(key));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const velmaris::KeyDecoderSettings settings{(data[0] & 1) != 0, data[1]};
  KeyDecoder whole(settings);
  KeyDecoder byByte(settings);
  Time now{std::chrono::seconds(1)};

  std::size_t at = 2;
  while (at + 2 <= size) {
    const std::uint8_t step = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1] & 31, size - at - 2);
    const std::string_view bytes(reinterpret_cast<const char*>(data + at + 2), length);
    at += 2 + length;

    now += std::chrono::milliseconds(step & 0x7F);
    whole.Feed(bytes, now);
    for (char byte : bytes) byByte.Feed(std::string_view(&byte, 1), now);
    if (step & 0x80) TakeAll(whole, byByte, now);
  }

  // Once nothing more comes, everything held is decided by its deadline.
  TakeAll(whole, byByte, now);
  if (const auto deadline = whole.Deadline()) TakeAll(whole, byByte, *deadline);
  Expect(!whole.Deadline() && !byByte.Deadline());
  return 0;
}
