#!/usr/bin/env python3
"""Fails when two files of one target define file-local functions of the same name.

Usage: check-file-local-names.py <build folder> [part of a file's path, e.g. navigation/]

A target's files compile in batches, one translation unit each, where their anonymous namespaces
are one namespace and file-local names meet. Two file-local classes or variables of one name stop
the batch's compilation (scripts/check-unity-batches.sh finds those); two file-local functions of
one name become one overload set instead, and a call in one file may then take the other file's
function without a word. So no two files of a target define a file-local function (in an
anonymous namespace or static) of the same name in the same namespace: a helper whose logic is the
same goes into one shared home, others get names of their own.

The files of each target come from <build folder>/batch-sources.txt, which CMake writes; the
functions from Universal Ctags (scripts/deps.txt). Exempt are macros (TEST, TEST_F: their names
are upper case), operators and GoogleTest's PrintTo, which are meant to overload on their types.
"""
import collections
import os
import re
import subprocess
import sys

EXEMPT = re.compile(r"^([A-Z0-9_]+|operator\b.*|PrintTo)$")


def targets_of(build, part):
    targets = collections.defaultdict(list)
    with open(os.path.join(build, "batch-sources.txt"), encoding="utf-8") as lines:
        for line in lines:
            target, _, path = line.rstrip("\n").partition("\t")
            if path and part in path:
                targets[target].append(path)
    return targets


def file_local_functions(paths):
    """(namespace, name) -> files, for the functions the files define file-locally."""
    run = subprocess.run(["ctags", "--language-force=C++", "--kinds-C++=f", "--fields=+KZF", "-o", "-"] + paths,
                         capture_output=True, text=True, check=True)
    found = collections.defaultdict(set)
    for line in run.stdout.splitlines():
        columns = line.split("\t")
        if len(columns) < 4:
            continue
        name, path = columns[0], columns[1]
        fields = dict(column.partition(":")[::2] for column in columns[3:])
        scope = fields.get("scope", "")
        if scope and not scope.startswith("namespace:"):
            continue  # a member of a class
        namespace = scope.partition(":")[2]
        local = "__anon" in namespace or "file" in fields
        if not local or EXEMPT.match(name):
            continue
        # An anonymous namespace's names are its enclosing namespace's too (through its using
        # directive), so a static function there and one in the anonymous namespace overload.
        namespace = "::".join(part for part in namespace.split("::") if part and not part.startswith("__anon"))
        found[(namespace, name)].add(path)
    return found


def main(build, part=""):
    try:
        targets = targets_of(build, part)
    except OSError as error:
        sys.exit(f"check-file-local-names: {error} (configure the build folder first)")
    if not targets:
        sys.exit(f"check-file-local-names: no files in {build}/batch-sources.txt" + (f" under {part}" if part else ""))
    try:
        subprocess.run(["ctags", "--version"], capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        sys.exit("check-file-local-names: Universal Ctags is not installed (scripts/deps.txt lists it)")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    shown = lambda path: os.path.relpath(path, root) if path.startswith(root + os.sep) else path
    clashes = 0
    for target in sorted(targets):
        for (namespace, name), paths in sorted(file_local_functions(targets[target]).items()):
            if len(paths) < 2:
                continue
            clashes += 1
            qualified = f"{namespace}::{name}" if namespace else name
            print(f"{target}: {qualified} is file-local in " + ", ".join(sorted(shown(path) for path in paths)))
    if clashes:
        print("check-file-local-names: fold each helper whose logic is the same into one shared home, and give the "
              "others names of their own")
    return 1 if clashes else 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
