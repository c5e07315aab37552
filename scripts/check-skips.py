#!/usr/bin/env python3
"""Fails when a test did not run (skipped or disabled) unless tests/skips-allowed.txt lets it.

Usage: check-skips.py <ctest JUnit file> <allow-list>. The allow-list has one entry a line: a
ctest test name or shell-style pattern, then blanks, then why that test may not run here. A green
run that quietly left tests out would hide what they guard, so every other skip fails the run.
"""
import fnmatch
import sys
import xml.etree.ElementTree as ElementTree


def read_allowed(path):
    allowed, faults = [], []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            pattern, _, reason = line.partition(" ")
            if not reason.strip():
                faults.append(f"{path}:{number}: {pattern} has no reason")
            allowed.append((pattern, reason.strip()))
    return allowed, faults


def why_not_run(case):
    """The test's own words for the skip (GoogleTest's "Skipped" line and the message after it)."""
    out = (case.findtext("system-out") or "").splitlines()
    for i, line in enumerate(out):
        if line.rstrip().endswith("Skipped") and i + 1 < len(out):
            return out[i + 1].strip()
    return case.get("status", "")


def main(junit, allow_list):
    allowed, faults = read_allowed(allow_list)
    ran = skipped = 0
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        if case.get("status") == "run":
            ran += 1
            continue
        if case.get("status") not in ("notrun", "disabled") or case.find("failure") is not None:
            continue
        skipped += 1
        name = case.get("name")
        reason = next((r for p, r in allowed if fnmatch.fnmatchcase(name, p)), None)
        if reason is None:
            faults.append(f"{name} did not run ({why_not_run(case)}) and is not in {allow_list}")
        else:
            print(f"allowed to skip: {name} ({reason})")
    for fault in faults:
        print(f"FAIL: {fault}")
    print(f"skip check: {ran} ran, {skipped} did not run, {len(faults)} not allowed")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
