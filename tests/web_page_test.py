#!/usr/bin/env python3
"""Uses the web page (the program compiled to WebAssembly) in headless
Chromium as a person does: opens it from its file, types the answers into
its fields, clicks Draw and reads what it shows, and compares that with what
the native program writes for the same answers: the SVG document's exact
text, the picture (an image of the document, never its elements in the
page), the text chart of the same bins (against a slow reference here), and
a refusal's line with the page's words for an empty field. Then the chart as
drawn, pixel by pixel as tests/browser_test.py checks it; the example drawn
on opening and a link that draws at once; the height that follows the bins
and the rows cut off; a second Draw and Stop that end a drawing; charts and
inputs larger than the page shows or holds; the download and the copy; and
the page at 320 pixels wide.

usage: web_page_test.py PAGE NATIVE_PROGRAM [--screenshot PNG]
--screenshot saves the drawn page (the typical chart) to PNG instead.
Without Chromium the test leaves itself out (harness.skip), which CTest
reports as skipped, except under continuous integration (CI=true), where
that is a failure.
"""
import base64
import hashlib
import json
import os
import random
import re
import sys
import tempfile
import unittest
import urllib.parse
import xml.etree.ElementTree as ElementTree
from fractions import Fraction
from pathlib import Path

import browser_test
import chromium
import harness

# The page and the native program, as the command line names them.
PAGE = ""
NATIVE = ""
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


