/*
 * Draws the beacons heard as an SVG page of round maps centred on the listener, one for each band
 * in the picture. MapWriter settles the layout from the number of bands when it is constructed,
 * then Write puts out the heading, the maps and the legend in that order. A MapFrame turns places,
 * bearings and distances into pixels for one map, and the land, the grid, the paths and the
 * beacons all go through it. SVG paints in the order written, so the order of calls in OneMap
 * decides what covers what.
 */
#include "map/map_svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/utc_text.hpp"
#include "chart/chart_svg.hpp"
#include "data/bands.hpp"
#include "data/beacon_locations.hpp"
#include "map/geodesy.hpp"
#include "map/land_outline.hpp"

namespace velmaris {
namespace {

constexpr double kPi = std::numbers::pi;
// About 6371 km, from a circumference of about 40,030 km.
constexpr double kKmPerRadian = kEarthCircumferenceKm / (2 * kPi);
constexpr double kRingStepKm = 5000.0;
constexpr int kRings = 3;  // 5000 to 15,000 km; at 20,000 the ring would all but lie on the rim (20,015)
constexpr double kLandStepRad = kPi / 180.0;  // land edges longer than a degree are bent along their great circle
constexpr double kLeastStepPx = 0.8;          // closer points of the coast add nothing a screen shows

constexpr int kLargeRadius = 330;  // one band: one large map
constexpr int kSmallRadius = 180;  // several: small maps, three to a row
constexpr int kSmallColumns = 3;
constexpr int kMargin = 34;  // round a map: the compass points
constexpr int kTop = 44;     // the title and the window
constexpr int kMapTitle = 20;
constexpr int kLegendHeight = 84;
constexpr int kLeastWidth = 720;

constexpr const char* kOcean = "#eef4fa";
constexpr const char* kLand = "#d8d2bf";
constexpr const char* kCoast = "#a89f86";
constexpr const char* kGrid = "#9fb3c8";
constexpr const char* kNotHeard = "#a0a0a0";
constexpr const char* kFont = "DejaVu Sans, Verdana, Arial, sans-serif";

// One decimal, a tenth of a pixel. The decimal sign comes from the C locale, and SVG needs it to
// be a point.
std::string Number(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Picks characters 0 to 9 and 11 to 15, so UtcSecondText must keep the date, one separator and
// then the time in those places.
std::string DateAndTime(std::int64_t utc) {
  const std::string instant = UtcSecondText(utc);
  return instant.substr(0, 10) + ' ' + instant.substr(11, 5);
}

// The outline stores longitude first, a GeoPoint takes latitude first: longitude 1250 and latitude
// -3000 become {-30.0, 12.5}.
GeoPoint LandPlace(const LandPoint& point) {
  return {static_cast<double>(point.latitude) / 100.0, static_cast<double>(point.longitude) / 100.0};
}

// One map on the page: its middle and radius in pixels.
class MapFrame {
 public:
  MapFrame(GeoPoint centre, double x, double y, double radius) : centre_(centre), x_(x), y_(y), radius_(radius) {}

  struct Pixel {
    double x, y;
  };
  Pixel At(GeoPoint place) const { return FromMap(ProjectAzimuthal(centre_, place)); }
  // A distance of pi, the antipode's, fills the radius; north is subtracted because pixels count
  // downwards. On a radius of 330, a place pi / 2 due north lies 165 px above the middle.
  Pixel FromMap(MapPoint point) const { return {x_ + point.east / kPi * radius_, y_ - point.north / kPi * radius_}; }
  // The point `distance` radians from the middle along `bearing`.
  Pixel Towards(double bearing, double distance) const {
    // Sine gives east and cosine north because a bearing runs clockwise from north: pi / 2 points
    // to the right.
    return FromMap({distance * std::sin(bearing), distance * std::cos(bearing)});
  }
  // The same scale as FromMap, so rings and places agree: 5000 km on a radius of 330 is about 82
  // px.
  double RadiusOfKm(double km) const { return km / kKmPerRadian / kPi * radius_; }

  GeoPoint centre_;
  double x_, y_, radius_;
};

std::string Move(char command, MapFrame::Pixel at) { return command + Number(at.x) + ',' + Number(at.y); }

// The whole disc as a path of its own: added to a ring that encloses the
// antipode, it turns the ring's inside out under the even-odd rule.
std::string DiscPath(const MapFrame& frame) {
  // Two half circles, from the leftmost point across and back, since an SVG arc that ends where it
  // starts draws nothing.
  const std::string r = Number(frame.radius_);
  return "M" + Number(frame.x_ - frame.radius_) + ',' + Number(frame.y_) + "a" + r + ',' + r + " 0 1,0 " +
         Number(2 * frame.radius_) + ",0a" + r + ',' + r + " 0 1,0 " + Number(-2 * frame.radius_) + ",0Z";
}

// A ring of the land on the map, bent along the great circles between
// its points. A ring turns on the map as it turns on the Earth unless it
// encloses the antipode, where the projection turns it inside out; then
// it needs the disc added.
std::string RingPath(const MapFrame& frame, const LandRing& ring, std::span<const LandPoint> points) {
  std::vector<MapPoint> projected;
  for (std::uint32_t i = 0; i < ring.count; ++i) {
    const GeoPoint from = LandPlace(points[ring.start + i]);
    const GeoPoint to = LandPlace(points[ring.start + (i + 1) % ring.count]);
    // An edge of 2.5 degrees gets 3 steps, at 0, 1/3 and 2/3; its end is left to the next edge,
    // which starts there. The least of 1 keeps a point even where two neighbours coincide.
    const int steps = std::max(1, static_cast<int>(std::ceil(AngularDistance(from, to) / kLandStepRad)));
    for (int step = 0; step < steps; ++step) {
      projected.push_back(ProjectAzimuthal(frame.centre_, PointBetween(from, to, static_cast<double>(step) / steps)));
    }
  }
  // The shoelace sum, twice the signed area; only its sign is used. It is taken in east and north,
  // not pixels, whose downward y would swap the sign, and before any points are thinned out.
  double area = 0;
  for (std::size_t i = 0; i < projected.size(); ++i) {
    const MapPoint& a = projected[i];
    const MapPoint& b = projected[(i + 1) % projected.size()];
    area += a.east * b.north - b.east * a.north;
  }
  const bool turnsAnticlockwise = area > 0;
  std::string path;
  MapFrame::Pixel last{};
  for (std::size_t i = 0; i < projected.size(); ++i) {
    const MapFrame::Pixel at = frame.FromMap(projected[i]);
    // Measured from the last point written, not the last one seen, so short steps add up: of
    // points 0.5 px apart on a line, every second one is kept. The first is exempt, as a path must
    // open with its M.
    if (i > 0 && std::hypot(at.x - last.x, at.y - last.y) < kLeastStepPx) continue;
    path += Move(i == 0 ? 'M' : 'L', at);
    last = at;
  }
  path += 'Z';
  // True for an outer ring that came out clockwise or a hole that came out anticlockwise, the two
  // signs of a ring turned inside out.
  if (turnsAnticlockwise == ring.hole) path += DiscPath(frame);
  return path;
}

// All rings share one path because the even-odd rule works within a path: as paths of their own,
// holes would be filled as land and the added discs would have nothing to invert.
std::string LandPath(const MapFrame& frame) {
  std::string path;
  const auto points = LandPoints();
  for (const LandRing& ring : LandRings()) path += RingPath(frame, ring, points);
  return path;
}

// One line still to be drawn, held back so that Paths can sort by strength before anything is
// written.
struct Drawn {
  int beacon;
  PathVerdict way;
  double snr;
};

// Holds references to the picture and the stream, so both must outlive it. The sizes are fixed in
// the constructor and only read afterwards.
class MapWriter {
 public:
  MapWriter(const MapPicture& picture, std::ostream& out) : picture_(picture), out_(out) {
    // With no bands the page is still laid out for one map, which keeps columns_ from being 0 in
    // the division below.
    const int maps = std::max<int>(1, static_cast<int>(picture.bands.size()));
    radius_ = maps == 1 ? kLargeRadius : kSmallRadius;
    columns_ = std::min(maps, kSmallColumns);
    // Rounds up: 5 maps in 3 columns give (5 + 2) / 3 = 2 rows. With cells of 2 * (180 + 34) = 428
    // the page is then 1284 wide and 44 + 2 * 448 + 84 = 1024 high.
    rows_ = (maps + columns_ - 1) / columns_;
    cell_ = 2 * (radius_ + kMargin);
    width_ = std::max(kLeastWidth, columns_ * cell_);
    height_ = kTop + rows_ * (cell_ + kMapTitle) + kLegendHeight;
  }

  void Write() {
    Begin();
    for (std::size_t i = 0; i < picture_.bands.size(); ++i) {
      const int column = static_cast<int>(i) % columns_;
      const int row = static_cast<int>(i) / columns_;
      // The middle of the column, with spare width shared between both sides. The fifth of five
      // maps is in column 1, row 1: x is 428 + 214 = 642, top is 44 + 448 = 492.
      const double x = (width_ - columns_ * cell_) / 2.0 + column * cell_ + cell_ / 2.0;
      const double top = kTop + row * (cell_ + kMapTitle);
      OneMap(picture_.bands[i], MapFrame(picture_.listener, x, top + kMapTitle + cell_ / 2.0, radius_), top);
    }
    Legend(kTop + rows_ * (cell_ + kMapTitle));
    out_ << "</svg>\n";
  }

 private:
  void Begin() {
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << width_ << "\" height=\"" << height_
         << "\" viewBox=\"0 0 " << width_ << ' ' << height_ << "\" font-family=\"" << kFont << "\" font-size=\"10\">\n"
         << "<title>NCDXF/IARU beacons heard at " << SvgText(picture_.locator) << ", "
         << DateAndTime(picture_.windowStart) << " to " << DateAndTime(picture_.windowEnd) << " UTC</title>\n"
         << "<rect width=\"" << width_ << "\" height=\"" << height_ << "\" fill=\"#ffffff\"/>\n"
         << "<text x=\"16\" y=\"18\" font-size=\"14\" font-weight=\"bold\">NCDXF/IARU beacons heard at "
         << SvgText(picture_.locator) << ": best SNR of the 100-W dash</text>\n"
         << "<text x=\"16\" y=\"34\">" << DateAndTime(picture_.windowStart) << " to " << DateAndTime(picture_.windowEnd)
         << " UTC; azimuthal equidistant, rings every 5000 km, the rim the antipode</text>\n";
  }

  void OneMap(const BandPaths& band, const MapFrame& frame, double top) {
    // An id must be unique in the document, so it carries the band; two entries for one band would
    // share a clip path.
    const std::string id = "disc" + std::to_string(band.band);
    out_ << "<g>\n<text x=\"" << Number(frame.x_) << "\" y=\"" << Number(top + 14)
         << "\" text-anchor=\"middle\" font-size=\"12\" font-weight=\"bold\">" << FrequencyOfBand(band.band).name
         << " MHz</text>\n"
         << "<defs><clipPath id=\"" << id << "\"><circle cx=\"" << Number(frame.x_) << "\" cy=\"" << Number(frame.y_)
         << "\" r=\"" << Number(frame.radius_) << "\"/></clipPath></defs>\n"
         << "<circle cx=\"" << Number(frame.x_) << "\" cy=\"" << Number(frame.y_) << "\" r=\"" << Number(frame.radius_)
         << "\" fill=\"" << kOcean << "\"/>\n"
         << "<g clip-path=\"url(#" << id << ")\">\n"
         << "<path fill=\"" << kLand << "\" fill-rule=\"evenodd\" stroke=\"" << kCoast << "\" stroke-width=\"0.5\" d=\""
         << LandPath(frame) << "\"/>\n";
    Grid(frame);
    Paths(band, frame);
    out_ << "</g>\n<circle cx=\"" << Number(frame.x_) << "\" cy=\"" << Number(frame.y_) << "\" r=\""
         << Number(frame.radius_) << "\" fill=\"none\" stroke=\"#5a6b7d\" stroke-width=\"1.2\"/>\n";
    // From here on nothing is clipped: the compass points lie outside the rim, and a beacon near
    // it keeps its whole dot and call sign.
    Compass(frame);
    Beacons(band, frame);
    // The listener: a ring round a dot, over everything.
    const auto middle = frame.At(frame.centre_);
    out_ << "<circle cx=\"" << Number(middle.x) << "\" cy=\"" << Number(middle.y)
         << "\" r=\"4\" fill=\"#000000\" stroke=\"#ffffff\" stroke-width=\"1.5\"><title>" << SvgText(picture_.locator)
         << "</title></circle>\n</g>\n";
  }

  void Grid(const MapFrame& frame) {
    out_ << "<g fill=\"none\" stroke=\"" << kGrid << "\" stroke-width=\"0.7\">\n";
    for (int ring = 1; ring <= kRings; ++ring) {
      const double km = ring * kRingStepKm;
      out_ << "<circle cx=\"" << Number(frame.x_) << "\" cy=\"" << Number(frame.y_) << "\" r=\""
           << Number(frame.RadiusOfKm(km)) << "\"/>\n";
    }
    // The eight main bearings, as beam headings are read.
    for (int step = 0; step < 8; ++step) {
      const auto rim = frame.Towards(step * kPi / 4, kPi);
      out_ << "<path d=\"M" << Number(frame.x_) << ',' << Number(frame.y_) << Move('L', rim) << "\"/>\n";
    }
    // Closed before the labels, which would otherwise inherit the group's stroke and be outlined.
    out_ << "</g>\n";
    for (int ring = 1; ring <= kRings; ++ring) {
      const double km = ring * kRingStepKm;
      out_ << "<text x=\"" << Number(frame.x_ + 3) << "\" y=\"" << Number(frame.y_ - frame.RadiusOfKm(km) - 2)
           << "\" fill=\"#5a6b7d\" font-size=\"8\">" << static_cast<int>(km) << " km</text>\n";
    }
  }

  void Compass(const MapFrame& frame) {
    constexpr std::array<const char*, 8> kPoints = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    for (int step = 0; step < 8; ++step) {
      const double bearing = step * kPi / 4;
      // 14 px beyond the rim, which must stay within kMargin. The 4 added to y below lowers the
      // baseline so that the letters sit about level with their point.
      const double reach = frame.radius_ + 14;
      const double x = frame.x_ + reach * std::sin(bearing);
      const double y = frame.y_ - reach * std::cos(bearing) + 4;
      // The text for even steps closes the font-size attribute itself and opens font-weight, whose
      // closing quote is the one that follows; both cases share that last quote.
      out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" text-anchor=\"middle\" font-size=\""
           << (step % 2 == 0 ? "12\" font-weight=\"bold" : "9") << "\">" << kPoints[static_cast<std::size_t>(step)]
           << "</text>\n";
    }
  }

  // Gathers the ways heard, then draws them weakest first. The sort is stable, so equal strengths
  // keep the order of beacon and way, and the same picture gives the same output.
  void Paths(const BandPaths& band, const MapFrame& frame) {
    std::vector<Drawn> drawn;
    for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
      const auto& ways = band.ways[static_cast<std::size_t>(beacon - 1)];
      // The verdict's value is the index into the beacon's ways, as MapOfLog fills them.
      for (const auto way : {PathVerdict::kShort, PathVerdict::kLong, PathVerdict::kUndecided}) {
        const HeardWay& heard = ways[static_cast<std::size_t>(way)];
        if (heard.heard) drawn.push_back({beacon, way, heard.bestSnrDb});
      }
    }
    // The strongest on top.
    std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) { return a.snr < b.snr; });
    for (const Drawn& path : drawn) OnePath(band.band, path, frame);
  }

