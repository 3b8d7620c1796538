#!/usr/bin/env python3
"""Uses the web page (the program compiled to WebAssembly) in headless
Chromium as a person does: opens it from its file, types the answers into
its fields, clicks Draw and reads what it shows, and compares that with what
the native program writes for the same answers: the SVG document's exact
text, the chart element, the text chart of the same bins (against a slow
reference here), and a refusal's line. Then the chart as drawn, pixel by
pixel as tests/browser_test.py checks it; a link that draws at once; the
download and the copy; and the page at 320 pixels wide.

usage: web_page_test.py PAGE NATIVE_PROGRAM [--screenshot PNG]
--screenshot saves the drawn page (the typical chart) to PNG as well.
Without Chromium the test exits with status SKIPPED, which CTest reports as
skipped, except under continuous integration (CI=true), where that is a
failure.
"""
import base64
import json
import os
import random
import re
import subprocess
import sys
import unittest
import urllib.parse
import xml.etree.ElementTree as ElementTree
from fractions import Fraction
from pathlib import Path

import browser_test
import chromium

PAGE = ""
NATIVE = ""
SCREENSHOT = None
BROWSER = None

# The white space that the program skips between answers: the page counts
# the words between it.
SPACE = re.compile(rb"[ \t\n\v\f\r]+")
SVG = "{http://www.w3.org/2000/svg}"


def answers(numbers: str, bins: str, height: str) -> bytes:
    """What the page must give the program: the count of words, the numbers
    as typed, then the bins and the height up to the first empty field."""
    typed = numbers.encode()
    count = len([word for word in SPACE.split(typed) if word])
    text = b"%d\n%s\n" % (count, typed)
    for field in (bins.strip(), height.strip()):
        if not field:
            break
        text += field.encode() + b"\n"
    return text


def native(numbers: str, bins: str, height: str):
    done = subprocess.run([NATIVE], input=answers(numbers, bins, height), capture_output=True,
                          timeout=60)
    return done.returncode, done.stdout, done.stderr


def text_chart(counts) -> str:
    """The text chart of the bins, from its rules: labels up to two digits,
    bars scaled to 76 columns when the largest count is above 76, rounded
    down but at the three ratios where the 64-bit quotient rounds up."""
    largest = max(counts, default=0)
    lines = []
    for count in counts:
        label = "" if count >= 100 else f"{count:>3} | "
        if largest <= 76:
            bar = count
        else:
            bar = count * 76 // largest
            if Fraction(count, largest) in (Fraction(29, 76), Fraction(39, 76), Fraction(29, 38)):
                bar -= 1
        lines.append(label + "*" * bar + "\n")
    return "".join(lines)


def spread(count: int) -> str:
    generator = random.Random(24)
    return " ".join(repr(round(generator.gauss(50, 15), 3)) for _ in range(count))


