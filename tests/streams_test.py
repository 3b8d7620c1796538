#!/usr/bin/env python3
"""Runs the program on the standard streams that the usual tests do not make:
a file shared with whoever reads it next, descriptors that the parent made
non-blocking, and a locale that translates the C library's messages.

usage: streams_test.py PATH_TO_HISTOGRAM [--fault-library PATH]

--fault-library names the preloaded library of fault_injection.cpp, which
makes a read fail after the locale has been switched; without it that case
is skipped.
"""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import harness
from harness import ALL_PROMPTS, DIALOGUE_PROMPTS, TARGET, answers, document, run

FAULT_LIBRARY = None
F_GETPIPE_SZ = 1032

TYPICAL = b"5 1 2 3 4 5 2 300"
TYPICAL_CHART = document("300", [("2", "233.333"), ("3", "350")])


class SharedFile(unittest.TestCase):
    """A file on standard input is left just after the last character the
    dialogue took, however the run ended, for whoever reads the file next."""

    def test_two_dialogues_and_the_rest_from_one_file(self):
        second = b"3 1 2 3 1 100"
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "answers.txt")
            with open(path, "wb") as file:
                file.write(TYPICAL + b"\n" + second + b"\nwhat follows\n")
            with open(path, "rb") as file:
                status, out, _ = run(
                    command=["sh", "-c", '"$@" > a.svg 2>/dev/null; "$@" > b.svg 2>/dev/null; cat',
                             "sh", *TARGET.command], stdin=file, cwd=folder)
            self.assertEqual((status, out), (0, b"\nwhat follows\n"))
            for name, chart in [("a.svg", TYPICAL_CHART),
                                ("b.svg", document("100", [("3", "350")]))]:
                with open(os.path.join(folder, name), "rb") as svg:
                    self.assertEqual(svg.read(), chart, name)

    def test_a_refused_word_is_taken_whole_however_long(self):
        # Its message quotes 32 characters of it; the next reader gets what
        # follows the whole word.
        with tempfile.TemporaryFile() as file:
            file.write(b"3 1 " + b"x" * 100 + b" 2 300\nREST\n")
            file.seek(0)
            _, out, _ = run(command=["sh", "-c", '"$@" >/dev/null 2>&1; cat', "sh",
                                     *TARGET.command], stdin=file)
        self.assertEqual(out, b" 2 300\nREST\n")

    def test_standard_error_whose_reader_has_gone(self):
        """The prompts fail with EPIPE, as on a closed standard error, and the
        dialogue goes on: the chart is written and the rest of the file is
        the next reader's."""
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            with tempfile.TemporaryFile() as file, tempfile.TemporaryFile() as out:
                file.write(TYPICAL + b"\nREST\n")
                file.seek(0)
                status, _, _ = run(stdin=file, stdout=out, stderr=write_end)
                out.seek(0)
                self.assertEqual((status, out.read()), (0, TYPICAL_CHART))
                self.assertEqual(file.read(), b"\nREST\n")
        finally:
            os.close(write_end)

    # The answers a run takes, and what follows them in the file.
    CASES = [
        ("the chart", TYPICAL, b"\n3 1 2 3 1 100\n", None),
        ("the chart of a file beyond the input buffer", b"3 1 2 3 1 300", b"\n" + b"9 " * 2**20,
         None),
        # The height is not a number: white space is skipped, and nothing of
        # the word taken.
        ("a height that is no number", b"1 5 1 ", b"tall rest", None),
        # The refused word is taken whole, for the message.
        ("a refused value", b"3 1 xyz", b" 2 300\nrest", None),
        ("a refused count of values", b"99999999999999999999999", b" 1 2 3 2 300\n", None),
        ("a count that runs on into a sign", b"3-1", b" 2 3 2 300\n", None),
        ("a value that runs on into letters, beyond the input buffer",
         b"2 1 12" + b"a" * 2**21, b"\n2 300\n", None),
        ("no bins", b"2 1 2 0", b" 300\nrest", None),
        ("a chart that cannot be written", TYPICAL, b"\nrest\n", "/dev/full"),
    ]

    def test_every_run_leaves_the_offset_after_the_answers_it_took(self):
        with tempfile.TemporaryFile() as file:
            for name, taken, rest, output in self.CASES:
                with self.subTest(name):
                    file.seek(0)
                    file.truncate()
                    file.write(taken + rest)
                    file.seek(0)
                    with open(output or os.devnull, "wb") as out:
                        run(stdin=file, stdout=out, stderr=subprocess.DEVNULL)
                    self.assertEqual(os.lseek(file.fileno(), 0, os.SEEK_CUR), len(taken))


def waiting(pid: int) -> bool:
    """Whether the process sleeps (in poll: its descriptors are non-blocking,
    nothing else sleeps) or has ended."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("S", "Z")
    except FileNotFoundError:
        return True


def wait_until(condition):
    deadline = time.monotonic() + 60
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited a minute in vain")
        time.sleep(0.001)


def pending(descriptor: int) -> int:
    """How many bytes a pipe holds."""
    return struct.unpack("i", fcntl.ioctl(descriptor, termios.FIONREAD, b"\0\0\0\0"))[0]


def filled_pipe():
    """A non-blocking pipe whose writing end is full: the next write meets
    EAGAIN. Returns both ends and what it holds."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    held = b""
    while True:
        try:
            held += b"x" * os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            return read_end, write_end, held


def read_all(descriptor: int) -> bytes:
    out = b""
    while piece := os.read(descriptor, 65536):
        out += piece
    return out


