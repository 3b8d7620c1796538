#!/usr/bin/env python3
"""Installs the build into a fresh prefix and checks what a user and a
developer find there: the program in bin/ running from there, the manual
page naming the build's version, exactly the public headers under
include/histogram/ (each including only standard headers and each other), and
a library that the README's C++ example builds against from outside this
project, once through the CMake package and once through pkg-config, and
then writes the README's output byte for byte.

usage: install_test.py CMAKE BUILD_DIR SOURCE_DIR CXX_COMPILER BUILD_VERSION --cxx-flags=FLAGS
"""
import os
import re
import shlex
import shutil
import tempfile
import unittest

import harness

CMAKE = BUILD = SOURCE = CXX = VERSION = None
CXX_FLAGS = ""

# The headers a C++ program may include, by their installed names.
PUBLIC_HEADERS = {"histogram.h", "svg.h", "text.h", "dialogue.h"}


def run(command, **options):
    """Runs a command of the build's, which may take minutes."""
    return harness.run(command=command, timeout=300, **options)


def readme_example(folder: str):
    """The C++ example of the README's "Using the parts from C++" in the
    sources at `folder`, the answer it is run with and what it writes on
    standard output."""
    source, commands, output = readme_example_commands(folder)
    answer = re.search(r"^echo (\S+) \| \./chart", commands, re.M).group(1)
    return source, answer, output


