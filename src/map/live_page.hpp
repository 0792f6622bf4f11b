#pragma once

#include <string>
#include <string_view>

namespace velmaris {

// The page --listen --page keeps in a folder: index.html shows map.svg and
// chart.svg beside the last slot's line and the last clock line, and comes
// again by itself every kPageReloadSeconds, pictures and lines, so that a
// browser left open on it follows the listening. Plain HTML and CSS, no
// script, nothing from the network; it opens from the folder as a file or
// from any web server.
inline constexpr int kPageReloadSeconds = 10;
inline constexpr std::string_view kPageName = "index.html";
inline constexpr std::string_view kPageMapName = "map.svg";
inline constexpr std::string_view kPageChartName = "chart.svg";

struct PageLines {
  std::string locator;    // the listener's, as given
  std::string slotLine;   // the last slot's line as standard output has it, without its line end
  std::string clockLine;  // the last clock line, or empty before the first
};

// The page itself, plain ASCII: every text through the printable rule and
// escaped for HTML.
std::string LivePageHtml(const PageLines& lines);

// Puts `contents` in place of `folder`/`name` whole: written to a file
// beside it first, then renamed over it, so that a reader opens either the
// old file or the new one, never half of one. The system's error, or 0.
int ReplaceFileWhole(const std::string& folder, std::string_view name, std::string_view contents);

}  // namespace velmaris
