#!/usr/bin/env python3
"""Prints the cells of an .xlsx workbook as JSON, read with the standard
library only (zipfile and ElementTree), so the tests check the workbook as a
spreadsheet program reads it and not by the writer's own code.

Output: {"sheets": [{"name": ..., "rows": {"1": {"A": {"t": "n"|"s", "v": ...,
"fmt": number format code or null}}}}]}
"""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
      "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
BUILTIN_FORMATS = {0: "General", 1: "0", 2: "0.00", 14: "mm-dd-yy", 22: "m/d/yy h:mm"}


def text_of(node):
    return "".join(t.text or "" for t in node.iter("{%s}t" % NS["m"]))


def main(path):
    z = zipfile.ZipFile(path)
    if z.testzip() is not None:
        raise SystemExit("damaged zip member")
    shared = []
    if "xl/sharedStrings.xml" in z.namelist():
        root = ET.fromstring(z.read("xl/sharedStrings.xml"))
        shared = [text_of(si) for si in root.findall("m:si", NS)]
    styles = ET.fromstring(z.read("xl/styles.xml"))
    codes = dict(BUILTIN_FORMATS)
    for f in styles.findall("m:numFmts/m:numFmt", NS):
        codes[int(f.get("numFmtId"))] = f.get("formatCode")
    xfs = [int(x.get("numFmtId", "0")) for x in styles.findall("m:cellXfs/m:xf", NS)]
    rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels}
    book = ET.fromstring(z.read("xl/workbook.xml"))
    out = {"sheets": []}
    for sheet in book.findall("m:sheets/m:sheet", NS):
        target = targets[sheet.get(REL)]
        root = ET.fromstring(z.read("xl/" + target.lstrip("/").replace("xl/", "", 1)))
        rows = {}
        for row in root.findall("m:sheetData/m:row", NS):
            cells = {}
            for c in row.findall("m:c", NS):
                col = re.match(r"[A-Z]+", c.get("r")).group(0)
                t = c.get("t", "n")
                style = int(c.get("s", "0"))
                fmt = codes.get(xfs[style] if style < len(xfs) else 0)
                if t == "inlineStr":
                    cells[col] = {"t": "s", "v": text_of(c.find("m:is", NS)), "fmt": fmt}
                elif t == "s":
                    cells[col] = {"t": "s", "v": shared[int(c.find("m:v", NS).text)], "fmt": fmt}
                elif t == "str":
                    cells[col] = {"t": "s", "v": c.find("m:v", NS).text, "fmt": fmt}
                else:
                    v = c.find("m:v", NS)
                    cells[col] = {"t": "n", "v": float(v.text) if v is not None else None,
                                  "fmt": fmt}
            rows[row.get("r")] = cells
        out["sheets"].append({"name": sheet.get("name"), "rows": rows})
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
