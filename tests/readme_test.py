#!/usr/bin/env python3
"""Runs the README's commands as a user types them, in bash, and checks what
they make: the first set-up command in a clean copy of the sources (it must
build the program and draw the example, and build no test), the install
under ~/.local with the PKG_CONFIG_PATH that finds it, the recipes that
chart a file of numbers or a CSV column, choose the number of bins and list
the bins' ranges, and both ways of reading the last prompt on a UTF-8
terminal (where a converter placed after `> chart.svg` would write into the
chart); the sample dialogue must show what such a terminal shows. Every
command of the README is run here or named below as checked elsewhere.

usage: readme_test.py CMAKE SOURCE_DIR PROGRAM
"""
import math
import os
import re
import shutil
import tempfile
import unittest

import harness

CMAKE = SOURCE = PROGRAM = None


# The README's commands that other tests run, by how they start.
RUN_ELSEWHERE = {
    "cmake --workflow --preset default": "the test command, which runs this test",
    "cmake --workflow --preset package": "CI makes the packages and tools/check-packages checks them",
    "apt install ./build-package/": "tools/check-packages: its patterns find the two packages",
    "cmake --workflow --preset wasm": "CI builds and tests the WebAssembly build",
    "chromium build-wasm/web/index.html": "the web page's test opens it in headless Chromium",
}


