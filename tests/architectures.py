#!/usr/bin/env python3
"""Checks the presets against the table of cross builds,
cmake/architectures.txt, from which the toolchain files, tools/check-packages,
tools/install-dependencies and CI's loop over the cross builds take what
they know of each: every line has its configure, build, test and workflow
presets, its configure preset's toolchain file is cmake/<triple>.cmake and
names that triple, and every preset with a cross toolchain has its line.

usage: architectures.py SOURCE_DIR
"""
import json
import os
import re
import unittest

import harness

SOURCE = None


def presets():
    with open(os.path.join(SOURCE, "CMakePresets.json"), encoding="utf-8") as f:
        return json.load(f)


def toolchain_triple(path: str):
    """The triple that a toolchain file of a cross build sets, or None."""
    with open(path.replace("${sourceDir}", SOURCE), encoding="utf-8") as f:
        found = re.search(r"^set\(CROSS_TRIPLE (\S+)\)$", f.read(), re.M)
    return found and found.group(1)


class Architectures(unittest.TestCase):
    def test_each_cross_build_has_its_presets(self):
        every = presets()
        for row in harness.architectures():
            with self.subTest(row.preset):
                for kind in ("configurePresets", "buildPresets", "testPresets",
                             "workflowPresets"):
                    self.assertIn(row.preset, [preset["name"] for preset in every[kind]], kind)
                configure = [preset for preset in every["configurePresets"]
                             if preset["name"] == row.preset][0]
                toolchain = configure.get("toolchainFile")
                self.assertEqual(toolchain, f"${{sourceDir}}/cmake/{row.triple}.cmake")
                self.assertEqual(toolchain_triple(toolchain), row.triple)

    def test_each_cross_toolchain_has_its_line(self):
        listed = {row.preset for row in harness.architectures()}
        for preset in presets()["configurePresets"]:
            toolchain = preset.get("toolchainFile")
            if toolchain and toolchain_triple(toolchain):
                with self.subTest(preset["name"]):
                    self.assertIn(preset["name"], listed, "not in cmake/architectures.txt")


if __name__ == "__main__":
    SOURCE, = harness.command_line("SOURCE_DIR")
    harness.run_tests()
