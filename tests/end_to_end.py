#!/usr/bin/env python3
"""Runs the built program with piped answers and compares standard output
byte for byte, standard error and the exit status.

usage: end_to_end.py PATH_TO_HISTOGRAM [--size-t-bits=N] [--sanitized] [--windows] [--node]
                     [--emulator EMULATOR [EMULATOR_ARGUMENTS...]]

The options are every test's (tests/harness.py).

--size-t-bits gives the width of the target's size_t (64 unless given): counts
beyond it, and negative ones, take their values modulo 2^N, as the refusals
show. --sanitized skips the cases that limit the program's memory, as does an
emulator. The emulator, when given, runs the program (a cross-built one), e.g.
qemu-aarch64 -L /usr/aarch64-linux-gnu. --windows says that the program is a
Windows one: its text line end is CR LF, and the cases that need Linux (a
memory limit, /dev/full, a closed descriptor, SIGPIPE) are skipped. Under wine
the environment names the prefix (WINEPREFIX) and silences wine's own notes
(WINEDEBUG=-all); CTest sees to both (cmake/WinePrefix.cmake). --node says
that the program is WebAssembly that node runs (the emulator): node opens
/dev/null in place of a closed standard descriptor and ignores SIGPIPE, so
the cases of a closed descriptor and of SIGPIPE's default action are
skipped.
"""
import math
import os
import re
import resource
import signal
import subprocess
import tempfile
import unittest
from fractions import Fraction

import harness
import refusals
import xml_check
from harness import (ALL_PROMPTS, COUNT_PROMPT, DIALOGUE_PROMPTS, TARGET, document,
                     machine_leaves_room_for, run, written)

LINUX_ONLY = "needs Linux: "
NODE_OWN = "node opens /dev/null for a closed descriptor and ignores SIGPIPE"

def run_with_input(open_input):
    """Runs the program with descriptor 0 from `open_input()`, or closed when it
    gives None."""
    def set_input():
        descriptor = open_input()
        if descriptor is None:
            os.close(0)
        else:
            os.dup2(descriptor, 0)
            os.close(descriptor)
    return run(stdin=subprocess.DEVNULL, preexec_fn=set_input)


def limit_memory(size: int):
    """Lets the program have `size` bytes of address space."""
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (size, size))


