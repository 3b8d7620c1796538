#!/usr/bin/env python3
"""The README shows docs/example.svg as the chart of examples/typical.txt;
fails when the committed picture is not what the program writes today.

usage: example_picture.py PATH_TO_HISTOGRAM SOURCE_DIR
"""
import os
import subprocess
import sys
import unittest

import xml_check

PROGRAM = None
SOURCE = None


class ExamplePicture(unittest.TestCase):
    def test_committed_picture_is_current(self):
        with open(os.path.join(SOURCE, "examples", "typical.txt"), "rb") as answers:
            done = subprocess.run([PROGRAM], stdin=answers, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(SOURCE, "docs", "example.svg"), "rb") as f:
            committed = f.read()
        self.assertEqual(committed, done.stdout,
                         "docs/example.svg is out of date; remake it with "
                         "build/histogram < examples/typical.txt > docs/example.svg")
        xml_check.assert_svg_document(self, committed)


if __name__ == "__main__":
    PROGRAM, SOURCE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
