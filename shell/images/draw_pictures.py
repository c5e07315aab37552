#!/usr/bin/env python3
"""Draws the pictures of the program's image lists as small PNG files (run by hand after a
change; the PNG files are kept in the tree and built into the program, so every build, the
desktop's, the service's and the web server's, holds the same bytes).

Each picture is a pictogram of what its commands do, 16 x 16 on a transparent ground, drawn
from simple shapes with 8 x 8 samples per pixel for smooth edges; the logo (image 1 of the
common list), which the PDF exports and the web pages draw at 64 x 64, is drawn the same way.
Pure Python, no other package: the same script gives the same bytes on every machine.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")
SAMPLES = 8


# ---- the canvas: shapes are tests "is this point inside", composited with their coverage

class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(size)] for _ in range(size)]
        self.scale = size / 16.0

    def fill(self, inside, colour, box=None):
        """Paints colour over every pixel by the share of its samples for which inside(x, y)
        holds; x and y are in the 16-unit space whatever the canvas size."""
        k = self.scale
        x0, y0, x1, y1 = box if box else (0, 0, 16, 16)
        px0, py0 = max(0, int(math.floor(x0 * k)) - 1), max(0, int(math.floor(y0 * k)) - 1)
        px1, py1 = min(self.size, int(math.ceil(x1 * k)) + 1), min(self.size, int(math.ceil(y1 * k)) + 1)
        r, g, b = colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0
        a = (colour[3] if len(colour) > 3 else 255) / 255.0
        for py in range(py0, py1):
            for px in range(px0, px1):
                hits = 0
                for sy in range(SAMPLES):
                    y = (py + (sy + 0.5) / SAMPLES) / k
                    for sx in range(SAMPLES):
                        if inside((px + (sx + 0.5) / SAMPLES) / k, y):
                            hits += 1
                if not hits:
                    continue
                cover = a * hits / (SAMPLES * SAMPLES)
                dr, dg, db, da = self.px[py][px]
                oa = cover + da * (1 - cover)
                if oa <= 0:
                    continue
                self.px[py][px] = ((r * cover + dr * da * (1 - cover)) / oa,
                                   (g * cover + dg * da * (1 - cover)) / oa,
                                   (b * cover + db * da * (1 - cover)) / oa, oa)

    def png(self):
        rows = []
        for row in self.px:
            line = bytearray(b"\x00")
            for r, g, b, a in row:
                if a < 1 / 510:
                    line += b"\x00\x00\x00\x00"
                else:
                    line += bytes((round(r * 255), round(g * 255), round(b * 255), round(a * 255)))
            rows.append(bytes(line))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
                chunk(b"IEND", b""))


# ---- shapes

def seg_dist2(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = 0.0 if dx == 0 and dy == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    ex, ey = ax + t * dx - x, ay + t * dy - y
    return ex * ex + ey * ey


def bbox(points, pad=0.0):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad)


def polygon(c, points, colour):
    n = len(points)

    def inside(x, y):
        result = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    c.fill(inside, colour, bbox(points))


def polyline(c, points, colour, width=1.2, closed=False):
    segs = list(zip(points, points[1:] + (points[:1] if closed else [])))
    w2 = (width / 2) ** 2

    def inside(x, y):
        return any(seg_dist2(x, y, a[0], a[1], b[0], b[1]) <= w2 for a, b in segs)
    c.fill(inside, colour, bbox(points, width))


def line(c, x0, y0, x1, y1, colour, width=1.2):
    polyline(c, [(x0, y0), (x1, y1)], colour, width)


def outlined(c, points, fill, ink, width=1.0):
    polygon(c, points, fill)
    polyline(c, points, ink, width, closed=True)


def ellipse(c, cx, cy, rx, ry, colour):
    c.fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1, colour, (cx - rx, cy - ry, cx + rx, cy + ry))


def disc(c, cx, cy, r, colour):
    ellipse(c, cx, cy, r, r, colour)


def ring(c, cx, cy, r, colour, width=1.0):
    lo, hi = (r - width / 2) ** 2, (r + width / 2) ** 2
    c.fill(lambda x, y: lo <= (x - cx) ** 2 + (y - cy) ** 2 <= hi, colour, (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))


def arc(c, cx, cy, r, start, end, colour, width=1.3):
    """A stroke along the circle from angle start to end (degrees, clockwise on screen, 0 = right)."""
    lo, hi = (r - width / 2) ** 2, (r + width / 2) ** 2
    span = (end - start) % 360 or 360

    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if not lo <= d <= hi:
            return False
        return (math.degrees(math.atan2(y - cy, x - cx)) - start) % 360 <= span
    c.fill(inside, colour, (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))


def at_angle(cx, cy, r, degrees):
    return (cx + r * math.cos(math.radians(degrees)), cy + r * math.sin(math.radians(degrees)))


def arrow_head(c, tip, direction, colour, size=3.0, spread=40):
    """A filled triangle whose point is tip, pointing along direction (degrees)."""
    back = direction + 180
    a = at_angle(tip[0], tip[1], size, back - spread)
    b = at_angle(tip[0], tip[1], size, back + spread)
    polygon(c, [tip, a, b], colour)


def rect(c, x0, y0, x1, y1, colour):
    polygon(c, [(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colour)


def rounded(c, x0, y0, x1, y1, r, colour):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    c.fill(inside, colour, (x0, y0, x1, y1))


def box(c, x0, y0, x1, y1, fill, ink=None, r=0.0, width=1.0):
    """A rectangle with an ink border of the given width inside its edges."""
    ink = ink or INK
    rounded(c, x0, y0, x1, y1, r, ink)
    rounded(c, x0 + width, y0 + width, x1 - width, y1 - width, max(r - width, 0), fill)


# ---- palette

INK = (44, 52, 66, 255)
WHITE = (255, 255, 255, 255)
PAPER = (252, 252, 247, 255)
LIGHT = (214, 221, 230, 255)
GREY = (136, 144, 156, 255)
DARK = (84, 92, 104, 255)
BLUE = (33, 110, 200, 255)
SKY = (110, 175, 235, 255)
NAVY = (28, 60, 130, 255)
GREEN = (38, 150, 62, 255)
LIME = (120, 200, 80, 255)
RED = (208, 44, 40, 255)
ORANGE = (240, 130, 20, 255)
YELLOW = (246, 200, 30, 255)
TEAL = (24, 140, 150, 255)
VIOLET = (118, 78, 180, 255)
BROWN = (150, 100, 50, 255)


# ---- building blocks

def badge(c, colour, mark, cx=11.8, cy=11.8, r=4.1):
    """A round mark in the lower right corner: "+", "-", "x", "i", "?", "!", "down", "up", "dots"."""
    disc(c, cx, cy, r + 0.8, WHITE)
    disc(c, cx, cy, r, colour)
    w = 1.35
    if mark == "+":
        line(c, cx - 2.2, cy, cx + 2.2, cy, WHITE, w)
        line(c, cx, cy - 2.2, cx, cy + 2.2, WHITE, w)
    elif mark == "-":
        line(c, cx - 2.2, cy, cx + 2.2, cy, WHITE, w)
    elif mark == "x":
        line(c, cx - 1.7, cy - 1.7, cx + 1.7, cy + 1.7, WHITE, w)
        line(c, cx - 1.7, cy + 1.7, cx + 1.7, cy - 1.7, WHITE, w)
    elif mark == "i":
        line(c, cx, cy - 0.4, cx, cy + 2.2, WHITE, w)
        disc(c, cx, cy - 2.0, 0.75, WHITE)
    elif mark == "!":
        line(c, cx, cy - 2.4, cx, cy + 0.6, WHITE, w)
        disc(c, cx, cy + 2.1, 0.7, WHITE)
    elif mark in ("down", "up"):
        k = 1 if mark == "down" else -1
        polygon(c, [(cx - 0.9, cy - 2.9 * k), (cx + 0.9, cy - 2.9 * k), (cx + 0.9, cy - 0.2 * k),
                    (cx + 2.8, cy - 0.2 * k), (cx, cy + 3.0 * k), (cx - 2.8, cy - 0.2 * k), (cx - 0.9, cy - 0.2 * k)],
                WHITE)
    elif mark == "dots":
        for dx in (-1.8, 0, 1.8):
            disc(c, cx + dx, cy, 0.7, WHITE)
    elif mark == "sync":
        refresh(c, WHITE, cx, cy, 2.2, 1.1, 2.6)


def plus_sign(c, colour, cx=8, cy=8, r=5.5, w=3.0):
    rect(c, cx - w / 2, cy - r, cx + w / 2, cy + r, colour)
    rect(c, cx - r, cy - w / 2, cx + r, cy + w / 2, colour)


def minus_sign(c, colour, cx=8, cy=8, r=5.5, w=3.0):
    rect(c, cx - r, cy - w / 2, cx + r, cy + w / 2, colour)


def x_sign(c, colour, cx=8, cy=8, r=4.6, w=2.4):
    line(c, cx - r, cy - r, cx + r, cy + r, colour, w)
    line(c, cx - r, cy + r, cx + r, cy - r, colour, w)


def page(c, x0=2.5, y0=1, x1=13.5, y1=15, fold=3.5, fill=PAPER):
    outline = [(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]
    outlined(c, outline, fill, INK)
    polygon(c, [(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], LIGHT)
    polyline(c, [(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], INK, 0.9)


def text_lines(c, x0, x1, ys, colour=GREY, width=1.0):
    for y in ys:
        line(c, x0, y, x1, y, colour, width)


def floppy(c):
    box(c, 1.5, 1.5, 14.5, 14.5, BLUE, NAVY, r=1.2)
    rect(c, 4.5, 2.5, 11.5, 6.5, PAPER)
    rect(c, 9, 3.2, 10.5, 5.8, NAVY)
    rect(c, 3.8, 9, 12.2, 13.5, PAPER)
    text_lines(c, 5, 11, (10.6, 12.2), GREY, 0.8)


def cog(c, cx=8, cy=8, r=6.6, colour=DARK, hole=PAPER, teeth=8):
    pts = []
    inner = r * 0.72
    for i in range(teeth * 4):
        ang = i * 360 / (teeth * 4) + 360 / (teeth * 8)
        radius = r if (i % 4) in (0, 1) else inner
        pts.append(at_angle(cx, cy, radius, ang))
    polygon(c, pts, colour)
    disc(c, cx, cy, r * 0.36, hole)


def refresh(c, colour=BLUE, cx=8, cy=8, r=5.0, width=1.9, head=4.4):
    # Two arrows chasing each other round a circle.
    arc(c, cx, cy, r, 190, 305, colour, width)
    arc(c, cx, cy, r, 10, 125, colour, width)
    for end in (305, 125):
        base = at_angle(cx, cy, r, end)
        tip = at_angle(base[0], base[1], head * 0.8, end + 90)
        arrow_head(c, tip, end + 90, colour, head, 42)


def clock(c, cx=8, cy=8, r=6.5, face=PAPER, rim=INK, hands=INK, width=1.2):
    disc(c, cx, cy, r, rim)
    disc(c, cx, cy, r - width, face)
    line(c, cx, cy, cx, cy - r * 0.6, hands, 1.1)
    line(c, cx, cy, cx + r * 0.45, cy + r * 0.15, hands, 1.1)


def envelope(c, x0=1, y0=3.5, x1=15, y1=12.5, fill=PAPER):
    box(c, x0, y0, x1, y1, fill, INK, r=0.6)
    mx = (x0 + x1) / 2
    polyline(c, [(x0 + 0.6, y0 + 0.6), (mx, y0 + (y1 - y0) * 0.58), (x1 - 0.6, y0 + 0.6)], INK, 1.0)


def mobile(c, x0=4, y0=1, x1=12, y1=15):
    box(c, x0, y0, x1, y1, DARK, INK, r=1.4)
    rect(c, x0 + 1.3, y0 + 1.8, x1 - 1.3, y1 - 3.0, SKY)
    disc(c, (x0 + x1) / 2, y1 - 1.5, 0.7, LIGHT)


def speech(c, x0, y0, x1, y1, fill, tail_left=True):
    rounded(c, x0, y0, x1, y1, 2.0, fill)
    if tail_left:
        polygon(c, [(x0 + 1.5, y1 - 0.5), (x0 + 4, y1 - 0.5), (x0 + 0.8, y1 + 2.6)], fill)
    else:
        polygon(c, [(x1 - 1.5, y1 - 0.5), (x1 - 4, y1 - 0.5), (x1 - 0.8, y1 + 2.6)], fill)


def speaker(c, colour=DARK, waves=BLUE):
    polygon(c, [(1.5, 6), (4.5, 6), (8.5, 2.5), (8.5, 13.5), (4.5, 10), (1.5, 10)], colour)
    arc(c, 8.5, 8, 3.2, -50, 50, waves, 1.3)
    arc(c, 8.5, 8, 5.8, -50, 50, waves, 1.3)


def globe(c, cx=8, cy=8, r=6.5, sea=BLUE, ink=WHITE):
    disc(c, cx, cy, r, sea)
    c.fill(lambda x, y: abs(((x - cx) / (r * 0.45)) ** 2 + ((y - cy) / r) ** 2 - 1) < 0.28 and
           (x - cx) ** 2 + (y - cy) ** 2 < r * r, ink, (cx - r, cy - r, cx + r, cy + r))
    line(c, cx - r + 0.6, cy, cx + r - 0.6, cy, ink, 0.9)
    line(c, cx, cy - r + 0.4, cx, cy + r - 0.4, ink, 0.9)
    line(c, cx - r + 1.6, cy - r * 0.5, cx + r - 1.6, cy - r * 0.5, ink, 0.8)
    line(c, cx - r + 1.6, cy + r * 0.5, cx + r - 1.6, cy + r * 0.5, ink, 0.8)


def cylinder(c, x0=2.5, y0=1.5, x1=13.5, y1=14.5, body=SKY, ink=NAVY):
    cx, rx, ry = (x0 + x1) / 2, (x1 - x0) / 2, 2.0
    ellipse(c, cx, y1 - ry, rx, ry, ink)
    rect(c, x0, y0 + ry, x1, y1 - ry, ink)
    ellipse(c, cx, y1 - ry, rx - 1, ry - 0.9, body)
    rect(c, x0 + 1, y0 + ry, x1 - 1, y1 - ry, body)
    ellipse(c, cx, y0 + ry, rx, ry, ink)
    ellipse(c, cx, y0 + ry, rx - 1, ry - 0.9, LIGHT)
    for y in (y0 + (y1 - y0) * 0.45, y0 + (y1 - y0) * 0.72):
        arc(c, cx, y - ry * 2.2, rx * 1.02, 35, 145, ink, 0.8)


def person(c, cx=8, colour=BLUE):
    disc(c, cx, 5, 3.2, colour)
    c.fill(lambda x, y: y >= 10 and ((x - cx) / 6.0) ** 2 + ((y - 15.5) / 5.6) ** 2 <= 1 and y <= 15,
           colour, (cx - 6, 9, cx + 6, 15))


def arrow(c, x0, y0, x1, y1, colour, width=2.2, head=4.2):
    ang = math.degrees(math.atan2(y1 - y0, x1 - x0))
    back = at_angle(x1, y1, head * 0.7, ang + 180)
    line(c, x0, y0, back[0], back[1], colour, width)
    arrow_head(c, (x1, y1), ang, colour, head)


def window(c, x0, y0, x1, y1, bar=BLUE):
    box(c, x0, y0, x1, y1, PAPER, INK, r=0.6)
    rect(c, x0 + 0.8, y0 + 0.8, x1 - 0.8, y0 + 3.0, bar)


def tree(c):
    box(c, 1, 1, 7, 5.5, BLUE, NAVY, r=0.8)
    line(c, 3.5, 5.5, 3.5, 12.5, INK, 1.2)
    line(c, 3.5, 8.5, 8, 8.5, INK, 1.2)
    line(c, 3.5, 12.5, 8, 12.5, INK, 1.2)
    box(c, 8, 6.5, 15, 10.5, LIME, GREEN, r=0.8)
    box(c, 8, 10.5, 15, 14.8, LIME, GREEN, r=0.8)


def chart(c, with_axes=True, colour=RED):
    if with_axes:
        rect(c, 1.2, 1.5, 2.4, 14.8, INK)
        rect(c, 1.2, 13.6, 15, 14.8, INK)
    polyline(c, [(3.5, 11.5), (6.5, 6.5), (9, 9), (13.8, 2.8)], colour, 1.6)
    polyline(c, [(3.5, 12.3), (7, 10.5), (10, 11.5), (14, 8)], BLUE, 1.3)


def table(c):
    box(c, 1, 2, 15, 14, PAPER, INK)
    rect(c, 1.5, 2.5, 14.5, 5.5, SKY)
    for x in (5.8, 10.4):
        line(c, x, 2.5, x, 13.5, INK, 0.9)
    for y in (5.5, 8.3, 11.1):
        line(c, 1.5, y, 14.5, y, INK, 0.9)


def journal(c):
    box(c, 2.5, 1, 14, 15, PAPER, INK, r=0.8)
    rect(c, 2.5, 1, 5, 15, BROWN)
    polyline(c, [(2.5, 1), (2.5, 15)], INK, 1.0)
    text_lines(c, 6.5, 12, (4.5, 7, 9.5, 12), GREY, 1.0)


def monitor(c):
    box(c, 0.8, 1.5, 15.2, 12, TEAL, INK, r=0.8)
    rect(c, 6.5, 12, 9.5, 14, INK)
    rect(c, 4, 13.7, 12, 15, INK)
    arc(c, 8, 9.8, 4.6, 190, 350, PAPER, 1.6)
    line(c, 8, 9.8, 10.6, 5.8, ORANGE, 1.3)
    disc(c, 8, 9.8, 1.0, PAPER)


def sigma(c, colour=NAVY):
    polyline(c, [(11.5, 3), (4.5, 3), (8.6, 8), (4.5, 13), (11.5, 13)], colour, 1.8)


def summary(c):
    box(c, 1.5, 1, 14.5, 15, PAPER, INK, r=0.8)
    polyline(c, [(10.8, 3.6), (4.8, 3.6), (8.0, 8), (4.8, 12.4), (10.8, 12.4)], NAVY, 1.7)


def gauge(c, cx=8, cy=9.5, r=6.5, face=PAPER, needle=RED):
    c.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r and y <= cy + 2.5, INK, (cx - r, cy - r, cx + r, cy + 3))
    c.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= (r - 1.1) ** 2 and y <= cy + 1.4, face,
           (cx - r, cy - r, cx + r, cy + 3))
    for ang in (200, 235, 270, 305, 340):
        a = at_angle(cx, cy, r - 1.3, ang)
        b = at_angle(cx, cy, r - 2.6, ang)
        line(c, a[0], a[1], b[0], b[1], INK, 0.8)
    tip = at_angle(cx, cy, r - 1.8, 315)
    line(c, cx, cy, tip[0], tip[1], needle, 1.4)
    disc(c, cx, cy, 1.1, INK)


def fx(c, colour=VIOLET):
    # An italic f and a small x: a formula.
    arc(c, 8.6, 4.2, 2.4, 200, 330, colour, 1.5)
    line(c, 6.3, 4.6, 4.6, 14.2, colour, 1.6)
    line(c, 2.8, 7.6, 8.0, 7.6, colour, 1.4)
    line(c, 9.2, 8.6, 14.2, 14.2, colour, 1.5)
    line(c, 9.2, 14.2, 14.2, 8.6, colour, 1.5)


def device(c, x0=0.8, y0=2.5, x1=15.2, y1=13.5):
    box(c, x0, y0, x1, y1, LIGHT, INK, r=1.4)
    box(c, x0 + 1.7, y0 + 2, x0 + 9.3, y1 - 2.2, (32, 70, 60, 255), INK, r=0.3, width=0.7)
    # Digits on the display: three bars.
    for i in range(3):
        x = x0 + 3.1 + i * 2.2
        line(c, x, y0 + 3.7, x, y1 - 3.9, LIME, 1.1)
    disc(c, x1 - 2.8, y0 + 3.6, 1.2, GREEN)
    disc(c, x1 - 2.8, y1 - 3.4, 1.2, RED)


def small_device(c):
    device(c, 0.5, 1.5, 12.5, 11)


def channel(c):
    # A group of measured values: a connector block with three terminals.
    box(c, 1, 4, 15, 12, LIGHT, INK, r=1.0)
    for x in (4, 8, 12):
        disc(c, x, 8, 2.0, INK)
        disc(c, x, 8, 1.0, SKY)
    rect(c, 3.3, 1.5, 4.7, 4, INK)
    rect(c, 7.3, 1.5, 8.7, 4, INK)
    rect(c, 11.3, 1.5, 12.7, 4, INK)


def plug(c):
    # Two plugs joined: the link to the instrument.
    line(c, 1, 14, 5, 10, INK, 1.6)
    box(c, 3.5, 6.5, 8.5, 11.5, GREY, INK, r=0.6)
    polygon(c, [(3.5, 6.5), (8.5, 11.5), (9.5, 10.5), (4.5, 5.5)], GREY)
    line(c, 15, 2, 11, 6, INK, 1.6)
    box(c, 7.6, 4.5, 12.5, 9.4, SKY, INK, r=0.6)
    line(c, 6.6, 9.2, 8.3, 7.5, INK, 1.0)


def bell(c, colour=YELLOW):
    polygon(c, [(3, 12), (4.5, 10), (4.5, 6.5), (6, 3.5), (8, 2.8), (10, 3.5), (11.5, 6.5), (11.5, 10), (13, 12)],
            INK)
    polygon(c, [(4.4, 11.2), (5.5, 9.8), (5.5, 6.7), (6.6, 4.4), (8, 3.9), (9.4, 4.4), (10.5, 6.7), (10.5, 9.8),
                (11.6, 11.2)], colour)
    disc(c, 8, 13.4, 1.5, INK)
    disc(c, 8, 2.2, 1.0, INK)


def star(c, colour=YELLOW, cx=8, cy=8.4, r=7.2):
    pts = []
    for i in range(10):
        pts.append(at_angle(cx, cy, r if i % 2 == 0 else r * 0.42, -90 + i * 36))
    outlined(c, pts, colour, (170, 120, 10, 255), 0.9)


def info_sign(c, colour=BLUE):
    disc(c, 8, 8, 7, colour)
    rect(c, 7, 6.5, 9, 12.5, WHITE)
    disc(c, 8, 4.2, 1.25, WHITE)


def question_sign(c, colour=BLUE):
    disc(c, 8, 8, 7, colour)
    arc(c, 8, 6.0, 2.5, 170, 60, WHITE, 1.8)
    line(c, 9.25, 8.2, 8, 9.8, WHITE, 1.8)
    disc(c, 8, 12.2, 1.15, WHITE)


def warning_sign(c):
    outlined(c, [(8, 1.2), (15.2, 14.2), (0.8, 14.2)], YELLOW, (150, 100, 0, 255), 1.1)
    rect(c, 7, 5, 9, 10, INK)
    rect(c, 7, 11, 9, 13, INK)


def error_sign(c):
    disc(c, 8, 8, 7.2, RED)
    x_sign(c, WHITE, 8, 8, 3.0, 2.0)


def sdcard(c):
    outlined(c, [(3, 1.2), (10, 1.2), (13, 4.2), (13, 14.8), (3, 14.8)], NAVY, INK, 0.9)
    for x in (5, 7, 9, 11):
        rect(c, x - 0.6, 2.2, x + 0.6, 5.2, YELLOW)
    rect(c, 4.2, 8, 11.8, 13.4, PAPER)
    text_lines(c, 5.2, 10.8, (9.6, 11.8), GREY, 0.8)


def chip(c, body=DARK):
    box(c, 3.5, 3.5, 12.5, 12.5, body, INK, r=0.8)
    for p in (5.5, 8, 10.5):
        line(c, p, 1, p, 3.5, INK, 1.0)
        line(c, p, 12.5, p, 15, INK, 1.0)
        line(c, 1, p, 3.5, p, INK, 1.0)
        line(c, 12.5, p, 15, p, INK, 1.0)


def wifi(c, colour=BLUE):
    for r in (11.0, 7.6, 4.2):
        arc(c, 8, 13.5, r, 225, 315, colour, 1.8)
    disc(c, 8, 13.2, 1.5, colour)


def antenna_waves(c, cx=8, cy=7, colour=BLUE):
    for r in (3.2, 5.8):
        arc(c, cx, cy, r, 140, 220, colour, 1.4)
        arc(c, cx, cy, r, -40, 40, colour, 1.4)


def radio_mast(c, colour=DARK, waves=BLUE):
    polygon(c, [(8, 5.5), (11, 15), (5, 15)], colour)
    polygon(c, [(8, 8.2), (9.6, 13.6), (6.4, 13.6)], PAPER)
    disc(c, 8, 5, 1.5, RED)
    antenna_waves(c, 8, 5, waves)


def hub(c, colour=VIOLET, ink=INK):
    # A broker: one node that many speak through.
    for ang in (-90, 30, 150):
        p = at_angle(8, 8.6, 5.6, ang)
        line(c, 8, 8.6, p[0], p[1], ink, 1.2)
    for ang in (-90, 30, 150):
        p = at_angle(8, 8.6, 5.6, ang)
        disc(c, p[0], p[1], 2.1, ink)
        disc(c, p[0], p[1], 1.2, SKY)
    disc(c, 8, 8.6, 3.0, ink)
    disc(c, 8, 8.6, 2.1, colour)


def server_box(c, fill=LIGHT):
    box(c, 3, 1, 13, 15, fill, INK, r=0.8)
    for y in (4.5, 8, 11.5):
        line(c, 4, y + 1.5, 12, y + 1.5, INK, 0.8)
        disc(c, 10.8, y, 0.8, GREEN)
        line(c, 5, y, 8.5, y, GREY, 0.9)


def network(c, colour=GREY, link=INK):
    # Three computers on one line: a network server.
    line(c, 2, 12.5, 14, 12.5, link, 1.2)
    for x in (3.5, 8, 12.5):
        line(c, x, 8.5, x, 12.5, link, 1.1)
    for x in (3.5, 12.5):
        box(c, x - 2.6, 4.5, x + 2.6, 8.6, colour, INK, r=0.4, width=0.8)
    box(c, 5.2, 1, 10.8, 6, colour, INK, r=0.4, width=0.8)
    rect(c, 7.3, 6, 8.7, 8.6, link)


def network_device(c, colour=GREY, waves=GREY):
    device(c, 0.8, 6.5, 11.5, 15)
    for r in (3.0, 5.4):
        arc(c, 11.5, 5.5, r, 225, 45, waves, 1.4)
    disc(c, 11.5, 5.5, 1.2, waves)


def flag_ru(c):
    rect(c, 1, 3, 15, 13, INK)
    rect(c, 1.6, 3.6, 14.4, 6.9, WHITE)
    rect(c, 1.6, 6.9, 14.4, 9.7, (0, 57, 166, 255))
    rect(c, 1.6, 9.7, 14.4, 12.4, (213, 43, 30, 255))


def flag_en(c):
    navy = (1, 33, 105, 255)
    red = (200, 16, 46, 255)
    rect(c, 1, 3, 15, 13, INK)
    rect(c, 1.6, 3.6, 14.4, 12.4, navy)

    def clip(f):
        return lambda x, y: 1.6 <= x <= 14.4 and 3.6 <= y <= 12.4 and f(x, y)
    k = (12.4 - 3.6) / (14.4 - 1.6)
    c.fill(clip(lambda x, y: abs((y - 3.6) - k * (x - 1.6)) < 1.5 or abs((y - 3.6) - k * (14.4 - x)) < 1.5), WHITE)
    c.fill(clip(lambda x, y: abs((y - 3.6) - k * (x - 1.6)) < 0.55 or abs((y - 3.6) - k * (14.4 - x)) < 0.55), red)
    rect(c, 6.4, 3.6, 9.6, 12.4, WHITE)
    rect(c, 1.6, 6.4, 14.4, 9.6, WHITE)
    rect(c, 7.2, 3.6, 8.8, 12.4, red)
    rect(c, 1.6, 7.2, 14.4, 8.8, red)


def letters_a_ya(c):
    # Two speech bubbles: one Latin, one Cyrillic letter.
    speech(c, 0.5, 1, 9.5, 8.5, BLUE)
    polyline(c, [(3, 7), (5, 2.6), (7, 7)], WHITE, 1.2)
    line(c, 3.8, 5.4, 6.2, 5.4, WHITE, 1.0)
    speech(c, 6.5, 6.5, 15.5, 13.5, ORANGE, tail_left=False)
    # The letter ya: a bowl on the right stem and a leg to the left.
    line(c, 12.6, 7.8, 12.6, 12.4, WHITE, 1.2)
    arc(c, 10.9, 9.2, 1.55, 90, 270, WHITE, 1.1)
    line(c, 10.9, 7.65, 12.6, 7.65, WHITE, 1.0)
    line(c, 10.9, 10.75, 12.6, 10.75, WHITE, 1.0)
    line(c, 11.2, 10.9, 9.2, 12.5, WHITE, 1.1)


def pencil(c, x0=3, y0=13, x1=13.5, y1=2.5, colour=ORANGE):
    ang = math.degrees(math.atan2(y1 - y0, x1 - x0))
    n = at_angle(0, 0, 1.6, ang + 90)
    body_end = at_angle(x0, y0, 3.0, ang)
    pts = [(body_end[0] + n[0], body_end[1] + n[1]), (x1 + n[0], y1 + n[1]), (x1 - n[0], y1 - n[1]),
           (body_end[0] - n[0], body_end[1] - n[1])]
    outlined(c, pts, colour, INK, 0.8)
    polygon(c, [(x0, y0), pts[0], pts[3]], (240, 220, 180, 255))
    polyline(c, [pts[0], (x0, y0), pts[3]], INK, 0.8)
    tip = at_angle(x0, y0, 1.1, ang)
    disc(c, tip[0], tip[1], 0.7, INK)


def trash(c):
    rect(c, 2.5, 3, 13.5, 4.6, INK)
    rect(c, 6, 1.4, 10, 3, INK)
    polygon(c, [(3.5, 5), (12.5, 5), (11.6, 15), (4.4, 15)], INK)
    polygon(c, [(4.6, 5.8), (11.4, 5.8), (10.7, 14.1), (5.3, 14.1)], LIGHT)
    for x in (6.4, 8, 9.6):
        line(c, x, 7, x, 12.8, GREY, 0.9)


def eye(c):
    c.fill(lambda x, y: ((x - 8) / 7.3) ** 2 + ((y - 8) / 4.6) ** 2 <= 1 and abs(y - 8) <= 4.6 * (1 - abs(x - 8) / 8.2),
           INK, (0, 3, 16, 13))
    c.fill(lambda x, y: ((x - 8) / 6.2) ** 2 + ((y - 8) / 3.6) ** 2 <= 1 and abs(y - 8) <= 3.6 * (1 - abs(x - 8) / 7.4),
           PAPER, (0, 3, 16, 13))
    disc(c, 8, 8, 2.9, BLUE)
    disc(c, 8, 8, 1.3, INK)
    disc(c, 7.1, 7.1, 0.6, WHITE)


def funnel(c):
    outlined(c, [(1.5, 2), (14.5, 2), (9.5, 8.5), (9.5, 13.5), (6.5, 15), (6.5, 8.5)], SKY, INK, 1.0)


def palette(c):
    c.fill(lambda x, y: ((x - 8) / 7.2) ** 2 + ((y - 8) / 6.4) ** 2 <= 1 and not ((x - 10.2) ** 2 + (y - 11) ** 2 <= 3.2),
           (200, 160, 110, 255))
    for (x, y), col in (((4.5, 6.5), RED), ((7.5, 4), BLUE), ((11, 4.8), GREEN), ((12.6, 8), YELLOW),
                        ((4.6, 10.2), VIOLET)):
        disc(c, x, y, 1.45, col)


def sort_arrows(c):
    text_lines(c, 1.5, 8, (3.5, 6.5, 9.5, 12.5), INK, 1.3)
    line(c, 11.5, 1.8, 11.5, 11, BLUE, 1.6)
    arrow_head(c, (11.5, 14.5), 90, BLUE, 3.6)
    arrow_head(c, (11.5, 1.2), -90, BLUE, 3.2)


def chevrons(c, direction, colour=NAVY):
    """A double chevron, pointing left (-1) or right (+1): step one period."""
    for off in (-2.6, 2.2):
        x = 8 + off * direction
        polyline(c, [(x - 2.4 * direction, 3), (x + 2.4 * direction, 8), (x - 2.4 * direction, 13)], colour, 2.2)


def step_period(c, direction):
    # A calendar strip and the way the period moves.
    chevrons(c, direction)


def calendar(c, x0=1.5, y0=2, x1=14.5, y1=14.5):
    box(c, x0, y0, x1, y1, PAPER, INK, r=0.8)
    rect(c, x0 + 0.5, y0 + 0.5, x1 - 0.5, y0 + 3.5, RED)
    for yy in (y0 + 5.5, y0 + 8.2):
        for xx in (x0 + 2.5, x0 + 5.5, x0 + 8.5):
            rect(c, xx, yy, xx + 1.8, yy + 1.6, GREY)


def report_clock(c):
    page(c, 1.5, 1, 11.5, 14.5, 3)
    text_lines(c, 3.5, 8, (5.5, 7.8, 10.1), GREY, 1.0)
    clock(c, 11.3, 11.3, 4.4, PAPER, NAVY, NAVY, 1.0)


def tabs(c):
    box(c, 1, 5.5, 15, 14.5, PAPER, INK)
    box(c, 1, 2, 6, 6.5, SKY, INK, r=0.5)
    box(c, 5.5, 2, 10.5, 6.5, LIGHT, INK, r=0.5)
    box(c, 10, 2, 15, 6.5, LIGHT, INK, r=0.5)
    arrow(c, 4, 10.5, 12.5, 10.5, BLUE, 1.6, 3.4)


def exit_door(c):
    box(c, 2, 1, 10.5, 15, (200, 170, 120, 255), INK, r=0.3)
    polygon(c, [(2.5, 1.5), (7.5, 3), (7.5, 15), (2.5, 14.5)], BROWN)
    disc(c, 6.5, 9, 0.7, YELLOW)
    arrow(c, 8.5, 8, 15.5, 8, RED, 2.0, 4.0)


def power(c, colour=RED):
    arc(c, 8, 8.8, 5.6, -60, 240, colour, 2.2)
    line(c, 8, 1.2, 8, 8, colour, 2.2)


def window_out(c):
    window(c, 0.8, 4, 11, 15)
    arrow(c, 6, 10, 15, 1, ORANGE, 2.2, 5.0)


def window_in(c):
    window(c, 5, 4, 15.2, 15)
    arrow(c, 1, 1, 10.5, 10.5, ORANGE, 2.2, 5.0)


def sms(c):
    mobile(c, 1.5, 1, 9.5, 15)
    speech(c, 6.5, 2.5, 15.5, 9, GREEN, tail_left=True)
    for x in (8.8, 11, 13.2):
        disc(c, x, 5.8, 0.75, WHITE)


def paper_plane(c, circle=(42, 160, 218, 255)):
    disc(c, 8, 8, 7.3, circle)
    polygon(c, [(3.2, 7.8), (12.6, 4.2), (10.6, 12.4), (7.6, 10.2)], WHITE)
    polygon(c, [(7.6, 10.2), (7.2, 12.6), (8.6, 10.9)], LIGHT)
    line(c, 7.6, 10.2, 12.3, 4.6, (160, 200, 225, 255), 0.7)


def phone_bubble(c, bubble=(115, 96, 242, 255)):
    speech(c, 0.8, 0.8, 15.2, 12.6, bubble)
    # A handset inside.
    arc(c, 8.2, 6.5, 3.6, 100, 250, WHITE, 1.9)
    disc(c, 6.0, 3.6, 1.3, WHITE)
    disc(c, 6.0, 9.4, 1.3, WHITE)


def opc(c):
    # A server with the exchange it serves: two arrows.
    server_box(c)
    arrow(c, 0.5, 6, 7, 6, ORANGE, 1.5, 3.2)
    arrow(c, 15.5, 10.5, 9, 10.5, ORANGE, 1.5, 3.2)


def update_download(c):
    # The newer version arriving: a down arrow into a tray, and a star.
    polyline(c, [(1.5, 10), (1.5, 14.5), (14.5, 14.5), (14.5, 10)], INK, 1.6)
    arrow(c, 8, 1, 8, 12.5, GREEN, 2.6, 5.0)
    star(c, YELLOW, 12.8, 4.2, 3.2)


def changelog(c):
    page(c)
    for y in (5, 8, 11):
        disc(c, 5, y, 0.9, BLUE)
        line(c, 6.8, y, 11.5, y, GREY, 1.0)
    pencil(c, 8.5, 15, 15, 8.5, ORANGE)


def close_cross(c):
    x_sign(c, (110, 116, 126, 255), 8, 8, 3.8, 1.9)


def db_arrow(c, out):
    cylinder(c, 0.5, 1, 9.5, 14.5)
    if out:
        arrow(c, 6.5, 10.5, 15.6, 10.5, GREEN, 2.4, 5.4)
    else:
        arrow(c, 15.6, 10.5, 6.5, 10.5, ORANGE, 2.4, 5.4)


def db_clock(c):
    cylinder(c, 0.8, 1, 10.2, 14.5)
    disc(c, 11.6, 11.4, 4.6, WHITE)
    clock(c, 11.6, 11.4, 3.9, PAPER, NAVY, NAVY, 1.0)


def device_with(c, colour, mark):
    small_device(c)
    badge(c, colour, mark)


def tree_fold(c, unfold):
    """Unfold: the root opened ("-"), its branches shown and an arrow going down into them; fold:
    the root closed ("+") on its branches, an arrow going up into it."""
    box(c, 0.5, 0.5, 8.5, 8.5, WHITE, INK, r=0.6)
    line(c, 2.5, 4.5, 6.5, 4.5, INK, 1.0)
    if unfold:
        line(c, 4.5, 8.5, 4.5, 13.5, INK, 1.0)
        line(c, 4.5, 10.5, 7, 10.5, INK, 1.0)
        line(c, 4.5, 13.5, 7, 13.5, INK, 1.0)
        box(c, 7, 9.2, 11, 11.8, LIME, GREEN, r=0.5, width=0.8)
        box(c, 7, 12.2, 11, 14.8, LIME, GREEN, r=0.5, width=0.8)
        arrow(c, 13.5, 1.0, 13.5, 15.0, BLUE, 2.0, 4.4)
    else:
        line(c, 4.5, 2.5, 4.5, 6.5, INK, 1.0)
        arrow(c, 13.5, 15.0, 13.5, 1.0, BLUE, 2.0, 4.4)


def light(c, colour, mark):
    """A node's state: colour and a shape of its own, so the state reads without colour too."""
    if mark == "error":
        # An octagon, as a stop sign.
        pts = [at_angle(8, 8, 7.5, 22.5 + i * 45) for i in range(8)]
        outlined(c, pts, colour, (120, 20, 20, 255), 0.9)
        x_sign(c, WHITE, 8, 8, 2.8, 1.9)
        return
    if mark == "none":
        ring(c, 8, 8, 6.0, DARK, 1.8)
        line(c, 4.8, 8, 11.2, 8, DARK, 1.9)
        return
    disc(c, 8, 8, 7.2, INK)
    disc(c, 8, 8, 6.3, colour)
    if mark == "ok":
        polyline(c, [(4.6, 8.2), (7.1, 10.8), (11.6, 5.2)], WHITE, 1.9)
    elif mark == "poll":
        refresh(c, INK, 8, 8, 3.4, 1.4, 3.0)
    elif mark == "old":
        # A clock face: the data are of an earlier time.
        disc(c, 8, 8, 4.4, PAPER)
        line(c, 8, 8, 8, 4.6, INK, 1.3)
        line(c, 8, 8, 10.6, 9.4, INK, 1.3)


