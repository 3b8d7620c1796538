#!/usr/bin/env python3
"""Formats the manual page as the build installs it with groff, all warnings
on, and fails on any warning, when its footer does not name the build's
version, or when the footer's parts run together at 80 columns (where man
sets lines of 78). Without groff the test exits with status SKIPPED, which
CTest reports as skipped, except under continuous integration (CI=true),
where that is a failure.

usage: man_page.py PATH_TO_MANUAL_PAGE VERSION
"""
import os
import re
import shlex
import shutil
import subprocess
import sys

SKIPPED = 77


def main():
    page, version = sys.argv[1:3]
    with open(page, encoding="utf-8") as f:
        title = f.readline()
    # .TH title section date source manual: the footer is the source, the
    # date and the title with its section.
    name, section, date, source = shlex.split(title)[1:5]
    if source != f"histogram {version}":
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
    done = subprocess.run([groff, "-man", "-Tutf8", "-rLL=78n", "-P-cbou", page],
                          capture_output=True, check=True)
    footer = done.stdout.decode("utf-8").rstrip("\n").rsplit("\n", 1)[-1]
    expected = [source] + ([date] if date else []) + [f"{name}({section})"]
    if re.split(r" {2,}", footer.strip()) != expected:
        sys.exit(f"{page}: the footer's parts run together at 80 columns: {footer!r}")
    print(f"{page}: formats without warnings, its footer apart at 80 columns")


if __name__ == "__main__":
    main()
