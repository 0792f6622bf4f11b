/*
 * Turns the slots of a listening log into one SVG document, written straight to a stream in
 * drawing order. ChartWriter's constructor works out the whole geometry first, from the panels and
 * cycles the slots cover, because the opening element already states the picture's size; Write
 * then puts out the head, a panel for each listener and band, and the legend. Cells and legend
 * take their colours from the same scale function, so they agree. Drawing leaves nothing out, so
 * KeepWhatAChartCanHold has to cut a long log in place before WriteChartSvg gets it.
 */
#include "chart/chart_svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/printable.hpp"
#include "base/utc_text.hpp"
#include "data/bands.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "data/utc_timetable.hpp"

namespace velmaris {
namespace {

constexpr int kLeft = 64;  // room for the call signs
constexpr int kRight = 16;
constexpr int kTop = 44;  // the title and the window's times
constexpr int kRowHeight = 12;
constexpr int kPanelTitle = 18;
constexpr int kAxis = 22;  // the UTC times under a panel
constexpr int kPanelGap = 10;
constexpr int kLegendHeight = 56;
// Up to 480 columns fit in this width; beyond that the least cell width of 2 makes the plot wider.
constexpr int kPlotWidth = 960;   // what the cells of a panel fill, about
constexpr int kLeastWidth = 720;  // the legend's own width, "nothing logged" at its end

constexpr const char* kNotHeardColour = "#a0a0a0";
constexpr const char* kFont = "DejaVu Sans, Verdana, Arial, sans-serif";

// Viridis at five stops: dark to light, and apart in colour-blind eyes too.
struct Rgb {
  double r, g, b;
};
constexpr std::array<Rgb, 5> kScaleStops = {{
    {0x44, 0x01, 0x54},
    {0x3b, 0x52, 0x8b},
    {0x21, 0x91, 0x8c},
    {0x5e, 0xc9, 0x62},
    {0xfd, 0xe7, 0x25},
}};

std::string Hex(const Rgb& colour) {
  // Exactly "#", six hex digits and the closing null. It fits because blending between two stops
  // keeps each part within 0 to 255.
  char text[8];
  (void)std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(std::lround(colour.r)),
                      static_cast<unsigned>(std::lround(colour.g)), static_cast<unsigned>(std::lround(colour.b)));
  return text;
}

}  // namespace

std::string SnrColour(double db) {
  const double t = std::clamp((db - kChartLowestDb) / (kChartHighestDb - kChartLowestDb), 0.0, 1.0);
  const double at = t * static_cast<double>(kScaleStops.size() - 1);
  // The last stop has no neighbour above it, so the top of the scale belongs to the segment below:
  // 30 dB gives at = 4, below = 3 and f = 1, which is the last stop itself. 0 dB gives at = 1.6,
  // so 0.6 of the way from the second stop to the third, #2b788c.
  const auto below = std::min(static_cast<std::size_t>(at), kScaleStops.size() - 2);
  const double f = at - static_cast<double>(below);
  const Rgb& a = kScaleStops[below];
  const Rgb& b = kScaleStops[below + 1];
  return Hex({a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f});
}

int WriteSnrScale(std::ostream& out, int left, int top) {
  constexpr int kStepWidth = 6;
  out << "<g shape-rendering=\"crispEdges\">\n";
  // One step a decibel with both ends drawn: 50 steps make 51 rectangles, 306 pixels in all.
  const int steps = static_cast<int>(kChartHighestDb - kChartLowestDb);
  for (int i = 0; i <= steps; ++i) {
    out << "<rect x=\"" << left + i * kStepWidth << "\" y=\"" << top << "\" width=\"" << kStepWidth
        << "\" height=\"12\" fill=\"" << SnrColour(kChartLowestDb + i) << "\"/>\n";
  }
  out << "</g>\n";
  for (int db = static_cast<int>(kChartLowestDb); db <= static_cast<int>(kChartHighestDb); db += 10) {
    // The half step centres the label under its own decibel's rectangle: 0 dB stands at left +
    // 123.
    const int x = left + (db - static_cast<int>(kChartLowestDb)) * kStepWidth + kStepWidth / 2;
    out << "<text x=\"" << x << "\" y=\"" << top + 24 << "\" text-anchor=\"middle\">" << (db > 0 ? "+" : "") << db
        << "</text>\n";
  }
  return left + (steps + 1) * kStepWidth;
}

