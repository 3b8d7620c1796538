#!/usr/bin/env python3
"""The README shows docs/example.svg as the chart of examples/typical.txt;
fails when the committed picture is not what the program writes today.

usage: example_picture.py PATH_TO_HISTOGRAM SOURCE_DIR
"""
import os
import unittest

import harness
import xml_check

SOURCE = None


class ExamplePicture(unittest.TestCase):
    def test_committed_picture_is_current(self):
        with open(os.path.join(SOURCE, "examples", "typical.txt"), "rb") as answers:
            status, out, err = harness.run(stdin=answers)
        self.assertEqual(status, 0, err)
        with open(os.path.join(SOURCE, "docs", "example.svg"), "rb") as f:
            committed = f.read()
        self.assertEqual(committed, out,
                         "docs/example.svg is out of date; remake it with "
                         "build/histogram < examples/typical.txt > docs/example.svg")
        xml_check.assert_svg_document(self, committed)


if __name__ == "__main__":
    _, SOURCE = harness.command_line("PROGRAM", "SOURCE_DIR")
    harness.run_tests()
