#include "map/live_page.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "chart/chart_svg.hpp"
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
  const int descriptor = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return errno;
  int error = WriteWhole(descriptor, contents);
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(beside.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) (void)::unlink(beside.c_str());
  return error;
}

}  // namespace velmaris
