#include "program/program.hpp"

#include <utility>

#include "base/failure.hpp"
#include "data/beacon_file.hpp"
#include "program/fatal_handler.hpp"
#include "program/main_menu.hpp"

namespace velmaris {

void RunProgram(Services& io, const BeaconFilePlaces& places) {
  ProgramContext program(io);
  // The one place where failures are caught: everything that runs below
  // is abandoned when a service raises one. The handler runs in the
  // catch, outside the try, so it runs at most once; by the Machine's
  // contract nothing it calls raises a failure, and one raised against
  // that contract would end the process as a crash does.
  try {
    const BeaconTable table = LoadBeaconTable(places);
    RunMainMenu(program, table);
  } catch (const FatalFailure& failure) {
    HandleFatalFailure(program, failure);
  }
}

void EndProgram(ProgramContext& program, int status, std::string report) {
  program.io.EndProgram(ProgramEnd{status, std::move(report)});
}

namespace {

// The length of the UTF-8 character of a printable letter or sign that
// starts at `at`, or 0 where none does: a control character (C0, C1 or
// DEL), a stray or overlong byte, a surrogate, or a sequence cut short.
std::size_t PrintableCharacterAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  unsigned long codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = at + 1; i < at + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(i) & 0x3Fu);
  }
  const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < smallest[length] || codePoint < 0xA0 || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

std::string Printable(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string printable;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = PrintableCharacterAt(text, at); length > 0) {
      printable.append(text, at, length);
      at += length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at++]);
    printable += "\\x";
    printable += kDigits[byte >> 4];
    printable += kDigits[byte & 0x0F];
  }
  return printable;
}

}  // namespace

std::string StandardErrorLine(const ProgramEnd& end) {
  if (end.report.empty()) return {};
  return "velmaris: " + Printable(end.report) + "\n";
}

}  // namespace velmaris