def flag(c, colour, kind):
    line(c, 3, 1, 3, 15, INK, 1.4)
    if kind == "pennant":
        outlined(c, [(3.6, 1.8), (14.2, 5.2), (3.6, 8.6)], colour, INK, 0.9)
    elif kind == "flag":
        outlined(c, [(3.6, 1.6), (14, 1.6), (14, 11.2), (3.6, 11.2)], colour, INK, 0.9)
        rect(c, 8, 3, 10, 7, INK)
        rect(c, 8, 8, 10, 10, INK)
    elif kind == "alarm":
        outlined(c, [(3.6, 1.6), (15.2, 1.6), (11.6, 6.4), (15.2, 11.2), (3.6, 11.2)], colour, INK, 0.9)
        rect(c, 6, 3, 8, 7, WHITE)
        rect(c, 6, 8, 8, 10, WHITE)
    elif kind == "limits":
        # A badge, not a state: thresholds are set; grey, without a tick, so that beside a
        # violated value it says nothing of good or bad. Two limit lines across a plain banner.
        outlined(c, [(3.6, 4.5), (14, 4.5), (14, 13.5), (3.6, 13.5)], colour, INK, 0.9)
        line(c, 5, 7.2, 12.6, 7.2, INK, 1.1)
        line(c, 5, 10.8, 12.6, 10.8, INK, 1.1)