class Charts(unittest.TestCase):
    """Dialogues that end in a chart: status 0, every prompt, the exact document."""

    CASES = [
        ("typical run", b"5\n1 2 3 4 5\n2\n300\n",
         document("300", [("2", "233.333"), ("3", "350")])),
        ("one value per line", b"5\n1\n2\n3\n4\n5\n2\n300\n",
         document("300", [("2", "233.333"), ("3", "350")])),
        # As typed on Windows, and as a Windows file holds them anywhere.
        ("answers typed with CR LF line ends", b"5\r\n1\r\n2 3\r\n4 5\r\n2\r\n300\r\n",
         document("300", [("2", "233.333"), ("3", "350")])),
        ("CR LF after the last value ends the input", b"2\r\n0.5\r\n1.5\r\n1\r\n",
         document("700", [("2", "350")])),
        ("no values gives nan widths", b"0\n3\n100\n",
         document("100", [("0", "nan"), ("0", "nan"), ("0", "nan")])),
        ("height 700 unchanged", b"1 5 1 700", document("700", [("1", "350")])),
        ("height 1000 in 3 bins", b"3 1 2 3 3 1000",
         document("333", [("1", "350"), ("1", "350"), ("1", "350")])),
        ("height written in exponent form", b"1 5 1 1000000", document("1e+06", [("1", "350")])),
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
                # All three at once: a run that wrote no chart shows its status
                # and standard error too.
                self.assertEqual((status, out, err), (0, written(expected), written(ALL_PROMPTS)))
                xml_check.assert_svg_document(self, out)


def rounds_twice_wrong(m: int, k: int) -> bool:
    """Whether m x 10^k rounded to a 64-bit significand and then to 53 bits
    differs from m x 10^k rounded once to 53 bits (ties to even)."""
    def rounded(value: Fraction, bits: int) -> Fraction:
        exponent = value.numerator.bit_length() - value.denominator.bit_length()
        if Fraction(2) ** exponent > value:
            exponent -= 1
        scaled = value * Fraction(2) ** (bits - 1 - exponent)
        whole, rest = divmod(scaled.numerator, scaled.denominator)
        if 2 * rest > scaled.denominator or (2 * rest == scaled.denominator and whole % 2):
            whole += 1
        return whole / Fraction(2) ** (bits - 1 - exponent)
    exact = m * Fraction(10) ** k
    return rounded(exact, 53) != rounded(rounded(exact, 64), 53)


def spellings(m: int, k: int) -> list:
    """Seven ways to write m x 10^k: with an exponent or none, a point
    anywhere, leading and trailing zeros."""
    digits = str(m)
    n = len(digits)
    if k >= 0:
        plain = digits + "0" * k
    elif n > -k:
        plain = digits[:n + k] + "." + digits[n + k:]
    else:
        plain = "0." + "0" * (-k - n) + digits
    return [f"{digits}e{k}", f"{digits}E{k:+d}", f"000{digits}e{k}",
            f"{digits[0]}.{digits[1:]}e{k + n - 1}", f"0.{digits}e{k + n}",
            f"{digits}.000e{k}", plain]


class Numbers(unittest.TestCase):
    """Numbers whose digits m and exponent k (m < 2^53, |k| <= 22) a
    converter that multiplies or divides in x87 registers rounds twice, one
    unit in the last place off, each in every spelling."""

    # The first three are those that showed it; the others were drawn at
    # random for exponents across the range.
    NUMBERS = [
        (-7610870433012870, 19), (397934748, 17), (-5663086289244970, 11), (250111, -6),
        (2054414642193621, -22), (-4462852911343727, -19), (8977553405520454, -15),
        (-8252619486762827, -11), (6854004753667631, -8), (-4828420351551826, -6),
        (5931523637850595, 5), (-3835936138942068, 8), (2111400719894880, 12),
        (-1415504212439266, 15), (7045560023860483, 18), (-4389300982120130, 21),
        (4804914833730800, 22),
    ]

    def test_each_spelling_is_read_as_the_nearest_double(self):
        # Eight bins one double wide, from four doubles below the number to
        # four above: every spelling of it lands in the fifth, one read a
        # unit off in the bin beside.
        for m, k in self.NUMBERS:
            with self.subTest(f"{m}e{k}"):
                self.assertTrue(rounds_twice_wrong(abs(m), k))
                sign = "-" if m < 0 else ""
                value = float(f"{m}e{k}")
                unit = math.ulp(value)
                low, high = value - 4 * unit, value + 4 * unit
                self.assertEqual((high - low, math.ulp(low), math.ulp(high)), (8 * unit, unit, unit))
                spelled = [sign + text for text in spellings(abs(m), k)]
                answers = harness.answers([low] + spelled + [high], 8, 300)
                status, out, _ = run(answers)
                self.assertEqual(out, written(document("300", [
                    ("1", "50"), ("0", "0"), ("0", "0"), ("0", "0"), ("7", "350"), ("0", "0"),
                    ("0", "0"), ("1", "50")])), answers)
                self.assertEqual(status, 0)


def cannot_read(reason: bytes) -> bytes:
    return b"histogram: cannot read the answers: " + reason


def refusal(prompts: bytes, message: bytes):
    """What a refused answer gets: nothing on standard output, the message on
    a line of its own after the prompt, status 1."""
    return b"", prompts + b"\n" + message + b"\n", 1


def chart(height: str, rows):
    return document(height, rows), ALL_PROMPTS, 0


class WhatHappensWhen(unittest.TestCase):
    """The README's table "What happens when", row by row, for the answers
    that give a chart: each case is named after its row (a row with several
    cases adds what the case shows). The refusals are Refusals'."""

    ONE_BAR = [("1", "350")]
    CASES = [
        ("input ends at the height prompt", b"1 5 1", chart("700", ONE_BAR)),
        ("the height has a decimal comma", b"1 5 1 3,5", chart("3", ONE_BAR)),
        ("letters for the height", b"1 5 1 tall", chart("0", ONE_BAR)),
        ("the height is above 700", b"2 1 2 2 701", chart("350", [("1", "350"), ("1", "350")])),
        ("the height is 0 or negative: 0", b"1 5 1 0", chart("0", ONE_BAR)),
        ("the height is 0 or negative: negative", b"1 5 1 -20", chart("-20", ONE_BAR)),
        ("the height is beyond 32 bits: too large", b"2 1 2 2 99999999999",
         chart("1.07374e+09", [("1", "350"), ("1", "350")])),
        ("the height is beyond 32 bits: too small", b"1 5 1 -99999999999",
         chart("-2.14748e+09", ONE_BAR)),
        ("a value is too small for a double", b"1 1e-400 2 300",
         chart("300", [("0", "0"), ("1", "350")])),
        # Other standard libraries and std::from_chars read some words as
        # numbers that stream extraction as libstdc++ does it reads as none;
        # this one none of them does.
        ("more values than the count", b"3 1 2 3 4 5 6",
         chart("5", [("1", "350"), ("0", "0"), ("1", "350"), ("1", "350")])),
        ("inf for the height", b"1 5 1 inf", chart("0", ONE_BAR)),
    ]

    def test_piped_answers(self):
        for name, answers, (expected_out, expected_err, expected_status) in self.CASES:
            with self.subTest(name):
                status, out, err = run(answers)
                self.assertEqual((status, out, err), (expected_status, written(expected_out),
                                                      written(expected_err)))
                xml_check.assert_svg_document(self, out)

    def test_input_ends_among_the_values_of_a_huge_count(self):
        # Room for the values is reserved, not filled: the announced count costs
        # address space, and memory only as the values come.
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "wait4 measures the memory of wine, not of the program")
        if TARGET.unlimited_memory_only:
            self.skipTest("sanitized or emulated, the program needs more address space")
        answers = b"268435456 1 2 3"
        out, err, status, peak = self.run_measured([answers])
        self.assertEqual((out, status), (b"", 1))
        self.assertTrue(Refusals.expected_error(answers).fullmatch(err), err)
        self.assertLess(peak, 64 << 10)  # in KiB: far below the 2 GiB reserved

    def test_long_answers_take_little_memory(self):
        # An answer of any length is read in a few KiB beyond the input
        # buffer, as a short one is: 2x10^8 digits of one value, 2x10^8 zeros
        # before one, 2x10^8 zeros before the count.
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "wait4 measures the memory of wine, not of the program")
        if TARGET.unlimited_memory_only:
            self.skipTest("sanitized or emulated, the program takes memory of its own")
        pieces = 191  # of 1 MiB, 2.0x10^8 characters
        cases = [
            ("digits", b"1 0.", b"3" * (1 << 20), b" 2 30", b"1 0.3 2 30"),
            ("zeros before a value", b"1 ", b"0" * (1 << 20), b"1.5 2 30", b"1 1.5 2 30"),
            ("zeros before the count", b"", b"0" * (1 << 20), b"2 1 2 2 30", b"2 1 2 2 30"),
        ]
        for name, head, middle, tail, short in cases:
            with self.subTest(name):
                short_run = self.run_measured([short])
                long_run = self.run_measured([head] + [middle] * pieces + [tail])
                self.assertEqual(long_run[:3], short_run[:3])
                self.assertEqual(long_run[2], 0)
                # In KiB: the whole answer held would take 190 MiB.
                self.assertLess(long_run[3], short_run[3] + (16 << 10))

    def run_measured(self, chunks):
        """Runs the program on the chunks and returns its output, error,
        status and peak memory in KiB."""
        process = subprocess.Popen(TARGET.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        for chunk in chunks:
            process.stdin.write(chunk)
        process.stdin.close()
        out, err = process.stdout.read(), process.stderr.read()
        _, wait_status, usage = os.wait4(process.pid, 0)
        status = process.returncode = os.waitstatus_to_exitcode(wait_status)
        process.stdout.close()
        process.stderr.close()
        return out, err, status, usage.ru_maxrss

    def test_the_read_ahead_goes_back_before_the_chart(self):
        # Once the height is read, what the program read ahead of a file on
        # standard input goes back to it, before the chart: a chart whose
        # writing ends the program through SIGPIPE loses none of what follows.
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "Windows has no SIGPIPE")
        if TARGET.node:
            self.skipTest(NODE_OWN)
        cases = [
            ("the reader gone before the chart", b"5\n1 2 3 4 5\n2\n300", b"\nNEXT\n", 0),
            # Far beyond the input buffer's 1 MiB, after a chart of 2 MB.
            ("the reader gone after 10 bytes", b"1 1 100000 300",
             b"\n" + b"".join(b"line %d\n" % k for k in range(300000)), 10),
        ]
        for name, answers, rest, taken in cases:
            with self.subTest(name), tempfile.TemporaryFile() as file:
                descriptor = file.fileno()
                os.write(descriptor, answers + rest)
                os.lseek(descriptor, 0, os.SEEK_SET)
                read_end, write_end = os.pipe()
                if taken == 0:
                    os.close(read_end)
                program = subprocess.Popen(TARGET.command, stdin=descriptor, stdout=write_end,
                                           stderr=subprocess.DEVNULL)
                os.close(write_end)
                if taken != 0:
                    os.read(read_end, taken)
                    os.close(read_end)
                self.assertEqual(program.wait(timeout=60), -signal.SIGPIPE)
                left = b""
                while piece := os.read(descriptor, 1 << 20):
                    left += piece
                self.assertEqual(left, rest)

    def test_the_reader_goes_away(self):
        # A chart of 100000 bins is far larger than a pipe holds, so the program
        # is still writing when the reader closes its end after 10 bytes.
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "Windows has no SIGPIPE")
        cases = [
            ("SIGPIPE kills the program", signal.SIG_DFL, -signal.SIGPIPE),
            ("SIGPIPE ignored", signal.SIG_IGN, 1),
        ]
        for name, disposition, expected_status in cases:
            with self.subTest(name):
                if TARGET.node and disposition == signal.SIG_DFL:
                    self.skipTest(NODE_OWN)
                program = subprocess.Popen(
                    TARGET.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE,
                    preexec_fn=lambda: signal.signal(signal.SIGPIPE, disposition))
                program.stdin.write(b"1 1 100000 300")
                program.stdin.close()
                first = program.stdout.read(10)
                program.stdout.close()
                err = program.stderr.read()
                program.stderr.close()
                status = program.wait(timeout=60)
                self.assertEqual(first, b"<?xml vers")
                self.assertEqual(err, ALL_PROMPTS)
                self.assertEqual(status, expected_status)


