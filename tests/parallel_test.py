#!/usr/bin/env python3
"""Runs the program on large files on standard input twice: with every
processor this test may use, where the values are converted on threads, and
held to one processor, where the reader reads them alone; both runs must
write the same bytes on both streams, end with the same status and leave the
file at the same offset for whoever reads it next. The inputs put refused,
odd and long words just before, on and after the places where the file is
cut into blocks (block_reader.h: every 256 KiB from the end of the count).
The same inputs go through a pipe too, twice again, written in pieces of odd
sizes that differ from run to run, so that a pipe's blocks, cut where its
reads end, are cut elsewhere each time; and a writer that waits for each
prompt before its answer gets every prompt from the threads as well.

usage: parallel_test.py PATH_TO_HISTOGRAM [--no-address-limit REASON]

--no-address-limit leaves out the run under a limit of the address space
(a sanitizer's runtime reserves far more than it).
"""
import os
import random
import resource
import select
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from harness import BINS_PROMPT, HEIGHT_PROMPT

NO_ADDRESS_LIMIT = None
BLOCK = 256 << 10
NOBODY = 65534
ODD_WORDS = [b"abc", b"1,5", b"1,2,3", b"1e", b"12abc", b"+1", b"1e400", b"-", b"nan",
             b"7" * 5000, b"+.5e-3"]


def plain_numbers(generator: random.Random, count: int) -> bytes:
    return b"\n".join(b"%.17g" % generator.gauss(0.0, 1.0) for _ in range(count))


def with_word_at(text: bytearray, offset: int, word: bytes) -> None:
    """Replaces the word around `offset` of `text` by `word`."""
    start = offset
    while start > 0 and text[start - 1] not in b" \n":
        start -= 1
    end = offset
    while end < len(text) and text[end] not in b" \n":
        end += 1
    text[start:end] = word


def starter(processors, threads_allowed=None, address_space=None):
    """What a run does before the program starts: holds it to `processors`;
    with `threads_allowed`, as the user nobody allowed that many threads in
    all, itself counted; with `address_space`, under that limit of it."""
    def start():
        os.sched_setaffinity(0, processors)
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        if threads_allowed is not None:
            resource.setrlimit(resource.RLIMIT_NPROC, (threads_allowed, threads_allowed))
            os.setgid(NOBODY)
            os.setuid(NOBODY)
    return start


