#!/usr/bin/env python3
"""Says, as the last lines of a test run, what it left out and why: the tests
that configuring left out (what this machine lacks), the tests that skipped
themselves, and the cases that skipped inside a test that ran (GoogleTest's
and unittest's), each with its reason, which names the package that would
bring it where a package would. CTest runs this after the tests
(CTestCustom.cmake, written by tests/CMakeLists.txt), while its log is still
LastTest.log.tmp.

usage: left_out.py CTEST_LOG CONFIGURE_LEFT_OUT
"""
import collections
import os
import re
import sys

# One test's block in CTest's log: its name and what it wrote.
BLOCK = re.compile(r"^\d+/\d+ Test: (.*?)\n.*?^Output:\n-+\n(.*?)^<end of output>$", re.S | re.M)
# A test that left itself out whole: CTest's skip status after this line.
WHOLE = re.compile(r"^skipped: (.*)$", re.M | re.I)
# unittest at verbosity 2: "test_name (module.Class.test_name)", the first
# line of its docstring on a line of its own where it has one, then
# "... skipped 'reason'".
UNITTEST = re.compile(r"^(test\w*) \([\w.]*?(\w+)\.\1\)\n?(?:[^\n]*?)\.\.\. skipped (['\"])(.*)\3$",
                      re.M)
# GoogleTest: "file:line: Skipped", the message, then "[  SKIPPED ] Suite.Case".
GTEST = re.compile(r": Skipped\n(.*?)\n(?:.*\n)*?\[  SKIPPED \] (\S+)", re.M)


def reasons(log: str):
    """(test, case or None, reason) for everything the run left out."""
    for test, output in BLOCK.findall(log):
        for reason in WHOLE.findall(output):
            yield test, None, reason
        for name, suite, _, reason in UNITTEST.findall(output):
            yield test, f"{suite}.{name}", reason
        for reason, case in GTEST.findall(output):
            yield (case, None, reason) if case == test else (test, case, reason)


def main():
    log_path, configure_path = sys.argv[1:3]
    lines = []
    if os.path.exists(configure_path):
        with open(configure_path, encoding="utf-8") as configured:
            lines += [f"  not built: {line.strip()}" for line in configured if line.strip()]
    log = ""
    if os.path.exists(log_path):
        with open(log_path, encoding="utf-8", errors="replace") as ctest_log:
            log = ctest_log.read()
    # Cases of one test left out for one reason are counted, not listed.
    grouped = collections.defaultdict(list)
    for test, case, reason in reasons(log):
        grouped[(test, reason)].append(case)
    for (test, reason), cases in sorted(grouped.items()):
        if cases == [None]:
            lines.append(f"  {test}: {reason}")
        elif len(cases) == 1:
            lines.append(f"  {test}, {cases[0]}: {reason}")
        else:
            lines.append(f"  {test}, {len(cases)} cases: {reason}")
    if lines:
        print("Left out of this run:")
        print("\n".join(lines))
    else:
        print("Nothing was left out of this run.")


if __name__ == "__main__":
    main()
