#!/usr/bin/env python3
"""Opens the charts the built program writes in headless Chromium, the way a
user looks at them, and checks the screenshot pixel by pixel: each bar filled
where it must be and nowhere beyond, its outline, its label, white around
them, the picture's size, and nothing of the rows below the picture's height.

The chart is shown as an image at the top left of a grey page, so the picture
ends where the grey begins; the file opened itself must look the same, on
white. Edges are anti-aliased; the checks keep a margin of EDGE pixels from
every edge the document draws.

usage: browser_test.py PATH_TO_HISTOGRAM [the target's options, as in tests/harness.py]
Chromium is taken from the CHROMIUM environment variable or found on PATH.
Without it the test leaves itself out (harness.skip), which CTest reports as
skipped, except under continuous integration (CI=true), where that is a
failure.
"""
import os
import struct
import tempfile
import unittest
import zlib

import chromium
import harness
import xml_check

# Chromium's path, found when the script runs.
CHROMIUM = None

WHITE = (255, 255, 255)
PAGE = (128, 128, 128)
FILL = (0, 0, 255)
STROKE = (0, 204, 255)
# The outline is centred on the bar's left edge, so the pixel column just left
# of the bar is covered half by the outline and half by the white picture.
STROKE_ON_WHITE = tuple((s + w) / 2 for s, w in zip(STROKE, WHITE))

PICTURE_WIDTH = 400
BAR_LEFT = 50
ROW_HEIGHT = 30
MAX_WIDTH = 350
LABEL_LEFT = 16  # a little left of the labels' x, 20
LABEL_BASELINE = 20
EDGE = 2
TOLERANCE = 8
PAGE_MARGIN = 60


def centred_values(counts):
    """Answers for len(counts) bins over 0..len(counts) that put counts[j]
    values into bin j: the ends 0 and len(counts) fall into the first and the
    last bin, the rest sit in the middle of their bins."""
    n = len(counts)
    values = [0.0, float(n)]
    for j, count in enumerate(counts):
        extra = (j == 0) + (j == n - 1)
        values += [j + 0.5] * (count - extra)
    return values


def dialogue(values, bin_count, height) -> bytes:
    """The answers typed a line each, each ended by Enter."""
    return harness.answers(values, bin_count, height, separator=b"\n") + b"\n"


class Screenshot:
    """The RGB pixels of a PNG file as Chromium writes it: 8 bits per
    channel, RGB or RGBA, not interlaced."""

    def __init__(self, data: bytes):
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("not a PNG file")
        pos, idat = 8, []
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            pos += 12 + length
            if kind == b"IHDR":
                self.width, self.height, depth, colour, _, _, interlace = struct.unpack(
                    ">IIBBBBB", body)
                if depth != 8 or colour not in (2, 6) or interlace != 0:
                    raise ValueError(f"unexpected PNG format {depth}/{colour}/{interlace}")
                self.channels = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                idat.append(body)
            elif kind == b"IEND":
                break
        self.rows = self._unfilter(zlib.decompress(b"".join(idat)))

    def _unfilter(self, raw: bytes):
        bpp, stride = self.channels, self.width * self.channels
        rows, prior, pos = [], bytearray(stride), 0
        for _ in range(self.height):
            kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
            pos += 1 + stride
            if kind == 1:
                for i in range(bpp, stride):
                    line[i] = (line[i] + line[i - bpp]) & 0xFF
            elif kind == 2:
                line = bytearray((a + b) & 0xFF for a, b in zip(line, prior))
            elif kind == 3:
                for i in range(stride):
                    left = line[i - bpp] if i >= bpp else 0
                    line[i] = (line[i] + ((left + prior[i]) >> 1)) & 0xFF
            elif kind == 4:
                for i in range(stride):
                    a = line[i - bpp] if i >= bpp else 0
                    b = prior[i]
                    c = prior[i - bpp] if i >= bpp else 0
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    nearest = a if pa <= pb and pa <= pc else b if pb <= pc else c
                    line[i] = (line[i] + nearest) & 0xFF
            elif kind != 0:
                raise ValueError(f"unknown PNG filter {kind}")
            rows.append(line)
            prior = line
        return rows

    def pixel(self, x: int, y: int):
        i = x * self.channels
        return tuple(self.rows[y][i:i + 3])


