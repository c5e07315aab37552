#!/usr/bin/env python3
"""Draws the pictures of the program's image lists as small PNG files (run by hand after a
change; the PNG files are kept in the tree and built into the program).

Each picture is 16 x 16 on a transparent ground, except the logo (image 1 of the common list),
which the PDF exports and the web pages draw at 64 x 64.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0) for _ in range(size)] for _ in range(size)]

    def put(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(self.size):
            for x in range(self.size):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, c):
        for y in range(self.size):
            for x in range(self.size):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if r - 0.7 <= d <= r + 0.5:
                    self.put(x, y, c)

    def png(self):
        raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


INK = (40, 48, 64, 255)
BLUE = (40, 110, 200, 255)
GREEN = (40, 150, 70, 255)
RED = (200, 50, 40, 255)
ORANGE = (230, 140, 30, 255)
GREY = (150, 155, 165, 255)
PAPER = (250, 250, 245, 255)
TEAL = (30, 140, 150, 255)
VIOLET = (120, 70, 170, 255)


def paper(c):
    c.rect(2, 1, 13, 14, PAPER)
    c.frame(2, 1, 13, 14, INK)


def tree(c):
    c.rect(1, 1, 5, 4, BLUE)
    c.line(3, 5, 3, 12, INK)
    c.line(3, 8, 8, 8, INK)
    c.line(3, 12, 8, 12, INK)
    c.rect(9, 6, 14, 9, GREEN)
    c.rect(9, 11, 14, 14, GREEN)


def logo(c):
    s = c.size
    c.disc(s / 2 - 0.5, s / 2 - 0.5, s / 2 - 1, BLUE)
    c.disc(s / 2 - 0.5, s / 2 - 0.5, s / 2 - 7, PAPER)
    # a rising measurement line across the disc
    pts = [(10, 44), (20, 36), (28, 40), (38, 24), (46, 28), (54, 16)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        for d in range(-1, 2):
            c.line(x0, y0 + d, x1, y1 + d, RED)
    c.rect(14, 48, 50, 51, INK)


def chart(c):
    c.line(1, 1, 1, 14, INK)
    c.line(1, 14, 14, 14, INK)
    c.line(2, 11, 5, 7, RED)
    c.line(5, 7, 8, 10, RED)
    c.line(8, 10, 13, 3, RED)


def grid(c):
    c.rect(1, 2, 14, 13, PAPER)
    for x in (1, 5, 10, 14):
        c.line(x, 2, x, 13, INK)
    for y in (2, 6, 10, 13):
        c.line(1, y, 14, y, INK)
    c.rect(2, 3, 13, 5, BLUE)


def journal(c):
    paper(c)
    for y in (4, 7, 10):
        c.line(4, y, 11, y, GREY)
    c.rect(4, 12, 6, 12, RED)


def monitoring(c):
    c.rect(1, 2, 14, 11, INK)
    c.rect(2, 3, 13, 10, TEAL)
    c.line(5, 13, 10, 13, INK)
    c.line(7, 12, 8, 12, INK)
    c.ring(7.5, 8, 4, PAPER)
    c.line(7, 8, 10, 5, ORANGE)


def summary(c):
    for x, h, col in ((2, 6, BLUE), (6, 10, GREEN), (10, 4, ORANGE)):
        c.rect(x, 14 - h, x + 3, 14, col)
    c.line(1, 14, 14, 14, INK)


def parameter(c):
    c.disc(7.5, 7.5, 6, PAPER)
    c.ring(7.5, 7.5, 6, INK)
    c.line(7, 8, 11, 4, RED)


def arrow_up(c):
    c.line(7, 13, 7, 2, INK)
    c.line(8, 13, 8, 2, INK)
    c.line(3, 6, 7, 2, INK)
    c.line(12, 6, 8, 2, INK)


def arrow_down(c):
    c.line(7, 2, 7, 13, INK)
    c.line(8, 2, 8, 13, INK)
    c.line(3, 9, 7, 13, INK)
    c.line(12, 9, 8, 13, INK)


def plain(shape, col):
    def draw(c):
        if shape == "disc":
            c.disc(7.5, 7.5, 6, col)
            c.ring(7.5, 7.5, 6, INK)
        elif shape == "square":
            c.rect(2, 2, 13, 13, col)
            c.frame(2, 2, 13, 13, INK)
        elif shape == "diamond":
            for y in range(16):
                w = 6 - abs(y - 7.5)
                if w > 0:
                    c.line(round(7.5 - w), y, round(7.5 + w), y, col)
        elif shape == "page":
            paper(c)
            c.rect(5, 5, 10, 10, col)
    return draw


SHAPES = ["disc", "square", "diamond", "page"]
COLOURS = [BLUE, GREEN, ORANGE, TEAL, VIOLET, RED, GREY]


def filler(index):
    return plain(SHAPES[index % len(SHAPES)], COLOURS[index % len(COLOURS)])


# The common list: the indices other parts of the program name have their own pictures.
COMMON_NAMED = {0: tree, 1: logo, 5: parameter, 6: chart, 7: grid, 14: journal, 15: monitoring, 38: summary}
COMMON_COUNT = 44
# The device menus: statistics, SD card, memory clearing, Wi-Fi and the radio modem's clients.
DEVICE_MENU_NAMED = {0: chart, 1: grid, 2: arrow_down, 3: arrow_up, 9: journal, 14: monitoring}
DEVICE_MENU_COUNT = 15


def light(col):
    def draw(c):
        c.disc(7.5, 7.5, 5.5, col)
        c.ring(7.5, 7.5, 5.5, INK)
        c.put(6, 5, PAPER)
        c.put(5, 6, PAPER)
    return draw


def flag(col):
    def draw(c):
        c.line(3, 1, 3, 14, INK)
        c.rect(4, 2, 12, 8, col)
        c.frame(4, 2, 12, 8, INK)
    return draw


def play(col):
    def draw(c):
        for x in range(3, 14):
            h = (13 - x) * 0.55
            c.line(x, round(7.5 - h), x, round(7.5 + h), col)
    return draw


def cross(c):
    c.line(3, 3, 12, 12, RED)
    c.line(3, 4, 11, 12, RED)
    c.line(12, 3, 3, 12, RED)
    c.line(12, 4, 4, 12, RED)


def plus(col):
    def draw(c):
        c.rect(6, 2, 9, 13, col)
        c.rect(2, 6, 13, 9, col)
    return draw


def device(c):
    c.rect(1, 3, 14, 12, GREY)
    c.frame(1, 3, 14, 12, INK)
    c.rect(3, 5, 9, 9, TEAL)
    c.disc(11.5, 7, 1.2, GREEN)


def channel(c):
    c.line(1, 8, 14, 8, INK)
    c.line(1, 7, 14, 7, INK)
    c.disc(4, 7.5, 2, BLUE)
    c.disc(11, 7.5, 2, BLUE)


def function(c):
    c.line(9, 2, 7, 13, VIOLET)
    c.line(10, 2, 8, 13, VIOLET)
    c.line(5, 6, 12, 6, VIOLET)


def star(c):
    for y in range(16):
        w = 6 - abs(y - 7.5) * 0.8
        if w > 0:
            c.line(round(7.5 - w), y, round(7.5 + w), y, ORANGE)
    c.line(1, 6, 14, 6, ORANGE)


def info(c):
    c.disc(7.5, 7.5, 6, BLUE)
    c.rect(7, 6, 8, 12, PAPER)
    c.rect(7, 3, 8, 4, PAPER)


def network_add(c):
    c.rect(1, 4, 10, 11, TEAL)
    c.frame(1, 4, 10, 11, INK)
    c.rect(11, 5, 12, 12, GREEN)
    c.rect(9, 8, 14, 9, GREEN)


# The devices-tree list: node states (lights and flags), the root's commands and the node kinds.
DEVICES_TREE_NAMED = {0: tree, 1: play(GREEN), 2: plain("square", RED), 3: arrow_down, 4: arrow_up,
                      5: plus(GREEN), 6: device, 7: channel, 8: parameter, 10: cross, 13: chart, 14: grid,
                      18: light(GREEN), 19: light((235, 200, 30, 255)), 20: light(RED), 21: light(INK),
                      22: flag(GREEN), 23: flag((235, 200, 30, 255)), 24: flag(ORANGE), 25: flag(RED),
                      27: function, 31: light(ORANGE), 32: star, 36: info, 38: summary, 40: network_add}
DEVICES_TREE_COUNT = 44


def write(list_name, count, named):
    for index in range(count):
        size = 64 if (list_name, index) == ("common", 1) else 16
        canvas = Canvas(size)
        named.get(index, filler(index))(canvas)
        with open(os.path.join(OUT, "%s_%02d.png" % (list_name, index)), "wb") as f:
            f.write(canvas.png())


def program_icon():
    """The program's 32 x 32 icon: the logo drawn at 64 x 64 and halved, in an ICO file holding
    one PNG image."""
    big = Canvas(64)
    logo(big)
    small = Canvas(32)
    for y in range(32):
        for x in range(32):
            quad = [big.px[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
            alpha = sum(p[3] for p in quad)
            if alpha:
                small.px[y][x] = tuple(sum(p[i] * p[3] for p in quad) // alpha for i in range(3)) + (alpha // 4,)
    png = small.png()
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(png), 6 + 16)
    with open(os.path.join(HERE, "program.ico"), "wb") as f:
        f.write(header + entry + png)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write("common", COMMON_COUNT, COMMON_NAMED)
    write("devicemenu", DEVICE_MENU_COUNT, DEVICE_MENU_NAMED)
    write("devicestree", DEVICES_TREE_COUNT, DEVICES_TREE_NAMED)
    program_icon()
