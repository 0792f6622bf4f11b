#include "data/beacon_file_places.hpp"

#include <cstdlib>
#include <string_view>

namespace velmaris {

namespace {

namespace fs = std::filesystem;

// The folder of the program's own files under a configuration or data
// folder.
constexpr std::string_view kProgramFolder = "velmaris";

// A folder from the environment counts only when it is an absolute path:
// a relative one would depend on where the program was started.
bool IsUsableFolder(std::string_view folder) { return !folder.empty() && fs::path(folder).is_absolute(); }

fs::path BeaconFileUnder(const fs::path& folder) { return folder / kProgramFolder / kBeaconFileName; }

std::optional<fs::path> ConfigurationFolder(const SearchEnvironment& environment) {
  const std::optional<std::string>& configHome = environment.xdgConfigHome;
  const std::optional<std::string>& home = environment.home;
  if (configHome && IsUsableFolder(*configHome)) return fs::path(*configHome);
  if (home && IsUsableFolder(*home)) return fs::path(*home) / ".config";
  return std::nullopt;
}

std::vector<fs::path> DataFolders(const SearchEnvironment& environment) {
  const std::optional<std::string>& dataDirs = environment.xdgDataDirs;
  const std::string_view list = dataDirs && !dataDirs->empty() ? std::string_view(*dataDirs) : kDefaultDataDirs;
  std::vector<fs::path> folders;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(':', start);
    const std::string_view entry = list.substr(start, end == std::string_view::npos ? end : end - start);
    if (IsUsableFolder(entry)) folders.emplace_back(entry);
    if (end == std::string_view::npos) return folders;
    start = end + 1;
  }
}

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

BeaconFilePlaces BeaconFilePlacesFor(const fs::path& directory, const SearchEnvironment& environment) {
  BeaconFilePlaces places{directory};
  if (const std::optional<fs::path> folder = ConfigurationFolder(environment)) {
    places.fallbacks.push_back(BeaconFileUnder(*folder));
  }
  for (const fs::path& folder : DataFolders(environment)) places.fallbacks.push_back(BeaconFileUnder(folder));
  return places;
}

SearchEnvironment ReadSearchEnvironment() {
  return {Variable("XDG_CONFIG_HOME"), Variable("XDG_DATA_DIRS"), Variable("HOME")};
}

}  // namespace velmaris
