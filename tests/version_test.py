#!/usr/bin/env python3
"""Checks the version a build names (cmake/BuildVersion.cmake) against git:
in small repositories of its own, for sources without git, on a release's
tagged commit, after it and before its tag; that dpkg orders those versions
as the commits come; and that this build's version is the one its sources
give.

usage: version_test.py CMAKE SOURCE_DIR RELEASE BUILD_VERSION
"""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

CMAKE = SOURCE = RELEASE = BUILD_VERSION = None
SCRIPT = None


def version_of(folder: str, release: str) -> str:
    done = subprocess.run([CMAKE, f"-DRELEASE={release}", f"-DSOURCE={folder}", "-P", SCRIPT],
                          capture_output=True, timeout=60, check=True)
    return done.stdout.decode().strip()


class Repository:
    """A git repository of empty commits in a temporary folder."""

    def __init__(self, folder: str):
        self.folder = folder
        self.git("init", "-q")

    def git(self, *arguments) -> str:
        environment = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org",
                           GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org",
                           GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
        done = subprocess.run(["git", "-C", self.folder, *arguments], capture_output=True,
                              env=environment, timeout=60, check=True)
        return done.stdout.decode().strip()

    def commit(self) -> str:
        self.git("commit", "-q", "--allow-empty", "-m", "change")
        return self.git("rev-parse", "--short=10", "HEAD")


class Version(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_versions_follow_the_release_tags(self):
        self.assertEqual(version_of(self.folder, "2.0.0"), "2.0.0", "no git: the release")
        repository = Repository(self.folder)
        first = repository.commit()
        second = repository.commit()
        self.assertEqual(version_of(self.folder, "2.0.0"), f"2.0.0~git.2.{second}", "no tag")
        repository.git("tag", "v1.0.0", first)
        self.assertEqual(version_of(self.folder, "2.0.0"), f"2.0.0~git.1.{second}",
                         "after an earlier release")
        self.assertEqual(version_of(self.folder, "1.0.0"), f"1.0.0+git.1.{second}",
                         "after its own release")
        repository.git("tag", "-a", "-m", "release", "v2.0.0")
        self.assertEqual(version_of(self.folder, "2.0.0"), "2.0.0", "the tagged commit")
        third = repository.commit()
        self.assertEqual(version_of(self.folder, "2.0.0"), f"2.0.0+git.1.{third}",
                         "after the release")
        # Sources unpacked inside another project's repository are not its
        # commits.
        inner = os.path.join(self.folder, "unpacked")
        os.mkdir(inner)
        self.assertEqual(version_of(inner, "2.0.0"), "2.0.0", "inside another repository")

    def test_versions_of_the_same_history_checked_out_one_by_one(self):
        repository = Repository(self.folder)
        repository.commit()
        repository.git("tag", "v1.0.0")
        commits = [repository.commit() for _ in range(11)]
        repository.git("tag", "v2.0.0")
        commits += [repository.commit() for _ in range(11)]
        versions = ["1.0.0"]
        for index, commit in enumerate(commits):
            repository.git("checkout", "-q", commit)
            versions.append(version_of(self.folder, "2.0.0"))
            with self.subTest(commit=index):
                if index < 10:
                    self.assertEqual(versions[-1], f"2.0.0~git.{index + 1}.{commit}")
                elif index == 10:
                    self.assertEqual(versions[-1], "2.0.0")
                else:
                    self.assertEqual(versions[-1], f"2.0.0+git.{index - 10}.{commit}")
        versions.append("2.0.1")
        dpkg = shutil.which("dpkg")
        if dpkg is None:
            self.skipTest("no dpkg to order the versions (Debian package dpkg)")
        for older, newer in zip(versions, versions[1:]):
            with self.subTest(older=older, newer=newer):
                done = subprocess.run([dpkg, "--compare-versions", older, "lt", newer])
                self.assertEqual(done.returncode, 0, f"dpkg orders {older} after {newer}")

    def test_this_build_names_the_version_of_its_sources(self):
        self.assertEqual(BUILD_VERSION, version_of(SOURCE, RELEASE))
        self.assertTrue(BUILD_VERSION == RELEASE or BUILD_VERSION.startswith(RELEASE + "+git.")
                        or BUILD_VERSION.startswith(RELEASE + "~git."), BUILD_VERSION)


if __name__ == "__main__":
    CMAKE, SOURCE, RELEASE, BUILD_VERSION = harness.command_line(
        "CMAKE", "SOURCE_DIR", "RELEASE", "BUILD_VERSION")
    SCRIPT = os.path.join(SOURCE, "cmake", "BuildVersion.cmake")
    harness.tool_or_skip("git", "git")
    harness.run_tests()
