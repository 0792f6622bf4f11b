#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

// The beacon file's name in each place it is looked for.
inline constexpr std::string_view kBeaconFileName = "velmaris.cfg";

// Where the beacon file is looked for, in order: in `directory` (by its
// exact name, then by a name that matches it ignoring letter case), then
// each of `fallbacks` by its exact path. The first file found is the one
// read.
struct BeaconFilePlaces {
  std::filesystem::path directory;
  std::vector<std::filesystem::path> fallbacks = {};
};

// The environment variables the search depends on, each unset (nullopt)
// or set, possibly to an empty text.
struct SearchEnvironment {
  std::optional<std::string> xdgConfigHome;
  std::optional<std::string> xdgDataDirs;
  std::optional<std::string> home;
};

// The data folders searched when XDG_DATA_DIRS is unset or empty.
inline constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";

// The places of an installed program: `directory` first, then the user's
// own list, $XDG_CONFIG_HOME/velmaris/velmaris.cfg, then the installed
// one, velmaris/velmaris.cfg under each folder of $XDG_DATA_DIRS. As the
// XDG base directory rules have it: an unset, empty or relative
// XDG_CONFIG_HOME means $HOME/.config (no such place without an absolute
// HOME); an unset or empty XDG_DATA_DIRS means kDefaultDataDirs; empty
// and relative entries in it are ignored. Reads nothing but its arguments.
BeaconFilePlaces BeaconFilePlacesFor(const std::filesystem::path& directory, const SearchEnvironment& environment);

// XDG_CONFIG_HOME, XDG_DATA_DIRS and HOME of this process.
SearchEnvironment ReadSearchEnvironment();

}  // namespace velmaris
