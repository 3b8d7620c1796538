"""What the Python tests share: the target's settings, read from the command
line in one place; running the program; the answers it is given and the
prompts and document it writes; and the skip protocol that CTest and
tests/left_out.py read.

A test script ends in

    if __name__ == "__main__":
        SOURCE, = harness.command_line("SOURCE_DIR")
        harness.run_tests()

command_line() reads the script's own arguments, named in order (the one
named PROGRAM is the program under test), then the target's options, which
every script takes:

--size-t-bits=N   the width of the target's size_t (64 unless given)
--sanitized       the program is built with sanitizers
--windows         a Windows program: its text line end is CR LF
--node            WebAssembly that node runs, with descriptors and signals of
                  its own
--skip REASON     the script leaves itself out whole, saying why
--emulator ...    the rest of the line runs the program (a cross-built one),
                  e.g. qemu-aarch64 -L /usr/aarch64-linux-gnu

What is left (test names) is unittest's. The settings live in TARGET alone,
so every module that imports this one sees those of the run.
"""
import argparse
import collections
import os
import shutil
import subprocess
import sys
import unittest

# CTest's status of a test that left itself out (SKIP_RETURN_CODE).
SKIPPED = 77


class Target:
    """The settings of the program under test."""

    def __init__(self):
        # The program, behind its emulator where it has one.
        self.command = []
        # The width of size_t, in which counts and bin counts are read.
        self.size_t_bits = 64
        self.sanitized = False
        self.emulated = False
        self.windows = False
        # Whether node runs the program, with descriptors and signals of its own.
        self.node = False
        # The line end that the program's text-mode streams write.
        self.line_end = b"\n"

    @property
    def unlimited_memory_only(self) -> bool:
        """Whether the program needs more address space than a memory limit
        leaves: sanitized, or emulated."""
        return self.sanitized or self.emulated


TARGET = Target()


def command_line(*names: str, options=()):
    """Reads the script's arguments `names` and `options` (options that take
    a value, e.g. "--fault-library") and the target's options from
    sys.argv into TARGET; leaves unittest's arguments in sys.argv and
    returns the values of `names` and then of `options` (None where not
    given). With --skip the script reports itself skipped and exits."""
    # A script that is skipped may lack the rest of its arguments.
    skipping = argparse.ArgumentParser(add_help=False, allow_abbrev=False)
    skipping.add_argument("--skip")
    if reason := skipping.parse_known_args()[0].skip:
        skip(reason)
    parser = argparse.ArgumentParser(allow_abbrev=False)
    for name in names:
        parser.add_argument(name)
    for option in options:
        parser.add_argument(option)
    parser.add_argument("--size-t-bits", type=int, default=64)
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--node", action="store_true")
    parser.add_argument("--skip", metavar="REASON")
    parser.add_argument("--emulator", nargs=argparse.REMAINDER, default=[])
    parsed, rest = parser.parse_known_args()
    TARGET.size_t_bits = parsed.size_t_bits
    TARGET.sanitized = parsed.sanitized
    TARGET.emulated = bool(parsed.emulator)
    TARGET.windows = parsed.windows
    TARGET.line_end = b"\r\n" if parsed.windows else b"\n"
    TARGET.node = parsed.node
    if "PROGRAM" in names:
        TARGET.command = parsed.emulator + [os.path.abspath(parsed.PROGRAM)]
    del sys.argv[1:]
    sys.argv += rest
    values = [getattr(parsed, name) for name in names]
    return values + [getattr(parsed, option.lstrip("-").replace("-", "_")) for option in options]


def run_tests():
    """Runs the calling script's tests, each named as it runs (which
    tests/left_out.py reads for the cases skipped)."""
    unittest.main(module="__main__", verbosity=2)


def skip(reason: str):
    """Leaves the whole script out: says why, in the line that
    tests/left_out.py reports, and exits with CTest's skip status."""
    print("skipped:", reason)
    sys.exit(SKIPPED)


def tool(names, package: str):
    """The path of the first of `names` (a name, or several) found on PATH;
    None where none is, except under continuous integration (CI=true),
    which installs `package`: there its absence is a failure."""
    names = [names] if isinstance(names, str) else list(names)
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    if os.environ.get("CI") == "true":
        raise SystemExit(f"{' or '.join(names)} is missing: install {package}")
    return None


