#!/usr/bin/env python3
"""Runs the README's commands as a user types them, in bash, and checks what
they make: the first set-up command in a clean copy of the sources (it must
build the program and draw the example, and build no test), the recipe that
charts a file of numbers, and both ways of reading the last prompt on a UTF-8
terminal (where a converter placed after `> chart.svg` would write into
the chart). The README's install commands and its C++ example are the install
test's; the test command is what runs this.

usage: readme_test.py CMAKE SOURCE_DIR PROGRAM
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE = SOURCE = PROGRAM = None
HEIGHT_PROMPT = "Введите желаемую высоту столбца"


def readme_commands():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        return re.findall(r"^    (\S.*)$", f.read(), re.M)


def command(start: str) -> str:
    found = [line for line in readme_commands() if line.startswith(start)]
    assert len(found) == 1, f"README.md has {len(found)} commands starting {start!r}"
    return found[0]


def example_chart() -> bytes:
    with open(os.path.join(SOURCE, "docs", "example.svg"), "rb") as f:
        return f.read()


def bash(line: str, folder: str, path_first: str, **options):
    environment = dict(os.environ, PATH=path_first + os.pathsep + os.environ["PATH"])
    return subprocess.run(["bash", "-c", line], cwd=folder, env=environment,
                          capture_output=True, timeout=600, **options)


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
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(sources, "example.svg"), "rb") as f:
            self.assertEqual(f.read(), example_chart())
        build = os.path.join(sources, "build")
        built = {name for _, _, files in os.walk(build) for name in files}
        for test_program in ("unit_tests", "extended_differential", "dialogue_replay",
                             "micro_benchmarks"):
            self.assertNotIn(test_program, built)

    def test_recipe_charts_a_file_of_numbers(self):
        numbers = [f"{(i * 7919) % 1000 / 10}" for i in range(1000)]
        # Several numbers on a line and one on a line, as files have them.
        with open(os.path.join(self.folder, "data.txt"), "w") as f:
            f.write(" ".join(numbers[:500]) + "\n" + "\n".join(numbers[500:]) + "\n")
        line = command("{ wc -w < data.txt;")
        done = bash(line, self.folder, os.path.dirname(PROGRAM))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.folder, "chart.svg"), encoding="utf-8") as f:
            chart = f.read()
        self.assertIn("height='300' viewBox='0 0 400 300'", chart)
        counts = [int(c) for c in re.findall(r"<text [^>]*>(\d+)</text>", chart)]
        self.assertEqual(len(counts), 10)
        self.assertEqual(sum(counts), 1000)

    def check_prompts(self, stream: bytes):
        text = stream.decode("utf-8")
        self.assertIn("Kol-vo chisel -> ", text)
        self.assertIn(HEIGHT_PROMPT + "\n", text)

    def test_last_prompt_read_through_iconv(self):
        if shutil.which("iconv") is None:
            self.skipTest("no iconv")
        done = bash(command("histogram 2> >(iconv"),
                    self.folder, os.path.dirname(PROGRAM))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.check_prompts(done.stdout)
        with open(os.path.join(self.folder, "chart.svg"), "rb") as f:
            self.assertEqual(f.read(), example_chart())

    def test_last_prompt_read_while_typing(self):
        if shutil.which("perl") is None:
            self.skipTest("no perl")
        with open(os.path.join(self.folder, "examples", "typical.txt"), "rb") as answers:
            done = bash(command("histogram 2> >(perl"), self.folder,
                        os.path.dirname(PROGRAM), stdin=answers)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.check_prompts(done.stdout)
        with open(os.path.join(self.folder, "chart.svg"), "rb") as f:
            self.assertEqual(f.read(), example_chart())


if __name__ == "__main__":
    CMAKE, SOURCE, PROGRAM = (sys.argv.pop(1) for _ in range(3))
    unittest.main(verbosity=2)
