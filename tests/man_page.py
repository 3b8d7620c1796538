#!/usr/bin/env python3
"""Formats the manual page with groff, all warnings on, and fails on any
warning. Without groff the test exits with status SKIPPED, which CTest reports
as skipped, except under continuous integration (CI=true), where that is a
failure.

usage: man_page.py PATH_TO_MANUAL_PAGE
"""
import os
import shutil
import subprocess
import sys

SKIPPED = 77


def main():
    page = sys.argv[1]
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