class Page(unittest.TestCase):
    # name, numbers, bins, height
    DIALOGUES = [
        ("typical", "1 2 3 4 5", "2", "300"),
        ("2000 values in 24 bins, height 17280", spread(2000), "24", "17280"),
        ("values on several lines with tabs", "1\n2\t3\n\n4  5\n", "3", "100"),
        ("a refusal: no bins", "1 2 3", "0", "300"),
        ("not numbers", "1 2 x 4", "2", "300"),
        ("not numbers: a decimal comma", "1,5 2", "2", "300"),
        ("an empty field: the numbers", "", "3", "100"),
        ("an empty field: the bins", "1 2 3", "", "300"),
        ("an empty field: the height", "1 2 3", "2", ""),
    ]

    @classmethod
    def setUpClass(cls):
        BROWSER.open(Path(PAGE).as_uri())

    def draw(self, numbers, bins, height):
        drawings = BROWSER.evaluate("Number(document.body.dataset.drawings || 0)")
        BROWSER.type_into("#numbers", numbers)
        BROWSER.type_into("#bins", bins)
        BROWSER.type_into("#height", height)
        BROWSER.click("#draw")
        BROWSER.wait_for(f"Number(document.body.dataset.drawings || 0) > {drawings}")
        return self.shown()

    def shown(self):
        return BROWSER.evaluate("""(() => {
            const chart = document.getElementById('chart');
            return {
              source: document.getElementById('svg-source').textContent,
              chart: chart.outerHTML, chartTag: chart.tagName,
              chartChildren: chart.childElementCount,
              text: document.getElementById('text-chart').textContent,
              message: document.getElementById('message').textContent,
            };
        })()""")

    def assert_shows(self, shown, status, out, err):
        if status == 0:
            self.assertEqual(shown["source"].encode(), out)
            self.assert_same_chart(shown["chart"], out)
            counts = [int(t.text) for t in ElementTree.fromstring(out).iter(SVG + "text")]
            self.assertEqual(shown["text"], text_chart(counts))
            self.assertEqual(shown["message"], "")
        else:
            self.assertEqual(shown["message"].encode() + b"\n", err[err.rindex(b"histogram: "):])
            self.assertEqual((shown["source"], shown["text"], shown["chartChildren"]), ("", "", 0))
        self.assertEqual(shown["chartTag"].lower(), "svg")

    def assert_same_chart(self, element: str, document: bytes):
        """The page's chart element holds the document's elements, attributes
        and texts (the id aside, which the page gives it)."""
        def shape(node):
            attributes = {k: v for k, v in node.attrib.items() if k != "id"}
            return (node.tag.replace(SVG, ""), attributes, (node.text or "").strip(),
                    [shape(child) for child in node])
        shown = ElementTree.fromstring(element)
        self.assertEqual(shown.get("id"), "chart")
        self.assertEqual(shape(shown), shape(ElementTree.fromstring(document)))

    def test_dialogues_as_typed(self):
        for name, numbers, bins, height in self.DIALOGUES:
            with self.subTest(name):
                self.assert_shows(self.draw(numbers, bins, height),
                                  *native(numbers, bins, height))

    def test_a_link_fills_the_form_and_draws_at_once(self):
        query = urllib.parse.urlencode({"numbers": "1 2 3 4 5", "bins": "2", "height": "300"},
                                       quote_via=urllib.parse.quote)
        self.assertEqual(query, "numbers=1%202%203%204%205&bins=2&height=300")
        BROWSER.open(Path(PAGE).as_uri() + "?" + query)
        BROWSER.wait_for("Number(document.body.dataset.drawings || 0) > 0")
        fields = BROWSER.evaluate("['numbers', 'bins', 'height']"
                                  ".map((id) => document.getElementById(id).value)")
        self.assertEqual(fields, ["1 2 3 4 5", "2", "300"])
        self.assert_shows(self.shown(), *native("1 2 3 4 5", "2", "300"))
        link = BROWSER.evaluate("document.getElementById('link').getAttribute('href')")
        self.assertEqual(link, "?" + query)

    def test_the_program_runs_in_a_worker(self):
        # The page stays responsive while the program works.
        self.assertEqual(BROWSER.evaluate("document.body.dataset.runsIn"), "worker")

    def test_download_and_copy_give_the_document(self):
        status, out, _ = native("1 2 3 4 5", "2", "300")
        self.assertEqual(status, 0)
        self.draw("1 2 3 4 5", "2", "300")
        download = BROWSER.evaluate("""(async () => {
            const link = document.getElementById('download-svg');
            const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
            return [link.download, btoa(String.fromCharCode(...bytes))];
        })()""")
        self.assertEqual(download, ["histogram.svg", base64.b64encode(out).decode()])
        BROWSER.call("Browser.grantPermissions",
                     permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
        BROWSER.click("#copy-svg")
        BROWSER.wait_for("navigator.clipboard.readText().then((text) => text.length > 0)")
        self.assertEqual(BROWSER.evaluate("navigator.clipboard.readText()").encode(), out)

    def test_the_chart_as_drawn(self):
        counts = [2, 0, 3, 1]
        values = browser_test.centred_values(counts)
        numbers = " ".join(repr(v) for v in values)
        status, out, _ = native(numbers, "4", "200")
        self.assertEqual(status, 0)
        self.draw(numbers, "4", "200")
        BROWSER.evaluate("window.scrollTo(0, 0)")
        BROWSER.evaluate("document.getElementById('chart').scrollIntoView()")
        box = BROWSER.evaluate("""(() => {
            const r = document.getElementById('chart').getBoundingClientRect();
            return [r.x + scrollX, r.y + scrollY, r.width, r.height];
        })()""")
        self.assertEqual(box[2:], [browser_test.PICTURE_WIDTH, 200])
        shot = browser_test.Screenshot(base64.b64decode(BROWSER.send(
            "Page.captureScreenshot", format="png",
            clip={"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1})["data"]))
        self.assertEqual((shot.width, shot.height), (browser_test.PICTURE_WIDTH, 200))
        picture = browser_test.Picture(counts, 200)
        view = browser_test.BrowserView
        view.check_bars(self, shot, picture)
        view.check_labels(self, shot, picture)
        view.check_white_elsewhere(self, shot, picture)

    def test_the_page_at_320_pixels_wide(self):
        BROWSER.send("Emulation.setDeviceMetricsOverride", width=320, height=640,
                     deviceScaleFactor=1, mobile=True)
        try:
            BROWSER.open(Path(PAGE).as_uri() + "?numbers=1%202%203%204%205&bins=2&height=300")
            BROWSER.wait_for("Number(document.body.dataset.drawings || 0) > 0")
            layout = BROWSER.evaluate("""(() => {
                const right = (id) => document.getElementById(id).getBoundingClientRect().right;
                return {page: document.documentElement.scrollWidth,
                        widest: Math.max(...['numbers', 'bins', 'height', 'draw', 'chart',
                                             'svg-source', 'text-chart'].map(right))};
            })()""")
            self.assertLessEqual(layout["page"], 320)
            self.assertLessEqual(layout["widest"], 320)
        finally:
            BROWSER.send("Emulation.setDeviceMetricsOverride", width=800, height=600,
                         deviceScaleFactor=1, mobile=False)

    def test_what_the_page_says(self):
        BROWSER.open(Path(PAGE).as_uri())
        texts = BROWSER.evaluate("""[document.querySelector('header').textContent,
            document.querySelector('a[href="README.md"]') !== null]""")
        self.assertIn("histogram", texts[0])
        self.assertIn("WebAssembly", texts[0])
        self.assertTrue(texts[1])
        self.assertTrue((Path(PAGE).parent / "README.md").is_file())


def save_screenshot(path: str):
    BROWSER.send("Emulation.setDeviceMetricsOverride", width=720, height=1000,
                 deviceScaleFactor=1, mobile=False)
    BROWSER.open(Path(PAGE).as_uri() + "?numbers=" + urllib.parse.quote(
        "1 2 3 4 5 6 6 7 7 7 8 8 9 10") + "&bins=4&height=120")
    BROWSER.wait_for("Number(document.body.dataset.drawings || 0) > 0")
    with open(path, "wb") as file:
        file.write(BROWSER.screenshot())


def main():
    global PAGE, NATIVE, SCREENSHOT, BROWSER
    PAGE, NATIVE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    if sys.argv[1:2] == ["--screenshot"]:
        SCREENSHOT = sys.argv[2]
        del sys.argv[1:3]
    path = chromium.chromium_or_skip()
    with chromium.Browser(path) as BROWSER:
        if SCREENSHOT:
            save_screenshot(SCREENSHOT)
            return
        result = unittest.main(verbosity=2, exit=False).result
        if BROWSER.console:
            print("the page's console:", json.dumps(BROWSER.console), file=sys.stderr)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
