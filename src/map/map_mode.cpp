#include "map/map_mode.hpp"

#include <sstream>
#include <variant>

#include "base/exit_status.hpp"
#include "chart/chart.hpp"
#include "map/map_of_log.hpp"
#include "map/map_svg.hpp"

namespace velmaris {

int RunMap(std::span<const std::string> paths, int hours, GeoPoint listener, const std::string& locator,
           std::optional<int> band, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto read = ReadLogsToDraw(paths, hours, "map", in, err);
  if (const int* status = std::get_if<int>(&read)) return *status;
  // Whole, or not at all: a map is written once it is made.
  std::ostringstream map;
  WriteMapSvg(MapOfLog(std::get<ListenLog>(read), listener, locator, band), map);
  out << map.str();
  return kExitNormal;
}

}  // namespace velmaris