  void OnePath(int band, const Drawn& path, const MapFrame& frame) {
    const GeoPoint place = BeaconLocation(path.beacon);
    const auto beacon = frame.At(place);
    std::string d;
    const char* dashes = "";
    if (path.way == PathVerdict::kLong) {
      // Out the other way to the rim, the antipode, and in again from the
      // rim's far side along the beacon's own bearing.
      const double bearing = InitialBearing(frame.centre_, place);
      // The rim is a single place, so leaving it on one side and returning on the other is no gap.
      // For a beacon due east, pi / 2 away, the line runs left to the rim, then from the right rim
      // inwards: pi + pi / 2, the long way round.
      d = "M" + Number(frame.x_) + ',' + Number(frame.y_) + Move('L', frame.Towards(bearing + kPi, kPi)) +
          Move('M', frame.Towards(bearing, kPi)) + Move('L', beacon);
      dashes = " stroke-dasharray=\"9,5\"";
    } else {
      // A straight line from the middle of this projection is a great circle, so the short path
      // needs no bending. An undecided one takes the same line and differs only in its dots.
      d = "M" + Number(frame.x_) + ',' + Number(frame.y_) + Move('L', beacon);
      if (path.way == PathVerdict::kUndecided) dashes = " stroke-dasharray=\"0.5,5\" stroke-linecap=\"round\"";
    }
    char snr[24];
    (void)std::snprintf(snr, sizeof snr, "%+.1f dB", path.snr);
    out_ << "<path fill=\"none\" stroke=\"" << SnrColour(path.snr) << "\" stroke-width=\"3\"" << dashes << " d=\"" << d
         << "\"><title>" << SvgText(CallOf(path.beacon)) << ' ' << FrequencyOfBand(band).name << " MHz, "
         << PathVerdictName(path.way) << " path, best " << snr << "</title></path>\n";
  }

