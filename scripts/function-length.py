#!/usr/bin/env python3
"""Lists the functions longer than a limit in the C++ files of the given folders.

usage: function-length.py LIMIT FOLDER...   (exit status 1 when one is found)

A function is counted from the line of its opening brace to the line of its closing brace; a
constructor's braced member initializers belong to its body. Comments and literals are blanked
first, so their braces do not count.
"""
import os
import re
import sys


def blank(source):
    keep_lines = lambda m: "\n" * m.group(0).count("\n")
    source = re.sub(r'R"(\w*)\((.*?)\)\1"', lambda m: '""' + keep_lines(m), source, flags=re.S)
    source = re.sub(r"//[^\n]*", "", source)
    source = re.sub(r"/\*.*?\*/", keep_lines, source, flags=re.S)
    source = re.sub(r'"(\\.|[^"\\\n])*"', '""', source)
    return re.sub(r"'(\\.|[^'\\\n])*'", "''", source)


def opens_function(head):
    head = head.strip()
    if re.search(r"\bnamespace\b|\bextern\s+\"", head):
        return False
    if re.search(r"\b(class|struct|union|enum)\b[^()]*$", head):
        return False
    return ")" in head


def long_functions(path, limit):
    source = blank(open(path, encoding="utf-8", errors="replace").read())
    stack = []  # (is a function, first line)
    line, head_start, closed_function = 1, 0, None
    for i, c in enumerate(source):
        if c == "\n":
            line += 1
        elif c == "{":
            head = source[head_start:i]
            inside = any(f for f, _ in stack)
            if inside:
                stack.append((False, line))
            elif closed_function and re.fullmatch(r"\s*(,[^;]*)?", head):
                # The body after a braced member initializer.
                stack.append((True, closed_function))
            else:
                stack.append((opens_function(head), line))
            head_start, closed_function = i + 1, None
        elif c == "}":
            closed_function = None
            if stack:
                function, first = stack.pop()
                if function and not any(f for f, _ in stack):
                    if line - first + 1 > limit:
                        yield line - first + 1, first
                    closed_function = first
            head_start = i + 1
        elif c == ";":
            head_start, closed_function = i + 1, None


def main():
    limit = int(sys.argv[1])
    found = []
    for folder in sys.argv[2:]:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(root, name)
                    found += [(length, path, first) for length, first in long_functions(path, limit)]
    for length, path, first in sorted(found, reverse=True):
        print(f"{path}:{first}: {length} lines")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