def small_channel(c):
    box(c, 0.5, 2.5, 11.5, 9.5, LIGHT, INK, r=0.8)
    for x in (3, 6, 9):
        disc(c, x, 6, 1.5, INK)
        disc(c, x, 6, 0.7, SKY)


def channel_with(c, colour, mark):
    small_channel(c)
    badge(c, colour, mark)


def channel_rename(c):
    small_channel(c)
    pencil(c, 5.5, 15, 15.2, 5.5, ORANGE)


def fx_refresh(c):
    fx(c)
    disc(c, 11.8, 11.8, 4.6, WHITE)
    refresh(c, GREEN, 11.8, 11.8, 2.8, 1.3, 2.8)


def device_read(c):
    small_device(c)
    badge(c, BLUE, "down")


def data_export(c):
    box(c, 1, 5, 11, 15, PAPER, INK, r=0.6)
    text_lines(c, 3, 9, (8, 10.5, 13), GREY, 1.0)
    arrow(c, 6.5, 9.5, 15, 1.5, GREEN, 2.0, 4.4)


def multiple_add(c):
    plus_sign(c, GREEN, 5.5, 5.5, 4.2, 2.2)
    plus_sign(c, GREEN, 11, 11, 4.2, 2.2)


def drives(c, with_info):
    box(c, 1, 1.5, 11, 6.5, LIGHT, INK, r=0.8)
    disc(c, 8.8, 4, 0.8, GREEN)
    box(c, 1, 7, 11, 12, LIGHT, INK, r=0.8)
    disc(c, 8.8, 9.5, 0.8, GREEN)
    if with_info:
        badge(c, BLUE, "i", 12, 12, 3.9)