def readme_example_commands(folder: str):
    """The same example, the shell commands that build and run it, and its
    output."""
    with open(os.path.join(folder, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme.split("\n## Using the parts from C++\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"^```(\w*)\n(.*?)\n```$", section, re.S | re.M)
    kinds = [kind for kind, _ in blocks]
    source = blocks[kinds.index("cpp")][1] + "\n"
    commands = blocks[kinds.index("sh")][1]
    output = blocks[kinds.index("sh") + 1][1] + "\n"
    return source, commands, output


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp()
        done = run([CMAKE, "--install", BUILD, "--prefix", cls.prefix])
        if done.status != 0:
            shutil.rmtree(cls.prefix)
            raise AssertionError(done.err.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix)

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def library_folder(self):
        """lib/, or lib/<multiarch> where the compiler names one."""
        found = [os.path.dirname(root) for root, _, files in os.walk(self.installed())
                 if "histogram.pc" in files]
        self.assertEqual(len(found), 1, found)
        return found[0]

    def test_installs_program_and_manual_page(self):
        program = self.installed("bin", "histogram")
        self.assertTrue(os.access(program, os.X_OK), program)
        ran = run([program], answers=b"1 5 1 30")
        self.assertEqual(ran.status, 0, ran.err)
        self.assertTrue(ran.out.endswith(b"</svg>\n"), ran.out)

        with open(os.path.join(SOURCE, "man", "histogram.1"), encoding="utf-8") as f:
            source_title, source_rest = f.read().split("\n", 1)
        with open(self.installed("share", "man", "man1", "histogram.1"), encoding="utf-8") as f:
            title, rest = f.read().split("\n", 1)
        self.assertIn(f'"histogram {VERSION}"', title)
        # The version differs, and the date goes with the release's version.
        def without_date_and_version(line):
            return re.sub(r' \S+ "histogram [^"]+"', "", line)
        self.assertEqual(without_date_and_version(title), without_date_and_version(source_title))
        self.assertEqual(rest, source_rest)

    def test_public_headers_include_only_standard_headers_and_each_other(self):
        folder = self.installed("include", "histogram")
        names = set(os.listdir(folder))
        expected = set(PUBLIC_HEADERS)
        # The chart's number text comes along where svg.h has it in a header.
        if os.path.exists(os.path.join(SOURCE, "project", "number_text.h")):
            expected.add("number_text.h")
        self.assertEqual(names, expected)
        for name in sorted(names):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                includes = re.findall(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', f.read(), re.M)
            for kind, included in includes:
                with self.subTest(header=name, includes=included):
                    if kind == '"':
                        self.assertIn(included, names, "not an installed header")
                    else:
                        # Standard headers have plain names: <vector>, <cstddef>.
                        self.assertRegex(included, r"^[a-z_]+$", "not a standard header")

    def check_example(self, program):
        _, answer, output = readme_example(SOURCE)
        ran = run([program], answers=(answer + "\n").encode())
        self.assertEqual(ran.status, 0, ran.err)
        self.assertEqual(ran.out.decode(), output)

    def test_readme_example_builds_with_the_cmake_package(self):
        source, _, _ = readme_example(SOURCE)
        with tempfile.TemporaryDirectory() as project:
            with open(os.path.join(project, "chart.cpp"), "w") as f:
                f.write(source)
            with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
                f.write("cmake_minimum_required(VERSION 3.25)\n"
                        "project(chart LANGUAGES CXX)\n"
                        "find_package(histogram 2 CONFIG REQUIRED)\n"
                        'message(STATUS "histogram package: ${histogram_DIR}")\n'
                        "add_executable(chart chart.cpp)\n"
                        "target_link_libraries(chart PRIVATE histogram::histogram)\n")
            build = os.path.join(project, "build")
            done = run([CMAKE, "-S", project, "-B", build, f"-DCMAKE_CXX_COMPILER={CXX}",
                        f"-DCMAKE_CXX_FLAGS={CXX_FLAGS}", f"-DCMAKE_PREFIX_PATH={self.prefix}",
                        "-DCMAKE_BUILD_TYPE=Release"])
            self.assertEqual(done.status, 0, done.out + done.err)
            self.assertIn(f"histogram package: {self.library_folder()}/cmake/histogram",
                          done.out.decode())
            done = run([CMAKE, "--build", build])
            self.assertEqual(done.status, 0, done.out + done.err)
            self.check_example(os.path.join(build, "chart"))

            # A request for another major version is turned down.
            with open(os.path.join(project, "CMakeLists.txt")) as f:
                script = f.read().replace("histogram 2 CONFIG", "histogram 3 CONFIG")
            with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
                f.write(script)
            done = run([CMAKE, "-S", project, "-B", os.path.join(project, "build3"),
                        f"-DCMAKE_CXX_COMPILER={CXX}", f"-DCMAKE_PREFIX_PATH={self.prefix}"])
            self.assertNotEqual(done.status, 0)

    def test_readme_example_builds_with_pkg_config(self):
        # The README's commands themselves, with c++ being this build's
        # compiler and pkg-config looking in the prefix.
        pkg_config = shutil.which("pkg-config")
        if pkg_config is None:
            self.skipTest("no pkg-config (Debian package pkg-config)")
        source, commands, output = readme_example_commands(SOURCE)
        environment = dict(os.environ,
                           PKG_CONFIG_PATH=os.path.join(self.library_folder(), "pkgconfig"))
        done = run([pkg_config, "--modversion", "histogram"], env=environment)
        self.assertEqual(done.status, 0, done.err)
        self.assertEqual(done.out.decode().strip(), VERSION.split("~")[0].split("+")[0])
        with tempfile.TemporaryDirectory() as project:
            with open(os.path.join(project, "chart.cpp"), "w") as f:
                f.write(source)
            tools = os.path.join(project, "tools")
            os.mkdir(tools)
            wrapper = os.path.join(tools, "c++")
            with open(wrapper, "w") as f:
                f.write(f'#!/bin/sh\nexec {shlex.quote(CXX)} {CXX_FLAGS} "$@"\n')
            os.chmod(wrapper, 0o755)
            environment["PATH"] = tools + os.pathsep + environment["PATH"]
            done = run(["bash", "-e", "-c", commands], cwd=project, env=environment)
        self.assertEqual(done.status, 0, done.err)
        self.assertEqual(done.out.decode(), output)


if __name__ == "__main__":
    CMAKE, BUILD, SOURCE, CXX, VERSION, CXX_FLAGS = harness.command_line(
        "CMAKE", "BUILD_DIR", "SOURCE_DIR", "CXX_COMPILER", "BUILD_VERSION", options=["--cxx-flags"])
    harness.run_tests()
