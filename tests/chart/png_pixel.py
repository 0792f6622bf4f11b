#!/usr/bin/env python3
"""png_pixel.py PNG X Y: prints the colour of pixel (X, Y) of an 8-bit RGB
or RGBA PNG, as rsvg-convert writes it, as #rrggbb."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_image  # noqa: E402

path = sys.argv[1]
try:
    image, channels = png_image.decode(open(path, "rb").read())
except ValueError as error:
    sys.exit(f"{path}: {error}")
print(png_image.colour_at(image, channels, int(sys.argv[2]), int(sys.argv[3])))
