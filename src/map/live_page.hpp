#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "data/locator.hpp"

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

// The page a listening run keeps: the rows of its last day in memory (and
// what a log held before the run), from which the map and the chart are
// drawn anew after each slot, and the three files replaced whole.
class LivePage {
 public:
  // The page in `folder` for a listener at `listener` (`locator` as
  // given). Empty after a line on `err` when `folder` is no folder the
  // page can be written into.
  static std::optional<LivePage> Open(std::string folder, GeoPoint listener, std::string locator, std::ostream& err);

  // Takes the log's rows of before the run from the last kPageLogTail
  // bytes of the log at `path`, if there is one.
  void ReadEarlierRows(const std::string& path);

  // After a slot: its row of the log (as the writer makes it, with its
  // line end), its line and the clock line that came with it, if any; the
  // three files written anew. A line for standard error (with its line
  // end) when the page could not be written and was before, or can be
  // written again after it could not; none otherwise.
  std::optional<std::string> AfterSlot(std::string_view row, std::string_view slotLine,
                                       std::optional<std::string_view> clockLine);
  // A clock line that came after the last slot, at the end of the input.
  std::optional<std::string> AfterClock(std::string_view clockLine);

 private:
  LivePage(std::string folder, GeoPoint listener, std::string locator)
      : folder_(std::move(folder)), listener_(listener), locator_(std::move(locator)) {}
  std::optional<std::string> Write();

  std::string folder_;
  GeoPoint listener_;
  std::string locator_;
  std::deque<std::string> rows_;  // without their line ends, oldest first
  std::string slotLine_, clockLine_;
  bool failing_ = false;
};

// What the page keeps: a day of slots, a row each, with room for a few
// more; and how much of a log it reads at the start.
inline constexpr std::size_t kPageRows = 9000;
inline constexpr std::size_t kPageLogTail = std::size_t{1} << 20;

}  // namespace velmaris
