#!/usr/bin/env python3
"""Formats the manual page with groff, all warnings on, and fails on any
warning or when its footer does not name the program's version. Without groff
the test exits with status SKIPPED, which CTest reports as skipped, except
under continuous integration (CI=true), where that is a failure.

usage: man_page.py PATH_TO_MANUAL_PAGE VERSION
"""
import os
import shutil
import subprocess
import sys

SKIPPED = 77


def main():
    page, version = sys.argv[1:3]
    with open(page, encoding="utf-8") as f:
        title = f.readline()
    # The title line's fourth argument is the footer's source: name and version.
    if not title.split(" ", 4)[4].startswith(f'"histogram {version}"'):
        sys.exit(f'{page}: the footer names no "histogram {version}": {title.strip()}')
    groff = shutil.which("groff")
    if groff is None:
        if os.environ.get("CI") == "true":
            sys.exit("groff is missing: install groff-base")
        print("SKIPPED: no groff found")
        sys.exit(SKIPPED)
    done = subprocess.run([groff, "-man", "-Tutf8", "-ww", "-z", page], capture_output=True)
    sys.stderr.buffer.write(done.stderr)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"{page}: groff reports problems")
    print(f"{page}: formats without warnings")


if __name__ == "__main__":
    main()