def tool_or_skip(names, package: str) -> str:
    """The path of a tool that the whole script needs: without it the script
    is skipped, saying so (a failure under CI)."""
    found = tool(names, package)
    if found is None:
        skip(f"no {names if isinstance(names, str) else names[0]} (Debian package {package})")
    return found


# How a run ended: its exit status (minus a signal's number where one ended
# it), what it wrote on standard output and on standard error.
Ran = collections.namedtuple("Ran", "status out err")


def run(answers: bytes = b"", command=None, timeout=60, **options) -> Ran:
    """Runs `command` (the program unless given) on `answers`, or on the
    standard input that `options` give it, with subprocess.run's other
    `options`; standard output and error are captured unless they say
    otherwise."""
    if "stdin" not in options:
        options["input"] = answers
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    done = subprocess.run(command or TARGET.command, timeout=timeout, **options)
    return Ran(done.returncode, done.stdout, done.stderr)


def written(text: bytes) -> bytes:
    """What the program writes for `text`, whose line breaks are b"\n"."""
    return text.replace(b"\n", TARGET.line_end)


def answer_text(value) -> bytes:
    """A value as it is typed: bytes and text as they are, a float as
    Python writes it back exactly."""
    if isinstance(value, bytes):
        return value
    if isinstance(value, str):
        return value.encode()
    return repr(value).encode()


def answers(values, bins, height=None, separator=b" ") -> bytes:
    """The answers of a dialogue: the count of `values`, each of them, the
    number of bins and, unless None, the height, each after the one before
    with `separator` between."""
    values = list(values)
    words = [b"%d" % len(values)] + [answer_text(value) for value in values] + [answer_text(bins)]
    if height is not None:
        words.append(answer_text(height))
    return separator.join(words)


COUNT_PROMPT = b"Kol-vo chisel -> "
VALUES_PROMPT = b"Vvedite chisla:\n"
BINS_PROMPT = b"vvedite kolvo bins -> "
HEIGHT_PROMPT = "Введите желаемую высоту столбца".encode("cp1251") + b"\n"
ALL_PROMPTS = COUNT_PROMPT + VALUES_PROMPT + BINS_PROMPT + HEIGHT_PROMPT
DIALOGUE_PROMPTS = COUNT_PROMPT + VALUES_PROMPT + BINS_PROMPT


def header(height: str) -> bytes:
    return (
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        f"<svg width='400' height='{height}' viewBox='0 0 400 {height}' "
        "xmlns='http://www.w3.org/2000/svg'>\n"
    ).encode()


def row(k: int, label: str, width: str) -> bytes:
    return (
        f"<text x='20' y='{30 * k + 20}'>{label}</text>"
        f"<rect x='50' y='{30 * k}' width='{width}' height='30' "
        "stroke='#00CCFF' fill='#0000FF' />"
    ).encode()


def document(height: str, rows) -> bytes:
    """The chart of `rows`, each a bin's (label, width), at `height`."""
    return header(height) + b"".join(row(k, *r) for k, r in enumerate(rows)) + b"</svg>\n"


def machine_leaves_room_for(size: int) -> bool:
    """Whether the machine's memory available (MemAvailable, read now) is many
    times `size`. Only then is a process limit of `size` sure to be the
    smallest figure of a run that starts next: what others use moves, by
    amounts that no tolerance bounds, but not from there to below `size` in
    the milliseconds of a run."""
    try:
        with open("/proc/meminfo") as meminfo:
            for line in meminfo:
                name, value = line.split(":", 1)
                if name == "MemAvailable":
                    return int(value.split()[0]) * 1024 > 4 * size
    except OSError:
        pass
    return False


# A cross build, as a line of cmake/architectures.txt gives it: its preset,
# its triple, the name its packages carry, what runs its programs here and
# the Debian packages that build and run it.
Architecture = collections.namedtuple("Architecture", "preset triple packages runner needs")
ARCHITECTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                             "cmake", "architectures.txt")


def architectures():
    """The cross builds of cmake/architectures.txt."""
    with open(ARCHITECTURES, encoding="utf-8") as table:
        rows = [line.split() for line in table if line.strip() and not line.startswith("#")]
    return [Architecture(*row[:4], row[4:]) for row in rows]
