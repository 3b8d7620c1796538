"""Checks a chart with a real XML parser: xmllint must find the document
well-formed, its root element `svg` in the SVG namespace.

Where xmllint is not installed the check is left out with a note on standard
error, except under continuous integration (CI=true), which installs it and
where its absence is a failure.
"""
import subprocess
import sys

import harness

SVG_NAMESPACE = "http://www.w3.org/2000/svg"
ROOT_NAME = "concat(namespace-uri(/*), ' ', local-name(/*))"

_noted_absence = False


def assert_svg_document(test, document: bytes):
    """Fails `test` unless xmllint parses `document` as an SVG document."""
    global _noted_absence
    program = harness.tool("xmllint", "libxml2-utils")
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
