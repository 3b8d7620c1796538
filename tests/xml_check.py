"""Checks a chart with a real XML parser: xmllint must find the document
well-formed, its root element `svg` in the SVG namespace.

Where xmllint is not installed the check is left out with a note on standard
error, except under continuous integration (CI=true), which installs it and
where its absence is a failure.
"""
import os
import shutil
import subprocess
import sys

SVG_NAMESPACE = "http://www.w3.org/2000/svg"
ROOT_NAME = "concat(namespace-uri(/*), ' ', local-name(/*))"

_noted_absence = False


def xmllint():
    """The path of xmllint, or None where it may be left out."""
    found = shutil.which("xmllint")
    if found is None and os.environ.get("CI") == "true":
        raise AssertionError("xmllint is missing: install libxml2-utils")
    return found


def assert_svg_document(test, document: bytes):
    """Fails `test` unless xmllint parses `document` as an SVG document."""
    global _noted_absence
    program = xmllint()
    if program is None:
        if not _noted_absence:
            print("note: xmllint not found, documents are not parsed", file=sys.stderr)
            _noted_absence = True
        return
    parsed = subprocess.run([program, "--noout", "-"], input=document, capture_output=True)
    test.assertEqual(parsed.returncode, 0, "xmllint: " + parsed.stderr.decode(errors="replace"))
    root = subprocess.run([program, "--xpath", ROOT_NAME, "-"], input=document,
                          capture_output=True)
    test.assertEqual(root.stdout.decode().rstrip("\n"), SVG_NAMESPACE + " svg")
