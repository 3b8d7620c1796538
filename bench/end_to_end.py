#!/usr/bin/env python3
"""Times the built program on large piped inputs against the bare baseline
(bench/baseline: reads standard input and converts each token with
std::from_chars) and, where numpy is installed, against numpy reading the same
file and calling numpy.histogram. Prints each time, the ratios and the peak
memory of the program.

usage: end_to_end.py [--build DIR] [--repeat N] [--counts N,N] [--bins N,N]

The inputs are deterministic (normally distributed numbers with 17
significant digits, fixed seed) and are written once to a cache folder.
Targets on 5x10^6 numbers: the program at most 1.5x the baseline, 100000 bins
at most 1.3x the time of 10 bins, peak memory at most 8 bytes per number plus
32 MiB.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

NUMPY_JOB = r"""
import sys, numpy
with open(sys.argv[1], "rb") as f:
    answers = numpy.fromstring(f.read(), dtype=float, sep=" ")  # any white space
count = int(answers[0])
counts, _ = numpy.histogram(answers[1:1 + count], bins=int(answers[1 + count]))
print(int(counts.sum()))
"""


def make_input(folder: str, count: int, bins: int) -> str:
    """Writes (once) the answers for `count` numbers and `bins` bins."""
    path = os.path.join(folder, f"normal_{count}_{bins}.txt")
    if os.path.exists(path):
        return path
    numbers_path = os.path.join(folder, f"normal_{count}.numbers")
    if not os.path.exists(numbers_path):
        generator = random.Random(20261230 + count)
        with open(numbers_path + ".part", "w") as out:
            for start in range(0, count, 100000):
                piece = (generator.gauss(0.0, 1.0) for _ in range(min(100000, count - start)))
                out.write("\n".join(f"{x:.17g}" for x in piece))
                out.write("\n")
        os.replace(numbers_path + ".part", numbers_path)
    with open(path + ".part", "wb") as out:
        out.write(f"{count}\n".encode())
        # Copied in pieces: this process stays small, and the peak memory of
        # a child started from it counts only the child's own.
        with open(numbers_path, "rb") as numbers:
            shutil.copyfileobj(numbers, out)
        out.write(f"{bins}\n300\n".encode())
    os.replace(path + ".part", path)
    return path


def run_once(command, input_path):
    """Wall time in seconds and peak resident memory in bytes of one run."""
    with open(input_path, "rb") as answers:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdin=answers, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command[0]} failed on {input_path}")
    return elapsed, usage.ru_maxrss * 1024


def best_of(repeat, command, input_path):
    """The fastest of `repeat` runs (the one least disturbed by other work on
    the machine) after one run that warms the caches, and the largest peak."""
    run_once(command, input_path)
    runs = [run_once(command, input_path) for _ in range(repeat)]
    return min(t for t, _ in runs), max(m for _, m in runs)


def python_with_numpy():
    """This interpreter or the system's, whichever has numpy (Debian's
    python3-numpy belongs to /usr/bin/python3); None without numpy."""
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if os.access(python, os.X_OK) and subprocess.run(
                [python, "-c", "import numpy"], capture_output=True).returncode == 0:
            return python
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder (default build)")
    parser.add_argument("--repeat", type=int, default=5, help="runs per measurement (default 5)")
    parser.add_argument("--counts", default="1000000,5000000")
    parser.add_argument("--bins", default="10,1000,100000")
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "histogram-bench"),
                        help="where the inputs are kept")
    args = parser.parse_args()

    program = [os.path.join(args.build, "histogram")]
    baseline = [os.path.join(args.build, "bench", "baseline")]
    for command in (program, baseline):
        if not os.access(command[0], os.X_OK):
            sys.exit(f"{command[0]} is not built; build the project first")
    numpy_python = python_with_numpy()
    use_numpy = numpy_python is not None
    if not use_numpy:
        print("numpy is not installed (apt-get install python3-numpy): numpy times skipped")
    numpy_command = [numpy_python, "-c", NUMPY_JOB]
    os.makedirs(args.cache, exist_ok=True)
    counts = [int(c) for c in args.counts.split(",")]
    bin_counts = [int(b) for b in args.bins.split(",")]

    header = (f"{'numbers':>9} {'bins':>7} {'program s':>10} {'baseline s':>11} {'ratio':>6}"
              f" {'numpy s':>8} {'ratio':>6} {'peak MiB':>9} {'limit MiB':>10}")
    print(header)
    failures = []
    for count in counts:
        times = {}
        for bins in bin_counts:
            path = make_input(args.cache, count, bins)
            program_time, peak = best_of(args.repeat, program, path)
            baseline_time, _ = best_of(args.repeat, baseline, path)
            times[bins] = program_time
            ratio = program_time / baseline_time
            limit = 8 * count + 32 * 2**20
            numpy_text = f"{'-':>8} {'-':>6}"
            if use_numpy:
                numpy_time, _ = best_of(max(1, args.repeat // 2), numpy_command + [path], path)
                numpy_text = f"{numpy_time:8.3f} {program_time / numpy_time:6.2f}"
            print(f"{count:>9} {bins:>7} {program_time:10.3f} {baseline_time:11.3f} {ratio:6.2f}"
                  f" {numpy_text} {peak / 2**20:9.1f} {limit / 2**20:10.1f}", flush=True)
            if count >= 5000000 and ratio > 1.5:
                failures.append(f"{count} numbers, {bins} bins: {ratio:.2f}x the baseline")
            if peak > limit:
                failures.append(f"{count} numbers, {bins} bins: peak {peak / 2**20:.1f} MiB")
        if 10 in times and 100000 in times:
            spread = times[100000] / times[10]
            print(f"{count:>9} numbers: 100000 bins take {spread:.2f}x the time of 10 bins")
            if count >= 5000000 and spread > 1.3:
                failures.append(f"{count} numbers: 100000 bins {spread:.2f}x of 10 bins")
    print("targets met" if not failures else "targets missed: " + "; ".join(failures))


if __name__ == "__main__":
    main()
