#!/usr/bin/env python3
"""Formats the manual page as the build installs it with groff, all warnings
on, and fails on any warning or when its footer does not name the build's
version; then makes the page, as cmake/ManualPage.cmake makes it, for the
release itself and for builds long after it, and fails when the footer's
parts run together at 80 columns (where man sets lines of 78). Without groff
the test is skipped, saying so (tests/harness.py), except under continuous
integration (CI=true), where that is a failure.

usage: man_page.py CMAKE SOURCE_DIR INSTALLED_PAGE BUILD_VERSION RELEASE
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

import harness

# A commit count of five digits and ten of the commit: a long version.
LONG_BUILDS = ("+git.12345.0123456789", "~git.12345.0123456789")


def title_fields(page):
    """The title line's name, section, date and source (the footer's
    version)."""
    with open(page, encoding="utf-8") as f:
        return shlex.split(f.readline())[1:5]


def check_footer(groff, page):
    name, section, date, source = title_fields(page)
    done = subprocess.run([groff, "-man", "-Tutf8", "-rLL=78n", "-P-cbou", page],
                          capture_output=True, check=True)
    footer = done.stdout.decode("utf-8").rstrip("\n").rsplit("\n", 1)[-1]
    expected = [source] + ([date] if date else []) + [f"{name}({section})"]
    if re.split(r" {2,}", footer.strip()) != expected:
        sys.exit(f"{page}: the footer's parts run together at 80 columns: {footer!r}")


def main():
    cmake, source_dir, page, version, release = harness.command_line(
        "CMAKE", "SOURCE_DIR", "INSTALLED_PAGE", "BUILD_VERSION", "RELEASE")
    source = title_fields(page)[3]
    if source != f"histogram {version}":
        sys.exit(f'{page}: the footer names no "histogram {version}" but "{source}"')
    groff = harness.tool_or_skip("groff", "groff-base")
    done = subprocess.run([groff, "-man", "-Tutf8", "-ww", "-z", page], capture_output=True)
    sys.stderr.buffer.write(done.stderr)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"{page}: groff reports problems")
    check_footer(groff, page)
    with tempfile.TemporaryDirectory() as folder:
        for build in ("",) + LONG_BUILDS:
            made = os.path.join(folder, "histogram.1")
            subprocess.run([cmake, f"-DSOURCE={os.path.join(source_dir, 'man', 'histogram.1')}",
                            f"-DOUTPUT={made}", f"-DRELEASE={release}",
                            f"-DVERSION={release}{build}", "-P",
                            os.path.join(source_dir, "cmake", "ManualPage.cmake")], check=True)
            if title_fields(made)[3] != f"histogram {release}{build}":
                sys.exit(f"{made}: the footer names no histogram {release}{build}")
            check_footer(groff, made)
    print(f"{page}: formats without warnings; the footer's parts stand apart at 80 columns")


if __name__ == "__main__":
    main()