def without_leak_checker(threads_allowed) -> dict:
    """The environment of a run: the leak checker of a sanitized build needs
    a thread of its own at exit, which a limit of processes does not leave
    it."""
    environment = dict(os.environ)
    if threads_allowed is not None:
        environment["ASAN_OPTIONS"] = ":".join(
            filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return environment


def run(path: str, processors, threads_allowed=None, address_space=None, command=None) -> tuple:
    """A run on the file at `path`, as starter() says; `command` in place of
    the program."""
    start = starter(processors, threads_allowed, address_space)

    with open(path, "rb") as answers:
        done = harness.run(command=command, stdin=answers, timeout=120, preexec_fn=start,
                           env=without_leak_checker(threads_allowed))
        left_at = os.lseek(answers.fileno(), 0, os.SEEK_CUR)
    return done.status, done.out, done.err, left_at


def write_in_pieces(descriptor: int, text: bytes, generator: random.Random):
    """Writes `text` to the pipe `descriptor` in pieces of odd sizes, from a
    single byte to more than the pipe holds, and closes it; stops where the
    program has gone."""
    sizes = [1, 3, 17, 509, 4093, 65521, 131071, 200003]
    try:
        at = 0
        while at < len(text):
            size = generator.choice(sizes)
            os.write(descriptor, text[at:at + size])
            at += size
    except BrokenPipeError:
        pass
    finally:
        os.close(descriptor)


def run_piped(text: bytes, processors, generator: random.Random, threads_allowed=None,
              command=None) -> tuple:
    """A run on `text` through a pipe, as starter() says; `command` in place
    of the program."""
    read_end, write_end = os.pipe()
    program = subprocess.Popen(command or harness.TARGET.command, stdin=read_end,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=starter(processors, threads_allowed),
                               env=without_leak_checker(threads_allowed))
    os.close(read_end)
    writer = threading.Thread(target=write_in_pieces, args=(write_end, text, generator))
    writer.start()
    try:
        out, err = program.communicate(timeout=120)
    finally:
        program.kill()
        writer.join()
    return program.returncode, out, err


class SameBytes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.processors = sorted(os.sched_getaffinity(0))
        cls.folder = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def check(self, name: str, text: bytes, threads_allowed=None, address_space=None,
              command=None):
        if len(self.processors) < 2:
            self.skipTest("one processor: no threads to compare with")
        path = os.path.join(self.folder.name, "input")
        with open(path, "wb") as f:
            f.write(text)
        with self.subTest(name):
            alone = run(path, self.processors[:1])
            threads = run(path, self.processors, threads_allowed, address_space, command)
            self.assertEqual(threads[0], alone[0], threads[2][-300:])
            self.assertEqual(threads[2], alone[2])
            self.assertEqual(threads[3], alone[3])
            self.assertTrue(threads[1] == alone[1], "the charts differ")
        if address_space is None:
            self.check_piped(name, text, threads_allowed, command)

    def check_piped(self, name: str, text: bytes, threads_allowed=None, command=None):
        """The same text through a pipe (no file to read twice): the same
        bytes and status with every processor as with one."""
        generator = random.Random(name)
        with self.subTest(name, through="a pipe"):
            alone = run_piped(text, self.processors[:1], generator)
            threads = run_piped(text, self.processors, generator, threads_allowed, command)
            self.assertEqual(threads[0], alone[0], threads[2][-300:])
            self.assertEqual(threads[2], alone[2])
            self.assertTrue(threads[1] == alone[1], "the charts differ")

    def test_plain_values(self):
        generator = random.Random(32)
        values = plain_numbers(generator, 120000)
        for name, text in [
            ("every value, then more to read", b"120000 " + values + b" 1000 300 left over"),
            ("the count ends inside a block", b"70001\n" + values + b" 10 300"),
            ("the input ends before the count", b"130000\n" + values + b"\n"),
            ("the last value ends the input", b"120000 " + values),
        ]:
            self.check(name, text)

    def test_words_at_the_cuts(self):
        generator = random.Random(320)
        values = plain_numbers(generator, 120000)
        head = b"120000\n"
        for cut in (3, 7):
            for shift in (-2, -1, 0, 1, 2):
                for word in ODD_WORDS:
                    text = bytearray(head + values + b"\n10 300\n")
                    with_word_at(text, len(head) - 1 + cut * BLOCK + shift, word)
                    self.check(f"{word[:8]!r} at cut {cut}{shift:+d}", bytes(text))

    def test_answers_after_their_prompts(self):
        """A writer that sends the number of bins only once its prompt came,
        and the height once its own came, with the pipe left open: the
        threads wait for no more than the values, whether the last of them
        ends with a line break or waits for the character after it."""
        if len(self.processors) < 2:
            self.skipTest("one processor: no threads to compare with")
        generator = random.Random(3200000)
        values = plain_numbers(generator, 100000)
        for name, last in [("a line break after the values", b"\n"), ("none", b"")]:
            with self.subTest(name):
                head = b"100000\n" + values + last
                # Without the line break the reader waits for the end of the
                # last value, as the reader alone does: the bins follow later.
                dialogue = [(head, BINS_PROMPT if last else 0.3), (b" 10\n", HEIGHT_PROMPT),
                            (b"300\n", None)]
                alone = run_dialogue(dialogue, self.processors[:1])
                self.assertEqual(run_dialogue(dialogue, self.processors), alone)

    def test_threads_that_cannot_be_made(self):
        """None, or one of those asked for: the program reads on without
        them."""
        if os.geteuid() != 0:
            self.skipTest("needs root to run as nobody under a limit of processes")
        os.chmod(self.folder.name, 0o755)
        # A copy in the test's folder: nobody may not reach the build's.
        program = shutil.copy(harness.TARGET.command[-1], self.folder.name)
        generator = random.Random(32000)
        text = b"100000 " + plain_numbers(generator, 100000) + b" 10 300"
        for allowed in (1, 2):
            self.check(f"{allowed - 1} threads beside the program's own", text, allowed,
                       command=harness.TARGET.command[:-1] + [program])

    def test_read_twice(self):
        """Values beyond a limit of the address space, read twice from the
        file: the chart, or the refusal, of a run without the limit."""
        if NO_ADDRESS_LIMIT:
            self.skipTest(NO_ADDRESS_LIMIT)
        generator = random.Random(320000)
        count = 10000000
        head = b"%d " % count
        values = b" ".join(b"%d" % generator.randrange(1000) for _ in range(count))
        for name, word in [("plain", None), ("a refused value", b"1,5"), ("an odd one", b"+.5")]:
            text = bytearray(head + values + b" 10 300")
            if word:
                with_word_at(text, len(head) - 1 + 40 * BLOCK, word)
            self.check(f"read twice: {name}", bytes(text), address_space=64 << 20)

    def test_white_space_at_the_cuts(self):
        generator = random.Random(3200)
        head = b"100000 "
        text = bytearray(head + plain_numbers(generator, 100000) + b" 10 300")
        for cut in range(1, 9):
            at = len(head) - 1 + cut * BLOCK
            text[at - 40:at + 40] = b" \t\r\n\v\f" * 6 + b"1" * 4 + b" " * 40
        self.check("runs of white space across the cuts", bytes(text))


def run_dialogue(dialogue, processors) -> tuple:
    """A run held to `processors` that writes each answer of `dialogue` into
    a pipe kept open, and then waits for what is paired with it: the prompt
    that must come on standard error, or seconds; returns its status,
    standard output and standard error."""
    program = subprocess.Popen(harness.TARGET.command, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=starter(processors))
    err = b""
    try:
        for answer, prompt in dialogue:
            program.stdin.write(answer)
            program.stdin.flush()
            if isinstance(prompt, float):
                time.sleep(prompt)
                continue
            deadline = time.monotonic() + 60
            while prompt is not None and not err.endswith(prompt):
                ready, _, _ = select.select([program.stderr], [], [],
                                            max(deadline - time.monotonic(), 0))
                piece = os.read(program.stderr.fileno(), 4096) if ready else b""
                if not piece:
                    raise AssertionError(f"no prompt {prompt!r}; saw {err[-200:]!r}")
                err += piece
        out = program.stdout.read()
        err += program.stderr.read()
        program.wait(timeout=60)
    finally:
        program.kill()
        program.wait()
        for stream in (program.stdin, program.stdout, program.stderr):
            stream.close()
    return program.returncode, out, err


if __name__ == "__main__":
    _, NO_ADDRESS_LIMIT = harness.command_line("PROGRAM", options=["--no-address-limit"])
    harness.run_tests()
