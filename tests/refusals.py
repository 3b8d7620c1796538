#!/usr/bin/env python3
"""The table of refusals (refusals.md): every refused run's answers and the
line the program writes for them. As a program, checks that each refusal
that the README's table "What happens when" and docs/what-happens.md quote
is a line of the table.

usage: refusals.py SOURCE_DIR
"""
import codecs
import os
import re
import sys
import unittest
from typing import NamedTuple

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "refusals.md")
# What a run reads anew: the memory that the machine and the process leave.
AVAILABLE = "{available}"
AVAILABLE_PATTERN = rb"[0-9]+(?:\.[0-9]+)? (?:[KMGTPE]iB|bytes)"


class Row(NamedTuple):
    answers: bytes
    run: tuple
    after: str
    line: str


def code(cell: str) -> str:
    cell = cell.strip()
    return cell[1:-1] if cell.startswith("`") else cell


def rows():
    with open(TABLE, encoding="utf-8") as f:
        lines = [line for line in f if line.startswith("| ")][1:]
    found = []
    for line in lines:
        answers, run, after, text = (code(cell) for cell in line.strip()[1:-1].split("|"))
        found.append(Row(codecs.escape_decode(answers.encode())[0],
                         tuple(part for part in run.split(", ") if part), after, text))
    return found


def line_pattern(line: str) -> bytes:
    """The line as a pattern, {available} matching any figure."""
    return AVAILABLE_PATTERN.join(re.escape(part.encode()) for part in line.split(AVAILABLE))


def quoted_refusals(text: str):
    """The refusals that a page quotes: its code spans that start
    `histogram: `, but for the ellipsis of `histogram: ...`."""
    return [span for span in re.findall(r"`([^`\n]+)`", text)
            if span.startswith("histogram: ") and span != "histogram: ..."]


def as_any_figure(line: str) -> str:
    """The line with the memory there is, a figure or A, as {available}."""
    return re.sub(r", and (?:A|[0-9.]+ (?:[KMGTPE]iB|bytes)) is available$",
                  ", and " + AVAILABLE + " is available", line)


SOURCE = None


class QuotedRefusals(unittest.TestCase):
    def check(self, name: str, text: str):
        lines = {as_any_figure(row.line) for row in rows()}
        quoted = quoted_refusals(text)
        self.assertTrue(quoted, name)
        for line in quoted:
            with self.subTest(name, line=line):
                self.assertTrue(as_any_figure(line) in lines, "not a line of tests/refusals.md")

    def test_readme(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            text = f.read()
        section = re.search(r"^## What happens when\n(.*?)^## ", text, re.M | re.S).group(1)
        self.check("README.md", section)

    def test_what_happens(self):
        with open(os.path.join(SOURCE, "docs", "what-happens.md"), encoding="utf-8") as f:
            self.check("docs/what-happens.md", f.read())


if __name__ == "__main__":
    SOURCE = sys.argv.pop(1)
    unittest.main(verbosity=2)
