#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

// Where a rig stands, or is asked to stand, in the daemon's own words:
// "14100000", "CW", "500". Read from the rig at the start and sent back
// at the end, so each field holds only what the reply checks let through.
struct RigSetting {
  std::string frequency;
  std::string mode;
  std::string passband;
};

// Cuts what the daemon sends into reply lines, however the bytes are
// split across reads: a line is whole only at its newline (a "\r" before
// it is dropped).
class ReplyLineReader {
 public:
  // A reply line longer than this is no reply of the daemon's.
  static constexpr std::size_t kLongestLine = 1024;

  // Takes bytes as they were read; false once a line is longer than
  // kLongestLine (all bytes not yet taken are then dropped).
  bool Feed(std::string_view bytes);
  // The oldest whole line not yet taken, without its newline.
  std::optional<std::string> TakeLine();
  void Clear() {
    pending_.clear();
    lineLength_ = 0;
  }

 private:
  std::string pending_;
  std::size_t lineLength_ = 0;  // of the line being read, so far
};

// What a command expects for its answer.
enum class ReplyKind {
  kReport,     // F, M, q: "RPRT n"
  kVfoCheck,   // \chk_vfo: "1" or "0"
  kFrequency,  // f: the frequency, on one line
  kMode,       // m: the mode, then the passband on a line of its own
};

// Reads the reply to one command from its lines, one at a time.
class ReplyAssembler {
 public:
  enum class Status {
    kMore,     // the reply goes on in the next line
    kDone,     // the whole reply, as asked; its values below
    kRefused,  // "RPRT n", n negative, or a report where values were asked
    kGarbled,  // a line the protocol does not allow here
  };
  struct Outcome {
    Status status = Status::kMore;
    int report = 0;        // the n of a report
    bool vfoMode = false;  // kVfoCheck: commands carry the VFO
    RigSetting setting;    // kFrequency: its frequency; kMode: mode and passband
  };

  explicit ReplyAssembler(ReplyKind kind) : kind_(kind) {}
  Outcome Take(std::string_view line);

 private:
  ReplyKind kind_;
  std::string modeToken_;  // the first line of the reply to m
};

// The value checks: what may stand in a setting sent back to the rig. No
// blank and no control byte passes, so no value becomes a second command.
bool IsFrequencyText(std::string_view text);
bool IsModeText(std::string_view text);
bool IsPassbandText(std::string_view text);

// A reply quoted in a message: printable, and not so long that it buries
// the message's point.
std::string QuotedReply(std::string_view line);

}  // namespace velmaris
