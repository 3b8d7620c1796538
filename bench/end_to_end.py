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
    """The time in seconds and the peak resident memory in bytes of one run.
    The time is the child's processor time, user and system: on a busy
    machine it varies far less than the wall-clock time, which for these
    single-threaded programs it equals on an idle one."""
    with open(input_path, "rb") as answers:
        child = subprocess.Popen(command, stdin=answers, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command[0]} failed on {input_path}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def interleaved_best(repeat, jobs):
    """Runs each (command, input) job `repeat` times, taking turns so that
    other work on the machine falls on all of them alike, after one run each
    that warms the caches. Returns per job the fastest time (the run least
    disturbed) and the largest peak memory."""
    for command, path in jobs:
        run_once(command, path)
    runs = [[] for _ in jobs]
    for _ in range(repeat):
        for job_runs, (command, path) in zip(runs, jobs):
            job_runs.append(run_once(command, path))
    return [(min(t for t, _ in r), max(m for _, m in r)) for r in runs]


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
    parser.add_argument("--repeat", type=int, default=15, help="runs per measurement (default 15)")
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
        paths = {bins: make_input(args.cache, count, bins) for bins in bin_counts}
        jobs = [(program, paths[bins]) for bins in bin_counts]
        jobs += [(baseline, paths[bins]) for bins in bin_counts]
        measured = interleaved_best(args.repeat, jobs)
        numpy_times = {}
        if use_numpy:
            numpy_jobs = [(numpy_command + [paths[bins]], paths[bins]) for bins in bin_counts]
            numpy_runs = interleaved_best(max(1, args.repeat // 3), numpy_jobs)
            numpy_times = {bins: t for bins, (t, _) in zip(bin_counts, numpy_runs)}
        # The baseline does the same work whatever the bin count (only the
        # answers after the numbers differ), so its fastest run of all counts.
        baseline_time = min(t for t, _ in measured[len(bin_counts):])
        times = {}
        for k, bins in enumerate(bin_counts):
            program_time, peak = measured[k]
            times[bins] = program_time
            ratio = program_time / baseline_time
            limit = 8 * count + 32 * 2**20
            numpy_text = f"{'-':>8} {'-':>6}"
            if use_numpy:
                numpy_text = f"{numpy_times[bins]:8.3f} {program_time / numpy_times[bins]:6.2f}"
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