class NonBlocking(unittest.TestCase):
    """Descriptors that the parent made non-blocking are waited on: each
    test makes the program meet a descriptor that would block before it
    lets the other side go on."""

    def test_standard_input_from_a_slow_writer(self):
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        program = subprocess.Popen(TARGET.command, stdin=read_end, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        os.close(read_end)
        for piece in [b"5 1 2", b" 3 4 5 ", b"2", b" 30", b"0\n"]:
            # Everything written so far read, and the program waits for more.
            wait_until(lambda: pending(write_end) == 0 and waiting(program.pid))
            os.write(write_end, piece)
        os.close(write_end)
        out, err = program.communicate(timeout=60)
        self.assertEqual((program.returncode, out, err), (0, TYPICAL_CHART, ALL_PROMPTS))

    def test_standard_output_to_a_slow_reader(self):
        typed = answers(range(5000), 5000, 300)
        chart = run(typed).out
        self.assertGreater(len(chart), 4 * 65536)  # far beyond what a pipe holds
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        program = subprocess.Popen(TARGET.command, stdin=subprocess.PIPE, stdout=write_end,
                                   stderr=subprocess.PIPE)
        os.close(write_end)
        program.stdin.write(typed)
        program.stdin.close()
        capacity = fcntl.fcntl(read_end, F_GETPIPE_SZ)
        out = b""
        while True:
            # The pipe full, and the program waiting on it, before each read.
            wait_until(lambda: pending(read_end) == capacity or program.poll() is not None)
            piece = os.read(read_end, 16384)
            if not piece:
                break
            out += piece
        os.close(read_end)
        err = program.stderr.read()
        program.stderr.close()
        self.assertEqual((program.wait(timeout=60), out == chart, err), (0, True, ALL_PROMPTS))

    def test_standard_error_that_is_full(self):
        """Every prompt and the refusal wait for a reader that comes late."""
        read_end, write_end, held = filled_pipe()
        program = subprocess.Popen(TARGET.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=write_end)
        os.close(write_end)
        program.stdin.write(b"2 1 2 0\n")
        program.stdin.close()
        wait_until(lambda: waiting(program.pid))
        self.assertIsNone(program.poll(), "the program did not wait for standard error")
        err = read_all(read_end)
        os.close(read_end)
        out = program.stdout.read()
        program.stdout.close()
        self.assertEqual((program.wait(timeout=60), out), (1, b""))
        self.assertEqual(err, held + DIALOGUE_PROMPTS +
                         b"\nhistogram: expected a whole number of bins, at least 1\n")

    def test_standard_output_and_error_sharing_a_full_pipe(self):
        """As under 2>&1: one open file, its non-blocking flag shared."""
        read_end, write_end, held = filled_pipe()
        program = subprocess.Popen(TARGET.command, stdin=subprocess.PIPE, stdout=write_end,
                                   stderr=write_end)
        os.close(write_end)
        program.stdin.write(TYPICAL)
        program.stdin.close()
        wait_until(lambda: waiting(program.pid))
        self.assertIsNone(program.poll(), "the program did not wait for the pipe")
        both = read_all(read_end)
        os.close(read_end)
        self.assertEqual((program.wait(timeout=60), both), (0, held + ALL_PROMPTS + TYPICAL_CHART))


LOCALE_SOURCE = "/usr/share/i18n/locales/ru_RU"
CHARMAP = "/usr/share/i18n/charmaps/KOI8-R.gz"


class TranslatedReasons(unittest.TestCase):
    """Where "Russian" names a locale (glibc's alias of ru_RU.KOI8-R), the
    chart's switch to it must not translate the reasons of errors."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.skip_reason = None
        localedef = shutil.which("localedef")
        if localedef is None or not os.path.exists(LOCALE_SOURCE) or not os.path.exists(CHARMAP):
            cls.skip_reason = "needs localedef and the ru_RU source (Debian package locales)"
            return
        subprocess.run([localedef, "-i", "ru_RU", "-f", "KOI8-R",
                        os.path.join(cls.folder.name, "ru_RU.KOI8-R")],
                       capture_output=True, timeout=120)
        cls.environment = dict(os.environ, LOCPATH=cls.folder.name)
        # The premise: in this locale the C library's strerror speaks Russian.
        probe = subprocess.run(
            [sys.executable, "-c", "import ctypes, errno, sys\n"
             "c = ctypes.CDLL(None); c.strerror.restype = ctypes.c_char_p\n"
             "sys.exit(0 if c.setlocale(6, b'Russian') else 1)\n"
             "print(c.strerror(errno.ENOSPC))"],
            env=cls.environment, capture_output=True, timeout=60)
        if probe.returncode != 0:
            cls.skip_reason = "the locale Russian could not be made with localedef"
        elif b"No space left on device" in probe.stdout:
            cls.skip_reason = "the C library has no Russian messages (Debian package libc-l10n)"

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        if self.skip_reason:
            self.skipTest(self.skip_reason)

    def test_a_failed_write(self):
        with open("/dev/full", "wb") as full:
            status, _, err = run(TYPICAL, stdout=full, env=self.environment)
        self.assertEqual((status, err), (1, ALL_PROMPTS + (
            b"histogram: cannot write the chart: No space left on device\n")))

    def test_a_failed_read_of_the_height(self):
        if FAULT_LIBRARY is None:
            self.skipTest("needs the preloaded fault library")
        environment = dict(self.environment, LD_PRELOAD=FAULT_LIBRARY,
                           HISTOGRAM_FAULT_READ_EIO=str(len(TYPICAL) - 1))
        self.assertEqual(run(TYPICAL, env=environment), (1, b"", ALL_PROMPTS + (
            b"histogram: cannot read the answers: Input/output error\n")))


if __name__ == "__main__":
    _, library = harness.command_line("PROGRAM", options=["--fault-library"])
    FAULT_LIBRARY = library and os.path.abspath(library)
    harness.run_tests()
