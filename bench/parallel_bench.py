#!/usr/bin/env python3
"""Times the program on large files on standard input with every processor
this script may use against the same program held to one processor, against
`cat` of the file (the floor of reading it) and, with --today, against
another build of the program on one processor (the one-thread figure the
threads must not cost more than 3% of). Prints medians of interleaved
rounds (wall-clock time: the threads' point), their ratios and each run's
peak resident memory.

usage: parallel_bench.py [--build DIR] [--today PROGRAM] [--count N]
                         [--repeat N] [--cache DIR] [--kinds 17,6]
                         [--two-passes N] [--pipe]

The inputs are deterministic: `count` normally distributed numbers written
with 17 significant digits (17) or six decimals (6), 1000 bins, written once
to a cache folder outside the repository (970 MB and 480 MB at 5x10^7).

--pipe gives each program the file through a pipe, `cat file | program`,
cat running on every processor this script may use (the processors given
are the machine, cat's share of them included); `cat` is then
`cat file | cat`, the floor of reading the pipe.

--two-passes N (N a multiple of --count) also draws N six-decimal numbers
(the six-decimal input repeated) once in a cgroup v1 memory group of 256 MiB
(root only), where they do not fit and are read twice, and prints the time
per number, the peak resident memory and whether the chart is the one of
the repeated input with every count multiplied.
"""
import argparse
import os
import re
import random
import statistics
import subprocess
import sys
import tempfile
import time

FORMATS = {"17": "{:.17g}", "6": "{:.6f}"}


def input_file(folder: str, kind: str, count: int) -> str:
    path = os.path.join(folder, f"parallel{kind}_{count}.txt")
    if os.path.exists(path):
        return path
    generator = random.Random(32)
    form = FORMATS[kind]
    with open(path + ".part", "w") as out:
        out.write(f"{count}\n")
        for start in range(0, count, 1000000):
            piece = min(1000000, count - start)
            out.write("\n".join(form.format(generator.gauss(0.0, 1.0)) for _ in range(piece)))
            out.write("\n")
        out.write("1000\n300\n")
    os.replace(path + ".part", path)
    return path


def run_once(command, path, processors, pipe=False):
    """Wall-clock seconds and peak resident memory in bytes of one run, with
    the file on standard input or, with `pipe`, through `cat file |`."""
    with open(path, "rb") as answers:
        start = time.perf_counter()
        feeder = subprocess.Popen(["cat"], stdin=answers, stdout=subprocess.PIPE) if pipe else None
        child = subprocess.Popen(command, stdin=feeder.stdout if pipe else answers,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 preexec_fn=lambda: os.sched_setaffinity(0, processors))
        if pipe:
            feeder.stdout.close()
        _, status, usage = os.wait4(child.pid, 0)
        if pipe:
            feeder.wait()
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command[0]} failed on {path}")
    return seconds, usage.ru_maxrss * 1024


def two_passes(args, program, every):
    group = None
    with open("/proc/self/cgroup") as membership:
        for line in membership:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if "memory" in controllers.split(","):
                group = os.path.join("/sys/fs/cgroup/memory" + path.rstrip("/"), "parallel-bench")
    if group is None or os.geteuid() != 0:
        print("\ntwo passes: left out (needs root and a cgroup v1 memory hierarchy)")
        return
    piece = input_file(args.cache, "6", args.count)
    path = os.path.join(args.cache, f"parallel6_{args.two_passes}.txt")
    if not os.path.exists(path):
        with open(piece, "rb") as f:
            numbers = f.read().split(b"\n", 1)[1].rsplit(b"1000\n300\n", 1)[0]
        with open(path + ".part", "wb") as out:
            out.write(b"%d\n" % args.two_passes)
            for _ in range(args.two_passes // args.count):
                out.write(numbers)
            out.write(b"1000\n300\n")
        os.replace(path + ".part", path)
    os.makedirs(group, exist_ok=True)
    with open(os.path.join(group, "memory.limit_in_bytes"), "w") as limit:
        limit.write(str(256 << 20))

    def join():
        with open(os.path.join(group, "cgroup.procs"), "w") as procs:
            procs.write(str(os.getpid()))
        os.sched_setaffinity(0, every)

    with open(path, "rb") as answers:
        start = time.perf_counter()
        child = subprocess.Popen([program], stdin=answers, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, preexec_fn=join)
        chart = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
    os.rmdir(group)
    with open(piece, "rb") as answers:
        small = subprocess.run([program], stdin=answers, capture_output=True).stdout
    times = args.two_passes // args.count
    expected = re.sub(rb"(<text x='20' y='[0-9]+'>)([0-9]+)(</text>)",
                      lambda m: m.group(1) + b"%d" % (int(m.group(2)) * times) + m.group(3), small)
    print(f"\ntwo passes, {args.two_passes} numbers ({os.path.getsize(path) / 1e9:.1f} GB) "
          f"in 256 MiB: status {status}, {seconds:.1f} s, "
          f"{seconds / args.two_passes * 1e9:.1f} ns a number, "
          f"peak {usage.ru_maxrss / 1024:.1f} MiB, chart {'as' if chart == expected else 'NOT as'}"
          f" {times}x the {args.count} numbers'")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--today", help="another build's program, run on one processor")
    parser.add_argument("--count", type=int, default=50000000)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--kinds", default="17,6")
    parser.add_argument("--two-passes", type=int, default=None)
    parser.add_argument("--pipe", action="store_true", help="through `cat file |`")
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "histogram-bench"))
    args = parser.parse_args()
    os.makedirs(args.cache, exist_ok=True)
    program = os.path.join(args.build, "histogram")
    every = sorted(os.sched_getaffinity(0))
    one = every[-1:]
    jobs = {"threads": ([program], every), "one thread": ([program], one),
            "cat": (["cat"], every)}
    if args.today:
        jobs["today, one thread"] = ([args.today], one)
    print(f"{len(every)} processors; {args.count} numbers{' through a pipe' if args.pipe else ''}; "
          f"medians of {args.repeat} interleaved rounds")
    for kind in args.kinds.split(","):
        path = input_file(args.cache, kind, args.count)
        names = list(jobs)
        runs = {name: [] for name in names}
        for name in names:
            run_once(*jobs[name][:1], path, jobs[name][1], args.pipe)  # the page cache, warm
        shuffler = random.Random(7)
        for _ in range(args.repeat):
            shuffler.shuffle(names)
            for name in names:
                runs[name].append(run_once(jobs[name][0], path, jobs[name][1], args.pipe))
        median = {name: statistics.median(t for t, _ in r) for name, r in runs.items()}
        peak = {name: max(m for _, m in r) for name, r in runs.items()}
        print(f"\n{kind}-digit numbers ({os.path.getsize(path) / 1e6:.0f} MB):")
        for name in jobs:
            print(f"  {name:18} {median[name]:7.3f} s   peak {peak[name] / 2**20:7.1f} MiB")
        print(f"  one thread / threads:          {median['one thread'] / median['threads']:.2f}x")
        print(f"  threads / cat:                 {median['threads'] / median['cat']:.2f}x")
        if args.today:
            print("  one thread / today's:          "
                  f"{median['one thread'] / median['today, one thread']:.3f}x")
    if args.two_passes:
        two_passes(args, program, every)


if __name__ == "__main__":
    main()