class Refusals(unittest.TestCase):
    """Every row of the table of refusals (refusals.md) that this build can
    run: nothing on standard output, the prompts, the row's line (on a line
    of its own after a prompt that ends without a line break), status 1."""

    PROMPTS = {"count": COUNT_PROMPT, "bins": DIALOGUE_PROMPTS, "height": ALL_PROMPTS}

    @staticmethod
    def why_not_here(run_as) -> str:
        """Why this build cannot run a row, empty when it can."""
        for part in run_as:
            if part.endswith("-bit") and part != f"{TARGET.size_t_bits}-bit":
                return f"size_t has {TARGET.size_t_bits} bits here"
            if part in ("Windows", "not Windows") and (part == "Windows") != TARGET.windows:
                return "Windows differs"
            linux = part.startswith(("address space", "standard input", "standard output"))
            if linux and TARGET.windows:
                return LINUX_ONLY + part
            if (part == "native" or part.startswith("address space")) and TARGET.unlimited_memory_only:
                return "sanitized or emulated, the program needs more address space"
            if part.endswith(" closed") and TARGET.node:
                return NODE_OWN
            if part.startswith("address space ") and not machine_leaves_room_for(
                    int(part.split()[2]) << 20):
                return "the machine leaves too little memory for the limit to be the figure"
        return ""

    @staticmethod
    def groups():
        """The rows by their answers and run, in the table's order."""
        found = {}
        for row in refusals.rows():
            found.setdefault((row.answers, row.run), []).append(row)
        return found

    @classmethod
    def expected_error(cls, answers: bytes):
        """Standard error for `answers`, piped, as the rows that this build
        runs say."""
        for (row_answers, run_as), rows in cls.groups().items():
            if row_answers == answers and not cls.why_not_here(run_as):
                return cls.error_pattern(rows)
        raise KeyError(answers)

    @staticmethod
    def error_pattern(rows):
        after = rows[0].after
        prompts = Refusals.PROMPTS[after] + (b"" if after == "height" else b"\n")
        lines = b"|".join(refusals.line_pattern(row.line) for row in rows)
        return re.compile(re.escape(written(prompts)) + b"(?:" + lines + b")"
                          + re.escape(TARGET.line_end))

    @staticmethod
    def run_as(answers: bytes, run_as):
        """Runs the program on `answers` as the row's run says: status,
        standard output and standard error."""
        for part in run_as:
            if part.startswith("address space "):
                return run(answers, preexec_fn=limit_memory(int(part.split()[2]) << 20))
            if part.startswith("standard input "):
                with tempfile.NamedTemporaryFile() as file:
                    opens = {"/": lambda: os.open("/", os.O_RDONLY), "closed": lambda: None,
                             "write-only": lambda: os.open(file.name, os.O_WRONLY)}
                    return run_with_input(opens[part.split(" ", 2)[2]])
            if part.startswith("standard output "):
                full = part == "standard output /dev/full"
                with open("/dev/full" if full else os.devnull, "wb") as output:
                    # Without /dev/full, the child's descriptor 1 is closed
                    # before it runs.
                    done = subprocess.run(TARGET.command, input=answers, stdout=output,
                                          stderr=subprocess.PIPE, timeout=60,
                                          preexec_fn=None if full else lambda: os.close(1))
                return done.returncode, b"", done.stderr
        return run(answers)

    def test_each_row(self):
        for (answers, run_as), rows in self.groups().items():
            with self.subTest(answers=answers, run=", ".join(run_as)):
                reason = self.why_not_here(run_as)
                if reason:
                    self.skipTest(reason)
                status, out, err = self.run_as(answers, run_as)
                self.assertEqual(out, b"")
                self.assertTrue(self.error_pattern(rows).fullmatch(err), err)
                self.assertEqual(status, 1)


if __name__ == "__main__":
    harness.command_line("PROGRAM")
    harness.run_tests()
