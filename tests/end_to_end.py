#!/usr/bin/env python3
"""Runs the built program with piped answers and compares standard output
byte for byte, standard error and the exit status.

usage: end_to_end.py PATH_TO_HISTOGRAM [EMULATOR [EMULATOR_ARGUMENTS...]]

The emulator, when given, runs the program (a cross-built one), e.g.
qemu-aarch64 -L /usr/aarch64-linux-gnu.
"""
import subprocess
import sys
import unittest

import xml_check

PROGRAM = []

COUNT_PROMPT = b"Kol-vo chisel -> "
VALUES_PROMPT = b"Vvedite chisla:\n"
BINS_PROMPT = b"vvedite kolvo bins -> "
HEIGHT_PROMPT = "Введите желаемую высоту столбца".encode("cp1251") + b"\n"
ALL_PROMPTS = COUNT_PROMPT + VALUES_PROMPT + BINS_PROMPT + HEIGHT_PROMPT
DIALOGUE_PROMPTS = COUNT_PROMPT + VALUES_PROMPT + BINS_PROMPT


def run(answers: bytes):
    done = subprocess.run(PROGRAM, input=answers, capture_output=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def header(height: str) -> bytes:
    return (
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        f"<svg width='400' height='{height}' viewBox='0 0 400 {height}' "
        "xmlns='http://www.w3.org/2000/svg'>\n"
    ).encode()


def row(k: int, label: str, width: str) -> bytes:
    return (
        f"<text x='20' y='{30 * k + 20}'>{label}</text>"
        f"<rect x='50' y='{30 * k}' width='{width}' height='30' "
        "stroke='#00CCFF' fill='#0000FF' />"
    ).encode()


def document(height: str, rows) -> bytes:
    return header(height) + b"".join(row(k, *r) for k, r in enumerate(rows)) + b"</svg>\n"


class Charts(unittest.TestCase):
    """Dialogues that end in a chart: status 0, every prompt, the exact document."""

    CASES = [
        ("typical run", b"5\n1 2 3 4 5\n2\n300\n",
         document("300", [("2", "233.333"), ("3", "350")])),
        ("one value per line", b"5\n1\n2\n3\n4\n5\n2\n300\n",
         document("300", [("2", "233.333"), ("3", "350")])),
        ("no values gives nan widths", b"0\n3\n100\n",
         document("100", [("0", "nan"), ("0", "nan"), ("0", "nan")])),
        ("height 700 unchanged", b"1 5 1 700", document("700", [("1", "350")])),
        ("height above 700 shared by bins", b"2 1 2 2 701",
         document("350", [("1", "350"), ("1", "350")])),
        ("height 1000 in 3 bins", b"3 1 2 3 3 1000",
         document("333", [("1", "350"), ("1", "350"), ("1", "350")])),
        ("height written in exponent form", b"1 5 1 1000000", document("1e+06", [("1", "350")])),
        ("height that is not a number", b"1 5 1 tall", document("0", [("1", "350")])),
        ("height never given", b"1 5 1", document("700", [("1", "350")])),
        ("negative height kept", b"1 5 1 -20", document("-20", [("1", "350")])),
        ("height beyond 32 bits clamped", b"1 5 1 99999999999",
         document("2.14748e+09", [("1", "350")])),
        ("span beyond the largest double", b"2 -1e308 1e308 2 300",
         document("300", [("1", "350"), ("1", "350")])),
        ("extended product rounds to a tie", b"243 " + b"0 " * 83 + b"1 " * 160 + b"2 300",
         document("300", [("83", "181.562"), ("160", "350")])),
        # The lower bound of bin 3 rounds at 64 bits to halfway between two
        # doubles, and from there to the typed 117603.62, which thus goes up;
        # a wider significand (113 bits) rounds it to the double above.
        ("bound rounded twice", b"3 117528 117679.24 117603.62 6 300",
         document("300", [("1", "350"), ("0", "0"), ("0", "0"), ("1", "350"), ("0", "0"),
                          ("1", "350")])),
        ("count with a plus sign and exponents", b"+3 1e1 -2.5E+0 .5 3 60",
         document("60", [("2", "350"), ("0", "0"), ("1", "175")])),
    ]

    def test_charts(self):
        for name, answers, expected in self.CASES:
            with self.subTest(name):
                status, out, err = run(answers)
                self.assertEqual(out, expected)
                xml_check.assert_svg_document(self, out)
                self.assertEqual(err, ALL_PROMPTS)
                self.assertEqual(status, 0)


class Refusals(unittest.TestCase):
    """Answers the program cannot draw: one line on standard error, status 1,
    nothing on standard output."""

    NO_BINS = b"histogram: expected a whole number of bins, at least 1"
    CASES = [
        ("empty input", b"", DIALOGUE_PROMPTS, NO_BINS + b", but the input ended"),
        ("input ends in the values", b"3 1 2", DIALOGUE_PROMPTS, NO_BINS + b", but the input ended"),
        ("zero bins", b"2 1 2 0", DIALOGUE_PROMPTS, NO_BINS),
        ("letters for bins", b"2 1 2 x", DIALOGUE_PROMPTS, NO_BINS + b", but the input was not a number"),
        ("decimal comma", b"3 1,5 2 3 2 300", DIALOGUE_PROMPTS,
         NO_BINS + b", but the input was not a number"),
        ("letters for the count", b"many", DIALOGUE_PROMPTS,
         NO_BINS + b", but the input was not a number"),
        ("value beyond the largest double", b"2 1e400 1 2 300", DIALOGUE_PROMPTS,
         NO_BINS + b", but the input was not a number"),
        ("count with a minus sign", b"-5 1 2", COUNT_PROMPT,
         b"histogram: cannot take 18446744073709551611 values: at most 268435456 fit in memory"),
        ("count beyond 64 bits", b"99999999999999999999999", COUNT_PROMPT,
         b"histogram: cannot take 18446744073709551615 values: at most 268435456 fit in memory"),
        ("too many bins", b"1 1 99999999", DIALOGUE_PROMPTS,
         b"histogram: cannot draw 99999999 bins: at most 16777216"),
    ]

    def test_refusals(self):
        for name, answers, prompts, message in self.CASES:
            with self.subTest(name):
                status, out, err = run(answers)
                self.assertEqual(out, b"")
                self.assertEqual(err, prompts + b"\n" + message + b"\n")
                self.assertEqual(status, 1)


if __name__ == "__main__":
    PROGRAM = sys.argv[2:] + sys.argv[1:2]
    del sys.argv[1:]
    unittest.main(verbosity=2)
