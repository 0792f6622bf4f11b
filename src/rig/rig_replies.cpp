#include "rig/rig_replies.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "base/printable.hpp"

namespace velmaris {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The n of "RPRT n", or nothing for any other line.
std::optional<int> ReportOf(std::string_view line) {
  constexpr std::string_view kReport = "RPRT ";
  if (!line.starts_with(kReport)) return std::nullopt;
  line.remove_prefix(kReport.size());
  int value = 0;
  const char* end = line.data() + line.size();
  const auto [stop, error] = std::from_chars(line.data(), end, value);
  if (line.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

// Each line's length is counted as its bytes come, so that a line too
// long is found however the reads cut it.
bool ReplyLineReader::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    lineLength_ = c == '\n' ? 0 : lineLength_ + 1;
    if (lineLength_ > kLongestLine) {
      Clear();
      return false;
    }
  }
  pending_.append(bytes);
  return true;
}

std::optional<std::string> ReplyLineReader::TakeLine() {
  const std::size_t end = pending_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool IsFrequencyText(std::string_view text) {
  if (text.size() > 20) return false;
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return AllDigits(text);
  return AllDigits(text.substr(0, point)) && AllDigits(text.substr(point + 1));
}

bool IsModeText(std::string_view text) {
  return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool IsPassbandText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return text.size() <= 10 && AllDigits(text);
}

std::string QuotedReply(std::string_view line) { return "\"" + PrintableCut(line, 40) + "\""; }

ReplyAssembler::Outcome ReplyAssembler::Take(std::string_view line) {
  Outcome outcome;
  if (const auto report = ReportOf(line); report && modeToken_.empty()) {
    outcome.report = *report;
    outcome.status = *report < 0 || kind_ != ReplyKind::kReport ? Status::kRefused : Status::kDone;
    return outcome;
  }
  outcome.status = Status::kGarbled;
  switch (kind_) {
    case ReplyKind::kReport: break;
    case ReplyKind::kVfoCheck:
      if (line == "0" || line == "1") {
        outcome.status = Status::kDone;
        outcome.vfoMode = line == "1";
      }
      break;
    case ReplyKind::kFrequency:
      if (IsFrequencyText(line)) {
        outcome.status = Status::kDone;
        outcome.setting.frequency = line;
      }
      break;
    case ReplyKind::kMode:
      if (modeToken_.empty()) {
        if (IsModeText(line)) {
          modeToken_ = line;  // the passband follows on a line of its own
          outcome.status = Status::kMore;
        }
      } else if (IsPassbandText(line)) {
        outcome.status = Status::kDone;
        outcome.setting.mode = std::exchange(modeToken_, {});
        outcome.setting.passband = line;
      }
      break;
  }
  return outcome;
}

}  // namespace velmaris