def help_badge(c, cx=12.4, cy=12.4):
    """The help of a command: a question mark in the lower right corner."""
    disc(c, cx, cy, 4.0, WHITE)
    disc(c, cx, cy, 3.4, BLUE)
    arc(c, cx, cy - 1.1, 1.4, 170, 60, WHITE, 1.15)
    line(c, cx + 0.75, cy + 0.15, cx, cy + 1.1, WHITE, 1.15)
    disc(c, cx, cy + 2.35, 0.6, WHITE)


def copy_paste_devices_help(c):
    """How devices are copied and pasted: a device, its copy on top, and the help mark."""
    box(c, 0.6, 1, 8.6, 6.6, LIGHT, INK, r=0.6)
    disc(c, 6.6, 3.8, 0.7, GREEN)
    box(c, 3.6, 4.6, 11.6, 10.2, PAPER, INK, r=0.6)
    disc(c, 9.6, 7.4, 0.7, GREEN)
    help_badge(c)


def move_help(c):
    """Moving an element: arrows to four sides, and the help mark."""
    for (x0, y0, x1, y1) in ((6, 6, 6, 0.6), (6, 6, 6, 11.4), (6, 6, 0.6, 6), (6, 6, 11.4, 6)):
        arrow(c, x0, y0, x1, y1, NAVY, 1.4, 3.2)
    help_badge(c)


