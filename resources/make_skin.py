#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws every skin image of Corvella and writes them as PNG files.

    make_skin.py OUTDIR          write all images into OUTDIR
    make_skin.py --check DIR     exit 1 unless DIR holds exactly the images this
                                 script draws, pixel for pixel
    --icons                      (with either) the application icon at the sizes
                                 of the desktop's icon theme instead of the skin

Only the Python standard library is used, so the images can be redrawn on any
machine. Shapes are anti-aliased by supersampling; texts use the small pixel
font below, so no installed font changes the result.
"""
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# Colours of the window (the same values the C++ code paints with)
BG = (74, 82, 105)            # window and button background
TITLE_TOP = (3, 4, 6)         # title bar gradient, row 0
TITLE_BOTTOM = (90, 98, 123)  # title bar gradient, row 23
OUTLINE = (35, 39, 44)        # dark bevel ring
LIGHT = (145, 147, 151)       # light bevel ring
FRAME_INNER = (107, 116, 141)  # inner line of the group frame
TEXT = (209, 213, 223)        # panel text colour

ICON_MAIN = (214, 219, 230)
ICON_SHADE = (160, 168, 188)
ICON_DARK = (62, 68, 88)
WAVE = (140, 184, 238)
WAVE_SHADE = (96, 136, 196)
RED = (226, 66, 56)
GREEN = (112, 206, 124)
DIM = (116, 124, 146)
DIM_SHADE = (96, 104, 124)
DIM_DARK = (72, 79, 99)


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


# ---------------------------------------------------------------------------
# A tiny raster canvas with straight (not premultiplied) alpha.
class Canvas:
    SS = 4  # samples per pixel per axis

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(map(float, fill)) for _ in range(w * h)]

    def put(self, x, y, rgb, a=1.0):
        """Composites rgb with coverage a (0..1) over pixel (x, y)."""
        if a <= 0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        a = min(a, 1.0)
        p = self.px[y * self.w + x]
        da = p[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i in range(3):
            p[i] = (rgb[i] * a + p[i] * da * (1 - a)) / oa
        p[3] = oa * 255.0

    def shape(self, inside, rgb, bbox=None, alpha=1.0, dx=0.0, dy=0.0):
        """Fills the set of points for which inside(x, y) holds."""
        x0, y0, x1, y1 = bbox if bbox else (0, 0, self.w, self.h)
        x0 = max(0, int(math.floor(x0 + dx)) - 1)
        y0 = max(0, int(math.floor(y0 + dy)) - 1)
        x1 = min(self.w, int(math.ceil(x1 + dx)) + 1)
        y1 = min(self.h, int(math.ceil(y1 + dy)) + 1)
        n = self.SS
        offs = [(k + 0.5) / n for k in range(n)]
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for oy in offs:
                    for ox in offs:
                        if inside(x + ox - dx, y + oy - dy):
                            hits += 1
                if hits:
                    col = rgb(x, y) if callable(rgb) else rgb
                    self.put(x, y, col, alpha * hits / (n * n))

    def rect(self, x0, y0, x1, y1, rgb, alpha=1.0):
        """Fills whole pixels x0..x1-1, y0..y1-1 (no anti-aliasing)."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                col = rgb(x, y) if callable(rgb) else rgb
                self.put(x, y, col, alpha)

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        span = max(1, y1 - y0 - 1)
        self.rect(x0, y0, x1, y1, lambda x, y: lerp(top, bottom, (y - y0) / span))

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                self.put(x + ox, y + oy, p[:3], p[3] / 255.0)

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                p = self.px[y * self.w + x]
                raw.extend(max(0, min(255, int(round(v)))) for v in p)
        return encode_png(self.w, self.h, bytes(raw))


def encode_png(w, h, raw):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def decode_png(data):
    """Decodes an 8-bit RGBA or RGB PNG to (w, h, rows of RGBA bytes); enough for --check."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, w = 8, b"", None
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 8 or ctype not in (2, 6):
                raise ValueError("unsupported PNG layout")
            bpp = 4 if ctype == 6 else 3
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = w * bpp
    out, prev, i = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pr) & 255
        prev = line
        if bpp == 3:
            rgba = bytearray()
            for x in range(w):
                rgba.extend(line[x * 3:x * 3 + 3] + b"\xff")
            out.append(bytes(rgba))
        else:
            out.append(bytes(line))
    return w, h, out


# ---------------------------------------------------------------------------
# Shapes: predicates over continuous coordinates (pixel (i, j) covers [i, i+1) x [j, j+1)).
def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def polygon(pts):
    def inside(x, y):
        c = False
        n = len(pts)
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            if (ay > y) != (by > y):
                if x < ax + (y - ay) * (bx - ax) / (by - ay):
                    c = not c
        return c
    return inside


def segment(ax, ay, bx, by, width):
    half2 = (width / 2.0) ** 2
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= half2
    return inside


def polyline(pts, width):
    segs = [segment(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], width)
            for i in range(len(pts) - 1)]
    return lambda x, y: any(s(x, y) for s in segs)


def arc(cx, cy, r, width, a0, a1):
    """A stroked arc from angle a0 to a1 (degrees, 0 = right, counter-clockwise, y down)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2:
            return False
        ang = math.degrees(math.atan2(cy - y, x - cx))
        if ang < a0:
            ang += 360
        return ang <= a1
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


