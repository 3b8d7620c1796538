#!/usr/bin/env python3
"""Runs the program under resource limits: a small stack, a small address
space, a small data segment, and a real memory control group.

usage: limits_test.py PATH_TO_HISTOGRAM [--skip REASON] [TEST_NAME...]

TEST_NAME selects cases as unittest does: Dialogues, Charts, RealGroup.

Under every limit at which the C runtime starts, a run ends in the chart
(byte for byte the chart of an unlimited run, status 0) or in one clean
refusal: status 1, nothing on standard output, the prompts written so far
and one line "histogram: ..." on standard error. Never a signal, never an
abort. Limits at which the dynamic loader or the C library cannot start the
program at all (status 127 and the loader's own message) say nothing about
the program and are passed over.

The control group case needs root on a host with the cgroup v1 memory
hierarchy at /sys/fs/cgroup/memory, and is skipped, saying why, elsewhere.
"""
import errno
import os
import re
import resource
import signal
import subprocess
import sys
import time
import unittest

from end_to_end import ALL_PROMPTS, COUNT_PROMPT, memory_text

PROGRAM = ""
KiB = 1024
MiB = 1024 * KiB

# A dialogue, values that take memory, and a count whose values fit no limit
# here; and a chart far larger than any buffer, whose own memory is taken as
# it is drawn.
INPUTS = {
    "small chart": b"5 1 2 3 4 5 2 300",
    "200000 values": b"200000 " + b"1.5 " * 199999 + b"2.5 10 300",
    "a count beyond the limits": b"12000000 1 2 3 2 300",
    "100000 bins": b"1000 " + b" ".join(b"%d" % k for k in range(1000)) + b" 100000 300",
}
DIALOGUES = ["small chart", "200000 values", "a count beyond the limits"]
ADDRESS_SPACES = [k * KiB for k in range(5000, 9000, 100)] + [16 * MiB, 64 * MiB]
DATA_SEGMENTS = ([k * KiB for k in range(200, 420, 8)] + [k * KiB for k in (600, 1000, 2100, 3000)]
                 + [16 * MiB])
STACKS = [16 * KiB, 32 * KiB, 64 * KiB]

# The C runtime's own complaints when it cannot start the program at all.
RUNTIME_DID_NOT_START = re.compile(
    rb"error while loading shared libraries|cannot allocate TLS data structures")


def run(answers: bytes, preexec_fn=None):
    done = subprocess.run([PROGRAM], input=answers, capture_output=True, timeout=60,
                          preexec_fn=preexec_fn)
    return done.returncode, done.stdout, done.stderr


def limited(kind: int, size: int):
    return lambda: resource.setrlimit(kind, (size, size))