def resize_help(c):
    """Resizing an element: a frame and its corner drawn out, and the help mark."""
    polyline(c, [(0.5, 10.5), (7.5, 10.5)], GREY, 1.0)
    polyline(c, [(10.5, 0.5), (10.5, 7.5)], GREY, 1.0)
    box(c, 0.5, 0.5, 5.5, 5.5, PAPER, INK, r=0.4)
    arrow(c, 3.0, 3.0, 9.0, 9.0, NAVY, 1.5, 3.6)
    help_badge(c)


def copy_help(c):
    """Copying an element: an element and its copy, and the help mark."""
    box(c, 0.6, 0.6, 7.6, 6.6, LIGHT, INK, r=0.5)
    box(c, 3.6, 3.8, 10.6, 9.8, PAPER, NAVY, r=0.5)
    text_lines(c, 5, 9.2, (6.1, 7.9), GREY, 0.9)
    help_badge(c)


def autoupdate(c):
    # Refreshed by the clock: a clock face that a green arrow goes round.
    clock(c, 8, 8.4, 4.6, PAPER, GREEN, INK, 1.2)
    arc(c, 8, 8.4, 6.6, 180, 320, GREEN, 1.6)
    base = at_angle(8, 8.4, 6.6, 320)
    arrow_head(c, at_angle(base[0], base[1], 3.0, 50), 50, GREEN, 3.8, 42)


