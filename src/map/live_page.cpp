/*
 * Keeps a folder's page in step with a listening run, making the map, the chart and the HTML anew
 * from what is held in memory. Open checks the folder and hands out the page. ReadEarlierRows
 * belongs before the first AfterSlot, as both append to the back of rows_, which runs oldest
 * first. AfterSlot and AfterClock store what came and go through Write, which turns rows_ back
 * into log text, has it read and drawn, and hands the results to ReplaceFileWhole.
 */
#include "map/live_page.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <variant>
#include <vector>

#include "base/printable.hpp"
#include "chart/chart_log.hpp"
#include "chart/chart_svg.hpp"
#include "listen/listen_log.hpp"
#include "map/map_of_log.hpp"
#include "map/map_svg.hpp"
#include "platform/write_whole.hpp"

namespace velmaris {

std::string LivePageHtml(const PageLines& lines) {
  const std::string locator = SvgText(lines.locator);
  const std::string clock = lines.clockLine.empty() ? "no clock read from the air yet" : SvgText(lines.clockLine);
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"us-ascii\">\n";
  // The whole page again, pictures and lines, from the files the listener
  // replaces after each slot.
  page += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(kPageReloadSeconds) + "\">\n";
  page += "<title>VELMARIS: beacons heard at " + locator + "</title>\n";
  page +=
      "<style>\n"
      "body { margin: 1em; font-family: \"DejaVu Sans\", Verdana, Arial, sans-serif; background: #ffffff; "
      "color: #202020; }\n"
      "h1 { font-size: 1.2em; margin: 0 0 0.5em 0; }\n"
      "pre { margin: 0.2em 0; font-size: 0.95em; white-space: pre-wrap; }\n"
      "img { display: block; max-width: 100%; height: auto; margin: 1em 0; }\n"
      "</style>\n</head>\n<body>\n";
  page += "<h1>NCDXF/IARU beacons heard at " + locator + "</h1>\n";
  page += "<pre id=\"slot\">" + SvgText(lines.slotLine) + "</pre>\n";
  page += "<pre id=\"clock\">" + clock + "</pre>\n";
  page += "<img id=\"map\" src=\"" + std::string(kPageMapName) + "\" alt=\"A map of the beacons heard at " + locator +
          "\">\n";
  page += "<img id=\"chart\" src=\"" + std::string(kPageChartName) + "\" alt=\"A chart of the beacons heard\">\n";
  page += "</body>\n</html>\n";
  return page;
}

int ReplaceFileWhole(const std::string& folder, std::string_view name, std::string_view contents) {
  const std::string path = folder + '/' + std::string(name);
  // Beside it, in the same folder, so that the rename never crosses file
  // systems; hidden, so that a listing of the folder shows the page alone.
  const std::string beside = folder + "/." + std::string(name) + ".new";
  // O_TRUNC clears what an interrupted run may have left under this name.
  const int descriptor = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return errno;
  int error = WriteWhole(descriptor, contents);
  // Closed whether or not the writing worked, and its result counts, as a system may report a
  // failed write only here; the first error is the one kept.
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(beside.c_str(), path.c_str()) != 0) error = errno;
  // The cause is already held in `error`, so a failing unlink changes nothing the caller sees. The
  // old file still stands, since only a rename that works replaces it.
  if (error != 0) (void)::unlink(beside.c_str());
  return error;
}

namespace {

// The hours of the page's pictures, as --chart and --map draw by default.
constexpr int kPageHours = 24;

std::string WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return std::string(line);
}

// Why the page cannot be kept in `folder`, if it cannot.
std::optional<std::string> WhyNoPageFolder(const std::string& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return "is no folder";
  // Making the file beside the page and renaming it both change the folder's entries, which takes
  // the right to write and to search it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace

std::optional<LivePage> LivePage::Open(std::string folder, GeoPoint listener, std::string locator, std::ostream& err) {
  if (const auto why = WhyNoPageFolder(folder)) {
    err << "velmaris: " << Printable(folder) << ": cannot keep the page there: " << *why << '\n';
    return std::nullopt;
  }
  return LivePage(std::move(folder), listener, std::move(locator));
}

void LivePage::ReadEarlierRows(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    const auto size = static_cast<std::size_t>(status.st_size);
    // The comparison keeps the unsigned subtraction from wrapping on a short log. A log of
    // 3,000,000 bytes is read from 1,951,424 on, one of 5000 bytes from 0.
    const std::size_t from = size > kPageLogTail ? size - kPageLogTail : 0;
    std::vector<char> tail(size - from);
    const ssize_t got = ::pread(descriptor, tail.data(), tail.size(), static_cast<off_t>(from));
    std::string_view text(tail.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    // Cut in the middle of a row, the first is only part of one.
    if (from > 0) {
      const std::size_t end = text.find('\n');
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      // With no line end left, `end` is npos and the substring is all that remains, so a last row
      // without its line end is taken too.
      const std::string row = WithoutLineEnd(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // Headers are dropped wherever they stand, since Write puts one of its own before the rows.
      if (row.empty() || IsListenLogHeader(row)) continue;
      rows_.push_back(row);
      if (rows_.size() > kPageRows) rows_.pop_front();
    }
  }
  ::close(descriptor);
}

std::optional<std::string> LivePage::AfterSlot(std::string_view row, std::string_view slotLine,
                                               std::optional<std::string_view> clockLine) {
  rows_.push_back(WithoutLineEnd(row));
  if (rows_.size() > kPageRows) rows_.pop_front();
  slotLine_ = WithoutLineEnd(slotLine);
  // A slot that brings no clock line leaves the earlier one on the page.
  if (clockLine) clockLine_ = WithoutLineEnd(*clockLine);
  return Write();
}

std::optional<std::string> LivePage::AfterClock(std::string_view clockLine) {
  clockLine_ = WithoutLineEnd(clockLine);
  return Write();
}

// Goes through the log's text form so that ReadListenLog can take the rows as it takes a log.
// Returns a message only when the state changes: three failed writes in a row give one line, and
// the next good one a second.
std::optional<std::string> LivePage::Write() {
  std::string text(ListenLogHeader());
  text += '\n';
  for (const std::string& row : rows_) text += row + '\n';
  std::istringstream in(text);
  auto read = ReadListenLog(in, kPageHours);
  std::ostringstream chart, map;
  if (auto* log = std::get_if<ListenLog>(&read); log != nullptr && !log->slots.empty()) {
    WriteChartSvg(*log, chart);
    WriteMapSvg(MapOfLog(*log, listener_, locator_, std::nullopt), map);
  }
  // The pictures first, then the page that shows them.
  int error = 0;
  std::string_view failed;
  for (const auto& [name, contents] : {std::pair{kPageMapName, map.str()}, std::pair{kPageChartName, chart.str()},
                                       std::pair{kPageName, LivePageHtml({locator_, slotLine_, clockLine_})}}) {
    // After the first failure the remaining files are left as they were, so `error` and `failed`
    // speak of the same file. `name` views a constant, so `failed` may outlast the loop.
    if (error == 0 && (error = ReplaceFileWhole(folder_, name, contents)) != 0) failed = name;
  }
  if (error != 0 && !failing_) {
    failing_ = true;
    return "velmaris: " + Printable(folder_ + "/" + std::string(failed)) + ": " + std::strerror(error) +
           "; the page is not kept up to date until it can be written again\n";
  }
  if (error == 0 && failing_) {
    failing_ = false;
    return "velmaris: " + Printable(folder_) + ": the page is written again\n";
  }
  return std::nullopt;
}

}  // namespace velmaris
