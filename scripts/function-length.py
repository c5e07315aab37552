#!/usr/bin/env python3
"""Lists the functions longer than a limit in the C++ files of the given folders.

usage: function-length.py [--allow FILE] LIMIT FOLDER...   (exit status 1 when one is found)

A function is counted from the line of its opening brace to the line of its closing brace; a
constructor's braced member initializers belong to its body. Comments and literals are blanked
first, so their braces do not count.

The allow file names the long functions that stay long, one "path:function reason" a line (the
function as the list prints it, e.g. TClass::Method; "#" starts a comment). An entry of a folder
given that names no function over the limit is listed as stale and fails as well, so the file
never outlives what it excuses.
"""
import os
import re
import sys

QUALIFIED = re.compile(r"(?:[A-Za-z_]\w*\s*::\s*)*~?[A-Za-z_]\w*\s*$")
OPERATOR = re.compile(r"\boperator\s*(\(\s*\)|\[\s*\]|->\*?|<=>|<<=?|>>=?|[-+*/%^&|~!=<>,]=?|&&|\|\||\+\+|--|"
                      r"new\b(\s*\[\s*\])?|delete\b(\s*\[\s*\])?|\"\"\s*\w+|[^\s(]+)")


def blank(source):
    keep_lines = lambda m: "\n" * m.group(0).count("\n")
    source = re.sub(r'R"(\w*)\((.*?)\)\1"', lambda m: '""' + keep_lines(m), source, flags=re.S)
    source = re.sub(r"//[^\n]*", "", source)
    source = re.sub(r"/\*.*?\*/", keep_lines, source, flags=re.S)
    source = re.sub(r'"(\\.|[^"\\\n])*"', '""', source)
    source = re.sub(r"'(\\.|[^'\\\n])*'", "''", source)
    # An empty braced default argument ("= {}") is no body.
    return re.sub(r"=\s*\{\s*\}", lambda m: "= 0" + keep_lines(m), source)


def opens_function(head):
    head = head.strip()
    if re.search(r"\bnamespace\b|\bextern\s+\"", head):
        return False
    if re.search(r"\b(class|struct|union|enum)\b[^()]*$", head):
        return False
    return ")" in head


def function_name(head):
    """The (qualified) name before the parameter list: the first "(" outside template brackets;
    "lambda" for a lambda's body."""
    head = "\n".join(line for line in head.split("\n") if not line.lstrip().startswith("#"))
    # Operator names hold brackets and parentheses of their own: each becomes one word first.
    operators = []

    def word(match):
        operators.append("operator" + re.sub(r"\s+", "", match.group(1)))
        return f"operator_{len(operators) - 1}_"

    head = OPERATOR.sub(word, head)
    angles = 0
    for i, c in enumerate(head):
        if c == "<":
            angles += 1
        elif c == ">" and angles and head[i - 1] != "-":
            angles -= 1
        elif c == "(" and angles == 0:
            before = head[:i].rstrip()
            if before.endswith("]"):
                return "lambda"
            found = QUALIFIED.search(before)
            if found:
                name = re.sub(r"\s+", "", found.group(0))
                return re.sub(r"operator_(\d+)_", lambda m: operators[int(m.group(1))], name)
    return "?"


def long_functions(path, limit):
    """(length, first line, name) of each function of the file over the limit."""
    source = blank(open(path, encoding="utf-8", errors="replace").read())
    stack = []  # (is a function, first line, name)
    line, head_start, closed_function = 1, 0, None
    for i, c in enumerate(source):
        if c == "\n":
            line += 1
        elif c == "{":
            head = source[head_start:i]
            inside = any(f for f, _, _ in stack)
            if inside:
                stack.append((False, line, None))
            elif closed_function and re.fullmatch(r"\s*(,[^;]*)?", head):
                # The body after a braced member initializer.
                stack.append((True, *closed_function))
            else:
                function = opens_function(head)
                stack.append((function, line, function_name(head) if function else None))
            head_start, closed_function = i + 1, None
        elif c == "}":
            closed_function = None
            if stack:
                function, first, name = stack.pop()
                if function and not any(f for f, _, _ in stack):
                    if line - first + 1 > limit:
                        yield line - first + 1, first, name
                    closed_function = (first, name)
            head_start = i + 1
        elif c == ";":
            head_start, closed_function = i + 1, None


def read_allowed(path):
    """{(path, function): line of the entry}; exits on an entry without its reason."""
    allowed = {}
    with open(path, encoding="utf-8") as entries:
        for number, text in enumerate(entries, 1):
            text = text.split("#", 1)[0].strip()
            if not text:
                continue
            entry = re.fullmatch(r"(\S+?):(\S+)\s+(\S.*)", text)
            if not entry:
                sys.exit(f"{path}:{number}: not \"path:function reason\": {text}")
            allowed[(os.path.normpath(entry.group(1)), entry.group(2))] = number
    return allowed


def under(path, folders):
    return any(path == folder or path.startswith(folder + os.sep) for folder in folders)


def main(arguments):
    allow_file = None
    if arguments[:1] == ["--allow"]:
        allow_file, arguments = arguments[1], arguments[2:]
    if len(arguments) < 2:
        sys.exit(__doc__.split("\n\n")[1])
    limit = int(arguments[0])
    folders = [os.path.normpath(folder) for folder in arguments[1:]]
    allowed = read_allowed(allow_file) if allow_file else {}
    found, excused = [], set()
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.normpath(os.path.join(root, name))
                    for length, first, function in long_functions(path, limit):
                        if (path, function) in allowed:
                            excused.add((path, function))
                        else:
                            found.append((length, path, first, function))
    for length, path, first, function in sorted(found, reverse=True):
        print(f"{path}:{first}: {length} lines ({function})")
    stale = sorted(key for key in allowed if under(key[0], folders) and key not in excused)
    for path, function in stale:
        print(f"{allow_file}:{allowed[(path, function)]}: stale entry, {path}:{function} is no longer a function "
              f"over {limit} lines (remove it)")
    return 1 if found or stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