def analysis(c):
    summary(c)


# ---- the program's logo (64 x 64; the program icon is it halved)

def logo(c):
    disc(c, 8, 8, 7.6, NAVY)
    disc(c, 8, 8, 6.7, BLUE)
    disc(c, 8, 8, 5.6, PAPER)
    # A reading rising across the dial, and its base line.
    polyline(c, [(3.2, 10.6), (5.4, 8.6), (7.2, 9.6), (9.4, 5.6), (11.2, 6.8), (13.0, 3.8)], RED, 0.9)
    line(c, 4.0, 12.0, 12.0, 12.0, INK, 0.6)


# ---- the lists: each index with its picture

def blank(c):
    """An index no command uses: nothing to see."""


COMMON = {
    0: tree, 1: logo, 2: window_out, 3: window_in, 4: exit_door, 5: floppy, 6: chart, 7: table,
    8: question_sign, 9: blank, 10: person, 11: envelope, 12: sms, 13: speaker, 14: journal, 15: monitor,
    16: lambda c: globe(c, sea=(86, 104, 130, 255)),
    17: lambda c: globe(c, sea=GREEN),
    18: report_clock, 19: lambda c: db_arrow(c, True), 20: lambda c: db_arrow(c, False), 21: db_clock,
    22: lambda c: network_device(c, waves=GREY),
    23: lambda c: network_device(c, waves=GREEN),
    24: hub, 25: lambda c: polygon(c, [(3.5, 1.5), (14, 8), (3.5, 14.5)], GREEN),
    26: lambda c: rounded(c, 2.5, 2.5, 13.5, 13.5, 1.2, RED),
    27: paper_plane, 28: phone_bubble,
    29: cog, 30: lambda c: (cog(c, 7, 7, 6.2), badge(c, GREEN, "+")),
    31: lambda c: (cog(c, 7, 7, 6.2), badge(c, RED, "-")),
    32: opc, 33: update_download, 34: changelog, 35: close_cross, 36: sdcard, 37: tabs, 38: summary,
    39: lambda c: network(c, LIGHT, INK),
    40: lambda c: network(c, LIME, GREEN),
    41: letters_a_ya, 42: flag_ru, 43: flag_en,
    # The journal's marks in the status bar: unviewed warnings and errors.
    44: warning_sign, 45: error_sign,
}