def near(colour, expected) -> bool:
    return all(abs(c - e) <= TOLERANCE for c, e in zip(colour, expected))


def dark(colour) -> bool:
    return max(colour) < 128


def render(document: bytes, width: int, height: int, folder: str, embedded=True) -> Screenshot:
    """Screenshots the document as an image on a grey page or, not embedded,
    opened itself, as a user opens the file."""
    chart = os.path.join(folder, "chart.svg")
    page = os.path.join(folder, "page.html")
    shot = os.path.join(folder, "embedded.png" if embedded else "opened.png")
    with open(chart, "wb") as f:
        f.write(document)
    with open(page, "w") as f:
        f.write("<!DOCTYPE html><html><body style='margin:0;background:#808080'>"
                "<img src='chart.svg' style='display:block;background:#fff'></body></html>")
    command = [
        CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + tempfile.mkdtemp(dir=folder), "--screenshot=" + shot,
        f"--window-size={width},{height}", "--hide-scrollbars", "--force-device-scale-factor=1",
    ]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    url = "file://" + (page if embedded else chart)
    done = harness.run(command=command + [url], timeout=120)
    if done.status != 0 or not os.path.exists(shot):
        raise AssertionError("chromium failed: " + done.err.decode(errors="replace")[-2000:])
    with open(shot, "rb") as f:
        return Screenshot(f.read())


class Picture:
    """Where a chart of `counts` with the given picture height draws what."""

    def __init__(self, counts, height):
        self.height = height
        largest = max(counts)
        self.bars = [(ROW_HEIGHT * k, count / largest * MAX_WIDTH)
                     for k, count in enumerate(counts)]

    def rows_seen(self):
        """The rows whose top lies inside the picture."""
        return [(top, width) for top, width in self.bars if top < self.height]

    def drawn_near(self, x: int, y: int) -> bool:
        """Whether the pixel lies within EDGE of a bar or in a label's box."""
        k = y // ROW_HEIGHT
        if k >= len(self.bars):
            return y <= ROW_HEIGHT * len(self.bars) + EDGE and x >= BAR_LEFT - EDGE
        top, width = self.bars[k]
        label = x >= LABEL_LEFT and x < BAR_LEFT
        near_bar = width > 0 and BAR_LEFT - EDGE <= x <= BAR_LEFT + width + EDGE
        near_row_above = k > 0 and self.bars[k - 1][1] > 0 and y <= top + EDGE
        near_row_below = (k + 1 < len(self.bars) and self.bars[k + 1][1] > 0
                          and y >= top + ROW_HEIGHT - EDGE)
        return label or near_bar or ((near_row_above or near_row_below) and x >= BAR_LEFT - EDGE)


def check_bars(test, shot, picture):
    """Each bar seen filled, its left outline drawn, white to its right:
    failures of `test`, a unittest.TestCase."""
    for top, width in picture.rows_seen():
        bottom = min(top + ROW_HEIGHT, picture.height)
        middle = (top + bottom) // 2
        if width == 0:
            continue  # white everywhere, checked with the rest of the picture
        right = BAR_LEFT + width
        for y in range(top + EDGE, bottom - EDGE):
            for x in range(BAR_LEFT + EDGE, int(right) - EDGE + 1):
                if not near(shot.pixel(x, y), FILL):
                    test.fail(f"pixel {x},{y} inside the bar at {top} is {shot.pixel(x, y)}")
        outline = shot.pixel(BAR_LEFT - 1, middle)
        test.assertTrue(near(outline, STROKE_ON_WHITE),
                        f"left outline of the bar at {top} is {outline}")
        for x in range(int(right) + EDGE + 1, PICTURE_WIDTH):
            test.assertEqual(shot.pixel(x, middle), WHITE,
                             f"pixel {x},{middle} right of the bar at {top}")


