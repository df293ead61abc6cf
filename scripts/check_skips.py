#!/usr/bin/env python3
"""Fails when the JUnit report of a ctest run lists a skipped test.

A skip is allowed only for what the machine truly lacks: a real disc drive.
Such a test says so in its skip message ("needs a real disc drive"). Tests
disabled in the code (GoogleTest's DISABLED_ prefix: benchmark drivers that the
bench/ scripts run) are not skips."""
import sys
import xml.etree.ElementTree as ET

ALLOWED = "needs a real disc drive"

def main(path):
    root = ET.parse(path).getroot()
    bad, allowed = [], []
    for case in root.iter("testcase"):
        status = case.get("status", "")
        if status == "disabled":
            continue
        skipped = case.find("skipped") is not None or status in ("notrun", "skipped")
        if not skipped:
            continue
        text = "".join((e.text or "") + " " + " ".join(e.attrib.values()) for e in case.iter())
        (allowed if ALLOWED in text else bad).append(case.get("name"))
    for name in allowed:
        print(f"skipped (no real disc drive here): {name}")
    for name in bad:
        print(f"SKIPPED without a reason that allows it: {name}", file=sys.stderr)
    if bad:
        print(f"{len(bad)} test(s) were skipped; a skip is only for a missing real disc drive", file=sys.stderr)
        return 1
    return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
