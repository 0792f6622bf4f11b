#!/usr/bin/env python3
"""map_checks.py SVG PNG LOCATOR BAND_TITLE LOCATIONS: checks a --map picture, drawn to
PNG by rsvg-convert, against an azimuthal equidistant projection worked out
here on its own. The map checked is the one under the title BAND_TITLE
("14.100 MHz"); its disc is the clip circle the SVG gives it. The beacons
stand where LOCATIONS, the program's table of their locators, puts them.
Standard input holds the checks, one a line:

  centre                    the listener's dot, black, at the disc's middle
  colour LAT LON #rrggbb    the picture's colour at that place
  short CALL #rrggbb        a solid line of that colour from the centre to
                            the beacon, and none the other way
  long CALL #rrggbb         a dashed line of that colour out the other way,
                            from the centre to the rim, and none towards the
                            beacon
  dot CALL #rrggbb          the beacon's dot is of that colour

Each failure is a line "FAIL: ..."; the status is 1 when there was one.
"""
import math
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_image  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"


def png(path):
    rows, channels = png_image.decode(open(path, "rb").read())
    return lambda x, y: png_image.colour_at(rows, channels, x, y)


def locator_centre(text):
    text = text.upper()
    lon = -180 + 20 * (ord(text[0]) - 65) + 2 * int(text[2])
    lat = -90 + 10 * (ord(text[1]) - 65) + int(text[3])
    if len(text) == 4:
        return lat + 0.5, lon + 1
    return lat + (ord(text[5]) - 65 + 0.5) / 24, lon + (ord(text[4]) - 65 + 0.5) / 12


def bearing_and_distance(centre, place):
    lat1, lon1 = map(math.radians, centre)
    lat2, lon2 = map(math.radians, place)
    d_lon = lon2 - lon1
    distance = math.acos(max(-1.0, min(1.0, math.sin(lat1) * math.sin(lat2) +
                                       math.cos(lat1) * math.cos(lat2) * math.cos(d_lon))))
    bearing = math.atan2(math.sin(d_lon) * math.cos(lat2),
                         math.cos(lat1) * math.sin(lat2) - math.sin(lat1) * math.cos(lat2) * math.cos(d_lon))
    return bearing, distance


def main():
    svg_path, png_path, locator, title = sys.argv[1:5]
    root = ElementTree.parse(svg_path).getroot()
    # The map under the title: the first clip circle after it.
    disc = None
    seen_title = False
    for element in root.iter():
        if element.tag == SVG + "text" and (element.text or "") == title:
            seen_title = True
        if seen_title and element.tag == SVG + "circle" and disc is None:
            disc = tuple(float(element.get(k)) for k in ("cx", "cy", "r"))
    if disc is None:
        print(f"FAIL: no map under the title {title}")
        return 1
    cx, cy, radius = disc
    pixel = png(png_path)
    centre = locator_centre(locator)
    beacons = dict(re.findall(r'"([A-Z]{2}[0-9]{2}[a-x]{2})",\s*//\s*(\S+)', open(sys.argv[5]).read()))
    places = {call: locator_centre(loc) for loc, call in beacons.items()}

    def at(bearing, distance):
        scale = radius / math.pi
        return cx + distance * scale * math.sin(bearing), cy - distance * scale * math.cos(bearing)

    def colours_along(bearing, start, end):
        return [pixel(*at(bearing, start + (end - start) * i / 40)) for i in range(41)]

    failures = 0

    def fail(text):
        nonlocal failures
        print("FAIL: " + text)
        failures += 1

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        kind = words[0]
        if kind == "centre":
            got = pixel(cx, cy)
            if got != "#000000":
                fail(f"the centre ({cx}, {cy}) is {got}, not the listener's black")
        elif kind == "colour":
            lat, lon, wanted = float(words[1]), float(words[2]), words[3]
            got = pixel(*at(*bearing_and_distance(centre, (lat, lon))))
            if got != wanted:
                fail(f"{lat},{lon} is {got}, not {wanted}")
        elif kind == "dot":
            bearing, distance = bearing_and_distance(centre, places[words[1]])
            got = pixel(*at(bearing, distance))
            if got != words[2]:
                fail(f"{words[1]}: its dot is {got}, not {words[2]}")
        elif kind in ("short", "long"):
            call = words[1]
            wanted = words[2] if len(words) > 2 else None
            bearing, distance = bearing_and_distance(centre, places[call])
            towards = colours_along(bearing, 0.2 * distance, 0.8 * distance)
            away = colours_along(bearing + math.pi, 0.15 * math.pi, 0.85 * math.pi)
            if kind == "short":
                if towards.count(wanted) < 35:
                    fail(f"{call}: the line towards it is {wanted} at {towards.count(wanted)} of 41 points")
                if wanted in away:
                    fail(f"{call}: a short path is drawn the other way round too")
            elif kind == "long":
                # Dashed: much of the way, not all of it.
                if not 15 <= away.count(wanted) <= 38:
                    fail(f"{call}: the dashed line out the other way is {wanted} at {away.count(wanted)} of 41 "
                         f"points")
                if towards.count(wanted) > 2:
                    fail(f"{call}: a long path is drawn towards the beacon")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
