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

std::variant<ListenLog, int> ReadLogToDraw(std::string_view path, int hours, std::string_view what, std::istream& in,
                                           std::ostream& err) {
  const std::string shown = path == "-" ? "standard input" : Printable(path);
  std::ifstream file;
  if (path != "-") {
    const std::string name(path);
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) {
      err << "velmaris: " << shown << ": " << std::strerror(errno) << '\n';
      return kExitNoInput;
    }
    if (S_ISDIR(status.st_mode)) {
      err << "velmaris: " << shown << ": is a directory, not a log\n";
      return kExitNoInput;
    }
    file.open(name, std::ios::binary);
    if (!file) {
      err << "velmaris: " << shown << ": " << std::strerror(errno) << '\n';
      return kExitNoInput;
    }
  }
  std::istream& source = path == "-" ? in : file;
  auto read = ReadListenLog(source, hours);
  if (const auto* refused = std::get_if<NotALog>(&read)) {
    err << "velmaris: " << shown << ": " << refused->reason << '\n';
    return kExitDataError;
  }
  if (source.bad()) {
    err << "velmaris: " << shown << ": cannot be read to its end\n";
    return kExitNoInput;
  }
  auto& log = std::get<ListenLog>(read);
  if (log.badLines > 0) {
    err << "velmaris: " << shown << ": skipped " << log.badLines << (log.badLines == 1 ? " line" : " lines") << " that "
        << (log.badLines == 1 ? "is" : "are") << " no slot of a log (the first: line " << log.firstBadLine << ")\n";
  }
  if (log.slots.empty()) {
    err << "velmaris: " << shown << ": holds no slot to " << what << '\n';
    return kExitDataError;
  }
  return std::move(log);
}

int RunChart(std::string_view path, int hours, std::istream& in, std::ostream& out, std::ostream& err) {
  auto read = ReadLogToDraw(path, hours, "chart", in, err);
  if (const int* status = std::get_if<int>(&read)) return *status;
  auto& log = std::get<ListenLog>(read);
  const std::string shown = path == "-" ? "standard input" : Printable(path);
  if (const auto thinned = KeepWhatAChartCanHold(log)) TellThinned(*thinned, log, shown, err);
  // Whole, or not at all: a chart is written once it is made.
  std::ostringstream chart;
  WriteChartSvg(log, chart);
  out << chart.str();
  return kExitNormal;
}

}  // namespace velmaris
