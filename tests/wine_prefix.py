#!/usr/bin/env python3
"""Makes and removes the wine prefix that the tests of a Windows build share.

usage: wine_prefix.py create|remove PREFIX WINE

wine sets up a new prefix on its first start, which takes many seconds and
must not happen in several tests at once: CTest runs `create` once before the
tests of a run and `remove` after them. Every test runs with WINEPREFIX naming
this folder and WINEDEBUG=-all, which keeps wine's own notes off the
program's standard error.
"""
import os
import shutil
import subprocess
import sys


def wine_environment(prefix: str) -> dict:
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")


def wineserver(wine: str) -> str:
    """The server beside the loader (Debian: /usr/lib/wine/wineserver)."""
    beside = os.path.join(os.path.dirname(wine), "wineserver")
    return beside if os.access(beside, os.X_OK) else "wineserver"


def create(prefix: str, wine: str):
    remove(prefix, wine)
    os.makedirs(prefix)
    # wineboot notes the 32-bit parts that a 64-bit-only wine lacks; the
    # tests run 64-bit programs only.
    done = subprocess.run([wine, "wineboot", "--init"], env=wine_environment(prefix),
                          capture_output=True, timeout=300)
    if done.returncode != 0:
        sys.stderr.buffer.write(done.stderr)
        sys.exit(f"wineboot failed in {prefix}")
    # The server writes the prefix's registry as it ends: waiting for that
    # leaves the prefix complete before the first test starts.
    subprocess.run([wineserver(wine), "--wait"], env=wine_environment(prefix), timeout=300)
    print(f"wine prefix ready in {prefix}")


def remove(prefix: str, wine: str):
    if not os.path.isdir(prefix):
        return
    # The prefix's own server, started by these tests, ends with it.
    subprocess.run([wineserver(wine), "--kill"], env=wine_environment(prefix),
                   capture_output=True, timeout=60)
    shutil.rmtree(prefix)


if __name__ == "__main__":
    action, prefix, wine = sys.argv[1:4]
    {"create": create, "remove": remove}[action](prefix, wine)
