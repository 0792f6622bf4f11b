#include "chart/chart.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "base/exit_status.hpp"
#include "base/printable.hpp"
#include "base/utc_text.hpp"
#include "chart/chart_log.hpp"
#include "chart/chart_svg.hpp"

namespace velmaris {

namespace {

void TellThinned(const ThinnedWindow& thinned, const ListenLog& log, const std::string& shown, std::ostream& err) {
  constexpr std::int64_t kSecondsInAnHour = 3600;
  err << "velmaris: " << shown << ": the window holds " << thinned.slotsBefore << " slots in " << thinned.cyclesBefore
      << " cycles, more than an SVG renderer takes (" << kMostChartedSlots << " slots, " << kMostChartedCycles
      << " cycles); charted from " << UtcSecondText(thinned.start) << " on, the last "
      << (log.windowEnd - thinned.start) / kSecondsInAnHour << " hours (a smaller --hours draws all of its window)\n";
}

}  // namespace

namespace {

// Opens `path` into `file` unless it is "-": 0, or the status to end with
// after a line on `err`.
int OpenLog(const std::string& path, const std::string& shown, std::ifstream& file, std::ostream& err) {
  if (path == "-") return kExitNormal;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    err << "velmaris: " << shown << ": " << std::strerror(errno) << '\n';
    return kExitNoInput;
  }
  if (S_ISDIR(status.st_mode)) {
    err << "velmaris: " << shown << ": is a directory, not a log\n";
    return kExitNoInput;
  }
  file.open(path, std::ios::binary);
  if (!file) {
    err << "velmaris: " << shown << ": " << std::strerror(errno) << '\n';
    return kExitNoInput;
  }
  return kExitNormal;
}

std::string ShownName(const std::string& path) { return path == "-" ? "standard input" : Printable(path); }

// The logs as the lines about all of them name them.
std::string ShownNames(std::span<const std::string> paths) {
  return paths.size() == 1 ? ShownName(paths[0]) : "the " + std::to_string(paths.size()) + " logs";
}

// Reads one log into `reader`: 0, or the status to end with.
int ReadLog(const std::string& path, ListenLogReader& reader, std::istream& in, std::ostream& err) {
  const std::string shown = ShownName(path);
  std::ifstream file;
  if (const int status = OpenLog(path, shown, file, err); status != kExitNormal) return status;
  std::istream& source = path == "-" ? in : file;
  auto read = reader.Read(source);
  if (const auto* refused = std::get_if<NotALog>(&read)) {
    err << "velmaris: " << shown << ": " << refused->reason << '\n';
    return kExitDataError;
  }
  if (source.bad()) {
    err << "velmaris: " << shown << ": cannot be read to its end\n";
    return kExitNoInput;
  }
  const SkippedLines& skipped = std::get<SkippedLines>(read);
  if (skipped.count > 0) {
    err << "velmaris: " << shown << ": skipped " << skipped.count << (skipped.count == 1 ? " line" : " lines")
        << " that " << (skipped.count == 1 ? "is" : "are") << " no slot of a log (the first: line " << skipped.first
        << ")\n";
  }
  return kExitNormal;
}

}  // namespace

std::variant<ListenLog, int> ReadLogsToDraw(std::span<const std::string> paths, int hours, std::string_view what,
                                            std::istream& in, std::ostream& err) {
  ListenLogReader reader(hours);
  for (const std::string& path : paths) {
    if (const int status = ReadLog(path, reader, in, err); status != kExitNormal) return status;
  }
  ListenLog log = std::move(reader).Finish();
  if (log.slots.empty()) {
    err << "velmaris: " << ShownNames(paths) << (paths.size() == 1 ? ": holds" : ": hold") << " no slot to " << what
        << '\n';
    return kExitDataError;
  }
  return log;
}

int RunChart(std::span<const std::string> paths, int hours, std::istream& in, std::ostream& out, std::ostream& err) {
  auto read = ReadLogsToDraw(paths, hours, "chart", in, err);
  if (const int* status = std::get_if<int>(&read)) return *status;
  auto& log = std::get<ListenLog>(read);
  if (const auto thinned = KeepWhatAChartCanHold(log)) TellThinned(*thinned, log, ShownNames(paths), err);
  // Whole, or not at all: a chart is written once it is made.
  std::ostringstream chart;
  WriteChartSvg(log, chart);
  out << chart.str();
  return kExitNormal;
}

}  // namespace velmaris
