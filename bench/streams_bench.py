#!/usr/bin/env python3
"""Times the program's standard streams against another build of it: the
chart of 100000 bins written to /dev/null and to a pipe (many small pieces
through standard output's buffer), and 10^6 values read from a file and
from a pipe, in 1000 bins. Prints processor times and their ratios; asserts
nothing.

usage: streams_bench.py PROGRAM OTHER_PROGRAM [RUNS]

e.g. python3 bench/streams_bench.py build/histogram ../main/build/histogram
Each figure is the fastest of RUNS (15) interleaved runs, held to one
processor where the system allows it.
"""
import os
import random
import resource
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
import harness  # noqa: E402


def chart_answers(bins: int) -> bytes:
    return harness.answers(range(bins), bins, 300) + b"\n"


def value_answers(count: int) -> bytes:
    generator = random.Random(1)
    values = b" ".join(b"%.6f" % generator.gauss(0, 1) for _ in range(count))
    return b"%d\n" % count + values + b"\n1000\n300\n"


def cpu_time(command, stdin, stdout) -> float:
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    program, other = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[-1]})
    with tempfile.TemporaryDirectory() as folder:
        inputs = {}
        for name, answers in [("chart", chart_answers(100000)), ("values", value_answers(10**6))]:
            inputs[name] = os.path.join(folder, name + ".txt")
            with open(inputs[name], "wb") as file:
                file.write(answers)
        cases = [
            ("100000 bins to /dev/null", "chart", False, False),
            ("100000 bins to a pipe", "chart", False, True),
            ("10^6 values from a file", "values", False, False),
            ("10^6 values from a pipe", "values", True, False),
        ]
        print(f"{'case':28} {'program s':>10} {'other s':>10} {'ratio':>7}")
        for label, name, piped_input, piped_output in cases:
            best = {program: float("inf"), other: float("inf")}
            for _ in range(runs):
                for binary in (program, other):
                    command = [binary]
                    if piped_input:
                        command = ["sh", "-c", 'cat "$1" | "$0"', binary, inputs[name]]
                    if piped_output:
                        command = ["sh", "-c", '"$@" | cat > /dev/null', "run"] + command
                    with open(inputs[name], "rb") as stdin, open(os.devnull, "wb") as null:
                        best[binary] = min(best[binary], cpu_time(command, stdin, null))
            print(f"{label:28} {best[program]:10.4f} {best[other]:10.4f} "
                  f"{best[program] / best[other]:7.2f}")
        print("(pipes: the times include cat's)")


if __name__ == "__main__":
    main()
