#include "listen/beacon_keying.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace velmaris {

namespace {

constexpr std::array<std::string_view, 26> kLetters = {
    ".-", "-...", "-.-.", "-..",  ".",   "..-.", "--.", "....", "..",   ".---", "-.-",  ".-..", "--",
    "-.", "---",  ".--.", "--.-", ".-.", "...",  "-",   "..-",  "...-", ".--",  "-..-", "-.--", "--..",
};
constexpr std::array<std::string_view, 10> kDigits = {
    "-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----.",
};

// Calls the visitor with each key-down run in elements: (start, length).
template <typename Visit>
int WalkCallSign(std::string_view callSign, Visit&& visit) {
  int position = 0;
  bool first = true;
  for (const char character : callSign) {
    const auto code = MorseOf(character);
    if (!code) continue;
    if (!first) position += 3 - 1;  // the letter gap, less the element gap already counted
    first = false;
    for (const char symbol : *code) {
      const int length = symbol == '-' ? 3 : 1;
      visit(position, length);
      position += length + 1;
    }
  }
  return first ? 0 : position - 1;
}

}  // namespace

std::optional<std::string_view> MorseOf(char character) {
  const auto byte = static_cast<unsigned char>(character);
  if (std::isalpha(byte)) return kLetters[static_cast<std::size_t>(std::toupper(byte) - 'A')];
  if (std::isdigit(byte)) return kDigits[static_cast<std::size_t>(byte - '0')];
  if (character == '/') return "-..-.";
  return std::nullopt;
}

std::vector<KeyDown> CallSignKeying(std::string_view callSign, double elementMs) {
  std::vector<KeyDown> runs;
  WalkCallSign(callSign, [&](int start, int length) { runs.push_back({start * elementMs, length * elementMs}); });
  return runs;
}

int CallSignElements(std::string_view callSign) {
  return WalkCallSign(callSign, [](int, int) {});
}

ControllerTiming NominalTiming(Controller controller) {
  switch (controller) {
    case Controller::kOriginal: return {54.0, 7 * 54.0, 1000.0, 1162.0};
    // Measured on the air: the first dash 0.409 s after the call sign's last
    // element ends (the letter space, then a pause of about a quarter
    // second), and the dashes 1.320 to 1.322 s apart.
    case Controller::kGps: return {54.0, 409.0, 1000.0, 1321.0};
  }
  return {54.0, 7 * 54.0, 1000.0, 1162.0};
}

}  // namespace velmaris
