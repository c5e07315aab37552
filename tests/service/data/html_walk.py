#!/usr/bin/env python3
"""Walks the HTML page in the file named by the first argument with Python's html.parser and prints one line per
finding: "ID <id>" for every id attribute, "UNCLOSED <tag>" for an element left open at the end,
"MISMATCH <tag>" for an end tag that closes no open element, "SCRIPT" for a script element."""
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Walker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.findings = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name == "id":
                self.findings.append("ID " + (value or ""))
        if tag == "script":
            self.findings.append("SCRIPT")
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        for name, value in attrs:
            if name == "id":
                self.findings.append("ID " + (value or ""))

    def handle_endtag(self, tag):
        if self.stack and self.stack[-1] == tag:
            self.stack.pop()
        else:
            self.findings.append("MISMATCH " + tag)


walker = Walker()
with open(sys.argv[1], "rb") as page:
    walker.feed(page.read().decode("utf-8-sig"))
walker.close()
for tag in walker.stack:
    walker.findings.append("UNCLOSED " + tag)
print("\n".join(walker.findings))