def readme_blocks():
    """The README's indented blocks, each a list of its lines (the fenced
    blocks' lines are the install test's)."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```$", "", f.read(), flags=re.S | re.M)
    return [re.findall(r"^    (.*)$", block, re.M)
            for block in re.findall(r"(?:^    \S.*\n)+", text, re.M)]


def sample_dialogue():
    """The block that shows a dialogue on a terminal, its first line `$ ...`."""
    found = [block for block in readme_blocks() if block[0].startswith("$ ")]
    assert len(found) == 1, f"README.md has {len(found)} dialogues"
    return found[0]


def readme_commands():
    return [line for block in readme_blocks() if not block[0].startswith("$ ")
            for line in block]


def command(start: str) -> str:
    found = [line for line in readme_commands() if line.startswith(start)]
    assert len(found) == 1, f"README.md has {len(found)} commands starting {start!r}"
    return found[0]


def release() -> str:
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(histogram VERSION ([0-9.]+)", f.read()).group(1)


def example_chart() -> bytes:
    with open(os.path.join(SOURCE, "docs", "example.svg"), "rb") as f:
        return f.read()


def bash(line: str, folder: str, path_first: str, home=None, **options):
    environment = dict(os.environ, PATH=path_first + os.pathsep + os.environ["PATH"])
    if home is not None:
        environment["HOME"] = home
    return harness.run(command=["bash", "-c", line], cwd=folder, env=environment, timeout=600,
                       **options)


def chart_rows(folder: str):
    """The counts and the height of the chart.svg in `folder`."""
    with open(os.path.join(folder, "chart.svg"), encoding="utf-8") as f:
        chart = f.read()
    height = re.search(r"<svg width='400' height='([^']+)'", chart).group(1)
    return [int(c) for c in re.findall(r"<text [^>]*>(\d+)</text>", chart)], height


class Readme(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        os.mkdir(os.path.join(self.folder, "examples"))
        shutil.copy(os.path.join(SOURCE, "examples", "typical.txt"),
                    os.path.join(self.folder, "examples"))

    def test_first_command_builds_the_program_alone_and_draws_the_example(self):
        sources = os.path.join(self.folder, "sources")
        shutil.copytree(SOURCE, sources,
                        ignore=shutil.ignore_patterns("build*", ".git", "__pycache__"))
        line = command("cmake --preset default &&")
        done = bash(line, sources, os.path.dirname(CMAKE))
        self.assertEqual(done.status, 0, done.out + done.err)
        with open(os.path.join(sources, "example.svg"), "rb") as f:
            self.assertEqual(f.read(), example_chart())
        build = os.path.join(sources, "build")
        built = {name for _, _, files in os.walk(build) for name in files}
        for test_program in ("unit_tests", "reading_tests", "extended_differential",
                             "dialogue_replay", "micro_benchmarks"):
            self.assertNotIn(test_program, built)

    def run_lines(self, *lines, path_first=None, **options):
        done = bash("\n".join(lines), self.folder, path_first or os.path.dirname(PROGRAM),
                    **options)
        self.assertEqual(done.status, 0, done.err)
        return done

    def write(self, name: str, text: str):
        with open(os.path.join(self.folder, name), "w") as f:
            f.write(text)

    def test_recipes_chart_a_file_of_numbers(self):
        numbers = [f"{(i * 7919) % 1000 / 10}" for i in range(1000)]
        layouts = [
            (command("{ wc -l < data.txt;"), "\n".join(numbers) + "\n"),
            # Several numbers on a line, a blank line, no line break at the end.
            (command("{ wc -w < data.txt;"),
             " ".join(numbers[:500]) + "\n\n" + "\n".join(numbers[500:])),
        ]
        for line, text in layouts:
            with self.subTest(line):
                self.write("data.txt", text)
                self.run_lines(line)
                counts, height = chart_rows(self.folder)
                self.assertEqual(height, "300")
                self.assertEqual(len(counts), 10)
                self.assertEqual(sum(counts), 1000)

    def test_recipe_charts_a_column_of_a_csv_file(self):
        self.write("data.csv", "id,name,value\n" +
                   "".join(f"{i},n{i},{i % 10}.5\n" for i in range(100)))
        self.run_lines(command("tail -n +2 data.csv"), command("{ wc -l < data.txt;"))
        counts, _ = chart_rows(self.folder)
        self.assertEqual(counts, [10] * 10)

    def test_recipe_chooses_the_number_of_bins_and_the_height(self):
        first, second = command("n=$(wc -l < data.txt)"), command('{ echo "$n";')
        for n in (1, 2, 1000, 1024, 1025):
            with self.subTest(numbers=n):
                self.write("data.txt", "".join(f"{i}\n" for i in range(n)))
                self.run_lines(first, second)
                counts, height = chart_rows(self.folder)
                bins = math.ceil(math.log2(n)) + 1
                self.assertEqual(len(counts), bins)
                self.assertEqual(height, str(30 * bins))
        # From 24 bins on the height is divided by them.
        self.write("data.txt", "".join(f"{i}\n" for i in range(30)))
        self.run_lines("n=30 bins=25", second)
        counts, height = chart_rows(self.folder)
        self.assertEqual((len(counts), height), (25, str(30 * 25)))

    def test_recipe_lists_the_ranges_that_the_chart_counts(self):
        # Whole numbers from 3 to 1000, 10 bins 99.7 wide: none on a bound.
        numbers = [3 + (i * 7919) % 998 for i in range(2000)]
        self.write("data.txt", "".join(f"{x}\n" for x in numbers))
        listed = self.run_lines(command("awk -v bins=10")).out.decode()
        ranges = [(float(low), float(high)) for low, high in
                  re.findall(r"^\d+: (\S+) to (\S+)$", listed, re.M)]
        self.assertEqual(len(ranges), 10)
        self.assertEqual(ranges[0][0], 3)
        self.assertEqual(ranges[-1][1], 1000)
        expected = [sum(1 for x in numbers if low <= x < high or (j == 9 and x == high))
                    for j, (low, high) in enumerate(ranges)]
        self.run_lines(command("{ wc -l < data.txt;"))
        self.assertEqual(chart_rows(self.folder)[0], expected)

    def test_install_under_home_is_found_by_pkg_config(self):
        # The build is made; the command's install step runs in a fresh home.
        if shutil.which("pkg-config") is None:
            self.skipTest("no pkg-config (Debian package pkg-config)")
        install = command("cmake --build build --target histogram histogram_core &&")
        install = install.split(" && ", 1)[1]
        os.symlink(os.path.dirname(PROGRAM), os.path.join(self.folder, "build"))
        home = os.path.join(self.folder, "home")
        os.mkdir(home)
        self.run_lines(install, home=home, path_first=os.path.dirname(CMAKE))
        found = [folder for folder, _, files in os.walk(home) if "histogram.pc" in files]
        self.assertEqual(len(found), 1, found)
        if os.path.basename(os.path.dirname(found[0])) != "x86_64-linux-gnu":
            self.skipTest(f"the README's PKG_CONFIG_PATH is x86-64's; this build's is {found[0]}")
        done = self.run_lines(command("export PKG_CONFIG_PATH="),
                              "pkg-config --modversion histogram", home=home)
        self.assertEqual(done.out.decode().strip(), release())
        self.assertTrue(os.access(os.path.join(home, ".local", "bin", "histogram"), os.X_OK))

    def test_every_command_is_run_here_or_elsewhere(self):
        with open(__file__, encoding="utf-8") as f:
            run_here = re.findall(r'command\((["\'])(.+?)\1\)', f.read())
        starts = [start for _, start in run_here] + list(RUN_ELSEWHERE)
        for line in readme_commands():
            with self.subTest(line):
                self.assertTrue(any(line.startswith(start) for start in starts),
                                "neither run here nor named in RUN_ELSEWHERE")

    def test_sample_dialogue_shows_what_a_utf8_terminal_shows(self):
        # The terminal shows the prompts, each answer echoed where the
        # program waits for it, and bytes that are no UTF-8 as U+FFFD.
        with open(os.path.join(self.folder, "examples", "typical.txt"), "rb") as answers:
            done = harness.run(stdin=answers)
        with open(os.path.join(self.folder, "examples", "typical.txt"), encoding="ascii") as f:
            answers = f.read().splitlines()
        shown = ""
        for line in sample_dialogue()[1:]:
            if answers and line.endswith(answers[0]):
                shown += line[:len(line) - len(answers.pop(0))]
            else:
                shown += line + "\n"
        self.assertEqual(answers, [])
        self.assertEqual(shown, done.err.decode("utf-8", errors="replace"))

    def check_prompts(self, stream: bytes):
        text = stream.decode("utf-8")
        self.assertIn(harness.COUNT_PROMPT.decode("ascii"), text)
        self.assertIn(harness.HEIGHT_PROMPT.decode("cp1251"), text)

    def test_last_prompt_read_through_iconv(self):
        if shutil.which("iconv") is None:
            self.skipTest("no iconv (Debian package libc-bin)")
        done = bash(command("histogram 2> >(iconv"),
                    self.folder, os.path.dirname(PROGRAM))
        self.assertEqual(done.status, 0, done.err)
        self.check_prompts(done.out)
        with open(os.path.join(self.folder, "chart.svg"), "rb") as f:
            self.assertEqual(f.read(), example_chart())

    def test_last_prompt_read_while_typing(self):
        if shutil.which("perl") is None:
            self.skipTest("no perl (Debian package perl-base)")
        with open(os.path.join(self.folder, "examples", "typical.txt"), "rb") as answers:
            done = bash(command("histogram 2> >(perl"), self.folder,
                        os.path.dirname(PROGRAM), stdin=answers)
        self.assertEqual(done.status, 0, done.err)
        self.check_prompts(done.out)
        with open(os.path.join(self.folder, "chart.svg"), "rb") as f:
            self.assertEqual(f.read(), example_chart())


if __name__ == "__main__":
    CMAKE, SOURCE, PROGRAM = harness.command_line("CMAKE", "SOURCE_DIR", "PROGRAM")
    harness.run_tests()
