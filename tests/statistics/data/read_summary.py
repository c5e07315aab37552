"""Reads a summary HTML fragment the way a browser would and prints what it found as JSON:
one entry per line between <br> tags, [class, text] for a span and ["", text] for plain text,
and every other tag met (markup that reached the page as markup shows there).
"""
import html.parser
import json
import sys


class SummaryReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines, self.tags, self.line, self.div = [], [], ["", ""], None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "div":
            self.div = attrs.get("id")
        elif tag == "span":
            self.line[0] = attrs.get("class", "")
        elif tag == "br":
            self.lines.append(self.line)
            self.line = ["", ""]
        else:
            self.tags.append(tag)

    def handle_data(self, data):
        self.line[1] += data.strip("\n")


if __name__ == "__main__":
    reader = SummaryReader()
    with open(sys.argv[1], encoding="utf-8") as f:
        reader.feed(f.read())
    print(json.dumps({"div": reader.div, "lines": reader.lines, "other_tags": reader.tags}, ensure_ascii=False))