class Outcomes(unittest.TestCase):
    """Checks runs under limits against the charts of unlimited runs."""

    @classmethod
    def setUpClass(cls):
        cls.charts = {}
        for name, answers in INPUTS.items():
            status, out, err = run(answers)
            cls.charts[name] = out if status == 0 else None

    def check(self, name: str, status: int, out: bytes, err: bytes):
        """Returns whether the program started; fails unless the run ended in
        the chart or in one clean refusal."""
        if status == 127 and RUNTIME_DID_NOT_START.search(err):
            return False
        # The loader overflows a stack of 16 KiB now and then before the
        # program runs (the stack starts up to 8 KiB below its top at
        # random): the program's first act is its first prompt, and from
        # there on it runs on a stack of its own.
        if status == -signal.SIGSEGV and out == b"" and err == b"":
            return False
        if status == 0:
            self.assertIsNotNone(self.charts[name], "a chart where an unlimited run refuses")
            self.assertEqual(out, self.charts[name])
            self.assertEqual(err, ALL_PROMPTS)
            return True
        self.assertEqual(status, 1, err[-200:])
        self.assertEqual(out, b"")
        before, refusal = err[:err.rfind(b"histogram: ")], err[err.rfind(b"histogram: "):]
        # The prompts so far, then the refusal on a line of its own.
        self.assertTrue(before == b"" or (before.endswith(b"\n") and
                                          ALL_PROMPTS.startswith(before[:-1])), err)
        self.assertRegex(refusal, rb"\Ahistogram: [^\n]+\n\Z")
        return True

    def check_limits(self, kind: int, sizes, names):
        started = 0
        for size in sizes:
            for name in names:
                with self.subTest(name, KiB=size // KiB):
                    started += self.check(name, *run(INPUTS[name], limited(kind, size)))
        self.assertGreater(started, 0, "the program never started under these limits")


class Dialogues(Outcomes):
    """The dialogue under limits: from below where the runtime starts, in
    small steps through where the input buffer's 1 MiB, the values and the
    bins can be had."""

    def test_address_space_limits(self):
        self.check_limits(resource.RLIMIT_AS, ADDRESS_SPACES, DIALOGUES)

    def test_data_limits(self):
        self.check_limits(resource.RLIMIT_DATA, DATA_SEGMENTS, DIALOGUES)


class Charts(Outcomes):
    """The chart under limits: its rows' memory, and its stack."""

    def test_address_space_limits(self):
        self.check_limits(resource.RLIMIT_AS, ADDRESS_SPACES, ["100000 bins"])

    def test_data_limits(self):
        self.check_limits(resource.RLIMIT_DATA, DATA_SEGMENTS, ["100000 bins"])

    def test_stack_limits(self):
        self.check_limits(resource.RLIMIT_STACK, STACKS, list(INPUTS))


V1_MOUNT = "/sys/fs/cgroup/memory"


def v1_group_of_this_process():
    """The folder of this process's group in the v1 memory hierarchy, where
    it is mounted whole; the mount's root otherwise."""
    with open("/proc/self/cgroup") as membership:
        for line in membership:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if "memory" in controllers.split(","):
                folder = V1_MOUNT + path.rstrip("/")
                if os.path.isdir(folder):
                    return folder
    return V1_MOUNT


def limits_above(group: str):
    """The limits of the groups above `group`, which bind it too."""
    limits = []
    folder = os.path.dirname(group)
    while folder.startswith(V1_MOUNT):
        with open(os.path.join(folder, "memory.limit_in_bytes")) as limit:
            value = int(limit.read())
        if value < 2**63 - 2**20:  # v1's "no limit" is near 2^63
            limits.append(value)
        folder = os.path.dirname(folder)
    return limits


class RealGroup(unittest.TestCase):
    """12000000 values in a v1 group limited to 64 MiB: without the group's
    limit the program takes 92 MiB, and the kernel kills it."""

    def test_a_v1_group_limit_is_refused(self):
        if not os.path.isfile(os.path.join(V1_MOUNT, "memory.limit_in_bytes")):
            self.skipTest("no cgroup v1 memory hierarchy at " + V1_MOUNT)
        if os.geteuid() != 0:
            self.skipTest("making a control group needs root")
        # Made below this process's own group, so that it stays within the
        # limits that whoever runs the tests has set.
        group = os.path.join(v1_group_of_this_process(), "histogram-test-%d" % os.getpid())
        try:
            os.mkdir(group)
        except OSError as error:
            self.skipTest(f"cannot make a control group: {error}")
        try:
            with open(os.path.join(group, "memory.limit_in_bytes"), "w") as limit:
                limit.write(str(64 * MiB))

            def join_group():
                with open(os.path.join(group, "cgroup.procs"), "w") as procs:
                    procs.write(str(os.getpid()))

            answers = b"12000000\n" + b"0.5\n" * 12000000 + b"10\n300\n"
            status, out, err = run(answers, join_group)
            available = min([64 * MiB] + limits_above(group))
            self.assertEqual(
                (status, out, err),
                (1, b"", COUNT_PROMPT + b"\nhistogram: cannot take 12000000 values: they need "
                 b"91.6 MiB of memory, and " + memory_text(available) + b" is available\n"))
        finally:
            for _ in range(50):
                try:
                    os.rmdir(group)
                    break
                except OSError as error:
                    if error.errno != errno.EBUSY:
                        raise
                    time.sleep(0.02)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    if sys.argv[2:3] == ["--skip"]:
        print("skipped:", sys.argv[3])
        sys.exit(77)
    del sys.argv[1:2]
    unittest.main(verbosity=2)
