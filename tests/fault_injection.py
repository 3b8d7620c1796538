#!/usr/bin/env python3
"""Runs the program with reads of standard input and writes of standard output
that stutter or fail, injected by the preloaded library fault_injection.cpp.

usage: fault_injection.py PATH_TO_HISTOGRAM (PATH_TO_LIBRARY | --skip REASON)

The values of a large count are read on threads from the pipe where the
program may use several processors: there the same faults, a failure among
the values as well, give the same bytes as on one processor.

A stutter (short reads and writes, EINTR, EAGAIN as from a non-blocking
descriptor with nothing ready) must change nothing: the same chart, status 0. A read that fails, wherever in the dialogue, must give one refusal
line with the system's reason, nothing on standard output and status 1; a
write that fails gives what went out before it and the reason, status 1.
"""
import os
import random
import unittest

import harness
import xml_check
from harness import ALL_PROMPTS, DIALOGUE_PROMPTS, answers, document

LIBRARY = ""

# Twelve values in three bins of four, then the height.
ANSWERS = answers(range(1, 13), 3, 300)
CHART = document("300", [("4", "350"), ("4", "350"), ("4", "350")])
# A chart of 100 kB, far beyond the output's buffer: written with writev.
LARGE_ANSWERS = answers(range(1000), 1000, 300)

STUTTERS = [
    ("one byte per read", {"HISTOGRAM_FAULT_READ_PIECE": "1"}),
    ("three bytes per write", {"HISTOGRAM_FAULT_WRITE_PIECE": "3"}),
    ("EINTR before every other call", {"HISTOGRAM_FAULT_EINTR": "1"}),
    ("EAGAIN before every other call", {"HISTOGRAM_FAULT_EAGAIN": "1"}),
    ("all stutters at once", {"HISTOGRAM_FAULT_READ_PIECE": "1", "HISTOGRAM_FAULT_WRITE_PIECE": "3",
                              "HISTOGRAM_FAULT_EINTR": "1", "HISTOGRAM_FAULT_EAGAIN": "1"}),
]
# Errors come alone and among all the stutters.
BACKGROUNDS = [("alone", {}), ("among stutters", STUTTERS[-1][1])]

INPUT_ERROR = b"histogram: cannot read the answers: Input/output error"
# Where a read fails: how many bytes of ANSWERS came before, and the prompts
# written by then. The reader looks one character beyond each number, so the
# height fails even when all of it came.
READ_FAILURES = [
    ("at the start", 0, DIALOGUE_PROMPTS + b"\n"),
    ("in the count", 1, DIALOGUE_PROMPTS + b"\n"),
    ("in the values", ANSWERS.index(b" 6 ") + 2, DIALOGUE_PROMPTS + b"\n"),
    ("at the end of the values", ANSWERS.index(b" 3 300"), DIALOGUE_PROMPTS + b"\n"),
    ("at the bin count", ANSWERS.index(b" 3 300") + 1, DIALOGUE_PROMPTS + b"\n"),
    ("in the height", len(ANSWERS) - 1, ALL_PROMPTS),
    ("after the height", len(ANSWERS), ALL_PROMPTS),
]
WRITE_ERROR = b"histogram: cannot write the chart: No space left on device\n"
# Where a write fails: how many bytes of the chart went out before.
WRITE_FAILURES = [
    ("at the start of the chart", 0),
    ("in the middle of the chart", len(CHART) // 2),
    ("at the end of the chart", len(CHART) - 1),
]


def run(answers: bytes, faults: dict, processors=None):
    """A run with the library preloaded and `faults` in its environment, on
    `processors` where given."""
    held = None if processors is None else lambda: os.sched_setaffinity(0, processors)
    return harness.run(answers, env=dict(os.environ, LD_PRELOAD=LIBRARY, **faults),
                       preexec_fn=held)


class Stutters(unittest.TestCase):
    def test_change_nothing(self):
        _, large_chart, _ = run(LARGE_ANSWERS, {})
        xml_check.assert_svg_document(self, large_chart)
        for name, faults in STUTTERS:
            for typed, chart in [(ANSWERS, CHART), (LARGE_ANSWERS, large_chart)]:
                with self.subTest(name, size=len(chart)):
                    self.assertEqual(run(typed, faults), (0, chart, ALL_PROMPTS))


class Errors(unittest.TestCase):
    def test_a_failed_read_is_refused(self):
        for name, at, prompts in READ_FAILURES:
            for background, faults in BACKGROUNDS:
                with self.subTest(name, faults=background):
                    ran = run(ANSWERS, dict(faults, HISTOGRAM_FAULT_READ_EIO=str(at)))
                    self.assertEqual(ran, (1, b"", prompts + INPUT_ERROR + b"\n"))

    def test_a_failed_write_is_reported(self):
        for name, at in WRITE_FAILURES:
            for background, faults in BACKGROUNDS:
                with self.subTest(name, faults=background):
                    ran = run(ANSWERS, dict(faults, HISTOGRAM_FAULT_WRITE_ENOSPC=str(at)))
                    self.assertEqual(ran, (1, CHART[:at], ALL_PROMPTS + WRITE_ERROR))


class OnThreads(unittest.TestCase):
    def test_as_on_one_processor(self):
        processors = sorted(os.sched_getaffinity(0))
        if len(processors) < 2:
            self.skipTest("one processor: no threads to compare with")
        generator = random.Random(12)
        # 1.1 MB: four blocks of 256 KiB and more.
        typed = answers(("%.6f" % generator.gauss(0, 1) for _ in range(100000)), 10, 300)
        values_end = typed.rindex(b" 10 300")
        refused = typed[:300000] + b" abc " + typed[300000:]
        # A failure after a value refused comes after the refusal: it is the
        # reader's only where the reader meets it.
        failures = [("no failure", typed, None), ("in the first block", typed, 70000),
                    ("at a block's end", typed, (256 << 10) * 3),
                    ("in the middle", typed, len(typed) // 2),
                    ("at the end of the values", typed, values_end),
                    ("at the bin count", typed, values_end + 2),
                    ("after a value refused", refused, 400000)]
        stutters = [("alone", {}), ("among stutters", {"HISTOGRAM_FAULT_READ_PIECE": "4093",
                                                      "HISTOGRAM_FAULT_EINTR": "1",
                                                      "HISTOGRAM_FAULT_EAGAIN": "1"})]
        for name, text, at in failures:
            for background, faults in stutters:
                if at is not None:
                    faults = dict(faults, HISTOGRAM_FAULT_READ_EIO=str(at))
                with self.subTest(name, faults=background):
                    alone = run(text, faults, processors[:1])
                    self.assertEqual(run(text, faults, processors), alone)
                    self.assertEqual(alone.status, 0 if at is None else 1)


if __name__ == "__main__":
    LIBRARY = os.path.abspath(harness.command_line("PROGRAM", "LIBRARY")[1])
    harness.run_tests()
