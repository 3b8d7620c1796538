#!/usr/bin/env python3
"""Runs the built program under a pipe and answers each prompt only after it
appeared on standard error, without ever closing standard input: the program
must show every prompt before it waits, and must not wait for more input than
the current answer needs. A program that does fails by timeout.

usage: interactive.py PATH_TO_HISTOGRAM
"""
import os
import pty
import select
import subprocess
import time
import unittest

import harness
from harness import BINS_PROMPT, COUNT_PROMPT, HEIGHT_PROMPT, TARGET, VALUES_PROMPT, document

TIMEOUT = 20.0
# How long a program that waits for the rest of an answer is watched.
QUIET = 0.3

EXPECTED_CHART = document("300", [("2", "233.333"), ("3", "350")])


class Dialogue:
    def __init__(self):
        self.process = subprocess.Popen(
            TARGET.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )
        self.err = b""

    def expect_on_stderr(self, text: bytes):
        """Waits until standard error has shown `text` after what came before."""
        wanted = len(self.err) + len(text)
        deadline = time.monotonic() + TIMEOUT
        while len(self.err) < wanted:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stderr], [], [], max(left, 0))
            if not ready:
                raise AssertionError(f"no prompt {text!r} after {TIMEOUT} s; saw {self.err!r}")
            piece = os.read(self.process.stderr.fileno(), 4096)
            if not piece:
                raise AssertionError(f"standard error closed before {text!r}; saw {self.err!r}")
            self.err += piece
        if not self.err.endswith(text):
            raise AssertionError(f"expected {text!r}, saw {self.err!r}")

    def expect_nothing_more(self):
        """Checks that standard error shows nothing for a while: the program
        waits for the rest of its answer."""
        ready, _, _ = select.select([self.process.stderr], [], [], QUIET)
        if ready:
            piece = os.read(self.process.stderr.fileno(), 4096)
            raise AssertionError(f"expected the program to wait, saw {piece!r}")

    def answer(self, text: bytes):
        self.process.stdin.write(text)
        self.process.stdin.flush()

    def close(self):
        """Ends a program that a failed test left waiting."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()

    def finish(self):
        """Waits for the exit with standard input still open."""
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the program kept waiting for input after its last answer")
        return self.process.returncode, self.process.stdout.read()


class Interactive(unittest.TestCase):
    def test_answers_one_at_a_time(self):
        dialogue = Dialogue()
        self.addCleanup(dialogue.close)
        dialogue.expect_on_stderr(COUNT_PROMPT)
        dialogue.answer(b"5\n")
        dialogue.expect_on_stderr(VALUES_PROMPT)
        for value in (b"1\n", b"2 ", b"3\n", b"4\n", b"5\n"):
            dialogue.answer(value)
        dialogue.expect_on_stderr(BINS_PROMPT)
        dialogue.answer(b"2\n")
        dialogue.expect_on_stderr(HEIGHT_PROMPT)
        dialogue.answer(b"300\n")
        status, out = dialogue.finish()
        self.assertEqual(out, EXPECTED_CHART)
        self.assertEqual(status, 0)

    def test_number_cut_between_writes(self):
        # A number written in two parts is read whole, once its end arrived.
        dialogue = Dialogue()
        self.addCleanup(dialogue.close)
        dialogue.expect_on_stderr(COUNT_PROMPT)
        dialogue.answer(b"5 1 2 3 4 ")
        dialogue.expect_on_stderr(VALUES_PROMPT)
        dialogue.answer(b"5")
        dialogue.expect_nothing_more()
        dialogue.answer(b".0e0\n2\n")
        dialogue.expect_on_stderr(BINS_PROMPT + HEIGHT_PROMPT)
        dialogue.answer(b"3")
        ready, _, _ = select.select([dialogue.process.stdout], [], [], QUIET)
        self.assertEqual(ready, [], "the chart began before the height's end came")
        dialogue.answer(b"00\n")
        status, out = dialogue.finish()
        self.assertEqual(out, EXPECTED_CHART)
        self.assertEqual(status, 0)


class AtATerminal(unittest.TestCase):
    """Standard input and standard error on a terminal, which echoes what the
    user types: a refusal starts a line of its own, and no blank line, after
    the line the user typed; after prompts written since, it starts one."""

    # Each line is typed once the prompt before it is on the screen.
    CASES = [
        ("a count refused at once", [(COUNT_PROMPT, b"-5\n")],
         COUNT_PROMPT + b"-5\nhistogram: the count of values cannot be negative: \"-5\"\n"),
        ("a number of bins refused",
         [(COUNT_PROMPT, b"2\n"), (VALUES_PROMPT, b"1 2\n"), (BINS_PROMPT, b"0\n")],
         COUNT_PROMPT + b"2\n" + VALUES_PROMPT + b"1 2\n" + BINS_PROMPT
         + b"0\nhistogram: expected a whole number of bins, at least 1\n"),
        # The answers typed ahead: the bins prompt came after the echo.
        ("answers typed on one line", [(COUNT_PROMPT, b"2 1 2 0\n")],
         COUNT_PROMPT + b"2 1 2 0\n" + VALUES_PROMPT + BINS_PROMPT
         + b"\nhistogram: expected a whole number of bins, at least 1\n"),
    ]

    def test_refusals_after_typed_lines(self):
        for name, typed, screen in self.CASES:
            with self.subTest(name):
                self.assertEqual(self.run_at_terminal(typed), on_terminal(screen))

    def run_at_terminal(self, typed):
        """Types each line after its prompt and returns what the terminal
        showed by the time the program ended."""
        master, slave = pty.openpty()
        process = subprocess.Popen(TARGET.command, stdin=slave, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.kill)
        screen = b""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if typed and screen.endswith(on_terminal(typed[0][0])):
                os.write(master, typed.pop(0)[1])
            ready, _, _ = select.select([master], [], [], max(deadline - time.monotonic(), 0))
            try:
                piece = os.read(master, 4096) if ready else b""
            except OSError:  # the program ended, and the terminal with it
                piece = b""
            if not piece:
                break
            screen += piece
        os.close(master)
        process.wait(timeout=TIMEOUT)
        return screen


def on_terminal(text: bytes) -> bytes:
    """`text` as a terminal shows it: each line break as CR LF."""
    return text.replace(b"\n", b"\r\n")


if __name__ == "__main__":
    harness.command_line("PROGRAM")
    harness.run_tests()
