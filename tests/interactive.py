#!/usr/bin/env python3
"""Runs the built program under a pipe and answers each prompt only after it
appeared on standard error, without ever closing standard input: the program
must show every prompt before it waits, and must not wait for more input than
the current answer needs. A program that does fails by timeout.

usage: interactive.py PATH_TO_HISTOGRAM
"""
import os
import select
import subprocess
import sys
import time
import unittest

PROGRAM = None
TIMEOUT = 20.0

COUNT_PROMPT = b"Kol-vo chisel -> "
VALUES_PROMPT = b"Vvedite chisla:\n"
BINS_PROMPT = b"vvedite kolvo bins -> "
HEIGHT_PROMPT = "Введите желаемую высоту столбца".encode("cp1251") + b"\n"

EXPECTED_CHART = (
    b"<?xml version='1.0' encoding='UTF-8'?>\n"
    b"<svg width='400' height='300' viewBox='0 0 400 300' xmlns='http://www.w3.org/2000/svg'>\n"
    b"<text x='20' y='20'>2</text><rect x='50' y='0' width='233.333' height='30' "
    b"stroke='#00CCFF' fill='#0000FF' />"
    b"<text x='20' y='50'>3</text><rect x='50' y='30' width='350' height='30' "
    b"stroke='#00CCFF' fill='#0000FF' /></svg>\n"
)


class Dialogue:
    def __init__(self):
        self.process = subprocess.Popen(
            [PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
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
            time.sleep(0.05)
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
        time.sleep(0.2)
        dialogue.answer(b".0e0\n2\n")
        dialogue.expect_on_stderr(BINS_PROMPT + HEIGHT_PROMPT)
        dialogue.answer(b"3")
        time.sleep(0.2)
        dialogue.answer(b"00\n")
        status, out = dialogue.finish()
        self.assertEqual(out, EXPECTED_CHART)
        self.assertEqual(status, 0)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
