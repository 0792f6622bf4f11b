// Feeds arbitrary bytes from a rig control daemon, in reads cut at
// arbitrary places, to the reply reader, as the answers to the commands
// the client sends in turn: \chk_vfo, f, m, then M and F again and again.
// The input is one byte and then the daemon's bytes:
//
//   byte 0       the length of each read (0: the whole rest at once)
//   the rest     what the daemon sends
//
// Faults: a line that holds a newline; other lines, or another verdict
// on a line too long, when the same bytes come in one read; a value read
// from the rig (frequency, mode, passband) that would not go back to it
// as one command line of its words alone, without a blank, a control
// byte or anything a second command could hide in; a VFO answer other
// than what the daemon said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rig/rig_replies.hpp"

namespace {

using velmaris::ReplyAssembler;
using velmaris::ReplyKind;
using velmaris::ReplyLineReader;

void Expect(bool condition) {
  if (!condition) std::abort();
}

// What may stand in a word of a command line sent to the rig: checked
// here byte by byte, apart from the reader's own checks.
bool IsCommandWord(std::string_view word) {
  if (word.empty() || word.size() > 24) return false;
  for (const char c : word) {
    const bool fits =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_';
    if (!fits) return false;
  }
  return true;
}

struct Lines {
  std::vector<std::string> lines;
  bool tooLong = false;
};

Lines ReadAll(std::string_view bytes, std::size_t readLength) {
  ReplyLineReader reader;
  Lines read;
  while (!bytes.empty() && !read.tooLong) {
    const std::size_t take = readLength == 0 ? bytes.size() : std::min(readLength, bytes.size());
    read.tooLong = !reader.Feed(bytes.substr(0, take));
    bytes.remove_prefix(take);
    while (const auto line = reader.TakeLine()) read.lines.push_back(*line);
  }
  return read;
}

ReplyKind KindOfCommand(std::size_t index) {
  switch (index) {
    case 0: return ReplyKind::kVfoCheck;
    case 1: return ReplyKind::kFrequency;
    case 2: return ReplyKind::kMode;
    default: return ReplyKind::kReport;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t readLength = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const Lines cut = ReadAll(bytes, readLength);
  const Lines whole = ReadAll(bytes, 0);
  Expect(cut.tooLong == whole.tooLong);
  if (!cut.tooLong) Expect(cut.lines == whole.lines);

  std::size_t command = 0;
  std::optional<ReplyAssembler> reply;
  for (const std::string& line : cut.lines) {
    Expect(line.find('\n') == std::string::npos);
    if (!reply) reply.emplace(KindOfCommand(command));
    const ReplyAssembler::Outcome outcome = reply->Take(line);
    if (outcome.status == ReplyAssembler::Status::kMore) continue;
    if (outcome.status == ReplyAssembler::Status::kDone) {
      switch (KindOfCommand(command)) {
        case ReplyKind::kVfoCheck: Expect(line == (outcome.vfoMode ? "1" : "0")); break;
        case ReplyKind::kFrequency: Expect(IsCommandWord(outcome.setting.frequency)); break;
        case ReplyKind::kMode:
          // Given back at the end as "M <mode> <passband>".
          Expect(IsCommandWord(outcome.setting.mode) && IsCommandWord(outcome.setting.passband));
          Expect(outcome.setting.passband == line);
          break;
        case ReplyKind::kReport: Expect(line.starts_with("RPRT ") && outcome.report >= 0); break;
      }
    }
    reply.reset();
    ++command;
  }
  return 0;
}