def check_labels(test, shot, picture):
    """A label left of each row seen whose digits the picture holds."""
    for top, _ in picture.rows_seen():
        if top + LABEL_BASELINE > picture.height:
            continue  # the digits stand above the baseline, cut off here
        box = [shot.pixel(x, y) for y in range(top + EDGE, top + ROW_HEIGHT - EDGE)
               for x in range(LABEL_LEFT, BAR_LEFT - EDGE)]
        test.assertGreater(sum(dark(c) for c in box), 5, f"no label left of the bar at {top}")


def check_white_elsewhere(test, shot, picture):
    """White wherever the picture draws nothing near."""
    for y in range(picture.height):
        for x in range(PICTURE_WIDTH):
            if not picture.drawn_near(x, y) and shot.pixel(x, y) != WHITE:
                test.fail(f"pixel {x},{y} is {shot.pixel(x, y)}, not white")


MANY_COUNTS = [(7 * j) % 11 + 1 for j in range(24)]


class BrowserView(unittest.TestCase):
    # name, answers, bin counts, picture height
    CASES = [
        ("typical run", b"5\n1 2 3 4 5\n2\n300\n", [2, 3], 300),
        ("a bin of 0 draws no bar", dialogue([1, 1, 5], 3, 200), [2, 0, 1], 200),
        ("height cuts rows off", dialogue(centred_values([2, 2, 1, 3, 2]), 5, 100),
         [2, 2, 1, 3, 2], 100),
        ("many bins in a height shared out", dialogue(centred_values(MANY_COUNTS), 24, 24000),
         MANY_COUNTS, 1000),
    ]

    def test_charts_as_drawn(self):
        for name, answers, counts, height in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                ran = harness.run(answers)
                self.assertEqual(ran.status, 0, ran.err)
                document = ran.out
                xml_check.assert_svg_document(self, document)
                rows_end = ROW_HEIGHT * len(counts)
                window = (PICTURE_WIDTH + PAGE_MARGIN, max(height, rows_end) + PAGE_MARGIN)
                shot = render(document, *window, folder)
                self.assertEqual((shot.width, shot.height), window)
                picture = Picture(counts, height)
                self.check_picture_size(shot, picture)
                check_bars(self, shot, picture)
                check_labels(self, shot, picture)
                check_white_elsewhere(self, shot, picture)
                self.check_opened_alike(render(document, *window, folder, embedded=False),
                                        shot, picture)

    def check_picture_size(self, shot, picture):
        """The grey page shows right of and below the picture, from its edge on;
        rows below the height are cut off with it."""
        for y in range(shot.height):
            for x in range(shot.width):
                if x >= PICTURE_WIDTH or y >= picture.height:
                    if shot.pixel(x, y) != PAGE:
                        self.fail(f"pixel {x},{y} outside the picture is {shot.pixel(x, y)}")

    def check_opened_alike(self, opened, embedded, picture):
        """The file opened itself shows the same picture on a white page, and
        nothing of the rows below its height."""
        self.assertEqual((opened.width, opened.height), (embedded.width, embedded.height))
        for y in range(opened.height):
            for x in range(opened.width):
                inside = x < PICTURE_WIDTH and y < picture.height
                expected = embedded.pixel(x, y) if inside else WHITE
                if not near(opened.pixel(x, y), expected):
                    self.fail(f"pixel {x},{y} of the opened file is {opened.pixel(x, y)}, "
                              f"not {expected}")


if __name__ == "__main__":
    harness.command_line("PROGRAM")
    CHROMIUM = chromium.chromium_or_skip()
    harness.run_tests()
