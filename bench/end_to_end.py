#!/usr/bin/env python3
"""Times the built program on large piped inputs against the bare baseline
(bench/baseline: reads standard input and converts each token with
std::from_chars), and against numpy reading the same file with
numpy.fromstring and calling numpy.histogram where numpy is installed. Prints
the times, the ratios that the targets are about and the program's peak
memory.

usage: end_to_end.py [--build DIR] [--repeat N] [--counts N,N] [--bins N,N]
                     [--cache DIR] [--large [N]] [--cpu N]

The inputs are deterministic (normally distributed numbers with six decimals,
fixed seed) and are written once to a cache folder outside the repository.
Targets on 5x10^6 numbers: the program at most 0.85x the baseline at 1000
bins and 0.95x at 100000 bins; 100000 bins at most 1.3x the time of 10 bins;
numpy at least 3x the program's time; peak memory at most 8 bytes per number
plus 16 bytes per bin plus 32 MiB. Every run is held to one processor (--cpu,
by default the last this script may use): on a virtual machine runs that move
between processors vary by up to 2x. --large also runs 3x10^8 numbers (N, if
given) in 1000 bins once and prints the time, its growth per number from
5x10^6 and the peak memory.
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

# The numbers of a large input repeat those of this many, which is quicker to
# write than fresh ones and bins the same.
LARGE_PIECE = 5000000


def numbers_file(folder: str, count: int) -> str:
    """Writes (once) `count` normally distributed numbers with six decimals."""
    path = os.path.join(folder, f"normal6_{count}.numbers")
    if os.path.exists(path):
        return path
    with open(path + ".part", "w") as out:
        if count > LARGE_PIECE and count % LARGE_PIECE == 0:
            piece = numbers_file(folder, LARGE_PIECE)
            for _ in range(count // LARGE_PIECE):
                with open(piece) as numbers:
                    shutil.copyfileobj(numbers, out, 1 << 24)
        else:
            generator = random.Random(20261230 + count)
            for start in range(0, count, 100000):
                numbers = (generator.gauss(0.0, 1.0) for _ in range(min(100000, count - start)))
                out.write("\n".join(f"{x:.6f}" for x in numbers))
                out.write("\n")
    os.replace(path + ".part", path)
    return path


def make_input(folder: str, count: int, bins: int) -> str:
    """Writes (once) the answers for `count` numbers and `bins` bins."""
    path = os.path.join(folder, f"normal6_{count}_{bins}.txt")
    if os.path.exists(path):
        return path
    numbers_path = numbers_file(folder, count)
    with open(path + ".part", "wb") as out:
        out.write(f"{count}\n".encode())
        with open(numbers_path, "rb") as numbers:
            shutil.copyfileobj(numbers, out, 1 << 24)
        out.write(f"{bins}\n300\n".encode())
    os.replace(path + ".part", path)
    return path


def run_once(command, input_path):
    """The time in seconds and the peak resident memory in bytes of one run.
    The time is the child's processor time, user and system: on a busy
    machine it varies far less than the wall-clock time, which for these
    single-threaded programs it equals on an idle one. Every command starts
    with bench/measured_run (see there why), which reports both."""
    with open(input_path, "rb") as answers:
        run = subprocess.run(command, stdin=answers, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit(f"{command[1]} failed on {input_path}")
    time, peak = run.stderr.split()
    return float(time), int(peak)


def interleaved_best(repeat, jobs):
    """Runs each (command, input) job `repeat` times, taking turns so that
    other work on the machine falls on all of them alike, after one run each
    that warms the caches; the order of the turns changes from round to round
    (a fixed shuffle), since a run after one that freed much memory finds its
    pages quicker. Returns per job the fastest time (the run least disturbed)
    and the largest peak memory."""
    for command, path in jobs:
        run_once(command, path)
    runs = [[] for _ in jobs]
    order = list(range(len(jobs)))
    shuffler = random.Random(len(jobs))
    for _ in range(repeat):
        shuffler.shuffle(order)
        for k in order:
            command, path = jobs[k]
            runs[k].append(run_once(command, path))
    return [(min(t for t, _ in r), max(m for _, m in r)) for r in runs]


def python_with_numpy():
    """This interpreter or the system's, whichever has numpy (Debian's
    python3-numpy belongs to /usr/bin/python3); None without numpy."""
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if os.access(python, os.X_OK) and subprocess.run(
                [python, "-c", "import numpy"], capture_output=True).returncode == 0:
            return python
    return None


def peak_limit(count: int, bins: int) -> int:
    return 8 * count + 16 * bins + 32 * 2**20


class Targets:
    """Collects the figures checked against a target and what missed."""

    def __init__(self):
        self.missed = []

    def at_most(self, what: str, figure: float, target: float) -> str:
        if figure > target:
            self.missed.append(f"{what} {figure:.2f}, target {target}")
        return f"{figure:.2f}"

    def at_least(self, what: str, figure: float, target: float) -> str:
        if figure < target:
            self.missed.append(f"{what} {figure:.2f}, target {target}")
        return f"{figure:.2f}"


def measure_count(args, count, bin_counts, program, baseline, numpy_command, targets):
    """Prints a line per bin count; returns the program's (time, peak) per
    bin count."""
    paths = {bins: make_input(args.cache, count, bins) for bins in bin_counts}
    jobs = [(program, paths[bins]) for bins in bin_counts]
    jobs += [(baseline, paths[bins]) for bins in bin_counts]
    measured = iter(interleaved_best(args.repeat, jobs))
    results = {bins: next(measured) for bins in bin_counts}
    # The baseline does the same work whatever the bin count (only the
    # answers after the numbers differ), so its fastest run of all counts.
    baseline_time = min(next(measured)[0] for _ in bin_counts)
    numpy_times = {}
    if numpy_command:
        numpy_jobs = [(numpy_command + [paths[bins]], paths[bins]) for bins in bin_counts]
        numpy_runs = interleaved_best(max(1, args.repeat // 3), numpy_jobs)
        numpy_times = {bins: t for bins, (t, _) in zip(bin_counts, numpy_runs)}

    checked = count == 5000000
    for bins in bin_counts:
        program_time, peak = results[bins]
        ratio = program_time / baseline_time
        target = {1000: 0.85, 100000: 0.95}.get(bins) if checked else None
        ratio_text = (targets.at_most(f"{count} in {bins} bins / baseline", ratio, target)
                      if target else f"{ratio:.2f}")
        numpy_text = f"{'-':>8} {'-':>6}"
        if bins in numpy_times:
            numpy_ratio = numpy_times[bins] / program_time
            numpy_ratio_text = (
                targets.at_least(f"{count} in {bins} bins numpy / program", numpy_ratio, 3.0)
                if checked else f"{numpy_ratio:.2f}")
            numpy_text = f"{numpy_times[bins]:8.3f} {numpy_ratio_text:>6}"
        limit = peak_limit(count, bins)
        targets.at_most(f"{count} in {bins} bins peak MiB", peak / 2**20, limit / 2**20)
        print(f"{count:>9} {bins:>7} {program_time:10.3f} {baseline_time:11.3f} {ratio_text:>6}"
              f" {numpy_text} {peak / 2**20:9.1f} {limit / 2**20:10.1f}",
              flush=True)
    if 10 in bin_counts and 100000 in bin_counts:
        spread = results[100000][0] / results[10][0]
        spread_text = (targets.at_most(f"{count} 100000 / 10 bins", spread, 1.3)
                       if checked else f"{spread:.2f}")
        print(f"{count:>9} numbers: 100000 bins take {spread_text}x the time of 10")
    return results


def measure_large(args, program, small_time, targets):
    """One run of the program on the large input in 1000 bins."""
    count = args.large
    path = make_input(args.cache, count, 1000)
    time, peak = run_once(program, path)
    limit = peak_limit(count, 1000)
    targets.at_most(f"{count} peak MiB", peak / 2**20, limit / 2**20)
    growth = ""
    if small_time is not None:
        per_number = (time / count) / (small_time / 5000000)
        growth = f", {per_number:.2f}x the time per number of 5000000"
    print(f"{count} numbers in 1000 bins: {time:.2f} s{growth},"
          f" peak {peak / 2**20:.1f} MiB (limit {limit / 2**20:.1f})", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder (default build)")
    parser.add_argument("--repeat", type=int, default=15, help="runs per measurement (default 15)")
    parser.add_argument("--counts", default="1000000,5000000")
    parser.add_argument("--bins", default="10,1000,100000")
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "histogram-bench"),
                        help="where the inputs are kept")
    parser.add_argument("--large", type=int, nargs="?", const=300000000, default=None,
                        help="also time this many numbers (default 3x10^8), once")
    parser.add_argument("--cpu", type=int, default=None,
                        help="the processor every run is held to (default the last allowed)")
    args = parser.parse_args()
    # Held here, so every child started from here inherits it.
    cpu = args.cpu if args.cpu is not None else max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})

    measured = os.path.join(args.build, "bench", "measured_run")
    program = os.path.join(args.build, "histogram")
    baseline = os.path.join(args.build, "bench", "baseline")
    for path in (measured, program, baseline):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is not built; build the project first")
    program = [measured, program]
    baseline = [measured, baseline]
    numpy_python = python_with_numpy()
    numpy_command = [measured, numpy_python, "-c", NUMPY_JOB] if numpy_python else None
    if not numpy_command:
        print("numpy is not installed (apt-get install python3-numpy): numpy times skipped")
    os.makedirs(args.cache, exist_ok=True)
    counts = [int(c) for c in args.counts.split(",")]
    bin_counts = [int(b) for b in args.bins.split(",")]

    print(f"Times: seconds of processor time, the fastest of interleaved runs on processor {cpu}.")
    print(f"{'numbers':>9} {'bins':>7} {'program s':>10} {'baseline s':>11} {'/base':>6}"
          f" {'numpy s':>8} {'/prog':>6} {'peak MiB':>9}"
          f" {'limit MiB':>10}")
    targets = Targets()
    small_time = None
    for count in counts:
        results = measure_count(args, count, bin_counts, program, baseline, numpy_command, targets)
        if count == 5000000 and 1000 in bin_counts:
            small_time = results[1000][0]
    if args.large:
        measure_large(args, program, small_time, targets)
    print("targets met" if not targets.missed else "targets missed: " + "; ".join(targets.missed))


if __name__ == "__main__":
    main()
