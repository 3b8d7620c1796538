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
                self.assertEqual(out, written(expected))
                xml_check.assert_svg_document(self, out)
                self.assertEqual(err, written(ALL_PROMPTS))
                self.assertEqual(status, 0)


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


NO_BINS = b"histogram: expected a whole number of bins, at least 1"
ENDED = NO_BINS + b", but the input ended"
NOT_A_NUMBER = NO_BINS + b", but the input was not a number"
NO_COUNT = b"histogram: the input ended before the count of values"


def value_refused(position: int, count: int, why: bytes, text: bytes) -> bytes:
    return b"histogram: value %d of %d is %s: %s" % (position, count, why, text)


def values_ended(came: int, count: int) -> bytes:
    return b"histogram: the input ended after %d of %d values" % (came, count)


def cannot_read(reason: bytes) -> bytes:
    return b"histogram: cannot read the answers: " + reason


NO_MEMORY = b"histogram: not enough memory for the values and the bins"


def memory_text(size: int) -> bytes:
    """An amount of memory as the refusals write it: binary units, one decimal."""
    if size < 1024:
        return b"%d bytes" % size
    amount = size / 1024
    units = [b"KiB", b"MiB", b"GiB", b"TiB", b"PiB", b"EiB"]
    unit = 0
    while amount >= 1024 and unit + 1 < len(units):
        amount /= 1024
        unit += 1
    tenths = int(amount * 10 + 0.5)
    return b"%d.%d %s" % (tenths // 10, tenths % 10, units[unit])


# What this machine and its limits leave, as the refusals write it.
ANY_AVAILABLE = rb"[0-9]+\.[0-9] [KMGTPE]iB"


def too_many_values(count: int, available: bytes = ANY_AVAILABLE) -> bytes:
    """The refusal of `count` values, a pattern."""
    return re.escape(b"histogram: cannot take %d values: they need %s of memory, and "
                     % (count, memory_text(8 * count))) + available + b" is available"


def count_beyond_size_t(typed: bytes) -> bytes:
    """The refusal of a count whose digits go beyond size_t, a pattern."""
    return re.escape(b'histogram: cannot take "%s" values: they need more than %s of memory, and '
                     % (typed, memory_text(8 * (2**TARGET.size_t_bits - 1)))) + ANY_AVAILABLE + \
        b" is available"


def bins_beyond_size_t() -> bytes:
    """The refusal of digits beyond size_t for the bins, a pattern."""
    largest = 2**TARGET.size_t_bits - 1
    return re.escape(b"histogram: cannot draw a number of bins beyond %d bits: they need more"
                     b" than %s of memory, and " % (TARGET.size_t_bits,
                                                    memory_text(bin_bytes() * largest))
                     ) + ANY_AVAILABLE + b" is available"


def bin_bytes() -> int:
    """A bin's memory: its count, a size_t, and its bound, a double."""
    return TARGET.size_t_bits // 8 + 8


def huge(count_64: int, count_32: int) -> int:
    """A count beyond the memory that fits in size_t."""
    return count_64 if TARGET.size_t_bits == 64 else count_32


def too_many_bins(bin_count: int, available: bytes = ANY_AVAILABLE) -> bytes:
    """The refusal of `bin_count` bins, a pattern."""
    return (re.escape(b"histogram: cannot draw %d bins: they need %s of memory, and "
                      % (bin_count, memory_text(bin_bytes() * bin_count)))
            + available + b" is available")


def not_in_digits(what: bytes, word: bytes) -> bytes:
    return b'histogram: %s must be written in digits: "%s"' % (what, word)


def refusal_matching(prompts: bytes, pattern: bytes):
    """A refusal whose message matches `pattern`."""
    return b"", re.compile(re.escape(written(prompts + b"\n")) + pattern
                           + re.escape(TARGET.line_end)), 1


def refusal(prompts: bytes, message: bytes):
    """What a refused answer gets: nothing on standard output, the message on
    a line of its own after the prompt, status 1."""
    return b"", prompts + b"\n" + message + b"\n", 1


def chart(height: str, rows):
    return document(height, rows), ALL_PROMPTS, 0


class WhatHappensWhen(unittest.TestCase):
    """The README's table "What happens when", row by row: each case is named
    after its row (a row with several cases adds what the case shows)."""

    ONE_BAR = [("1", "350")]
    CASES = [
        ("the input is empty", b"", refusal(DIALOGUE_PROMPTS, NO_COUNT)),
        ("input ends at the count prompt", b" \n\t", refusal(DIALOGUE_PROMPTS, NO_COUNT)),
        ("input ends among the values", b"3 1 2", refusal(DIALOGUE_PROMPTS, values_ended(2, 3))),
        ("input ends among the values: none came", b"3\n",
         refusal(DIALOGUE_PROMPTS, values_ended(0, 3))),
        ("input ends at the bins prompt", b"2 1 2\n", refusal(DIALOGUE_PROMPTS, ENDED)),
        ("input ends at the height prompt", b"1 5 1", chart("700", ONE_BAR)),
        ("a value has a decimal comma", b"3 1,5 2 3 2 300",
         refusal(DIALOGUE_PROMPTS, b'histogram: value 1 of 3 is written with a decimal comma: '
                                   b'"1,5"; numbers take a point')),
        ("a value has a decimal comma: the last", b"2 1 2,5 3 300",
         refusal(DIALOGUE_PROMPTS, b'histogram: value 2 of 2 is written with a decimal comma: '
                                   b'"2,5"; numbers take a point')),
        ("a value has a decimal comma: after a blank", b"3 1 ,5 2 3 2 300",
         refusal(DIALOGUE_PROMPTS, value_refused(2, 3, b"not a number", b'",5"'))),
        ("the count has a minus sign", b"-5 1 2",
         refusal(COUNT_PROMPT, b'histogram: the count of values cannot be negative: "-5"')),
        ("the count has a fraction", b"3.0\n1 2 3\n2\n60\n",
         refusal(COUNT_PROMPT, b'histogram: the count of values must be a whole number: "3.0"')),
        ("the count has an exponent, a sign or letters", b"1e6\n1 2\n",
         refusal(COUNT_PROMPT, not_in_digits(b"the count of values", b"1e6"))),
        ("the count has an exponent, a sign or letters: a sign", b"3-1 2 3 2 300",
         refusal(COUNT_PROMPT, not_in_digits(b"the count of values", b"3-1"))),
        ("the count has an exponent, a sign or letters: hexadecimal", b"0x3 1 2 3 2 300",
         refusal(COUNT_PROMPT, not_in_digits(b"the count of values", b"0x3"))),
        ("a line of a CSV file for the count", b"1.5,2.5,3\n",
         refusal(COUNT_PROMPT, b'histogram: the count of values is a list separated by commas: '
                               b'"1.5,2.5,3"; the first answer is the count, then the values '
                               b'separated by white space')),
        ("the number of bins has a fraction", b"3 1 2 3 2.5 60",
         refusal(DIALOGUE_PROMPTS,
                 b'histogram: the number of bins must be a whole number: "2.5"')),
        ("a value is a list separated by commas", b"3 1,2,3 2 60",
         refusal(DIALOGUE_PROMPTS, b'histogram: value 1 of 3 is a list separated by commas: '
                                   b'"1,2,3"; separate values with white space')),
        ("values separated by commas and spaces", b"3 1, 2, 3 2 300",
         refusal(DIALOGUE_PROMPTS, b'histogram: value 1 of 3 is a list separated by commas: '
                                   b'"1,"; separate values with white space')),
        ("a value runs on into letters, a sign or a second point", b"3 1 2 12abc 2 300",
         refusal(DIALOGUE_PROMPTS, value_refused(3, 3, b"not a number", b'"12abc"'))),
    ] + [
        # Never two answers: every later answer would be shifted by one.
        (f"a value runs on into letters, a sign or a second point: {word}", b"2 %s 3 2 300" % word,
         refusal(DIALOGUE_PROMPTS, value_refused(1, 2, b"not a number", b'"%s"' % word)))
        for word in [b"1-2", b"1.5.5", b"1+2", b"1.2.3", b"-1-1", b"1e-5-3"]
    ] + [
        ("the bins have an exponent, a sign or letters", b"3 1 2 3 2-1 300",
         refusal(DIALOGUE_PROMPTS, not_in_digits(b"the number of bins", b"2-1"))),
        ("the bins have an exponent, a sign or letters: an exponent", b"1 1 1e3 300",
         refusal(DIALOGUE_PROMPTS, not_in_digits(b"the number of bins", b"1e3"))),
        ("the number of bins has a minus sign", b"1 1 -1",
         refusal(DIALOGUE_PROMPTS, b'histogram: the number of bins cannot be negative: "-1"')),
        ("the height has a decimal comma", b"1 5 1 3,5", chart("3", ONE_BAR)),
        ("letters for the count", b"many",
         refusal(DIALOGUE_PROMPTS, b'histogram: the count of values is not a number: "many"')),
        ("letters for a value", b"2 1 x 2 300",
         refusal(DIALOGUE_PROMPTS, value_refused(2, 2, b"not a number", b'"x"'))),
        ("letters for a value: a number's start", b"2 1 -1e+x 2 300",
         refusal(DIALOGUE_PROMPTS, value_refused(2, 2, b"not a number", b'"-1e+x"'))),
        ("letters for the bins", b"2 1 2 x", refusal(DIALOGUE_PROMPTS, NOT_A_NUMBER)),
        ("a refused answer is long or holds odd bytes: long", b"1 " + b"7" * 40 + b"e 1",
         refusal(DIALOGUE_PROMPTS,
                 value_refused(1, 1, b"not a number", b'"' + b"7" * 32 + b'"...'))),
        ("a refused answer is long or holds odd bytes: odd bytes", b'1 x\x01\x7f"\\\xe9 1',
         refusal(DIALOGUE_PROMPTS,
                 value_refused(1, 1, b"not a number", b'"x\\x01\\x7f\\"\\\\\\xe9"'))),
        ("letters for the height", b"1 5 1 tall", chart("0", ONE_BAR)),
        ("0 bins", b"2 1 2 0", refusal(DIALOGUE_PROMPTS, NO_BINS)),
        ("the height is above 700", b"2 1 2 2 701", chart("350", [("1", "350"), ("1", "350")])),
        ("the height is 0 or negative: 0", b"1 5 1 0", chart("0", ONE_BAR)),
        ("the height is 0 or negative: negative", b"1 5 1 -20", chart("-20", ONE_BAR)),
        ("the height is beyond 32 bits: too large", b"2 1 2 2 99999999999",
         chart("1.07374e+09", [("1", "350"), ("1", "350")])),
        ("the height is beyond 32 bits: too small", b"1 5 1 -99999999999",
         chart("-2.14748e+09", ONE_BAR)),
        ("a value overflows a double", b"2 1e400 1 2 300",
         refusal(DIALOGUE_PROMPTS, value_refused(1, 2, b"out of range", b'"1e400"'))),
        ("a value overflows a double: negative", b"2 1 -2e308 2 300",
         refusal(DIALOGUE_PROMPTS, value_refused(2, 2, b"out of range", b'"-2e308"'))),
        ("a value is too small for a double", b"1 1e-400 2 300",
         chart("300", [("0", "0"), ("1", "350")])),
    ]

    def test_piped_answers(self):
        self.check_piped_answers(self.CASES)

    def test_words_that_other_readers_take_for_numbers(self):
        # Other standard libraries and std::from_chars read some of these as
        # numbers; stream extraction as libstdc++ does it reads none of them.
        # A Windows C runtime ends text-mode input at Ctrl-Z.
        ctrl_z = (values_ended(2, 3) if TARGET.windows
                  else value_refused(2, 3, b"not a number", b'"2\\x1a"'))
        self.check_piped_answers([
            ("more values than the count", b"3 1 2 3 4 5 6",
             chart("5", [("1", "350"), ("0", "0"), ("1", "350"), ("1", "350")])),
            ("inf for a value", b"3 1 inf 3 2 60",
             refusal(DIALOGUE_PROMPTS, value_refused(2, 3, b"not a number", b'"inf"'))),
            ("nan for a value", b"3 1 -NaN 3 2 60",
             refusal(DIALOGUE_PROMPTS, value_refused(2, 3, b"not a number", b'"-NaN"'))),
            ("inf for the height", b"1 5 1 inf", chart("0", self.ONE_BAR)),
            ("0x1A for a value", b"3 1 0x1A 3 2 60",
             refusal(DIALOGUE_PROMPTS, value_refused(2, 3, b"not a number", b'"0x1A"'))),
            ("the input begins with a UTF-8 byte-order mark", b"\xef\xbb\xbf3 1 2 3 2 60",
             refusal(DIALOGUE_PROMPTS,
                     b'histogram: the count of values is not a number: "\\xef\\xbb\\xbf3"')),
            ("the byte 0x1A among the answers", b"3 1 2\x1a 3 2 60",
             refusal(DIALOGUE_PROMPTS, ctrl_z)),
        ])

    def test_counts_in_the_width_of_size_t(self):
        # Counts and bin counts are read as size_t: digits beyond its width
        # are refused as typed, with the memory of the largest size_t.
        cases = [
            ("a huge count: more than the memory", b"%d" % huge(10**15, 2**30),
             refusal_matching(COUNT_PROMPT, too_many_values(huge(10**15, 2**30)))),
            ("huge bin counts: more than the memory", b"1 1 %d" % huge(10**12, 2**29),
             refusal_matching(DIALOGUE_PROMPTS, too_many_bins(huge(10**12, 2**29)))),
            ("a huge count: beyond 32 bits", b"4294967296",
             refusal_matching(COUNT_PROMPT, too_many_values(2**32) if TARGET.size_t_bits == 64
                              else count_beyond_size_t(b"4294967296"))),
            ("a huge count: beyond 64 bits", b"99999999999999999999999",
             refusal_matching(COUNT_PROMPT, count_beyond_size_t(b"99999999999999999999999"))),
            ("huge bin counts: beyond 32 bits", b"1 1 4294967296",
             refusal_matching(DIALOGUE_PROMPTS, too_many_bins(2**32) if TARGET.size_t_bits == 64
                              else bins_beyond_size_t())),
            ("a bin count beyond 64 bits", b"1 1 99999999999999999999 300",
             refusal_matching(DIALOGUE_PROMPTS, bins_beyond_size_t())),
        ]
        if TARGET.size_t_bits == 32:
            # 2 GiB of values is more than a 32-bit address space holds: what
            # it leaves (2 GiB less a byte on Linux, less what wine keeps under
            # wine) is often so close to 2 GiB that the refusal counts bytes.
            cases.append(("a huge count: a 32-bit size_t", b"268435456 1 2 3",
                          refusal_matching(COUNT_PROMPT, b"(?:%s|%s)" % (
                              too_many_values(268435456),
                              re.escape(b"histogram: cannot take 268435456 values: they need"
                                        b" 2147483648 bytes of memory, and ")
                              + rb"[0-9]+ bytes is available"))))
        self.check_piped_answers(cases)

    def check_piped_answers(self, cases):
        for name, answers, (expected_out, expected_err, expected_status) in cases:
            with self.subTest(name):
                status, out, err = run(answers)
                self.assertEqual(out, written(expected_out))
                if expected_status == 0:
                    xml_check.assert_svg_document(self, out)
                if isinstance(expected_err, re.Pattern):
                    self.assertTrue(expected_err.fullmatch(err), err)
                else:
                    self.assertEqual(err, written(expected_err))
                self.assertEqual(status, expected_status)

    def test_input_ends_among_the_values_of_a_huge_count(self):
        # Room for the values is reserved, not filled: the announced count costs
        # address space, and memory only as the values come.
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "wait4 measures the memory of wine, not of the program")
        if TARGET.unlimited_memory_only:
            self.skipTest("sanitized or emulated, the program needs more address space")
        out, err, status, peak = self.run_measured([b"268435456 1 2 3"])
        self.assertEqual((out, err, status),
                         refusal(DIALOGUE_PROMPTS, values_ended(3, 268435456)))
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

    def test_memory_runs_out(self):
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "RLIMIT_AS limits the memory of wine, not of the program")
        if TARGET.unlimited_memory_only:
            self.skipTest("sanitized or emulated, the program needs more address space")
        # 63.3 MiB of values fit the limit of 64 MiB of address space, which
        # the program's code and libraries already take part of: the room
        # cannot be reserved.
        status, out, err = run(b"8300000 1 2", preexec_fn=limit_memory(64 << 20))
        self.assertEqual((out, err, status), refusal(COUNT_PROMPT, NO_MEMORY))

    def test_huge_counts_under_a_memory_limit(self):
        # The process's own limit is what is available, and the bins get
        # what the values leave (8 bytes of one value here).
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "RLIMIT_AS limits the memory of wine, not of the program")
        if TARGET.unlimited_memory_only:
            self.skipTest("sanitized or emulated, the program needs more address space")
        if not machine_leaves_room_for(256 << 20):
            self.skipTest("the machine leaves too little memory for the limit to be the figure")
        cases = [
            ("a huge count", b"40000000 1 2",
             refusal_matching(COUNT_PROMPT, too_many_values(40000000, rb"256\.0 MiB"))),
            ("huge bin counts", b"1 1 20000000 300",
             refusal_matching(DIALOGUE_PROMPTS, too_many_bins(20000000, rb"256\.0 MiB"))),
        ]
        for name, answers, (expected_out, expected_err, expected_status) in cases:
            with self.subTest(name):
                status, out, err = run(answers, preexec_fn=limit_memory(256 << 20))
                self.assertEqual(out, expected_out)
                self.assertTrue(expected_err.fullmatch(err), err)
                self.assertEqual(status, expected_status)

    def test_standard_input_cannot_be_read(self):
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "a directory, a closed or a write-only descriptor 0")
        with tempfile.TemporaryFile() as write_only:
            cases = [
                ("a directory", lambda: os.open("/", os.O_RDONLY), b"Is a directory"),
                ("closed", lambda: None, b"Bad file descriptor"),
                ("opened write-only", lambda: os.open(f"/proc/self/fd/{write_only.fileno()}",
                                                      os.O_WRONLY), b"Bad file descriptor"),
            ]
            for name, open_input, reason in cases:
                with self.subTest(name):
                    if TARGET.node and name == "closed":
                        self.skipTest(NODE_OWN)
                    status, out, err = run_with_input(open_input)
                    self.assertEqual((out, err, status),
                                     refusal(DIALOGUE_PROMPTS, cannot_read(reason)))

    def test_standard_output_cannot_be_written(self):
        if TARGET.windows:
            self.skipTest(LINUX_ONLY + "/dev/full and a closed descriptor 1")
        cases = [
            ("full device", lambda: open("/dev/full", "wb"), b"No space left on device"),
            ("closed descriptor", lambda: None, b"Bad file descriptor"),
        ]
        for name, open_output, reason in cases:
            with self.subTest(name):
                if TARGET.node and name == "closed descriptor":
                    self.skipTest(NODE_OWN)
                output = open_output()
                # Without a file, the child's descriptor 1 is closed before it runs.
                done = subprocess.run(
                    TARGET.command, input=b"5 1 2 3 4 5 2 300", stderr=subprocess.PIPE,
                    stdout=output if output else subprocess.DEVNULL, timeout=60,
                    preexec_fn=None if output else lambda: os.close(1))
                if output:
                    output.close()
                message = b"histogram: cannot write the chart: " + reason + b"\n"
                self.assertEqual(done.stderr, ALL_PROMPTS + message)
                self.assertEqual(done.returncode, 1)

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


if __name__ == "__main__":
    harness.command_line("PROGRAM")
    harness.run_tests()
