#!/usr/bin/env python3
"""Runs the program under resource limits: a small stack combined with a
small address space or a small data segment, and real memory control groups.

usage: limits_test.py PATH_TO_HISTOGRAM [--skip REASON] [TEST_NAME...]

TEST_NAME selects cases as unittest does: AddressSpace, Data, RealGroup,
NothingBoundLate, StackAfterThePrompt,
OneWritePerRefusal, FilesOfTheSystem, Container, PageCache.

Under every limit at which the C runtime starts, a run ends in the chart
(byte for byte the chart of an unlimited run, status 0) or in one clean
refusal that its answers can get under a limit: status 1, nothing on
standard output, the prompts written so far and one line "histogram: ..."
on standard error. Never a signal, never an abort. Limits at which the
dynamic loader cannot start the program at all say nothing about the
program and are passed over: its own message and status 127, or a crash
that the run is shown to have had inside the loader before the program
wrote anything (each run is traced, and the crash's instruction looked up
among the process's mappings).

The control group cases need root on a host with the cgroup v1 memory
hierarchy at /sys/fs/cgroup/memory, and are skipped, saying why, elsewhere.
"""
import ctypes
import errno
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import (ALL_PROMPTS, COUNT_PROMPT, DIALOGUE_PROMPTS, TARGET, answers,
                     machine_leaves_room_for, run)

KiB = 1024
MiB = 1024 * KiB

# What a run takes beyond its values and bins where others share the memory,
# and the share of a reservation that its page tables take besides
# (RUN_MEMORY and PAGE_TABLE_SHARE in project/memory_limit.h).
RUN_MEMORY = 1280 * KiB
PAGE_TABLE_SHARE = 512

# A dialogue, values that take memory, a count whose values fit no limit
# here, and a chart far larger than any buffer, whose own memory is taken as
# it is drawn.
INPUTS = {
    "small chart": b"5 1 2 3 4 5 2 300",
    "200000 values": answers([1.5] * 199999 + [2.5], 10, 300),
    "a count beyond the limits": b"12000000 1 2 3 2 300",
    "100000 bins": answers(range(1000), 100000, 300),
}
FIGURE = rb"[0-9]+(\.[0-9]+)? (bytes|KiB|MiB)"
NOT_ENOUGH_TO_START = rb"not enough memory to start"
NO_MEMORY = rb"not enough memory for the values and the bins"
# The refusals each run may get under a limit, besides the one to start.
REFUSALS = {
    "small chart": [],
    "200000 values": [rb"cannot take 200000 values: they need 1\.5 MiB of memory, and " + FIGURE
                      + rb" is available", NO_MEMORY],
    "a count beyond the limits": [rb"cannot take 12000000 values: they need 91\.6 MiB of memory, "
                                  rb"and " + FIGURE + rb" is available", NO_MEMORY],
    "100000 bins": [rb"cannot draw 100000 bins: they need 1\.5 MiB of memory, and " + FIGURE
                    + rb" is available", NO_MEMORY, rb"not enough memory for the chart"],
}
# From where the runtime starts (about 5 MiB of address space, 200 KiB of
# data), in small steps through where the start, the input buffer's 1 MiB,
# the values and the bins can be had.
ADDRESS_SPACES = [k * KiB for k in range(5000, 9000, 100)] + [16 * MiB, 64 * MiB]
DATA_SEGMENTS = ([k * KiB for k in range(200, 420, 8)] + [k * KiB for k in (600, 1000, 2100, 3000)]
                 + [16 * MiB])
# The small chart needs little more than the runtime: from these limits up
# nothing is refused to it, its start least of all.
SMALL_CHART_FITS = {resource.RLIMIT_AS: 8 * MiB, resource.RLIMIT_DATA: 600 * KiB}
# Under 16 KiB the loader itself now and then runs out of stack, and the
# chart's locale switch needs more than the rest.
STACKS = [None, 16 * KiB, 64 * KiB]

# The C runtime's own complaints when it cannot start the program at all.
RUNTIME_DID_NOT_START = re.compile(
    rb"error while loading shared libraries|cannot allocate TLS data structures")

LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.ptrace.restype = ctypes.c_long
LIBC.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_TRACEME = 0
PTRACE_CONT = 7


def crash_site(pid: int) -> str:
    """The file mapped where a stopped process's instruction pointer is: the
    last field of /proc/PID/syscall, on every architecture."""
    with open(f"/proc/{pid}/syscall") as syscall:
        pc = int(syscall.read().split()[-1], 16)
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split()
            low, high = (int(end, 16) for end in fields[0].split("-"))
            if low <= pc < high:
                return fields[5] if len(fields) > 5 else "(anonymous)"
    return "(unmapped)"


def start_traced(stdin, stdout, stderr, limits=(), join=None) -> int:
    """Starts the program traced, its standard streams the files given,
    under `limits` [(resource, bytes)] and after `join()`; returns its
    process id, stopped at its exec."""
    pid = os.fork()
    if pid == 0:
        try:
            if join:
                join()
            for kind, size in limits:
                resource.setrlimit(kind, (size, size))
            for descriptor, file in enumerate((stdin, stdout, stderr)):
                os.dup2(file.fileno(), descriptor)
            LIBC.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execv(TARGET.command[0], TARGET.command)
        finally:
            os._exit(126)
    return pid


