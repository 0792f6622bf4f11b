#!/usr/bin/env python3
"""Makes src/map/land_outline_data.cpp, the land the map draws.

The source is Natural Earth's 1:110 m land (public domain), as npm's
world-atlas package carries it in TopoJSON (land-110m.json). Fetch it once,
outside the repository, and point this script at it:

    cd "$(mktemp -d)" && npm pack world-atlas && tar xzf world-atlas-*.tgz
    python3 tools/make_land_outline.py package/land-110m.json > src/map/land_outline_data.cpp

The program never fetches anything: the output is committed, and only a
new release of the land would call for running this again.

What it writes: every ring of every polygon as points in hundredths of a
degree (about a kilometre, finer than the 1:110 m coastline itself), a
point dropped where it lies within that of the one before. Each polygon's
outer ring turns anticlockwise seen from above its own middle, its holes
clockwise, whatever the source's own convention, so that the program can
tell from a ring's turn on the map whether it encloses the antipode.
"""

import json
import math
import sys

SCALE = 100  # hundredths of a degree


def decode_arcs(topology):
    """The arcs as lists of (longitude, latitude), undoing the quantisation."""
    (sx, sy), (tx, ty) = topology["transform"]["scale"], topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * sx + tx, y * sy + ty))
        arcs.append(points)
    return arcs


def ring_of(arc_indices, arcs):
    """A ring joined from its arcs; ~i is arc i backwards. Each arc after the
    first repeats the point the one before ended on."""
    ring = []
    for index in arc_indices:
        points = arcs[index] if index >= 0 else list(reversed(arcs[~index]))
        ring.extend(points if not ring else points[1:])
    if len(ring) > 1 and ring[0] == ring[-1]:
        ring.pop()
    return ring


def unit_vector(lon, lat):
    lon, lat = math.radians(lon), math.radians(lat)
    return (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))


def local_turn(ring):
    """The ring's signed area on an azimuthal projection about its own middle
    (the mean of its points on the sphere): positive when it turns
    anticlockwise, east to the right and north up."""
    vectors = [unit_vector(lon, lat) for lon, lat in ring]
    mx, my, mz = (sum(v[i] for v in vectors) for i in range(3))
    norm = math.sqrt(mx * mx + my * my + mz * mz)
    lat0 = math.asin(mz / norm)
    lon0 = math.atan2(my, mx)
    projected = []
    for lon, lat in ring:
        lon, lat = math.radians(lon), math.radians(lat)
        cos_c = math.sin(lat0) * math.sin(lat) + math.cos(lat0) * math.cos(lat) * math.cos(lon - lon0)
        c = math.acos(max(-1.0, min(1.0, cos_c)))
        k = c / math.sin(c) if c > 1e-12 else 1.0
        x = k * math.cos(lat) * math.sin(lon - lon0)
        y = k * (math.cos(lat0) * math.sin(lat) - math.sin(lat0) * math.cos(lat) * math.cos(lon - lon0))
        projected.append((x, y))
    area = 0.0
    for i, (x0, y0) in enumerate(projected):
        x1, y1 = projected[(i + 1) % len(projected)]
        area += x0 * y1 - x1 * y0
    return area / 2


def quantised(ring):
    out = []
    for lon, lat in ring:
        point = (round(lon * SCALE), round(lat * SCALE))
        if not out or point != out[-1]:
            out.append(point)
    if len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_land_outline.py land-110m.json > src/map/land_outline_data.cpp")
    with open(sys.argv[1], encoding="utf-8") as source:
        topology = json.load(source)
    arcs = decode_arcs(topology)
    rings = []  # (is_hole, points)
    for geometry in topology["objects"]["land"]["geometries"]:
        polygons = geometry["arcs"] if geometry["type"] == "MultiPolygon" else [geometry["arcs"]]
        for polygon in polygons:
            for number, arc_indices in enumerate(polygon):
                ring = ring_of(arc_indices, arcs)
                is_hole = number > 0
                if (local_turn(ring) > 0) == is_hole:
                    ring.reverse()
                points = quantised(ring)
                if len(points) >= 3:
                    rings.append((is_hole, points))

    total = sum(len(points) for _, points in rings)
    out = sys.stdout
    out.write("// Made by tools/make_land_outline.py from Natural Earth's 1:110 m land\n")
    out.write("// (public domain), as npm's world-atlas 2.0 carries it. Do not edit.\n\n")
    out.write('#include "map/land_outline.hpp"\n\n')
    out.write("#include <array>\n\n")
    out.write("namespace velmaris {\nnamespace {\n\n")
    out.write("// clang-format off\n")
    out.write(f"constexpr std::array<LandRing, {len(rings)}> kRings = {{{{\n")
    start = 0
    for is_hole, points in rings:
        out.write(f"    {{{start}, {len(points)}, {'true' if is_hole else 'false'}}},\n")
        start += len(points)
    out.write("}};\n\n")
    out.write(f"constexpr std::array<LandPoint, {total}> kPoints = {{{{\n")
    line = "   "
    for _, points in rings:
        for lon, lat in points:
            item = f" {{{lon}, {lat}}},"
            if len(line) + len(item) > 118:
                out.write(line + "\n")
                line = "   "
            line += item
    out.write(line + "\n}};\n")
    out.write("// clang-format on\n\n")
    out.write("}  // namespace\n\n")
    out.write("std::span<const LandRing> LandRings() { return kRings; }\n")
    out.write("std::span<const LandPoint> LandPoints() { return kPoints; }\n\n")
    out.write("}  // namespace velmaris\n")


if __name__ == "__main__":
    main()