def native(numbers: str, bins: str, height: str) -> harness.Ran:
    return harness.run(answers(numbers, bins, height), command=[NATIVE])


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
    # What the page says above the program's line, by the dialogue's name.
    FIELD_NOTES = {
        "an empty field: the numbers": "The Numbers field is empty: every bin counts 0, and "
                                       "every bar is nan wide.",
        "an empty field: the bins": "The Bins field is empty: type how many bins to draw. "
                                    "The program says:",
        "an empty field: the height": "The Height field is empty: the program takes 700.",
    }

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.open_page()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @staticmethod
    def open_page(query=""):
        """Opens the page, with a link's answers, and waits for its first drawing."""
        BROWSER.open(Path(PAGE).as_uri() + query)
        BROWSER.wait_for("Number(document.body.dataset.drawings || 0) > 0", timeout=120)

    def draw(self, numbers, bins, height):
        drawings = BROWSER.evaluate("Number(document.body.dataset.drawings || 0)")
        BROWSER.type_into("#numbers", numbers)
        BROWSER.type_into("#bins", bins)
        BROWSER.type_into("#height", height)
        BROWSER.click("#draw")
        BROWSER.wait_for(f"Number(document.body.dataset.drawings || 0) > {drawings}")
        return self.shown()

    def shown(self):
        return BROWSER.evaluate("""(async () => {
            const chart = document.getElementById('chart');
            const picture = chart.hasAttribute('src') ? await (await fetch(chart.src)).text()
                                                      : null;
            const visible = (id) => !document.getElementById(id).hidden;
            return {
              source: document.getElementById('svg-source').textContent,
              chartTag: chart.tagName, chartSrc: chart.getAttribute('src'), picture,
              chartHidden: chart.hidden,
              svgInPage: document.querySelectorAll('svg, text, rect').length,
              text: document.getElementById('text-chart').textContent,
              message: document.getElementById('message').textContent,
              fieldNote: visible('field-note') ? document.getElementById('field-note').textContent
                                               : '',
              rowsNote: visible('rows-note') ? document.getElementById('rows-note').textContent
                                             : '',
              linkNote: visible('link-note') ? document.getElementById('link-note').textContent
                                             : '',
              link: visible('link') ? document.getElementById('link').getAttribute('href') : null,
            };
        })()""")

    def assert_shows(self, shown, status, out, err):
        # The chart is an image of its document; nothing of it is in the page.
        self.assertEqual((shown["chartTag"], shown["svgInPage"]), ("IMG", 0))
        if status == 0:
            self.assertEqual(shown["source"].encode(), out)
            self.assertTrue(shown["chartSrc"].startswith("blob:"), shown["chartSrc"])
            self.assertEqual(shown["picture"].encode(), out)
            counts = [int(t.text) for t in ElementTree.fromstring(out).iter(SVG + "text")]
            self.assertEqual(shown["text"], text_chart(counts))
            self.assertEqual(shown["message"], "")
        else:
            self.assertEqual(shown["message"].encode() + b"\n", err[err.rindex(b"histogram: "):])
            self.assertEqual((shown["source"], shown["text"], shown["chartSrc"]), ("", "", None))
            self.assertTrue(shown["chartHidden"])

    def test_dialogues_as_typed(self):
        for name, numbers, bins, height in self.DIALOGUES:
            with self.subTest(name):
                shown = self.draw(numbers, bins, height)
                self.assert_shows(shown, *native(numbers, bins, height))
                self.assertEqual(shown["fieldNote"], self.FIELD_NOTES.get(name, ""))
                query = urllib.parse.urlencode({"numbers": numbers, "bins": bins,
                                                "height": height}, quote_via=urllib.parse.quote)
                # A link too long to offer says why, and what to do instead.
                if len(query) > 2000:
                    self.assertIsNone(shown["link"])
                    self.assertIn("browsers and servers cut links beyond 2000", shown["linkNote"])
                    self.assertIn("Download", shown["linkNote"])
                else:
                    self.assertEqual((shown["link"], shown["linkNote"]), ("?" + query, ""))

    def test_the_example_is_drawn_on_opening(self):
        self.open_page()
        fields = BROWSER.evaluate("['numbers', 'bins', 'height']"
                                  ".map((id) => document.getElementById(id).value)")
        self.assertEqual(fields, ["1 2 3 4 5", "2", "60"])
        self.assert_shows(self.shown(), *native("1 2 3 4 5", "2", "60"))

    def test_a_link_fills_the_form_and_draws_at_once(self):
        query = urllib.parse.urlencode({"numbers": "1 2 3 4 5", "bins": "2", "height": "300"},
                                       quote_via=urllib.parse.quote)
        self.assertEqual(query, "numbers=1%202%203%204%205&bins=2&height=300")
        self.open_page("?" + query)
        fields = BROWSER.evaluate("['numbers', 'bins', 'height']"
                                  ".map((id) => document.getElementById(id).value)")
        self.assertEqual(fields, ["1 2 3 4 5", "2", "300"])
        shown = self.shown()
        self.assert_shows(shown, *native("1 2 3 4 5", "2", "300"))
        self.assertEqual(shown["link"], "?" + query)

    def test_the_height_follows_the_bins_until_one_is_typed(self):
        self.open_page()
        # 30 a bin up to 700; from 24 bins on 30 x bins x bins, which the
        # program divides by the bins; 32 bits at most.
        for bins, height in (("20", "600"), ("23", "690"), ("24", "17280"), ("8460", "2147148000"),
                             ("8461", "2147483647"), ("x", "2147483647"), ("3", "90")):
            BROWSER.type_into("#bins", bins)
            self.assertEqual(BROWSER.evaluate("document.getElementById('height').value"), height,
                             bins)
        BROWSER.type_into("#height", "100")
        shown = self.draw("1 2 3 4 5 6 7 8 9 10", "5", "100")
        self.assertEqual(BROWSER.evaluate("document.getElementById('height').value"), "100")
        self.assertEqual(shown["rowsNote"], "The picture is 100 high: it shows 3 of the 5 rows "
                         "whole, and the rows below are cut off. A height of 150 shows them all.")
        shown = self.draw("1 2 3 4 5 6 7 8 9 10", "9000", "2147483647")
        self.assertIn("it shows 7953 of the 9000 rows whole", shown["rowsNote"])
        self.assertIn("No height shows all 9000: 2147483647, the largest, shows 7953 of them",
                      shown["rowsNote"])
        self.assertEqual(self.draw("1 2 3 4 5", "2", "60")["rowsNote"], "")

    # A drawing that takes seconds: a million bins.
    LONG = ("1 2 3 4 5 6 7 8 9 10", "1000000", "700")

    def start_long_drawing(self):
        self.open_page()
        for field, text in zip(("#numbers", "#bins", "#height"), self.LONG):
            BROWSER.type_into(field, text)
        BROWSER.click("#draw")
        BROWSER.wait_for("document.body.dataset.busy === 'true'")
        return BROWSER.evaluate("Number(document.body.dataset.workers)")

    def test_a_second_draw_ends_the_running_one_in_a_new_worker(self):
        workers = self.start_long_drawing()
        BROWSER.type_into("#bins", "2")
        BROWSER.click("#draw")
        BROWSER.wait_for("Number(document.body.dataset.drawings) > 1")
        self.assertEqual(BROWSER.evaluate("Number(document.body.dataset.workers)"), workers + 1)
        self.assert_shows(self.shown(), *native(self.LONG[0], "2", "700"))
        # The first drawing's worker is gone: it says nothing more, not even
        # how far it got, and its chart never shows.
        BROWSER.evaluate("new Promise((resolve) => setTimeout(resolve, 300))")
        self.assertEqual(BROWSER.evaluate("[Number(document.body.dataset.drawings), "
                                          "document.getElementById('status').textContent]"),
                         [2, ""])

    def test_a_result_that_a_draw_overtakes_never_shows(self):
        self.open_page()
        # The first result's text is held back for 1.5 s, as a busy machine
        # could hold it, while a second Draw finishes.
        BROWSER.evaluate("""(() => {
            const text = Blob.prototype.text;
            Blob.prototype.text = function () {
                const delay = window.heldBack ? 0 : 1500;
                window.heldBack = true;
                return new Promise((resolve) => setTimeout(resolve, delay))
                    .then(() => text.call(this));
            };
        })()""")
        BROWSER.type_into("#bins", "3")
        BROWSER.click("#draw")
        BROWSER.wait_for("window.heldBack === true")
        shown = self.draw("1 2 3 4 5", "2", "60")
        BROWSER.evaluate("new Promise((resolve) => setTimeout(resolve, 2000))")
        self.assertEqual(self.shown(), shown)
        self.assert_shows(shown, *native("1 2 3 4 5", "2", "60"))
        self.assertEqual(BROWSER.evaluate("Number(document.body.dataset.drawings)"), 2)

    def test_stop_ends_the_running_drawing(self):
        workers = self.start_long_drawing()
        # A long drawing says how far it got.
        BROWSER.wait_for("/^Working: writing the chart, [0-9.]+ MiB$/"
                         ".test(document.getElementById('status').textContent)", timeout=20)
        BROWSER.click("#stop")
        BROWSER.wait_for("document.body.dataset.busy === undefined", timeout=5)
        self.assertEqual(BROWSER.evaluate("Number(document.body.dataset.workers)"), workers + 1)
        BROWSER.evaluate("new Promise((resolve) => setTimeout(resolve, 300))")
        self.assertEqual(BROWSER.evaluate("document.getElementById('status').textContent"),
                         "Stopped.")

    def test_a_large_chart_shows_its_start_and_the_rows_in_its_picture(self):
        numbers, bins, height = "1 2 3 4 5 6 7 8 9 10", "100000", "3000000"
        status, out, _ = native(numbers, bins, height)
        self.open_page("?" + urllib.parse.urlencode(
            {"numbers": numbers, "bins": bins, "height": height}, quote_via=urllib.parse.quote))
        shown = self.shown()
        whole = BROWSER.evaluate("""(async () => {
            const link = document.getElementById('download-svg');
            const bytes = await (await fetch(link.href)).arrayBuffer();
            const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
            return [bytes.byteLength, Array.from(digest, (b) => b.toString(16).padStart(2, '0'))
                                          .join('')];
        })()""")
        self.assertEqual((status, whole), (0, [len(out), hashlib.sha256(out).hexdigest()]))
        self.assertEqual(shown["source"].encode(), out[:64 * 1024])
        # The picture is 30 high: its one row, and the document's end.
        second_row = out.index(b"<text", out.index(b"<text") + 1)
        self.assertEqual(shown["picture"].encode(), out[:second_row] + b"</svg>\n")
        self.assertIn("it shows 1 of the 100000 rows whole", shown["rowsNote"])

    def drop_file(self, contents: bytes):
        """Drops a file of `contents` on the numbers' field; returns what the
        page says of it and what it should say."""
        # The file stays until the class's tests end: the page reads it as it draws.
        path = Path(self.folder.name) / f"numbers-{len(contents)}.txt"
        path.write_bytes(contents)
        x, y = BROWSER.centre("#numbers")
        data = {"items": [], "files": [str(path)], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            BROWSER.send("Input.dispatchDragEvent", type=kind, x=x, y=y, data=data)
        said = BROWSER.evaluate("document.getElementById('numbers-file-name').textContent")
        return said, f"The numbers of {path.name}"

    def test_a_dropped_file_goes_to_the_program_whole(self):
        self.open_page()
        # 6 MiB: the page reads it in slices of 4 MiB, one ending inside a number.
        numbers = "\n".join([spread(5000).replace(" ", "\n")] * 200)
        said, expected = self.drop_file(numbers.encode())
        self.assertEqual(said, f"{expected} ({len(numbers) / 1024 / 1024:.1f} MiB).")
        shown = self.draw_without_typing("24", "17280")
        self.assert_shows(shown, *native(numbers, "24", "17280"))
        self.assertIsNone(shown["link"])
        self.assertIn("No link for numbers from a file", shown["linkNote"])

    def draw_without_typing(self, bins, height):
        drawings = BROWSER.evaluate("Number(document.body.dataset.drawings || 0)")
        BROWSER.type_into("#bins", bins)
        BROWSER.type_into("#height", height)
        BROWSER.click("#draw")
        BROWSER.wait_for(f"Number(document.body.dataset.drawings || 0) > {drawings}", timeout=120)
        return self.shown()

    def test_more_values_than_the_page_holds_are_the_programs_refusal(self):
        # 10^8 values need 763 MiB, more than the program has in the page.
        self.open_page()
        self.drop_file(b"1 " * 10**8)
        shown = self.draw_without_typing("10", "300")
        self.assertRegex(shown["message"], r"^histogram: cannot take 100000000 values: they need "
                         r"762\.9 MiB of memory, and 5\d\d\.\d MiB is available$")

    def test_a_chart_larger_than_the_page_holds_is_the_programs_refusal(self):
        # 2,500,000 rows are 290 MB of document.
        self.open_page("?numbers=1%202%203&bins=2500000&height=700")
        shown = self.shown()
        self.assertEqual(shown["message"], "histogram: cannot write the chart: No space left on "
                         "device")
        self.assertIn("larger than the page holds (256 MiB", shown["fieldNote"])
        self.assertEqual((shown["source"], shown["chartSrc"]), ("", None))

    def test_a_long_paste_goes_to_the_program_without_the_field(self):
        self.open_page()
        BROWSER.call("Browser.grantPermissions",
                     permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
        numbers = spread(200000)
        self.assertGreater(len(numbers), 1024 * 1024)
        # The clipboard takes text from a page that has the focus.
        BROWSER.click("#numbers")
        BROWSER.evaluate(f"navigator.clipboard.writeText({json.dumps(numbers)})")
        BROWSER.send("Input.dispatchKeyEvent", type="keyDown", modifiers=2, key="v", code="KeyV",
                     windowsVirtualKeyCode=86, commands=["paste"])
        BROWSER.send("Input.dispatchKeyEvent", type="keyUp", modifiers=2, key="v", code="KeyV",
                     windowsVirtualKeyCode=86)
        BROWSER.wait_for("!document.getElementById('numbers-file').hidden", timeout=20)
        self.assertEqual(BROWSER.evaluate("document.getElementById('numbers').value"), "1 2 3 4 5")
        self.assert_shows(self.draw_without_typing("20", "600"), *native(numbers, "20", "600"))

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
        browser_test.check_bars(self, shot, picture)
        browser_test.check_labels(self, shot, picture)
        browser_test.check_white_elsewhere(self, shot, picture)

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

    def test_the_page_explains_itself_and_links_to_no_file(self):
        self.open_page()
        texts = BROWSER.evaluate("""[document.querySelector('header').textContent,
            document.getElementById('help').textContent,
            [...document.querySelectorAll('a[href]')].map((a) => a.getAttribute('href'))]""")
        self.assertIn("WebAssembly", texts[0])
        for words in ("how many numbers follow", "how many bins", "30 × N × N", "its manual"):
            self.assertIn(words, texts[1])
        for href in texts[2]:
            self.assertRegex(href, r"^(#|\?|blob:)", "a link to a file")


def save_screenshot(path: str):
    BROWSER.send("Emulation.setDeviceMetricsOverride", width=720, height=1000,
                 deviceScaleFactor=1, mobile=False)
    BROWSER.open(Path(PAGE).as_uri() + "?numbers=" + urllib.parse.quote(
        "1 2 3 4 5 6 6 7 7 7 8 8 9 10") + "&bins=4&height=120")
    BROWSER.wait_for("Number(document.body.dataset.drawings || 0) > 0")
    with open(path, "wb") as file:
        file.write(BROWSER.screenshot())


def main():
    global PAGE, NATIVE, BROWSER
    PAGE, NATIVE, screenshot = harness.command_line("PAGE", "NATIVE", options=["--screenshot"])
    PAGE, NATIVE = os.path.abspath(PAGE), os.path.abspath(NATIVE)
    with chromium.Browser(chromium.chromium_or_skip()) as BROWSER:
        if screenshot:
            save_screenshot(screenshot)
            return
        try:
            harness.run_tests()
        finally:
            if BROWSER.console:
                print("the page's console:", json.dumps(BROWSER.console), file=sys.stderr)


if __name__ == "__main__":
    main()