def traced_run(answers: bytes, limits=(), join=None):
    """Runs the program on `answers` (a file on standard input) under
    `limits` [(resource, bytes)], traced; returns its status, standard
    output, standard error and, where a signal crashed it, the file its
    instruction was in."""
    with (tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as stdout,
          tempfile.TemporaryFile() as stderr):
        stdin.write(answers)
        stdin.seek(0)
        pid = start_traced(stdin, stdout, stderr, limits, join)
        site = None
        while True:
            _, wait_status = os.waitpid(pid, 0)
            if not os.WIFSTOPPED(wait_status):
                break
            stopped_by = os.WSTOPSIG(wait_status)
            if stopped_by in (signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGABRT):
                site = crash_site(pid)
            # The stop at exec passes; every other signal goes on to the program.
            deliver = 0 if stopped_by == signal.SIGTRAP else stopped_by
            LIBC.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(deliver))
        stdout.seek(0)
        stderr.seek(0)
        return os.waitstatus_to_exitcode(wait_status), stdout.read(), stderr.read(), site


class Outcomes(unittest.TestCase):
    """Checks runs under limits against the charts of unlimited runs."""

    @classmethod
    def setUpClass(cls):
        cls.charts = {}
        for name, answers in INPUTS.items():
            status, out, _, _ = traced_run(answers)
            cls.charts[name] = out if status == 0 else None

    def check(self, name: str, kind: int, size: int, status: int, out: bytes, err: bytes,
              site) -> bool:
        """Returns whether the program started; fails unless the run ended in
        the chart or in one clean refusal its answers can get."""
        if status == 127 and RUNTIME_DID_NOT_START.search(err):
            return False
        if site is not None:
            # Shown to be the loader's, before the program wrote a byte.
            self.assertTrue(re.search(r"/ld-[^/]*\.so", site) and out == b"" and err == b"",
                            f"status {status} in {site} after {err[-100:]!r}")
            return False
        if status == 0:
            self.assertIsNotNone(self.charts[name], "a chart where an unlimited run refuses")
            self.assertEqual(out, self.charts[name])
            self.assertEqual(err, ALL_PROMPTS)
            return True
        self.assertEqual(status, 1, err[-200:])
        self.assertEqual(out, b"")
        before, refusal = err[:err.rfind(b"histogram: ")], err[err.rfind(b"histogram: "):]
        # The prompts so far, then the refusal on a line of its own.
        self.assertTrue(before == b"" or (before.endswith(b"\n") and
                                          ALL_PROMPTS.startswith(before[:-1])), err)
        allowed = REFUSALS[name] + ([] if size >= SMALL_CHART_FITS[kind]
                                    else [NOT_ENOUGH_TO_START])
        self.assertTrue(any(re.fullmatch(rb"histogram: " + text + rb"\n", refusal)
                            for text in allowed), refusal)
        return True

    def check_limits(self, kind: int, sizes):
        started = runs = 0
        for stack in STACKS:
            for size in sizes:
                limits = [(kind, size)] + ([(resource.RLIMIT_STACK, stack)] if stack else [])
                for name, answers in INPUTS.items():
                    with self.subTest(name, KiB=size // KiB, stack=stack):
                        runs += 1
                        started += self.check(name, kind, size, *traced_run(answers, limits))
        print(f"\n{runs - started} of {runs} runs did not start (the loader's), passed over",
              file=sys.stderr)
        self.assertGreater(started, 0, "the program never started under these limits")


def beyond_the_limit(test: unittest.TestCase, kind: int):
    """A count beyond the process's own limit is refused with the limit as
    what is available: the limit fails an allocation, not the kernel a
    process, so nothing comes off it."""
    if not machine_leaves_room_for(16 * MiB):
        test.skipTest("the machine leaves too little memory for the limit to be the figure")
    status, out, err, _ = traced_run(b"12000000 1 2 3 2 300", [(kind, 16 * MiB)])
    test.assertEqual((status, out, err), (1, b"", COUNT_PROMPT + (
        b"\nhistogram: cannot take 12000000 values: they need 91.6 MiB of memory, and 16.0 MiB "
        b"is available\n")))


class AddressSpace(Outcomes):
    def test_address_space_limits(self):
        self.check_limits(resource.RLIMIT_AS, ADDRESS_SPACES)

    def test_the_limit_is_what_is_available(self):
        beyond_the_limit(self, resource.RLIMIT_AS)


class Data(Outcomes):
    def test_data_limits(self):
        self.check_limits(resource.RLIMIT_DATA, DATA_SEGMENTS)

    def test_the_limit_is_what_is_available(self):
        beyond_the_limit(self, resource.RLIMIT_DATA)


class NothingBoundLate(unittest.TestCase):
    """Once the first prompt is written, no call is bound lazily, on any way
    a run ends: a lazy binding saves every vector register on the stack (2.5
    KiB with AVX-512, more with what comes after it), at a depth the program
    does not control, which a small stack may not have. glibc's loader says
    what it binds, and when, with LD_DEBUG=bindings; the stack that the
    program's own calls take is the same on every CPU."""

    def run_with_bindings(self, answers: bytes, limits=(), stdin=None, stdout=None):
        def limit():
            for kind, size in limits:
                resource.setrlimit(kind, (size, size))
        environment = dict(os.environ, LD_DEBUG="bindings")
        with tempfile.TemporaryFile() as file:
            file.write(answers)
            file.seek(0)
            done = subprocess.run(TARGET.command, stdin=stdin if stdin is not None else file,
                                  stdout=stdout if stdout is not None else subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=environment, preexec_fn=limit,
                                  timeout=60)
        before, prompt, after = done.stderr.partition(COUNT_PROMPT)
        if done.returncode == 127 and RUNTIME_DID_NOT_START.search(before):
            return None, b""
        if b"binding file" not in before:
            self.skipTest("the loader says nothing of its bindings (not glibc's)")
        self.assertTrue(prompt, done.stderr[-300:])
        late = [line for line in after.split(b"\n") if b"binding file" in line]
        self.assertEqual(late, [], after[-300:])
        return done.returncode, after

    # A run returns its status and what came after its first prompt; one that
    # the loader could not start returns None.
    def test_the_chart_and_the_refusals(self):
        cases = [
            ("the chart", INPUTS["small chart"], [], 0, b"</svg>"),
            ("100000 bins", INPUTS["100000 bins"], [], 0, b"</svg>"),
            ("a value that is not a number", b"3 1 x 2 300", [], 1, b"is not a number"),
            ("a count beyond the limit", INPUTS["a count beyond the limits"],
             [(resource.RLIMIT_AS, 16 * MiB)], 1, b"cannot take 12000000 values"),
        ]
        for name, answers, limits, status, text in cases:
            with self.subTest(name):
                done_status, after = self.run_with_bindings(answers, limits)
                self.assertEqual(done_status, status)
                self.assertTrue(status == 0 or text in after, after[-300:])

    def test_memory_that_runs_out(self):
        """Room that the count fits but that cannot be had: the refusal
        unwinds an exception, whose unwinder finds its tables through calls
        of its own."""
        refused = []
        for size in range(5000 * KiB, 8000 * KiB, 500 * KiB):
            with self.subTest(KiB=size // KiB):
                status, after = self.run_with_bindings(INPUTS["200000 values"],
                                                       [(resource.RLIMIT_AS, size)])
                if status == 1 and NO_MEMORY in after:
                    refused.append(size)
        self.assertTrue(refused, "no limit here leaves the values too little room")

    def test_reads_and_writes_that_fail(self):
        """The reason's text comes from the C library's messages."""
        with tempfile.TemporaryDirectory() as folder:
            directory = os.open(folder, os.O_RDONLY)
            try:
                status, after = self.run_with_bindings(b"", stdin=directory)
            finally:
                os.close(directory)
        self.assertEqual(status, 1)
        self.assertIn(b"cannot read the answers", after)
        if os.path.exists("/dev/full"):
            with open("/dev/full", "wb") as full:
                status, after = self.run_with_bindings(INPUTS["small chart"], stdout=full)
            self.assertEqual(status, 1)
            self.assertIn(b"cannot write the chart: No space left on device", after)


PTRACE_PEEKUSER = 3
PTRACE_SYSCALL = 24
PTRACE_SETOPTIONS = 0x4200
PTRACE_O_TRACESYSGOOD = 0x1
PTRACE_O_TRACEEXIT = 0x40
PTRACE_EVENT_EXIT = 6
# Where x86-64's struct user_regs_struct keeps the registers read here.
USER_RSP, USER_ORIG_RAX, USER_RDI = 19 * 8, 15 * 8, 14 * 8
USER_RSI, USER_RDX = 13 * 8, 12 * 8
SYS_WRITE = 1


def stack_region(pid: int):
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            if line.rstrip().endswith("[stack]"):
                return tuple(int(end, 16) for end in line.split()[0].split("-"))
    raise AssertionError("no [stack] in the process's mappings")


def stack_used(pid: int) -> int:
    """How deep the stack has been written: from its top down to the lowest
    byte that is not zero (the kernel gives zeroed pages)."""
    low, high = stack_region(pid)
    with open(f"/proc/{pid}/mem", "rb") as memory:
        memory.seek(low)
        return len(memory.read(high - low).lstrip(b"\0"))


def register(pid: int, offset: int) -> int:
    return LIBC.ptrace(PTRACE_PEEKUSER, pid, ctypes.c_void_p(offset), None)


def trace_system_calls(answers: bytes, on_call, on_exit=None, limits=(), stdout=None):
    """Runs the program on `answers` traced, standard output to `stdout` (a
    file of its own if None) and standard error to nothing, and calls
    `on_call(pid)` as each system call begins and `on_exit(pid)` as the
    program exits."""
    with (tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as output,
          open(os.devnull, "wb") as nothing):
        stdin.write(answers)
        stdin.seek(0)
        pid = start_traced(stdin, stdout or output, nothing, limits)
        os.waitpid(pid, 0)
        LIBC.ptrace(PTRACE_SETOPTIONS, pid, None,
                    ctypes.c_void_p(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXIT))
        entering = True
        deliver = 0
        while True:
            LIBC.ptrace(PTRACE_SYSCALL, pid, None, ctypes.c_void_p(deliver))
            deliver = 0
            _, wait_status = os.waitpid(pid, 0)
            if not os.WIFSTOPPED(wait_status):
                return
            stopped_by = os.WSTOPSIG(wait_status)
            if stopped_by == signal.SIGTRAP | 0x80:
                if entering:
                    on_call(pid)
                entering = not entering
            elif stopped_by == signal.SIGTRAP and wait_status >> 16 == PTRACE_EVENT_EXIT:
                if on_exit:
                    on_exit(pid)
            else:
                deliver = stopped_by


def writes_to_standard_error_begins(pid: int) -> bool:
    return register(pid, USER_ORIG_RAX) == SYS_WRITE and register(pid, USER_RDI) == 2


def stack_depths(answers: bytes, limits=(), stdout=None):
    """Runs the program traced and returns how deep its stack went before
    its first prompt (the loader and the C runtime starting it) and after
    it: at the prompt the stack below the stack pointer is zeroed, and at
    the exit measured again."""
    depths = {}

    def at_call(pid):
        if "before" not in depths and writes_to_standard_error_begins(pid):
            depths["before"] = stack_used(pid)
            low, _ = stack_region(pid)
            # Below the red zone the stack holds nothing live.
            with open(f"/proc/{pid}/mem", "r+b") as memory:
                memory.seek(low)
                memory.write(bytes(register(pid, USER_RSP) - 128 - low))

    def at_exit(pid):
        depths["after"] = stack_used(pid)

    trace_system_calls(answers, at_call, at_exit, limits, stdout)
    return depths.get("before"), depths.get("after")



def writes_to_standard_error(answers: bytes):
    """Runs the program traced and returns what each of its writes to
    standard error wrote."""
    writes = []

    def at_call(pid):
        if writes_to_standard_error_begins(pid):
            with open(f"/proc/{pid}/mem", "rb") as memory:
                memory.seek(register(pid, USER_RSI) & (2**64 - 1))
                writes.append(memory.read(register(pid, USER_RDX)))

    trace_system_calls(answers, at_call)
    return writes


class OneWritePerRefusal(unittest.TestCase):
    """A refusal's line reaches standard error in one write, so that a
    standard error shared with other programs keeps it whole."""

    def test_the_refusals(self):
        if os.uname().machine != "x86_64":
            self.skipTest("reads x86-64's registers")
        for answers in [b"3 1 x 2 300", b"x", b"2 1 2 0"]:
            with self.subTest(answers.decode()):
                writes = writes_to_standard_error(answers)
                lines = [write for write in writes if b"histogram: " in write]
                self.assertEqual(len(lines), 1, writes)
                self.assertRegex(lines[0], rb"^\n?histogram: [^\n]+\n$")


SYS_OPEN, SYS_OPENAT = 2, 257


def files_opened(answers: bytes):
    """Runs the program traced and returns the names of the files it asked
    to open, the loader's libraries among them."""
    names = []

    def at_call(pid):
        call = register(pid, USER_ORIG_RAX)
        if call in (SYS_OPEN, SYS_OPENAT):
            address = register(pid, USER_RDI if call == SYS_OPEN else USER_RSI)
            with open(f"/proc/{pid}/mem", "rb") as memory:
                memory.seek(address & (2**64 - 1))
                names.append(memory.read(4096).split(b"\0", 1)[0].decode())

    trace_system_calls(answers, at_call)
    return names


class FilesOfTheSystem(unittest.TestCase):
    """A small run reads none of the memory figures, which cost a dozen
    files of /proc and /sys; a large one reads them, opening only files that
    exist: a hierarchy without the memory controller, or a folder of
    another filesystem, is not taken for a group."""

    def test_a_small_run_and_a_large_one(self):
        if os.uname().machine != "x86_64":
            self.skipTest("reads x86-64's registers")
        system = [name for name in files_opened(INPUTS["small chart"])
                  if name.startswith(("/proc", "/sys"))]
        self.assertEqual(system, [])
        opened = files_opened(INPUTS["200000 values"])
        self.assertIn("/proc/meminfo", opened)
        missing = [name for name in opened
                   if name.startswith(("/proc", "/sys")) and not os.path.exists(name)]
        self.assertEqual(missing, [])


class StackAfterThePrompt(unittest.TestCase):
    """After its first prompt the program never needs as much stack as the
    loader needed to start it, with a margin: under a limit at which it
    starts, no way a run ends can run out of stack. The margin, a KiB,
    covers what the C library's functions, chosen for the CPU, may take
    beyond what they take here; a call bound lazily (NothingBoundLate) would
    take more than it on some CPUs. Measured on x86-64 Linux, where the
    registers are read."""

    MARGIN = 1024

    def test_every_way_a_run_ends(self):
        if os.uname().machine != "x86_64":
            self.skipTest("reads x86-64's registers")
        cases = [
            ("the chart", INPUTS["small chart"], [], None),
            ("100000 bins", INPUTS["100000 bins"], [], None),
            ("a value that is not a number", b"3 1 x 2 300", [], None),
            ("a count beyond the limit", INPUTS["a count beyond the limits"],
             [(resource.RLIMIT_AS, 16 * MiB)], None),
            ("memory that runs out", INPUTS["200000 values"], [(resource.RLIMIT_AS, 6 * MiB)],
             None),
        ]
        with open("/dev/full", "wb") as full:
            cases.append(("a write that fails", INPUTS["small chart"], [], full))
            for name, answers, limits, stdout in cases:
                with self.subTest(name):
                    before, after = stack_depths(answers, limits, stdout)
                    self.assertIsNotNone(before, "no prompt")
                    self.assertLessEqual(after + self.MARGIN, before, (before, after))


V1_MOUNT = "/sys/fs/cgroup/memory"


def v1_group_of_this_process():
    """The folder of this process's group in the v1 memory hierarchy, where
    it is mounted whole; the mount's root otherwise."""
    with open("/proc/self/cgroup") as membership:
        for line in membership:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if "memory" in controllers.split(","):
                folder = V1_MOUNT + path.rstrip("/")
                if os.path.isdir(folder):
                    return folder
    return V1_MOUNT


def room_above(group: str):
    """The least room that the groups above `group` leave, which binds it
    too; None where none of them has a limit."""
    rooms = []
    folder = os.path.dirname(group)
    while folder.startswith(V1_MOUNT):
        with open(os.path.join(folder, "memory.limit_in_bytes")) as limit:
            value = int(limit.read())
        if value < 2**63 - 2**20:  # v1's "no limit" is near 2^63
            with open(os.path.join(folder, "memory.usage_in_bytes")) as usage:
                rooms.append(value - int(usage.read()))
        folder = os.path.dirname(folder)
    return min(rooms) if rooms else None


def bytes_of(figure: bytes) -> float:
    number, unit = figure.split(b" ")
    return float(number) * {b"bytes": 1, b"KiB": KiB, b"MiB": MiB}[unit]


def half_a_digit(figure: bytes) -> float:
    """How far a figure, rounded half up to its last digit, may be from the
    amount it was written for."""
    number, unit = figure.split(b" ")
    return bytes_of(b"1 " + unit) / 2 / 10 ** len(number.partition(b".")[2])


def room_under(limit: int, usage: int) -> int:
    """The most that a run may reserve in a group of `limit` that holds
    `usage`: what the run takes beyond its values and bins and the
    reservation's page tables come off."""
    room = limit - usage - RUN_MEMORY
    return room - room // (PAGE_TABLE_SHARE + 1)


def values(count: int, bins: int = 10) -> bytes:
    return b"%d\n" % count + b"1\n" * count + b"%d\n300\n" % bins


def bins(count: int) -> bytes:
    return b"10\n" + b"1\n" * 10 + b"%d\n300\n" % count


class Groups(unittest.TestCase):
    """Runs in real v1 groups of their own. Where the kernel would kill the
    program for its memory, it must refuse first, with the room the group
    leaves (its limit less its usage, less what the run takes beyond its
    values and bins) as what is available."""

    def setUp(self):
        if not os.path.isfile(os.path.join(V1_MOUNT, "memory.limit_in_bytes")):
            self.skipTest("no cgroup v1 memory hierarchy at " + V1_MOUNT)
        if os.geteuid() != 0:
            self.skipTest("making a control group needs root")

    def make_group(self, limit: int) -> str:
        """A group of `limit` bytes, made below this process's own group, so
        that it stays within the limits that whoever runs the tests has set."""
        group = os.path.join(v1_group_of_this_process(),
                             "histogram-test-%d-%d" % (os.getpid(), time.monotonic_ns()))
        try:
            os.mkdir(group)
        except OSError as error:
            self.skipTest(f"cannot make a control group: {error}")
        self.addCleanup(self.remove_group, group)
        with open(os.path.join(group, "memory.limit_in_bytes"), "w") as file:
            file.write(str(limit))
        return group

    @staticmethod
    def remove_group(group: str):
        for _ in range(100):
            try:
                os.rmdir(group)
                return
            except OSError as error:
                if error.errno != errno.EBUSY:
                    raise
                time.sleep(0.02)

    @staticmethod
    def joiner(group: str):
        def join():
            with open(os.path.join(group, "cgroup.procs"), "w") as procs:
                procs.write(str(os.getpid()))
        return join

    def run_in(self, group: str, answers: bytes, program=None, through_a_pipe=False):
        """A run in the group on `answers` from a file on standard input, or
        through a pipe: values in a file that do not fit are read twice and
        drawn, and through a pipe they are refused."""
        join = self.joiner(group)
        if through_a_pipe:
            return run(answers, command=program, preexec_fn=join, timeout=120)
        with tempfile.TemporaryFile() as stdin:
            stdin.write(answers)
            stdin.seek(0)
            return run(command=program, stdin=stdin, preexec_fn=join, timeout=120)

    def run_on(self, group: str, path: str, through_a_pipe: bool):
        """A run on the answers in the file at `path`, on standard input or
        through a pipe from cat (the README's recipes), both in the group."""
        if through_a_pipe:
            return run(command=["sh", "-c", 'cat "$0" | "$@"', path, *TARGET.command],
                       preexec_fn=self.joiner(group), timeout=120)
        with open(path, "rb") as stdin:
            return run(stdin=stdin, preexec_fn=self.joiner(group), timeout=120)

    def assert_refused(self, group: str, outcome, limit: int, prompts: bytes, what: bytes,
                       needed: bytes, held: int = 0):
        """A refusal of `what` by a run in `group` with both figures: the
        need, and the room under `limit` less what the run takes beyond its
        values and bins and the page tables. The usage it is the room of is
        what the program read: at least the `held` bytes of others, at most
        the most that the group ever held (read after the run). Between the
        two, the container's own kernel memory, the program's start and the
        kernel's batched charging move it from one run to the next."""
        status, out, err = outcome
        self.assertEqual((status, out), (1, b""), err[-200:])
        found = re.fullmatch(re.escape(prompts) + rb"\nhistogram: cannot " + what +
                             rb": they need " + needed + rb" of memory, and (" + FIGURE +
                             rb") is available\n", err)
        self.assertTrue(found, err)
        available = bytes_of(found.group(1))
        with open(os.path.join(group, "memory.max_usage_in_bytes")) as peak:
            held_at_most = int(peak.read())
        rounding = half_a_digit(found.group(1))
        least = room_under(limit, held_at_most) - rounding
        most = room_under(limit, held) + rounding
        self.assertTrue(least <= available <= most, (available, least, most))


class RealGroup(Groups):
    def test_the_largest_counts_are_refused_before_the_kernel_kills(self):
        """In 64 MiB, values of "1" through a pipe (a file's are read twice):
        8200000 values (62.6 MiB) and 4150000 bins (63.3 MiB)
        leave less than the kernel's own charging slack, and are refused as
        the larger ones are (a kill at 8224768 values was measured)."""
        limit = 64 * MiB
        room = room_above(v1_group_of_this_process())
        if room is not None and room < 2 * limit:
            self.skipTest("the groups above leave less than 128 MiB")
        cases = [
            (values(8200000), COUNT_PROMPT, b"take 8200000 values", rb"62\.6 MiB"),
            (values(8300000), COUNT_PROMPT, b"take 8300000 values", rb"63\.3 MiB"),
            (values(8388608), COUNT_PROMPT, b"take 8388608 values", rb"64\.0 MiB"),
            (values(8388609), COUNT_PROMPT, b"take 8388609 values", rb"64\.0 MiB"),
            (bins(4150000), DIALOGUE_PROMPTS, b"draw 4150000 bins", rb"63\.3 MiB"),
            (bins(4190000), DIALOGUE_PROMPTS, b"draw 4190000 bins", rb"63\.9 MiB"),
        ]
        for answers, prompts, what, needed in cases:
            with self.subTest(what.decode()):
                group = self.make_group(limit)
                self.assert_refused(group, self.run_in(group, answers, through_a_pipe=True),
                                    limit, prompts, what, needed)

    def test_what_fits_is_drawn(self):
        # 59.5 MiB, well over a MiB below the figure of 64 MiB (60.9 to 61.4
        # MiB measured: the group's usage when it is read moves with the
        # kernel's batched charging), so that nothing running meanwhile moves
        # them across it.
        limit = 64 * MiB
        for name, answers in [("7800000 values", values(7800000)),
                              ("3900000 bins", bins(3900000))]:
            with self.subTest(name):
                group = self.make_group(limit)
                status, out, err = self.run_in(group, answers)
                self.assertEqual((status, err), (0, ALL_PROMPTS))
                self.assertTrue(out.startswith(b"<?xml") and out.endswith(b"</svg>\n"))

    def test_values_beyond_the_group_read_twice_from_a_file(self):
        """12000000 values (91.6 MiB) in 64 MiB, from a file: read twice and
        drawn as where they fit."""
        limit = 64 * MiB
        answers = values(12000000, 7)
        with tempfile.TemporaryFile() as stdin:
            stdin.write(answers)
            stdin.seek(0)
            unlimited = run(stdin=stdin, timeout=120)
        group = self.make_group(limit)
        self.assertEqual(self.run_in(group, answers), unlimited)

    def test_memory_that_another_process_holds(self):
        """Another process holds 200 MiB of the group's 256 MiB: 10000000
        values (76.3 MiB) pass the limit, not the room left."""
        limit = 256 * MiB
        group = self.make_group(limit)
        holder = subprocess.Popen(
            [sys.executable, "-c", "import sys\nheld = bytearray(200 << 20)\n"
             "for k in range(0, len(held), 4096): held[k] = 1\n"
             "print(flush=True)\nsys.stdin.read()"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, preexec_fn=self.joiner(group))
        try:
            holder.stdout.readline()
            with open(os.path.join(group, "memory.usage_in_bytes")) as usage:
                held = int(usage.read())
            self.assertGreater(held, 200 * MiB)
            self.assert_refused(group, self.run_in(group, values(10000000), through_a_pipe=True),
                                limit, COUNT_PROMPT,
                                b"take 10000000 values", rb"76\.3 MiB", held)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()

    def test_a_limit_lowered_while_the_program_waits(self):
        """The limit falls from 128 to 64 MiB while the program waits for the
        count, or for the bins after 2000000 values (15.3 MiB): what fitted
        the group before is refused for the room the group leaves now."""
        cases = [
            ("the count", b"", COUNT_PROMPT, b"12000000\n", b"take 12000000 values",
             rb"91\.6 MiB", 0),
            ("the bins", b"2000000\n" + b"1\n" * 2000000, DIALOGUE_PROMPTS, b"4000000\n300\n",
             b"draw 4000000 bins", rb"61\.0 MiB", 2000000 * 8),
        ]
        for name, before, prompts, after, what, needed, held in cases:
            with self.subTest(name):
                group = self.make_group(128 * MiB)
                program = subprocess.Popen(TARGET.command, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           preexec_fn=self.joiner(group))
                try:
                    program.stdin.write(before)
                    program.stdin.flush()
                    err = b""
                    while not err.endswith(prompts):
                        piece = os.read(program.stderr.fileno(), 4096)
                        self.assertTrue(piece, err)
                        err += piece
                    with open(os.path.join(group, "memory.limit_in_bytes"), "w") as file:
                        file.write(str(64 * MiB))
                    # The most the group held from here on: the values' threads,
                    # gone by now, took more while they ran.
                    with open(os.path.join(group, "memory.max_usage_in_bytes"), "w") as file:
                        file.write("0")
                    out, rest = program.communicate(after, timeout=60)
                finally:
                    if program.poll() is None:
                        program.kill()
                        program.wait()
                self.assert_refused(group, (program.returncode, out, err + rest), 64 * MiB,
                                    prompts, what, needed, held)

    def test_a_cgroup_namespace_of_its_own(self):
        """Under `unshare -C` /proc/self/cgroup reads "/" while the mount
        shows the host's hierarchy: the group is still found."""
        unshare = shutil.which("unshare")
        if unshare is None:
            self.skipTest("no unshare (util-linux)")
        limit = 64 * MiB
        group = self.make_group(limit)
        probe = self.run_in(group, b"", [unshare, "-C", "cat", "/proc/self/cgroup"])
        if probe[0] != 0 or b":memory:/\n" not in probe[1]:
            self.skipTest(f"cannot make a cgroup namespace: {probe[2][-100:]!r}")
        self.assert_refused(group,
                            self.run_in(group, values(12000000), [unshare, "-C", *TARGET.command],
                                        through_a_pipe=True),
                            limit, COUNT_PROMPT, b"take 12000000 values", rb"91\.6 MiB")


class Container(Groups):
    """A container's view: a cgroup namespace whose root is a group below a
    32 MiB limit, with the v1 memory hierarchy mounted afresh in a mount
    namespace of its own. The mount shows the group's folder as its root and
    nothing above it; the group's own statistics say the limit above. Made
    as root; skipped where the kernel or util-linux cannot make it."""

    def test_a_limit_above_what_the_container_sees(self):
        unshare = shutil.which("unshare")
        if unshare is None:
            self.skipTest("no unshare (util-linux)")
        limit = 32 * MiB
        parent = self.make_group(limit)
        child = os.path.join(parent, "container")
        os.mkdir(child)
        self.addCleanup(self.remove_group, child)
        # Over a tmpfs of its own, as a container runtime mounts it.
        inside = [unshare, "-C", "-m", "sh", "-c",
                  'mount -t tmpfs tmpfs "${1%/*}" && mkdir "$1" && '
                  'mount -t cgroup -o memory cgroup "$1" && shift && exec "$@"', "sh", V1_MOUNT]
        status, view, err = self.run_in(child, b"", inside + ["cat", "/proc/self/cgroup",
                                                              "/proc/self/mountinfo"])
        fresh = re.search(rb" / " + re.escape(V1_MOUNT.encode()) + rb" .* - cgroup ", view)
        if status != 0 or b":memory:/\n" not in view or not fresh:
            self.skipTest(f"cannot make a container's view here: {err[-100:]!r}")
        self.assert_refused(child, self.run_in(child, values(6000000), inside + TARGET.command,
                                               through_a_pipe=True),
                            limit, COUNT_PROMPT, b"take 6000000 values", rb"45\.8 MiB")


class PageCache(Groups):
    """A 64 MiB group that has read a 60 MiB file twice holds its pages
    active, and the kernel takes them back before it kills: they are room,
    and 1000000 values (7.6 MiB) are drawn. The file is on the disk beside
    the program, its pages dropped from the cache after it is written, so
    that the reads charge them to the group."""

    def test_a_file_read_twice(self):
        group = self.make_group(64 * MiB)
        with tempfile.NamedTemporaryFile(dir=os.path.dirname(TARGET.command[-1])) as file:
            file.write(bytes(60 * MiB))
            file.flush()
            os.fsync(file.fileno())
            os.posix_fadvise(file.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
            for _ in range(2):
                subprocess.run(["cat", file.name], stdout=subprocess.DEVNULL, check=True,
                               preexec_fn=self.joiner(group))
            # The file stays while the program runs: its removal would free
            # its pages.
            with open(os.path.join(group, "memory.usage_in_bytes")) as usage:
                if int(usage.read()) < 56 * MiB:
                    self.skipTest("the file's pages were not charged to the group")
            status, out, err = self.run_in(group, values(1000000))
        self.assertEqual((status, err), (0, ALL_PROMPTS), err[-200:])
        self.assertTrue(out.startswith(b"<?xml") and out.endswith(b"</svg>\n"))


class LargeGroups(Groups):
    """Groups of 512 MiB and 1 GiB, where the page tables of the values (2
    MiB for each GiB) are more than the run's own margin, at the counts that
    the kernel killed when the margin did not grow with them, and at the
    largest count that the program says the group leaves room for: drawn or
    refused, never killed, on a file and through a pipe; and half a MiB
    below that largest count, drawn.

    The values are "1" on lines of their own, in files written once on the
    disk by this process, outside the groups: their page cache is charged
    to this process's group, and, were it evicted, read again into a group
    as clean pages that the kernel takes back before it kills. On a tmpfs
    the files would be memory that no one can take back. The count is a
    field of fixed width at the front of the file, written over for each
    run; what a smaller count leaves is read as the bins and the height."""

    COUNT_FIELD = 12

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(dir=os.path.dirname(TARGET.command[-1]))
        cls.files = {}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def values_file(self, most: int) -> str:
        """A file of `most` values, then 10 bins and the height 300."""
        if most not in self.files:
            path = os.path.join(self.folder.name, "values-%d" % most)
            with open(path, "wb") as file:
                file.write(b"0" * self.COUNT_FIELD + b"\n")
                for _ in range(most // 1000000):
                    file.write(b"1\n" * 1000000)
                file.write(b"1\n" * (most % 1000000) + b"10\n300\n")
            self.files[most] = path
        return self.files[most]

    def with_count(self, path: str, count: int) -> str:
        with open(path, "r+b") as file:
            file.write(b"%0*d" % (self.COUNT_FIELD, count))
        return path

    def assert_never_killed(self, outcome, what: bytes):
        status, out, err = outcome
        if status == 0:
            self.assertTrue(out.startswith(b"<?xml") and out.endswith(b"</svg>\n"))
            self.assertEqual(err, ALL_PROMPTS)
        else:
            self.assertEqual((status, out), (1, b""), err[-200:])
            self.assertRegex(err, rb"\nhistogram: cannot " + what + rb": they need " + FIGURE +
                             rb" of memory, and " + FIGURE + rb" is available\n$")

    def figure(self, limit: int, path: str, through_a_pipe: bool, what: bytes) -> float:
        """What the program says is available in a group of `limit` on the
        answers at `path`, whose count is refused."""
        _, _, err = self.run_on(self.make_group(limit), path, through_a_pipe)
        found = re.search(rb"cannot " + what + rb": they need .* and (" + FIGURE +
                          rb") is available\n$", err)
        self.assertTrue(found, err[-200:])
        return bytes_of(found.group(1))

    @staticmethod
    def figure_moves() -> float:
        """How far the figure of one run may lie below another's: it is
        written to a tenth of a MiB, and the kernel charges a group ahead in
        batches of 256 KiB on each processor that its tasks ran on (the
        threads run on all), which it counts as used until it needs them."""
        return MiB / 2 + len(os.sched_getaffinity(0)) * 256 * 1024

    def check_values(self, limit: int, killed: list):
        """`killed`: counts of values that the kernel killed in `limit`."""
        path = self.values_file(max(killed))
        for through_a_pipe in (False, True):
            source = "a pipe" if through_a_pipe else "a file"
            available = self.figure(limit, self.with_count(path, max(killed) * 2),
                                    through_a_pipe, b"take [0-9]+ values")
            largest = int((available - self.figure_moves()) / 8)
            for count in killed + [largest]:
                with self.subTest(source, count=count):
                    outcome = self.run_on(self.make_group(limit), self.with_count(path, count),
                                          through_a_pipe)
                    self.assert_never_killed(outcome, b"take %d values" % count)
            with self.subTest(source, count=largest, drawn=True):
                self.assertEqual(outcome[0], 0, outcome[2][-200:])

    def test_values_in_512_mib(self):
        self.check_values(512 * MiB, [66811840, 66849840])

    def test_values_in_1_gib(self):
        self.check_values(1024 * MiB, [133840704, 133950704])

    def test_bins_in_512_mib(self):
        """After 100000 values of 17 digits, which fill the input buffer."""
        answers = b"100000\n" + b"1.234567890123456\n" * 100000
        path = os.path.join(self.folder.name, "bins")
        for through_a_pipe in (False, True):
            source = "a pipe" if through_a_pipe else "a file"
            with open(path, "wb") as file:
                file.write(answers + b"%d\n300\n" % 10**9)
            available = self.figure(512 * MiB, path, through_a_pipe, b"draw [0-9]+ bins")
            largest = int((available - self.figure_moves()) / 16)
            for count in [33355920, 33380920, largest]:
                with self.subTest(source, bins=count):
                    with open(path, "wb") as file:
                        file.write(answers + b"%d\n300\n" % count)
                    outcome = self.run_on(self.make_group(512 * MiB), path, through_a_pipe)
                    self.assert_never_killed(outcome, b"draw %d bins" % count)
            with self.subTest(source, bins=largest, drawn=True):
                self.assertEqual(outcome[0], 0, outcome[2][-200:])


if __name__ == "__main__":
    harness.command_line("PROGRAM")
    harness.run_tests()
