#!/usr/bin/env python3
"""Times the web page at the sizes that once held or ended it, in headless
Chromium: 10^6 and 10^5 bins from a link, 10^7 values pasted, a 100 MB file
dropped, a file of 10^8 values dropped, and Stop and a second Draw during a
long drawing. For each it prints the time to the chart or the refusal, the
longest the page took to answer while it worked (a command evaluated on its
thread, again and again), the largest memory of the tab's process and of
the browser's (which holds the documents' Blobs), and the ratio of the time
to its target. Asserts nothing.

usage: page_bench.py PAGE NATIVE_PROGRAM

e.g. python3 bench/page_bench.py build-wasm/web/index.html build/histogram
"""
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
import chromium  # noqa: E402

DRAWINGS = "Number(document.body.dataset.drawings || 0)"


def numbers_text(count: int) -> str:
    generator = random.Random(1)
    return " ".join("%.6f" % generator.gauss(0, 1) for _ in range(count))


def descendants(pid: int):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as file:
                    parent = int(file.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        found.append(todo.pop())
        todo += children.get(found[-1], [])
    return found


def resident(pid: int) -> int:
    try:
        with open(f"/proc/{pid}/status") as file:
            for line in file:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def is_renderer(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            return b"--type=renderer" in file.read()
    except OSError:
        return False


class MemoryWatch:
    """The largest resident memory of a renderer and of the browser's own
    process while it runs, read every 20 ms."""

    def __init__(self, browser_pid: int):
        self.browser_pid = browser_pid
        self.tab = self.browser = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch)

    def watch(self):
        while not self.done.wait(0.02):
            pids = descendants(self.browser_pid)
            self.browser = max(self.browser, resident(self.browser_pid))
            self.tab = max([self.tab] + [resident(p) for p in pids if is_renderer(p)])

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.done.set()
        self.thread.join()


def wait_answering(browser, condition: str, timeout: float = 600):
    """Waits for `condition`, asking the page again and again; returns the
    time taken and the longest answer."""
    start = time.perf_counter()
    longest = 0.0
    while True:
        asked = time.perf_counter()
        try:
            value = browser.evaluate(condition)
        except chromium.ChromiumError:
            value = False  # the page that was opened before it, going
        longest = max(longest, time.perf_counter() - asked)
        if value:
            return time.perf_counter() - start, longest
        if time.perf_counter() - start > timeout:
            raise SystemExit(f"waited in vain for {condition}")
        time.sleep(0.01)


def report(name, seconds, longest, watch, target, outcome):
    print(f"{name}: {seconds:.2f} s, {outcome} (target {target} s, ratio "
          f"{seconds / target:.2f}); longest answer {longest * 1000:.0f} ms; tab "
          f"{watch.tab / 2**20:.0f} MiB, browser {watch.browser / 2**20:.0f} MiB")


def shown(browser):
    return browser.evaluate("""(async () => {
        const link = document.getElementById('download-svg');
        const bytes = link.href ? await (await fetch(link.href)).arrayBuffer() : null;
        const hash = bytes ? Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256',
            bytes)), (b) => b.toString(16).padStart(2, '0')).join('') : '';
        return [document.getElementById('message').textContent, hash];
    })()""")


def outcome(browser, native_out):
    message, digest = shown(browser)
    if message:
        return "refused: " + message
    same = native_out is not None and digest == hashlib.sha256(native_out).hexdigest()
    return "drawn, " + ("the program's bytes" if same else "NOT THE PROGRAM'S BYTES")


def native(program, numbers: bytes, count: int, bins: str, height: str):
    answers = b"%d\n%s\n%s\n%s\n" % (count, numbers, bins.encode(), height.encode())
    return subprocess.run([program], input=answers, capture_output=True, timeout=600).stdout


def bins_from_a_link(browser, page, program, bins, target):
    numbers = "1 2 3 4 5 6 7 8 9 10"
    query = urllib.parse.urlencode({"numbers": numbers, "bins": bins},
                                   quote_via=urllib.parse.quote)
    with MemoryWatch(browser.process.pid) as watch:
        browser.send("Page.navigate", url=page + "?" + query)
        seconds, longest = wait_answering(browser, f"{DRAWINGS} > 0")
    height = browser.evaluate("document.getElementById('height').value")
    expected = native(program, numbers.encode(), 10, bins, height)
    report(f"{int(bins):,} bins from a link", seconds, longest, watch, target,
           outcome(browser, expected))


def draw(browser):
    drawings = browser.evaluate(DRAWINGS)
    browser.click("#draw")
    return wait_answering(browser, f"{DRAWINGS} > {drawings}")


def pasted(browser, page, program, count, target):
    browser.open(page)
    browser.wait_for(f"{DRAWINGS} > 0")
    numbers = numbers_text(count)
    browser.call("Browser.grantPermissions",
                 permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
    # The clipboard takes text from a page that has the focus.
    browser.click("#numbers")
    browser.evaluate(f"navigator.clipboard.writeText({json.dumps(numbers)})")
    for kind in ("keyDown", "keyUp"):
        browser.send("Input.dispatchKeyEvent", type=kind, modifiers=2, key="v", code="KeyV",
                     windowsVirtualKeyCode=86, commands=["paste"] if kind == "keyDown" else [])
    browser.wait_for("!document.getElementById('numbers-file').hidden")
    browser.type_into("#bins", "24")
    with MemoryWatch(browser.process.pid) as watch:
        seconds, longest = draw(browser)
    expected = native(program, numbers.encode(), count, "24", "17280")
    report(f"{count:,} values pasted", seconds, longest, watch, target,
           outcome(browser, expected))


def dropped(browser, page, program, path, name, count, target):
    browser.open(page)
    browser.wait_for(f"{DRAWINGS} > 0")
    x, y = browser.centre("#numbers")
    data = {"items": [], "files": [path], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        browser.send("Input.dispatchDragEvent", type=kind, x=x, y=y, data=data)
    browser.type_into("#bins", "24")
    with MemoryWatch(browser.process.pid) as watch:
        seconds, longest = draw(browser)
    expected = None
    if count is not None:
        with open(path, "rb") as file:
            expected = native(program, file.read(), count, "24", "17280")
    report(name, seconds, longest, watch, target, outcome(browser, expected))


STOP_TIMES = """(() => {
    window.benchTimes = {};
    const mark = (name) => { window.benchTimes[name] = performance.now(); };
    for (const id of ['draw', 'stop']) {
        document.getElementById(id).addEventListener('pointerdown', () => mark('pressed'),
                                                     {capture: true});
    }
    new MutationObserver(() => mark('replaced')).observe(document.body,
        {attributes: true, attributeFilter: ['data-workers']});
})()"""


def ended_by(browser, page, button):
    """The time from pressing `button` during a drawing of 10^6 bins to its
    worker's end, as the page's own clock tells."""
    browser.open(page + "?numbers=1%202%203&bins=1000000")
    browser.wait_for("document.body.dataset.busy === 'true'")
    time.sleep(0.3)
    browser.evaluate(STOP_TIMES)
    browser.click(button)
    browser.wait_for("window.benchTimes.replaced !== undefined")
    times = browser.evaluate("window.benchTimes")
    milliseconds = times["replaced"] - times["pressed"]
    print(f"{button[1:].capitalize()} during a drawing of 1,000,000 bins: the drawing ended "
          f"{milliseconds:.1f} ms after the press (target 100 ms, ratio {milliseconds / 100:.2f})")
    browser.wait_for(f"{DRAWINGS} > 0 || document.body.dataset.busy === undefined")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    page = Path(sys.argv[1]).resolve().as_uri()
    program = os.path.abspath(sys.argv[2])
    path = chromium.chromium_path()
    if path is None:
        raise SystemExit("no Chromium (install chromium or set CHROMIUM)")
    with tempfile.TemporaryDirectory() as folder:
        big = os.path.join(folder, "100mb.txt")
        generator = random.Random(3)
        piece = "\n".join("%.6f" % generator.gauss(0, 1) for _ in range(10**6)).encode() + b"\n"
        with open(big, "wb") as file:
            while file.tell() < 100 * 10**6:
                file.write(piece)
        big_count = (100 * 10**6 + len(piece) - 1) // len(piece) * 10**6
        huge = os.path.join(folder, "1e8.txt")
        with open(huge, "wb") as file:
            file.write(b"1 " * 10**8)
        for run in (lambda b: bins_from_a_link(b, page, program, "1000000", 10),
                    lambda b: bins_from_a_link(b, page, program, "100000", 2),
                    lambda b: pasted(b, page, program, 10**7, 5),
                    lambda b: dropped(b, page, program, big, "a 100 MB file dropped",
                                      big_count, 30),
                    lambda b: dropped(b, page, program, huge, "10^8 values in a file dropped",
                                      None, 30),
                    lambda b: ended_by(b, page, "#stop"),
                    lambda b: ended_by(b, page, "#draw")):
            # A browser of its own for each, so that one's memory is not another's.
            with chromium.Browser(path) as browser:
                run(browser)


if __name__ == "__main__":
    main()