DEVICE_MENU = {
    0: lambda c: (chip(c), badge(c, BLUE, "down")),
    1: lambda c: (chip(c), badge(c, RED, "x")),
    2: lambda c: (clock(c, 7, 7, 6.4), badge(c, GREEN, "sync")),
    3: lambda c: (clock(c, 7, 7, 6.4, LIGHT), pencil(c, 7, 15.2, 15.5, 6.5, ORANGE)),
    4: radio_mast,
    5: blank, 6: blank,
    7: lambda c: (cylinder(c, 0.8, 1, 10.2, 14.5), badge(c, GREEN, "sync")),
    8: lambda c: (tree(c), badge(c, GREEN, "sync")),
    9: lambda c: (chip(c, TEAL), badge(c, BLUE, "down")),
    10: lambda c: (chip(c, TEAL), badge(c, RED, "x")),
    11: blank,
    12: lambda c: (sdcard(c), badge(c, BLUE, "down")),
    13: lambda c: (chip(c, TEAL), badge(c, BLUE, "down")),
    14: wifi,
}

DEVICES_TREE = {
    0: tree,
    1: lambda c: polygon(c, [(3.5, 1.5), (14, 8), (3.5, 14.5)], GREEN),
    2: lambda c: rounded(c, 2.5, 2.5, 13.5, 13.5, 1.2, RED),
    3: lambda c: tree_fold(c, True), 4: lambda c: tree_fold(c, False),
    5: lambda c: device_with(c, GREEN, "+"),
    6: device, 7: channel, 8: gauge, 9: cog, 10: lambda c: x_sign(c, RED), 11: plug,
    12: lambda c: (small_device(c), disc(c, 12, 12, 4.6, WHITE), cog(c, 12, 12, 4.0, DARK, WHITE)),
    13: chart, 14: table, 15: lambda c: channel_with(c, GREEN, "+"), 16: cylinder, 17: channel_rename,
    18: lambda c: light(c, GREEN, "ok"), 19: lambda c: light(c, YELLOW, "poll"),
    20: lambda c: light(c, RED, "error"), 21: lambda c: light(c, DARK, "none"),
    22: lambda c: flag(c, LIGHT, "limits"), 23: lambda c: flag(c, YELLOW, "pennant"),
    24: lambda c: flag(c, ORANGE, "flag"), 25: lambda c: flag(c, RED, "alarm"),
    26: lambda c: device_with(c, GREY, "dots"), 27: fx, 28: fx_refresh, 29: bell, 30: device_read,
    31: lambda c: light(c, ORANGE, "old"), 32: star, 33: data_export, 34: hub, 35: opc, 36: info_sign, 37: sdcard,
    38: multiple_add, 39: lambda c: network_device(c, waves=BLUE),
    40: lambda c: (network_device(c, waves=BLUE), badge(c, GREEN, "+", 12, 12, 3.6)),
    41: lambda c: drives(c, False), 42: copy_paste_devices_help, 43: analysis,
}

