#!/usr/bin/env python3
"""Times the WebAssembly build against the native program: the chart of
10^6 and 10^7 values in 24 bins, read from a file, by histogram.js under
node and by the native program, and, given the page, 10^6 values pasted
into the page and drawn in headless Chromium (from the click on Draw to the
frame that shows the chart). Prints the times and their ratios (the targets:
within 3 times the native program, under a second in the page); asserts
nothing.

usage: wasm_bench.py NATIVE_PROGRAM HISTOGRAM_JS [PAGE] [RUNS]

e.g. python3 bench/wasm_bench.py build/histogram build-wasm/histogram.js \\
         build-wasm/web/index.html
Each figure is the fastest of RUNS (3) interleaved runs. node's start is
counted with its program's, and measured on its own too (a run without
values), so the ratios come with and without it.
"""
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
import chromium  # noqa: E402

BINS = 24
HEIGHT = 17280


def numbers_text(count: int) -> bytes:
    generator = random.Random(1)
    return b" ".join(b"%.6f" % generator.gauss(0, 1) for _ in range(count))


def timed(command, answers_path: str):
    with open(answers_path, "rb") as answers:
        start = time.perf_counter()
        done = subprocess.run(command, stdin=answers, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=600)
        elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"{command} failed with status {done.returncode}")
    return elapsed, done.stdout


def best_times(commands, path: str, runs: int):
    """The fastest run of each command on the answers in `path`, and its chart."""
    best = {name: float("inf") for name in commands}
    charts = {}
    for _ in range(runs):
        for name, command in commands.items():
            elapsed, chart = timed(command, path)
            best[name] = min(best[name], elapsed)
            charts[name] = chart
    return best, charts


def node_against_native(native: str, script: str, runs: int, folder: str):
    commands = {"native": [native], "wasm": ["node", script]}
    # A run without values: node's start and the instance's, which the
    # native program has not.
    empty = os.path.join(folder, "empty.txt")
    with open(empty, "wb") as file:
        file.write(b"0\n\n1\n1\n")
    start, _ = best_times(commands, empty, runs)
    print(f"        0 values: native {start['native']:.3f} s, wasm under node "
          f"{start['wasm']:.3f} s (node's start and the instance's)")
    for count in (10**6, 10**7):
        path = os.path.join(folder, f"answers-{count}.txt")
        with open(path, "wb") as file:
            file.write(b"%d\n%s\n%d\n%d\n" % (count, numbers_text(count), BINS, HEIGHT))
        best, charts = best_times(commands, path, runs)
        work = {name: best[name] - start[name] for name in best}
        same = "same chart" if charts["native"] == charts["wasm"] else "CHARTS DIFFER"
        print(f"{count:>9} values: native {best['native']:.3f} s, wasm under node "
              f"{best['wasm']:.3f} s, ratio {best['wasm'] / best['native']:.2f} (target 3); "
              f"less the start: ratio {work['wasm'] / work['native']:.2f}; {same}")


DRAW_AND_WAIT = """(async () => {
    const drawings = Number(document.body.dataset.drawings || 0);
    const start = performance.now();
    document.getElementById('draw').click();
    while (Number(document.body.dataset.drawings || 0) === drawings) {
        await new Promise((resolve) => setTimeout(resolve, 1));
    }
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return [performance.now() - start, document.getElementById('svg-source').textContent];
})()"""


def page(path: str, native: str, runs: int):
    browser_path = chromium.chromium_path()
    if browser_path is None:
        print("page: skipped, no Chromium (install chromium or set CHROMIUM)")
        return
    count = 10**6
    numbers = numbers_text(count).decode()
    expected = subprocess.run([native], input=b"%d\n%s\n%d\n%d\n" % (
        count, numbers.encode(), BINS, HEIGHT), capture_output=True, timeout=600).stdout
    with chromium.Browser(browser_path) as browser:
        browser.open(Path(path).resolve().as_uri())
        browser.type_into("#numbers", numbers)
        browser.type_into("#bins", str(BINS))
        browser.type_into("#height", str(HEIGHT))
        best = float("inf")
        for _ in range(runs):
            milliseconds, source = browser.evaluate(DRAW_AND_WAIT)
            best = min(best, milliseconds / 1000)
        same = "same chart" if source.encode() == expected else "CHARTS DIFFER"
        print(f"{count:>9} values pasted into the page: drawn in {best:.3f} s, ratio to "
              f"1 s {best:.2f} (target under 1), {same}")


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    native, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    page_path = sys.argv[3] if len(sys.argv) > 3 and not sys.argv[3].isdigit() else None
    runs = int(sys.argv[-1]) if sys.argv[-1].isdigit() else 3
    with tempfile.TemporaryDirectory() as folder:
        node_against_native(native, script, runs, folder)
    if page_path:
        page(page_path, native, runs)


if __name__ == "__main__":
    main()
