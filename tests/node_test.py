#!/usr/bin/env python3
"""Runs the WebAssembly build's program under node where node and
emscripten's runtime are not the native system: at the top of the module's
memory, and in memory control groups, where node's own memory counts too.

usage: node_test.py PATH_TO_HISTOGRAM_JS [TEST_NAME...]

TEST_NAME selects cases as unittest does: TopOfMemory, and
InGroups.test_values_in_128_and_256_mib and
InGroups.test_a_cgroup_namespace_of_its_own, which need root and the cgroup
v1 memory hierarchy, and say so where they are not there. InGroups is the
limits test's groups, whose other cases it inherits and runs only when
named.
"""
import os
import re
import subprocess
import threading
import unittest

import harness
from harness import ALL_PROMPTS, COUNT_PROMPT, DIALOGUE_PROMPTS, TARGET, document, \
    machine_leaves_room_for
from limits_test import FIGURE, MiB, LargeGroups, RealGroup, bytes_of

# The module's memory ends at 2 GiB, of which the values take at most this
# many (8 bytes each), less the runtime's own, whose size moves with the code.
TOP_OF_MEMORY = (2048 * MiB) // 8


class TopOfMemory(unittest.TestCase):
    """Where the values and the bins reach the top of the module's memory,
    the buffers that the program then writes from lie near it as well."""

    def run_with_values(self, count: int, bins: int = 3):
        """A run on `count` values of "1" through a pipe, and `bins` bins."""
        read_end, write_end = os.pipe()
        program = subprocess.Popen(TARGET.command, stdin=read_end, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        os.close(read_end)

        def answer():
            # A program that refused the count reads no further.
            try:
                with open(write_end, "wb") as answers:
                    answers.write(b"%d\n" % count)
                    for _ in range(count // 1000000):
                        answers.write(b"1\n" * 1000000)
                    answers.write(b"1\n" * (count % 1000000) + b"%d\n300\n" % bins)
            except BrokenPipeError:
                pass

        writer = threading.Thread(target=answer)
        writer.start()
        out, err = program.communicate(timeout=300)
        writer.join()
        return program.returncode, out, err

    def assert_refused(self, outcome, count: int, prompts=COUNT_PROMPT):
        status, out, err = outcome
        self.assertEqual((status, out), (1, b""), err[-200:])
        self.assertRegex(err, b"^" + re.escape(prompts) + (
            rb"\nhistogram: (not enough memory for the values and the bins|"
            rb"cannot take %d values: they need .* is available|"
            rb"the input ended after 3 of %d values)\n$" % (count, count)))

    def test_counts_at_the_top_end_in_a_refusal(self):
        """Counts whose values fit just, or not quite, or not at all, and
        three of their values: where the module's memory went up to 4 GiB,
        an earlier build hung on those from 267644181 to 268435216."""
        for count in [267600000, 267644181, 268435216, TOP_OF_MEMORY - 1, TOP_OF_MEMORY,
                      2 * TOP_OF_MEMORY]:
            with self.subTest(count=count):
                done = subprocess.run(TARGET.command, input=b"%d 1 2 3" % count,
                                      capture_output=True, timeout=60)
                prompts = COUNT_PROMPT if b"input ended" not in done.stderr else DIALOGUE_PROMPTS
                self.assert_refused((done.returncode, done.stdout, done.stderr), count, prompts)

    def test_the_most_values_are_drawn_and_more_refused(self):
        """2.0 GiB of values through a pipe, drawn, in about 13 s; and the
        count whose chart was written from above 2 GiB (an I/O error) where
        the module's memory went up to 4 GiB, refused at once."""
        if not machine_leaves_room_for(TOP_OF_MEMORY * 8):
            self.skipTest("the machine leaves too little memory for 2 GiB of values")
        count = TOP_OF_MEMORY - 1500000
        self.assertEqual(self.run_with_values(count), (0, document(
            "300", [("0", "0"), ("0", "0"), (str(count), "350")]), ALL_PROMPTS))
        self.assert_refused(self.run_with_values(267900803), 267900803)


class InGroups(LargeGroups, RealGroup):
    """node's memory is the group's usage when the program reads its
    figures; what node takes after that must stay within the run's own
    margin. In 128 and 256 MiB, at the counts that node's own compiler's
    growth got killed at, and at the largest count that the program says the
    group leaves room for: refused or drawn, never killed, on a file and
    through a pipe, the largest drawn (about 15 s); and from a cgroup
    namespace of its own (`unshare -C`), where the group is found by the
    process's id, node's."""

    # node's own memory at the first prompt moves from one run to the next
    # with its collector's timing (by 0.9 MiB over the runs measured): a run
    # after the one that gave the figure may find up to that much less.
    NODE_MEMORY_MOVES = 2 * MiB

    def figure(self, *args) -> float:
        return super().figure(*args) - self.NODE_MEMORY_MOVES

    def assert_refused(self, group: str, outcome, limit: int, prompts: bytes, what: bytes,
                       needed: bytes, held: int = 0):
        """A refusal of `what`, whose figure counts node's own memory: 8 MiB
        at the least at the first prompt."""
        self.assert_never_killed(outcome, what)
        available = re.search(rb"and (" + FIGURE + rb") is available\n$", outcome[2])
        self.assertTrue(available, outcome[2][-200:])
        self.assertLess(bytes_of(available.group(1)), limit - held - 8 * MiB)

    def test_values_in_128_and_256_mib(self):
        self.check_values(128 * MiB, [14900000, 15026431])
        self.check_values(256 * MiB, [31883263])


if __name__ == "__main__":
    harness.command_line("PROGRAM")
    harness.run_tests()