# The chart window's own list.
CHART = {
    0: blank, 1: blank,
    2: lambda c: plus_sign(c, GREEN), 3: lambda c: minus_sign(c, RED), 4: gauge, 5: fx, 6: refresh,
    7: blank, 8: blank, 9: blank, 10: blank, 11: blank,
    12: cog, 13: floppy, 14: autoupdate,
    15: palette, 16: lambda c: step_period(c, -1), 17: lambda c: step_period(c, 1), 18: report_clock,
    19: lambda c: (fx(c), disc(c, 12, 12, 4.6, WHITE), cog(c, 12, 12, 4.0, DARK, WHITE)), 20: sort_arrows,
}

# The own list of the grid, summary and journal windows: the marks of the grid's data sources and
# of the journal's severities are fixed by the exports, the rest are the tool bars' and menus'.
STATISTIC_TABLE = {
    0: blank, 1: blank,
    2: lambda c: plus_sign(c, GREEN), 3: floppy, 4: cog, 5: gauge,
    # Rows from the instrument's own memory: recorded by its clock.
    6: lambda c: (chip(c), disc(c, 8, 8, 3.2, PAPER), line(c, 8, 8, 8, 5.6, INK, 0.9), line(c, 8, 8, 9.8, 8.8, INK, 0.9)),
    # Rows of the live poll.
    7: lambda c: (disc(c, 8, 8, 3.0, GREEN), antenna_waves(c, 8, 8, GREEN)),
    8: eye, 9: funnel, 10: warning_sign, 11: error_sign, 12: refresh, 13: report_clock,
    14: lambda c: minus_sign(c, RED), 15: fx, 16: sort_arrows,
    # Rows the operator stored by hand on the instrument: a pin.
    17: lambda c: (chip(c, TEAL), disc(c, 8, 7, 2.6, RED), line(c, 8, 9.5, 8, 12.5, INK, 1.0)),
    18: autoupdate,
}

# The tab's popup menu: rename, detach, move left, move right, delete, save.
TAB_MENU = {
    0: lambda c: (box(c, 0.5, 4, 15.5, 11.5, PAPER, INK, r=0.5), text_lines(c, 2.5, 7, (7.8,), INK, 1.2),
                  pencil(c, 6.5, 14.5, 15.2, 2.5, ORANGE)),
    1: window_out,
    2: lambda c: arrow(c, 14.5, 8, 1.5, 8, BLUE, 2.6, 6.0),
    3: lambda c: arrow(c, 1.5, 8, 14.5, 8, BLUE, 2.6, 6.0),
    4: trash,
    5: floppy,
}


# The monitoring window's own list: its three help buttons, each of its own command.
MONITORING = {
    0: move_help, 1: resize_help, 2: copy_help,
}


def write(list_name, pictures):
    for index in range(max(pictures) + 1):
        size = 64 if (list_name, index) == ("common", 1) else 16
        canvas = Canvas(size)
        pictures[index](canvas)
        with open(os.path.join(OUT, "%s_%02d.png" % (list_name, index)), "wb") as f:
            f.write(canvas.png())


def program_icon():
    """The program's 32 x 32 icon: the logo drawn at that size, in an ICO file holding one PNG."""
    small = Canvas(32)
    logo(small)
    png = small.png()
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(png), 6 + 16)
    with open(os.path.join(HERE, "program.ico"), "wb") as f:
        f.write(header + entry + png)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        if old.endswith(".png"):
            os.remove(os.path.join(OUT, old))
    write("common", COMMON)
    write("devicemenu", DEVICE_MENU)
    write("devicestree", DEVICES_TREE)
    write("chart", CHART)
    write("statistictable", STATISTIC_TABLE)
    write("tabmenu", TAB_MENU)
    write("monitoring", MONITORING)
    program_icon()