  void Beacons(const BandPaths& band, const MapFrame& frame) {
    for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
      const auto& ways = band.ways[static_cast<std::size_t>(beacon - 1)];
      // Starts empty rather than at 0, which would beat every negative SNR: -20 and -12 dB give
      // -12. Staying empty is what marks a beacon as not heard.
      std::optional<double> best;
      for (const HeardWay& way : ways) {
        if (way.heard) best = std::max(best.value_or(way.bestSnrDb), way.bestSnrDb);
      }
      const auto at = frame.At(BeaconLocation(beacon));
      const std::string fill = best ? SnrColour(*best) : kNotHeard;
      out_ << "<circle cx=\"" << Number(at.x) << "\" cy=\"" << Number(at.y) << "\" r=\"3.5\" fill=\"" << fill
           << "\" stroke=\"#303030\" stroke-width=\"0.8\"/>"
           << "<text x=\"" << Number(at.x + 5) << "\" y=\"" << Number(at.y - 4) << "\" fill=\""
           << (best ? "#202020" : "#808080") << "\">" << SvgText(CallOf(beacon)) << "</text>\n";
    }
  }

  void Legend(int top) {
    const int barTop = top + 14;
    constexpr int kLeft = 16;
    out_ << "<g>\n<text x=\"" << kLeft << "\" y=\"" << top + 8
         << "\">Best SNR of the 100-W dash, dB in 2500 Hz</text>\n";
    // The scale's result is taken as the x from which the line samples go on, 24 px further right.
    const int keyX = WriteSnrScale(out_, kLeft, barTop) + 24;
    const int keyY = barTop + 6;
    // `dashes` is a whole attribute with its leading space, or empty for a solid line. The
    // patterns passed below repeat those in OnePath and must change together with them.
    const auto key = [&](int dx, const char* dashes, const char* text) {
      out_ << "<path d=\"M" << keyX + dx << ',' << keyY << " h28\" stroke=\"#404040\" stroke-width=\"3\" fill=\"none\""
           << dashes << "/><text x=\"" << keyX + dx + 34 << "\" y=\"" << keyY + 4 << "\">" << text << "</text>\n";
    };
    key(0, "", "short path");
    key(100, " stroke-dasharray=\"9,5\"", "long path");
    key(190, " stroke-dasharray=\"0.5,5\" stroke-linecap=\"round\"", "undecided");
    out_ << "<circle cx=\"" << keyX + 290 << "\" cy=\"" << keyY << "\" r=\"3.5\" fill=\"" << kNotHeard
         << "\" stroke=\"#303030\" stroke-width=\"0.8\"/><text x=\"" << keyX + 298 << "\" y=\"" << keyY + 4
         << "\">not heard</text>\n"
         << "<text x=\"" << kLeft << "\" y=\"" << barTop + 46
         << "\">A long path runs out the other way to the rim (the antipode) and in again from the opposite "
            "rim.</text>\n</g>\n";
  }

  // Beacons are numbered from 1, the calls are held from 0.
  std::string CallOf(int beacon) const { return picture_.calls[static_cast<std::size_t>(beacon - 1)]; }

  const MapPicture& picture_;
  std::ostream& out_;
  int radius_ = kLargeRadius, columns_ = 1, rows_ = 1, cell_ = 0, width_ = 0, height_ = 0;
};

}  // namespace

// Writes piece by piece as it draws; a caller that wants the map whole or not at all passes a
// string stream, as RunMap does.
void WriteMapSvg(const MapPicture& picture, std::ostream& out) { MapWriter(picture, out).Write(); }

}  // namespace velmaris
