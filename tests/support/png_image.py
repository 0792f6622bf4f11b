"""The pixels of an 8-bit RGB or RGBA PNG without interlace, as rsvg-convert
and chromium write them, for the tests that look at pictures. The standard
library alone: zlib and the five row filters."""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _unfilter(kind, line, previous, channels):
    for i in range(len(line)):
        left = line[i - channels] if i >= channels else 0
        up = previous[i]
        corner = previous[i - channels] if i >= channels else 0
        if kind == 1:
            line[i] = (line[i] + left) & 255
        elif kind == 2:
            line[i] = (line[i] + up) & 255
        elif kind == 3:
            line[i] = (line[i] + (left + up) // 2) & 255
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255


def decode(data, last_row=None):
    """The rows of PNG `data` (to `last_row` only, when given) as bytearrays,
    and the channels a pixel has. ValueError for what is not such a PNG."""
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("not an 8-bit RGB(A) PNG without interlace")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height if last_row is None else last_row + 1):
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        _unfilter(raw[y * (stride + 1)], line, previous, channels)
        rows.append(line)
        previous = line
    return rows, channels


def colour_at(rows, channels, x, y):
    """Pixel (x, y) as #rrggbb."""
    x, y = int(x), int(y)
    return "#%02x%02x%02x" % tuple(rows[y][x * channels:x * channels + 3])