std::string SvgText(std::string_view text) {
  std::string escaped;
  // PrintableAscii runs first, so the entities added here are not themselves altered.
  for (const char c : PrintableAscii(text)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

namespace {

// "2026-12-25 14:03", from "2026-12-25T14:03:10Z".
std::string DateAndTime(std::int64_t utc) {
  const std::string instant = UtcSecondText(utc);
  return instant.substr(0, 10) + ' ' + instant.substr(11, 5);
}

// "14:03".
std::string TimeOfDay(std::int64_t utc) { return UtcSecondText(utc).substr(11, 5); }

std::string TwoDigits(std::int64_t value) {
  // Gives the last two decimal digits of a value that must not be negative; it is used for the
  // seconds of a slot.
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// The spacing of the time marks: the shortest of these, in minutes, that
// leaves room for a label between two.
constexpr int kLabelRoom = 56;
int MinutesBetweenMarks(int cellWidth) {
  for (const int minutes : {3, 6, 15, 30, 60, 120, 180, 360, 720, 1440}) {
    // A column is three minutes, so minutes / 3 is the number of columns between marks. Cells 24
    // wide give 15 minutes (5 columns, 120 pixels), cells 2 wide give 120 minutes (40 columns, 80
    // pixels). Each choice is a multiple of 3, so that marks can fall on the start of a cycle.
    if (minutes / 3 * cellWidth >= kLabelRoom) return minutes;
  }
  return 1440;
}

class ChartWriter {
 public:
  ChartWriter(const ListenLog& log, std::ostream& out) : log_(log), out_(out) {
    // A panel for each listener's band, the listeners by their call signs.
    std::set<std::pair<std::string_view, int>> shown;
    for (const auto& slot : log.slots) shown.emplace(ListenerOf(slot.listener), slot.band);
    for (const auto& [name, band] : shown) {
      // The set sorts by name and so loses the index, which is looked up again here. This relies
      // on each name being in the list once, as ListenLogReader keeps it.
      const auto index = std::find(log.listeners.begin(), log.listeners.end(), name) - log.listeners.begin();
      panelsOf_.push_back(Panelled{static_cast<std::uint16_t>(index), band});
    }
    // Without slots both times stay 0, which leaves one column, no panel and a picture of title
    // and legend only.
    if (!log.slots.empty()) {
      first_ = CycleStartOfSecond(log.slots.front().utc);
      last_ = CycleStartOfSecond(log.slots.back().utc);
      // Looks at every slot, so the span is right even if the slots are not in time order; a cycle
      // before first_ would get a negative column.
      for (const auto& slot : log.slots) {
        first_ = std::min(first_, CycleStartOfSecond(slot.utc));
        last_ = std::max(last_, CycleStartOfSecond(slot.utc));
      }
    }
    // Both the first and the last cycle have a column, hence the 1 added: 14:00 to 14:57 is 20
    // columns.
    columns_ = static_cast<int>((last_ - first_) / kCycleSeconds) + 1;
    // An hour's 20 columns would get 48 pixels each and are held to 24; a day's 480 get 2. At the
    // 16,000 cycles a chart may hold, the picture is 32,080 pixels wide, still within what
    // renderers take.
    cellWidth_ = std::clamp(kPlotWidth / columns_, 2, 24);
    width_ = std::max(kLeastWidth, kLeft + columns_ * cellWidth_ + kRight);
    panels_ = static_cast<int>(panelsOf_.size());
    height_ = kTop + panels_ * PanelHeight() + kLegendHeight;
  }

  void Write() {
    Begin();
    int panel = 0;
    for (const Panelled& shown : panelsOf_) Panel(shown.listener, shown.band, kTop + panel++ * PanelHeight());
    Legend(kTop + panels_ * PanelHeight());
    out_ << "</svg>\n";
  }

 private:
  // With 18 beacons this is 266 pixels. The constructor's height and Write's panel positions both
  // come from it, so a change to a panel's layout belongs here too.
  static int PanelHeight() { return kPanelTitle + kBeaconCount * kRowHeight + kAxis + kPanelGap; }

  void Begin() {
    // The pattern's id is what FillOf and Legend refer to, so it must change in all three
    // together. The end time shown is the end of the last cycle, not its start.
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << width_ << "\" height=\"" << height_
         << "\" viewBox=\"0 0 " << width_ << ' ' << height_ << "\" font-family=\"" << kFont << "\" font-size=\"10\">\n"
         << "<title>NCDXF/IARU beacons heard, " << DateAndTime(first_) << " to " << DateAndTime(last_ + kCycleSeconds)
         << " UTC</title>\n"
         // Not measured: white, hatched in light grey.
         << "<defs><pattern id=\"not-measured\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
         << "<rect width=\"6\" height=\"6\" fill=\"#ffffff\"/>"
         << "<path d=\"M0,6 L6,0 M-1,1 L1,-1 M5,7 L7,5\" stroke=\"#c8c8c8\" stroke-width=\"1\"/></pattern></defs>\n"
         << "<rect width=\"" << width_ << "\" height=\"" << height_ << "\" fill=\"#ffffff\"/>\n"
         << "<text x=\"" << kLeft << "\" y=\"18\" font-size=\"14\" font-weight=\"bold\">NCDXF/IARU beacons heard: "
         << "SNR of the 100-W dash</text>\n"
         << "<text x=\"" << kLeft << "\" y=\"34\">" << DateAndTime(first_) << " to "
         << DateAndTime(last_ + kCycleSeconds) << " UTC, one column a 3-minute cycle</text>\n";
  }

  std::string_view ListenerOf(std::uint16_t listener) const {
    // An index past the list reads as the unnamed listener, whose panel title has no "heard by".
    return listener < log_.listeners.size() ? std::string_view(log_.listeners[listener]) : std::string_view();
  }

  void Panel(std::uint16_t listener, int band, int top) {
    const int cellsTop = top + kPanelTitle;
    const int plotWidth = columns_ * cellWidth_;
    const std::string_view heardBy = ListenerOf(listener);
    out_ << "<g>\n<text x=\"" << kLeft << "\" y=\"" << cellsTop - 5 << "\" font-size=\"12\" font-weight=\"bold\">"
         << FrequencyOfBand(band).name << " MHz" << (heardBy.empty() ? "" : ", heard by ") << SvgText(heardBy)
         << "</text>\n";
    // Nothing logged (the program off, or on another band): white, under a
    // thin frame.
    out_ << "<rect x=\"" << kLeft << "\" y=\"" << cellsTop << "\" width=\"" << plotWidth << "\" height=\""
         << kBeaconCount * kRowHeight << "\" fill=\"#ffffff\" stroke=\"#d0d0d0\" stroke-width=\"1\"/>\n";
    for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
      out_ << "<text x=\"" << kLeft - 4 << "\" y=\"" << cellsTop + beacon * kRowHeight - 2 << "\" text-anchor=\"end\">"
           << SvgText(CallOf(beacon)) << "</text>\n";
    }
    out_ << "<g shape-rendering=\"crispEdges\">\n";
    // SVG paints in document order, so the cells come after the white frame and cover it. Each
    // panel goes through all the slots and picks its own.
    for (const auto& slot : log_.slots) {
      if (slot.band != band || slot.listener != listener) continue;
      // A beacon has one slot a band in each cycle, so a listener's cells do not fall on one
      // another.
      const auto column = (CycleStartOfSecond(slot.utc) - first_) / kCycleSeconds;
      // Each cell names itself, for a pointer resting on it in a browser.
      out_ << "<rect x=\"" << kLeft + column * cellWidth_ << "\" y=\"" << cellsTop + (slot.beacon - 1) * kRowHeight
           << "\" width=\"" << cellWidth_ << "\" height=\"" << kRowHeight << "\" fill=\"" << FillOf(slot)
           << "\"><title>" << DateAndTime(slot.utc) << ':' << TwoDigits(slot.utc % 60) << ' '
           << FrequencyOfBand(band).name << ' ' << SvgText(CallOf(slot.beacon)) << ": " << StateText(slot)
           << "</title></rect>\n";
    }
    out_ << "</g>\n";
    TimeAxis(cellsTop + kBeaconCount * kRowHeight);
    out_ << "</g>\n";
  }

  void TimeAxis(int y) {
    const std::int64_t step = std::int64_t{60} * MinutesBetweenMarks(cellWidth_);
    out_ << "<rect x=\"" << kLeft << "\" y=\"" << y << "\" width=\"" << columns_ * cellWidth_
         << "\" height=\"1\" fill=\"#606060\"/>\n";
    // The first column's time always; then the round times, where a
    // label has room beside the one before.
    std::optional<std::int64_t> lastX;
    // Runs one cycle past the last column, so that the plot's right edge can have a mark too.
    for (std::int64_t at = first_; at <= last_ + kCycleSeconds; at += kCycleSeconds) {
      const auto x = kLeft + (at - first_) / kCycleSeconds * cellWidth_;
      // The first pass always draws and sets lastX, so lastX has a value whenever it is read here.
      // With 15-minute steps and cells 24 wide, a chart from 14:09 leaves out 14:15, only 48
      // pixels on, and marks 14:30 next.
      if (at != first_ && (((at % step) + step) % step != 0 || x - *lastX < kLabelRoom)) continue;
      lastX = x;
      out_ << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"1\" height=\"4\" fill=\"#606060\"/>"
           << "<text x=\"" << x << "\" y=\"" << y + 14 << "\" text-anchor=\"middle\">" << TimeOfDay(at) << "</text>\n";
    }
  }

  void Legend(int top) {
    const int barTop = top + 14;
    out_ << "<g>\n<text x=\"" << kLeft << "\" y=\"" << top + 8 << "\">SNR of the 100-W dash, dB in 2500 Hz</text>\n";
    // The keys start 24 pixels past the bar, at 394; the last text then begins at 610, which
    // kLeastWidth has to leave room for.
    const int keyX = WriteSnrScale(out_, kLeft, barTop) + 24;
    out_ << "<rect x=\"" << keyX << "\" y=\"" << barTop << "\" width=\"12\" height=\"12\" fill=\"" << kNotHeardColour
         << "\"/><text x=\"" << keyX + 16 << "\" y=\"" << barTop + 10 << "\">not heard</text>\n"
         << "<rect x=\"" << keyX + 90 << "\" y=\"" << barTop
         << "\" width=\"12\" height=\"12\" fill=\"url(#not-measured)\" stroke=\"#c8c8c8\"/><text x=\"" << keyX + 106
         << "\" y=\"" << barTop + 10 << "\">not measured</text>\n"
         << "<rect x=\"" << keyX + 200 << "\" y=\"" << barTop
         << "\" width=\"12\" height=\"12\" fill=\"#ffffff\" stroke=\"#c8c8c8\"/><text x=\"" << keyX + 216 << "\" y=\""
         << barTop + 10 << "\">nothing logged</text>\n</g>\n";
  }

  std::string FillOf(const LoggedSlot& slot) const {
    if (slot.state == SlotState::kNotMeasured) return "url(#not-measured)";
    if (slot.state == SlotState::kNotHeard) return kNotHeardColour;
    // Heard by its call sign without its 100-W dash: the scale's foot.
    return SnrColour(slot.hasSnr ? slot.snr100W : kChartLowestDb);
  }

  static std::string StateText(const LoggedSlot& slot) {
    if (slot.state == SlotState::kNotMeasured) return "not measured";
    if (slot.state == SlotState::kNotHeard) return "not heard";
    if (!slot.hasSnr) return "heard, no 100-W dash";
    char text[24];
    (void)std::snprintf(text, sizeof text, "%+.1f dB", static_cast<double>(slot.snr100W));
    return text;
  }

  std::string CallOf(int beacon) const {
    const auto index = static_cast<std::size_t>(beacon - 1);
    // A beacon the log never named still has its row, under the call sign of the built-in list.
    return log_.calls[index].empty() ? std::string(kNcdxfCallSigns[index]) : log_.calls[index];
  }

  // Held by reference, as is the stream: both must outlive the writer.
  const ListenLog& log_;
  std::ostream& out_;
  struct Panelled {
    std::uint16_t listener;
    int band;
  };
  std::vector<Panelled> panelsOf_;
  std::int64_t first_ = 0, last_ = 0;
  int columns_ = 1, cellWidth_ = 2, width_ = 0, height_ = 0, panels_ = 0;
};

}  // namespace

std::optional<ThinnedWindow> KeepWhatAChartCanHold(ListenLog& log) {
  if (log.slots.empty()) return std::nullopt;
  std::vector<std::int64_t> cycles;  // every slot's cycle, latest first
  cycles.reserve(log.slots.size());
  for (const auto& slot : log.slots) cycles.push_back(CycleStartOfSecond(slot.utc));
  std::sort(cycles.begin(), cycles.end(), std::greater<>());
  // Counts the cycles spanned, empty ones included, since each takes a column whether or not
  // anything was logged in it.
  const std::int64_t cyclesBefore = (cycles.front() - cycles.back()) / kCycleSeconds + 1;
  if (log.slots.size() <= kMostChartedSlots && cyclesBefore <= kMostChartedCycles) return std::nullopt;
  // The earliest cycle kept: no earlier than the cycle limit allows, and
  // late enough that the slots of the cycles kept stay within theirs.
  std::int64_t start = cycles.front() - (kMostChartedCycles - 1) * kCycleSeconds;
  if (log.slots.size() > kMostChartedSlots) {
    // With the latest first, this is the cycle of the first slot over the limit. That cycle goes
    // whole, even if some of its slots would fit, so no column is left half filled. If the limit
    // were 3 and the cycles 540, 540, 360, 360, 180, the entry at 3 is 360, the start becomes 540
    // and two slots stay.
    const std::int64_t lastCycleOut = cycles[kMostChartedSlots];
    start = std::max(start, lastCycleOut + kCycleSeconds);
  }
  // Filled in before the erase, while the log still has its full size.
  const ThinnedWindow thinned{log.slots.size(), cyclesBefore, start};
  std::erase_if(log.slots, [start](const LoggedSlot& slot) { return CycleStartOfSecond(slot.utc) < start; });
  // Only ever moves the window's start later; its end stays, because the latest cycles are the
  // ones kept.
  log.windowStart = std::max(log.windowStart, start);
  return thinned;
}

void WriteChartSvg(const ListenLog& log, std::ostream& out) { ChartWriter(log, out).Write(); }

}  // namespace velmaris
