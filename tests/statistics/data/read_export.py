"""Reads an export the way an outside program would and prints what it found as JSON.

csv FILE:  the rows of a UTF-16 file with a TAB delimiter, through Python's csv module.
html FILE: the table ids, and per table row the texts (and picture sources) of its cells,
           through Python's html.parser: markup that reached the page as markup shows as a tag.
"""
import csv
import html.parser
import json
import sys


def read_csv(path):
    with open(path, encoding="utf-16", newline="") as f:
        return [row for row in csv.reader(f, delimiter="\t")]


class TableReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.rows, self.tags, self.cell = [], [], [], None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table":
            self.ids.append(attrs.get("id"))
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""
            if attrs.get("class"):
                self.cell = "class=" + attrs["class"] + ":"
        elif tag == "img":
            self.cell = (self.cell or "") + "img=" + attrs.get("src", "")
        else:
            self.tags.append(tag)

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def read_html(path):
    reader = TableReader()
    with open(path, encoding="utf-8") as f:
        reader.feed(f.read())
    return {"ids": reader.ids, "rows": reader.rows, "other_tags": reader.tags}


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    print(json.dumps(read_csv(path) if kind == "csv" else read_html(path), ensure_ascii=False))