# ---------------------------------------------------------------------------
# Pixel font: 7 rows above the baseline, 2 below; proportional widths.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "J": ["..###", "...#.", "...#.", "...#.", "#..#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."],
    "c": ["....", "....", ".###", "#...", "#...", "#...", ".###"],
    "d": ["....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "f": ["..##", ".#..", "####", ".#..", ".#..", ".#..", ".#.."],
    "g": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "h": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "i": ["#", ".", "#", "#", "#", "#", "#"],
    "j": ["..#", "...", "..#", "..#", "..#", "..#", "..#", "#.#", ".#."],
    "k": ["#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#"],
    "l": ["#.", "#.", "#.", "#.", "#.", "#.", ".#"],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "p": [".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."],
    "q": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"],
    "r": ["....", "....", "#.##", "##..", "#...", "#...", "#..."],
    "s": ["....", "....", ".###", "#...", ".##.", "...#", "###."],
    "t": [".#..", ".#..", "####", ".#..", ".#..", ".#..", "..##"],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "w": [".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "y": [".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "z": [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": [".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    ".": [".", ".", ".", ".", ".", ".", "#"],
    " ": ["..", "..", "..", "..", "..", "..", ".."],
}


def text_width(s, bold=False):
    w = sum(len(FONT[c][0]) + 1 for c in s) - 1
    return w + (1 if bold else 0)


def draw_text(cv, s, x, y, rgb, bold=False, shadow=None):
    """Draws s with its top row at y; shadow is a colour drawn one pixel below."""
    layers = ([(shadow, 0, 1)] if shadow else []) + [(rgb, 0, 0)]
    for col, ox, oy in layers:
        cx = x
        for c in s:
            rows = FONT[c]
            for r, line in enumerate(rows):
                for i, ch in enumerate(line):
                    if ch == "#":
                        cv.put(cx + i + ox, y + r + oy, col)
                        if bold:
                            cv.put(cx + i + 1 + ox, y + r + oy, col)
            cx += len(rows[0]) + 1


def centred_text(cv, s, y, rgb, bold=False, shadow=None, dx=0, dy=0):
    draw_text(cv, s, (cv.w - text_width(s, bold)) // 2 + dx, y + dy, rgb, bold, shadow)


# ---------------------------------------------------------------------------
# Tool bar: the strip behind the buttons and the thirteen buttons with four faces.
STRIP_H = 54


def strip_row(y):
    """Colour of row y of the tool bar strip (the buttons continue the same rows)."""
    if y == 0 or y == STRIP_H - 1:
        return OUTLINE
    if y == 1:
        return (128, 136, 161)
    if y == STRIP_H - 2:
        return (47, 52, 66)
    return lerp((99, 107, 134), (64, 70, 90), (y - 2) / (STRIP_H - 5))


def strip_body(w):
    cv = Canvas(w, STRIP_H)
    cv.rect(0, 0, w, STRIP_H, lambda x, y: strip_row(y))
    return cv


def strip_cap(w, left):
    """End piece of the strip: rounded outer corners, transparent outside them."""
    cv = Canvas(w, STRIP_H)
    r = 6.0
    if left:
        outer = rounded(0, 0, w + r, STRIP_H, r)
    else:
        outer = rounded(-r, 0, w, STRIP_H, r)
    inner = rounded(1, 1, w + r, STRIP_H - 1, r - 1) if left else rounded(-r, 1, w - 1, STRIP_H - 1, r - 1)
    cv.shape(outer, OUTLINE)
    cv.shape(inner, lambda x, y: strip_row(min(max(y, 1), STRIP_H - 2)))
    return cv


def strip_right(w):
    """Right end of the strip; its left part holds a groove before the volume control."""
    cv = strip_cap(w, left=False)
    gx = 22
    for y in range(5, STRIP_H - 5):
        cv.put(gx, y, (44, 49, 62))
        cv.put(gx + 1, y, (122, 130, 156))
    return cv


# Colour roles of a pictogram, per face.
FACE_ROLES = {
    "normal": {"main": ICON_MAIN, "shade": ICON_SHADE, "dark": ICON_DARK, "wave": WAVE,
               "wave2": WAVE_SHADE, "red": RED, "green": GREEN, "label": (198, 204, 219)},
    "hover": {"main": (255, 255, 255), "shade": (196, 204, 222), "dark": (70, 77, 99), "wave": (176, 210, 255),
              "wave2": (120, 160, 222), "red": (255, 92, 80), "green": (142, 236, 152), "label": (255, 255, 255)},
    "pressed": {"main": (232, 236, 244), "shade": (172, 180, 198), "dark": (46, 51, 66), "wave": (150, 192, 244),
                "wave2": (104, 144, 204), "red": (236, 74, 64), "green": (120, 214, 132), "label": (232, 236, 244)},
    "disabled": {"main": DIM, "shade": DIM_SHADE, "dark": DIM_DARK, "wave": DIM, "wave2": DIM_SHADE,
                 "red": DIM, "green": DIM, "label": (112, 120, 142)},
}


def bars(x0, x1, heights, role="wave", width=2.0, cy=12.0):
    """Vertical waveform bars centred on cy, one per height, spread between x0 and x1."""
    n = len(heights)
    step = (x1 - x0) / n
    out = []
    for i, h in enumerate(heights):
        x = x0 + i * step + (step - width) / 2
        out.append((role, box(x, cy - h / 2, x + width, cy + h / 2), (x - 1, cy - h / 2 - 1, x + width + 1, cy + h / 2 + 1)))
    return out


def layer(role, shape, bbox=(0, 0, 24, 24)):
    return (role, shape, bbox)


WAVE_H = [6, 12, 18, 10, 16, 20, 9, 14, 18, 8]


def pict_open():
    back = polygon([(2, 4), (9, 4), (11, 6.5), (21, 6.5), (21, 19), (2, 19)])
    front = polygon([(2, 19), (5.5, 10), (23.5, 10), (20, 19)])
    return [layer("shade", back), layer("main", front)]


def pict_save():
    body = rounded(3, 3, 21, 21, 2.5)
    shutter = box(7, 3, 17, 10)
    slot = box(13.2, 4.5, 15.5, 8.8)
    label = rounded(6, 13, 18, 21, 1)
    return [layer("main", body), layer("dark", shutter), layer("shade", slot),
            layer("shade", label), layer("dark", union(box(8, 15.2, 16, 16.2), box(8, 17.6, 16, 18.6)))]


def pict_copy():
    back = minus(rounded(3, 2, 15, 17, 1.5), rounded(5, 4, 13, 15, 0.5))
    front = rounded(9, 7, 21, 22, 1.5)
    lines = union(box(11.5, 10.5, 18.5, 11.5), box(11.5, 13.5, 18.5, 14.5), box(11.5, 16.5, 16.5, 17.5))
    return [layer("shade", back), layer("main", front), layer("dark", lines)]


def pict_paste():
    board = rounded(4, 4, 20, 23, 2)
    paper = box(7, 8, 17, 20.5)
    clip = rounded(8, 2, 16, 6.5, 1.5)
    lines = union(box(9, 11, 15, 12), box(9, 14, 15, 15), box(9, 17, 13, 18))
    return [layer("shade", board), layer("main", paper), layer("main", clip), layer("dark", box(10, 3.5, 14, 5)),
            layer("dark", lines)]


def pict_delete():
    lid = rounded(3.5, 4.5, 20.5, 7.5, 1)
    handle = minus(rounded(9, 2, 15, 6, 1.5), box(10.5, 3.5, 13.5, 6))
    body = polygon([(5.5, 8.5), (18.5, 8.5), (17, 22), (7, 22)])
    slots = union(box(8.8, 11, 10.2, 19.5), box(11.3, 11, 12.7, 19.5), box(13.8, 11, 15.2, 19.5))
    return [layer("main", lid), layer("main", handle), layer("main", body), layer("dark", slots)]


def pict_trim():
    kept = box(6.5, 6.5, 17.5, 17.5)
    mark1 = polyline([(6, 1.5), (6, 18), (22.5, 18)], 2.6)
    mark2 = polyline([(1.5, 6), (18, 6), (18, 22.5)], 2.6)
    return ([layer("wave2", kept)] + bars(7, 17, [4, 8, 6, 9, 5], "wave", 1.6) +
            [layer("main", mark1), layer("main", mark2)])


def pict_split():
    out = bars(1, 23, WAVE_H, "wave", 1.6)
    dashes = union(*[box(11.2, y, 12.8, y + 2.5) for y in (0.5, 4.5, 8.5, 12.5, 16.5, 20.5)])
    cross = union(segment(9.5, 0.5, 14.5, 5, 1.6), segment(14.5, 0.5, 9.5, 5, 1.6))
    return out + [layer("main", dashes), layer("red", cross)]


def pict_join():
    left = bars(0.5, 9.5, [8, 14, 10, 16], "wave", 1.5)
    right = bars(14.5, 23.5, [12, 16, 9, 13], "wave", 1.5)
    plus = union(box(11, 8.5, 13, 15.5), box(8.5, 11, 15.5, 13))
    return left + right + [layer("main", plus)]


def pict_fade(out):
    pattern = [0.9, 0.6, 1.0, 0.7, 0.95, 0.55, 0.85, 0.65, 1.0, 0.6, 0.8]
    n = len(pattern)
    hs = []
    for i, p in enumerate(pattern):
        env = 1 - i / (n - 1) if out else i / (n - 1)
        hs.append(max(1.5, 22 * env * p))
    return bars(0.5, 23.5, hs, "wave", 1.4)


def pict_normalize():
    limits = union(*[box(x, 2, x + 2, 3.2) for x in range(1, 23, 3)] +
                   [box(x, 20.8, x + 2, 22) for x in range(1, 23, 3)])
    up = polygon([(3.5, 1.5), (6.5, 5.5), (0.5, 5.5)])
    out = bars(4, 23, [17, 14, 17, 12, 16, 17, 13], "wave", 1.8)
    arrow = [layer("main", polygon([(2, 6), (5, 6), (3.5, 3.5)])), layer("main", box(3, 6, 4, 10)),
             layer("main", polygon([(2, 18), (5, 18), (3.5, 20.5)])), layer("main", box(3, 14, 4, 18))]
    del up
    return out + [layer("main", limits)] + arrow


def pict_play():
    return [layer("green", polygon([(7, 3.5), (20.5, 12), (7, 20.5)]))]


def pict_stop():
    return [layer("main", rounded(6, 6, 18, 18, 2))]


def pict_record():
    return [layer("red", circle(12, 12, 7.5)), layer("main", circle(9.5, 9.5, 1.6), (7, 7, 12, 12))]


def pict_record_stop():
    return [layer("red", rounded(6, 6, 18, 18, 2)), layer("main", box(8, 8, 10, 10))]


# (file stem, width, label, pictogram)
TOOLBAR = [
    ("open", 46, "Open", pict_open),
    ("save", 46, "Save", pict_save),
    ("copy", 46, "Copy", pict_copy),
    ("paste", 46, "Paste", pict_paste),
    ("delete", 46, "Delete", pict_delete),
    ("trim", 46, "Trim", pict_trim),
    ("split", 46, "Split", pict_split),
    ("join", 46, "Join", pict_join),
    ("fadeout", 54, "Fade Out", lambda: pict_fade(True)),
    ("fadein", 46, "Fade In", lambda: pict_fade(False)),
    ("normalize", 58, "Normalize", pict_normalize),
    ("play", 46, "Play", pict_play),
    ("stop", 46, "Stop", pict_stop),
    ("record", 46, "Record", pict_record),
    ("recordstop", 46, "Stop", pict_record_stop),
]


def toolbar_button(w, label, pict, face):
    roles = FACE_ROLES[face]
    cv = strip_body(w)
    pad = rounded(2, 3, w - 2, STRIP_H - 3, 4)
    pad_in = rounded(3, 4, w - 3, STRIP_H - 4, 3)
    dx = dy = 0
    if face == "hover":
        cv.shape(pad, (150, 158, 184), alpha=0.55)
        cv.shape(pad_in, lambda x, y: lerp((116, 125, 154), (80, 87, 111), (y - 4) / 45))
    elif face == "pressed":
        cv.shape(pad, (28, 31, 38))
        cv.shape(pad_in, lambda x, y: lerp((48, 53, 69), (72, 79, 100), (y - 4) / 45))
        dx = dy = 1
    ox = (w - 24) / 2.0
    for role, shape, bb in pict:
        sx, sy = ox + dx, 7 + dy
        cv.shape(lambda x, y, s=shape: s(x - sx, y - sy), roles[role],
                 bbox=(bb[0] + sx, bb[1] + sy, bb[2] + sx, bb[3] + sy))
    shadow = (40, 44, 56) if face != "disabled" else None
    centred_text(cv, label, 37, roles["label"], shadow=shadow, dx=dx, dy=dy)
    return cv


# ---------------------------------------------------------------------------
# Title bar buttons (28 x 18 and 47 x 18), hanging from the top edge.
def title_row(y):
    return lerp(TITLE_TOP, TITLE_BOTTOM, y / 23.0)


TITLE_FACES = {
    "normal": ((66, 72, 92), (44, 49, 62), (214, 219, 230)),
    "hover": ((104, 113, 142), (70, 77, 99), (255, 255, 255)),
    "pressed": ((30, 33, 42), (52, 57, 73), (226, 230, 238)),
}
CLOSE_FACES = {
    "normal": ((160, 56, 48), (112, 34, 30), (240, 232, 230)),
    "hover": ((222, 82, 68), (168, 50, 42), (255, 255, 255)),
    "pressed": ((112, 30, 26), (146, 42, 36), (240, 232, 230)),
}


def title_button(w, glyph, faces, face):
    top, bottom, fg = faces[face]
    cv = Canvas(w, 18)
    cv.rect(0, 0, w, 18, lambda x, y: title_row(y))
    cv.shape(rounded(0.5, -4, w - 0.5, 17.5, 4), (12, 13, 17))
    cv.shape(rounded(1.5, -4, w - 1.5, 16.5, 3.2), lambda x, y: lerp(top, bottom, y / 16.0))
    cv.shape(box(2, 0, w - 2, 1), lerp(top, (255, 255, 255), 0.18))
    d = 1 if face == "pressed" else 0
    cx = w / 2.0 + d
    cy = 8.0 + d
    if glyph == "min":
        cv.shape(box(cx - 5, cy + 2.5, cx + 5, cy + 4.5), fg)
    elif glyph == "max":
        cv.shape(minus(box(cx - 5.5, cy - 5, cx + 5.5, cy + 4.5), box(cx - 4, cy - 2.5, cx + 4, cy + 3)), fg)
    elif glyph == "restore":
        back = minus(box(cx - 3, cy - 6, cx + 6, cy + 1.5), box(cx - 1.8, cy - 4, cx + 4.8, cy + 0.3))
        front = minus(box(cx - 6, cy - 2.5, cx + 3, cy + 5), box(cx - 4.8, cy - 0.5, cx + 1.8, cy + 3.8))
        hole = box(cx - 6, cy - 2.5, cx + 3, cy + 5)
        cv.shape(minus(back, hole), fg)
        cv.shape(front, fg)
    elif glyph == "close":
        cv.shape(union(segment(cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5, 2.2),
                       segment(cx + 4.5, cy - 4.5, cx - 4.5, cy + 4.5, 2.2)), fg)
    return cv


# ---------------------------------------------------------------------------
# Small pieces
def frame_corner(which):
    """6 x 6 rounded corner of the group frame: outer ring black, inner ring FRAME_INNER."""
    centres = {"tl": (5.5, 5.5), "tr": (0.5, 5.5), "br": (0.5, 0.5), "bl": (5.5, 0.5)}
    cx, cy = centres[which]
    cv = Canvas(6, 6)
    cv.shape(ring(cx, cy, 4.0, 5.0), FRAME_INNER)
    cv.shape(ring(cx, cy, 5.0, 6.0), (0, 0, 0))
    return cv


def red_cross(w, h, ring_bg=False):
    cv = Canvas(w, h)
    cx, cy = w / 2.0, h / 2.0
    r = min(w, h) / 2.0 - 0.2
    if ring_bg:
        cv.shape(circle(cx, cy, r), (120, 26, 22))
        cv.shape(circle(cx, cy, r - 1), (210, 58, 48))
        a = r - 2.6
        cv.shape(union(segment(cx - a, cy - a, cx + a, cy + a, 1.6), segment(cx + a, cy - a, cx - a, cy + a, 1.6)),
                 (255, 244, 240))
    else:
        a = r - 1.3
        cv.shape(union(segment(cx - a, cy - a, cx + a, cy + a, 3.4), segment(cx + a, cy - a, cx - a, cy + a, 3.4)),
                 (70, 12, 10))
        cv.shape(union(segment(cx - a, cy - a, cx + a, cy + a, 1.9), segment(cx + a, cy - a, cx - a, cy + a, 1.9)),
                 (236, 70, 58))
    return cv


def marker_bottom():
    cv = Canvas(9, 17)
    cv.shape(rounded(0, 0, 9, 17, 2.5), (40, 44, 56))
    cv.shape(rounded(1, 1, 8, 16, 1.8), lambda x, y: lerp((236, 240, 248), (178, 186, 206), y / 16.0))
    for gy in (5, 8, 11):
        cv.rect(2, gy, 7, gy + 1, (96, 104, 128))
        cv.rect(2, gy + 1, 7, gy + 2, (250, 252, 255))
    return cv


def small_button(w, h, face, glyph):
    """Buttons of the overview strip: arrows and zoom."""
    cv = Canvas(w, h)
    if face == "normal":
        top, bottom, fg = (104, 112, 139), (70, 77, 98), (220, 224, 234)
    else:
        top, bottom, fg = (44, 49, 63), (66, 72, 92), (255, 255, 255)
    cv.rect(0, 0, w, h, OUTLINE)
    cv.vgradient(1, 1, w - 1, h - 1, top, bottom)
    if face == "normal":
        cv.rect(1, 1, w - 1, 2, (140, 148, 174))
    d = 1 if face == "pressed" else 0
    cx, cy = w / 2.0 + d, h / 2.0 + d
    if glyph == "left":
        cv.shape(polygon([(cx + 2.5, cy - 4), (cx + 2.5, cy + 4), (cx - 2.5, cy)]), fg)
    elif glyph == "right":
        cv.shape(polygon([(cx - 2.5, cy - 4), (cx - 2.5, cy + 4), (cx + 2.5, cy)]), fg)
    elif glyph == "plus":
        cv.shape(union(box(cx - 4, cy - 1, cx + 4, cy + 1), box(cx - 1, cy - 4, cx + 1, cy + 4)), fg)
    elif glyph == "minus":
        cv.shape(box(cx - 4, cy - 1, cx + 4, cy + 1), fg)
    return cv


def scroll_tile(thumb):
    cv = Canvas(1, 15)
    for y in range(15):
        if y in (0, 14):
            c = OUTLINE
        elif thumb:
            c = (156, 164, 190) if y == 1 else ((72, 78, 99) if y == 13 else lerp((126, 134, 162), (92, 100, 127), (y - 2) / 10))
        else:
            c = lerp((46, 51, 66), (60, 66, 85), (y - 1) / 12)
        cv.put(0, y, c)
    return cv


def text_button(w, h, label, face, bold=True):
    """Buttons that carry their own caption (dialogs, split panel)."""
    cv = Canvas(w, h)
    r = 4 if h >= 25 else 3
    if face == "normal":
        top, bottom, rim, fg = (106, 114, 142), (70, 77, 99), OUTLINE, (230, 230, 230)
    else:  # highlighted / pressed
        top, bottom, rim, fg = (134, 144, 178), (86, 94, 120), (194, 196, 198), (255, 255, 255)
    cv.shape(rounded(0, 0, w, h, r), rim)
    cv.shape(rounded(1, 1, w - 1, h - 1, r - 1), lambda x, y: lerp(top, bottom, (y - 1) / (h - 3)))
    cv.shape(box(r, 1, w - r, 2), lerp(top, (255, 255, 255), 0.25))
    centred_text(cv, label, (h - 7) // 2, fg, bold=bold, shadow=(38, 42, 54))
    return cv


def progress_tile(kind):
    cv = Canvas(8, 18)
    for y in range(18):
        c = OUTLINE if y == 0 else ((107, 116, 141) if y == 17 else lerp((42, 47, 60), (56, 62, 80), (y - 1) / 15))
        for x in range(8):
            cv.put(x, y, c)
    fills = {
        "2": ((168, 204, 252), (72, 116, 196)),
        "0": ((150, 226, 160), (62, 150, 82)),
        "1": ((252, 204, 140), (206, 118, 40)),
    }
    if kind in fills:
        top, bottom = fills[kind]
        cv.shape(rounded(1, 2, 7, 16, 1), lambda x, y: lerp(top, bottom, (y - 2) / 13.0))
        cv.shape(box(1.5, 2, 6.5, 3), lerp(top, (255, 255, 255), 0.45))
    return cv


def logo(size):
    """The product mark: a waveform with a selection and a cut line on a dark tile."""
    s = size / 120.0
    cv = Canvas(size, size)
    r = 20 * s
    cv.shape(rounded(0, 0, size, size, r), OUTLINE)
    cv.shape(rounded(1.2 * s + 0.4, 1.2 * s + 0.4, size - 1.2 * s - 0.4, size - 1.2 * s - 0.4, r - 1.2 * s),
             lambda x, y: lerp((96, 106, 138), (36, 40, 54), y / size))
    sel = box(44 * s, 18 * s, 80 * s, 102 * s)
    cv.shape(sel, (120, 150, 210), alpha=0.35)
    n = 15
    for i in range(n):
        t = i / (n - 1)
        amp = (0.25 + 0.75 * abs(math.sin(t * 7.1 + 0.6))) * (1 - 0.45 * abs(t - 0.5) * 2) * 36 * s
        x = (16 + i * 88 / (n - 1)) * s
        cv.shape(rounded(x - 2.2 * s, 60 * s - amp, x + 2.2 * s, 60 * s + amp, 2.2 * s), (150, 194, 246))
    lx = 80 * s
    cv.shape(box(lx - 0.9 * s, 20 * s, lx + 0.9 * s, 100 * s), (250, 252, 255))
    a = 5 * s
    cv.shape(union(segment(lx - a, 12 * s - a, lx + a, 12 * s + a, 2.6 * s),
                   segment(lx + a, 12 * s - a, lx - a, 12 * s + a, 2.6 * s)), (236, 70, 58))
    cv.shape(rounded(lx - 4.5 * s, 100 * s, lx + 4.5 * s, 112 * s, 2 * s), (226, 232, 244))
    return cv


def app_icon(size, recording=False):
    cv = logo(size)
    if recording:
        r = size * 0.22
        c = size - r - size * 0.04
        cv.shape(circle(c, c, r + max(1.0, size / 24)), (30, 8, 8))
        cv.shape(circle(c, c, r), (236, 60, 50))
    return cv


def menu_bitmap(kind):
    cv = Canvas(16, 16)
    fg = (80, 88, 112)
    if kind == "show":
        cv.shape(minus(box(1.5, 2.5, 14.5, 13.5), box(3, 6, 13, 12)), fg)
        cv.shape(box(3, 6, 13, 12), (150, 194, 246))
    elif kind == "record_start":
        cv.shape(circle(8, 8, 5.5), (60, 10, 8))
        cv.shape(circle(8, 8, 4.6), (226, 62, 52))
    elif kind == "record_stop":
        cv.shape(rounded(3, 3, 13, 13, 1.5), (60, 10, 8))
        cv.shape(rounded(4, 4, 12, 12, 1), (226, 62, 52))
    elif kind == "preferences":
        for y, kx in ((4, 10), (8, 5), (12, 8)):
            cv.shape(box(2, y - 0.6, 14, y + 0.6), fg)
            cv.shape(rounded(kx - 1.6, y - 2.4, kx + 1.6, y + 2.4, 1), (110, 150, 210))
    elif kind == "exit":
        cv.shape(arc(8, 8.5, 5.2, 1.8, 120, 420), fg)
        cv.shape(box(7.1, 1.5, 8.9, 8.5), fg)
    return cv


# Volume control (100 x 54): all pieces sit on the strip's rows.
def speaker(level, enabled=True):
    cv = Canvas(24, 30)
    fg = (214, 219, 230) if enabled else DIM
    body = polygon([(3, 12), (7, 12), (12, 7), (12, 23), (7, 18), (3, 18)])
    cv.shape(body, fg)
    if level == 0:
        cv.shape(union(segment(15, 12, 21, 18, 1.8), segment(21, 12, 15, 18, 1.8)), RED if enabled else DIM)
    for i in range(1, level):
        cv.shape(arc(11, 15, 3.2 + 3.2 * i, 1.6, -50, 50), WAVE if enabled else DIM)
    return cv


def microphone(enabled):
    cv = Canvas(24, 30)
    fg = (214, 219, 230) if enabled else DIM
    cv.shape(rounded(8.5, 5, 15.5, 18, 3.5), fg)
    cv.shape(arc(12, 13, 6, 1.6, -180, 0), fg)
    cv.shape(box(11.2, 19, 12.8, 23), fg)
    cv.shape(box(8, 23, 16, 24.6), fg)
    if enabled:
        cv.shape(circle(19.5, 7, 2.6), RED)
    return cv


def vol_piece(kind, enabled):
    if kind == "knob":
        cv = Canvas(9, 11)
        rim = (30, 33, 42)
        top, bottom = ((240, 244, 250), (168, 176, 198)) if enabled else ((132, 138, 156), (100, 106, 124))
        cv.shape(rounded(0, 0, 9, 11, 3), rim)
        cv.shape(rounded(1, 1, 8, 10, 2.2), lambda x, y: lerp(top, bottom, y / 10.0))
        return cv
    w = 1 if kind in ("mid", "fill") else 3
    cv = Canvas(w, 5)
    if kind == "fill":
        cols = [(60, 96, 160), (150, 194, 246), (118, 164, 226), (92, 136, 204), (60, 96, 160)] if enabled else \
               [(70, 76, 96), (128, 134, 152), (112, 118, 136), (98, 104, 122), (70, 76, 96)]
    else:
        cols = [OUTLINE, (36, 40, 52), (44, 49, 62), (52, 57, 72), (118, 126, 150)] if enabled else \
               [(52, 56, 66), (56, 61, 76), (60, 65, 80), (64, 70, 86), (96, 102, 120)]
    for y in range(5):
        for x in range(w):
            cv.put(x, y, cols[y])
    if kind in ("left", "right"):
        # round the outer end: clear its corners
        ex = 0 if kind == "left" else 2
        cv.px[ex] = [0.0, 0.0, 0.0, 0.0]
        cv.px[4 * w + ex] = [0.0, 0.0, 0.0, 0.0]
    return cv


def vol_bg():
    cv = Canvas(1, STRIP_H)
    for y in range(STRIP_H):
        cv.put(0, y, strip_row(y))
    return cv


# ---------------------------------------------------------------------------
def all_images():
    """Yields (name, canvas) for every skin image."""
    yield "strip_left", strip_cap(10, left=True)
    yield "strip_middle", strip_body(1)
    yield "strip_right", strip_right(140)
    for stem, w, label, fn in TOOLBAR:
        pict = fn()
        for face in ("normal", "pressed", "disabled", "hover"):
            yield "tb_%s_%s" % (stem, face), toolbar_button(w, label, pict, face)
    for face in ("normal", "pressed", "hover"):
        yield "title_min_" + face, title_button(28, "min", TITLE_FACES, face)
        yield "title_max_" + face, title_button(28, "max", TITLE_FACES, face)
        yield "title_restore_" + face, title_button(28, "restore", TITLE_FACES, face)
        yield "title_close_" + face, title_button(47, "close", CLOSE_FACES, face)
    for which in ("tl", "tr", "br", "bl"):
        yield "frame_corner_" + which, frame_corner(which)
    yield "marker_top", red_cross(11, 10)
    yield "marker_bottom", marker_bottom()
    yield "list_close", red_cross(11, 10, ring_bg=True)
    for face in ("normal", "pressed"):
        yield "scroll_left_" + face, small_button(15, 15, face, "left")
        yield "scroll_right_" + face, small_button(15, 15, face, "right")
        yield "zoom_in_" + face, small_button(20, 15, face, "plus")
        yield "zoom_out_" + face, small_button(20, 15, face, "minus")
        yield "split_arrange_" + face, text_button(130, 20, "Arrange cut lines", face, bold=False)
    yield "scroll_bg", scroll_tile(False)
    yield "scroll_thumb", scroll_tile(True)
    yield "progress_bg", progress_tile("bg")
    for mode in ("0", "1", "2"):
        yield "progress_fill_" + mode, progress_tile(mode)
    for stem, label in (("yes", "Yes"), ("no", "No"), ("close", "Close"), ("ok", "OK"), ("cancel", "Cancel")):
        yield "dlg_%s_normal" % stem, text_button(100, 25, label, "normal")
        yield "dlg_%s_highlight" % stem, text_button(100, 25, label, "highlight")
    yield "about_product", logo(120)
    for size in (16, 32, 48):
        yield "app_icon_%d" % size, app_icon(size)
    yield "tray_idle", app_icon(24)
    yield "tray_recording", app_icon(24, recording=True)
    for kind in ("show", "record_start", "record_stop", "preferences", "exit"):
        yield "menu_" + kind, menu_bitmap(kind)
    yield "vol_bg", vol_bg()
    for level in range(5):
        yield "vol_speaker_%d" % level, speaker(level)
    yield "vol_rec_on", microphone(True)
    yield "vol_rec_off", microphone(False)
    for kind in ("left", "right", "mid", "fill", "knob"):
        yield "vol_%s_on" % kind, vol_piece(kind, True)
        yield "vol_%s_off" % kind, vol_piece(kind, False)


# The sizes desktops look for in the hicolor icon theme, 16 to 256 pixels.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def icon_images():
    """Yields (name, canvas) for the application icon at every theme size."""
    for size in ICON_SIZES:
        yield "icon_%d" % size, app_icon(size)


def main(argv):
    args = argv[1:]
    icons = "--icons" in args
    check = "--check" in args
    rest = [a for a in args if a not in ("--icons", "--check")]
    if len(rest) != 1 or len(args) != len(rest) + icons + check:
        sys.stderr.write(__doc__)
        return 2
    folder = rest[0]
    images = icon_images if icons else all_images
    if check:
        failures = []
        names = set()
        for name, cv in images():
            names.add(name)
            path = os.path.join(folder, name + ".png")
            if not os.path.exists(path):
                failures.append(name + ": missing")
                continue
            with open(path, "rb") as f:
                have = decode_png(f.read())
            want = decode_png(cv.png())
            if have != want:
                failures.append(name + ": differs from what make_skin.py draws")
        extra = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".png") and f[:-4] not in names)
        failures += [e + ": not drawn by make_skin.py" for e in extra]
        for f in failures:
            print(f)
        if failures:
            print("Run: python3 resources/make_skin.py %s%s" % ("--icons " if icons else "", folder))
            return 1
        print("%d %s up to date" % (len(names), "icons" if icons else "skin images"))
        return 0
    os.makedirs(folder, exist_ok=True)
    for name, cv in images():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(cv.png())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
