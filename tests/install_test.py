#!/usr/bin/env python3
"""Installs the build into a fresh prefix and checks that the program lands in
bin/ and runs from there, and the manual page in share/man/man1.

usage: install_test.py CMAKE BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

CMAKE = BUILD = SOURCE = None


class Install(unittest.TestCase):
    def test_installs_program_and_manual_page(self):
        with tempfile.TemporaryDirectory() as prefix:
            done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix],
                                  capture_output=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)

            program = os.path.join(prefix, "bin", "histogram")
            self.assertTrue(os.access(program, os.X_OK), program)
            ran = subprocess.run([program], input=b"1 5 1 30", capture_output=True, timeout=60)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            self.assertTrue(ran.stdout.endswith(b"</svg>\n"), ran.stdout)

            with open(os.path.join(SOURCE, "man", "histogram.1"), "rb") as f:
                source_page = f.read()
            with open(os.path.join(prefix, "share", "man", "man1", "histogram.1"), "rb") as f:
                self.assertEqual(f.read(), source_page)


if __name__ == "__main__":
    CMAKE, BUILD, SOURCE = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
