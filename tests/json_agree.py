#!/usr/bin/env python3
"""A tool's --json against its schema and against its text output.

    json_agree.py KIND TEXT_FILE JSON_FILE

KIND is romsig-compare, romsig-fault, romsig-sheet, romsig-identify, romsig-reads or romsig-sum. The JSON must validate against
docs/json/KIND.schema.json (with jsonschema, the PyPI project), and the text
the tool printed without --json must be what the JSON's values and words
make, line for line. Exit status 0 when both hold; the differences on
standard output otherwise.
"""
import json
import pathlib
import sys

import jsonschema

SCHEMAS = pathlib.Path(__file__).resolve().parent.parent / "docs" / "json"


def validate(kind, document):
    schemas = {p.name: json.loads(p.read_text()) for p in SCHEMAS.glob("*.schema.json")}
    schema = schemas[kind + ".schema.json"]
    cls = jsonschema.validators.validator_for(schema)
    try:
        from referencing import Registry, Resource  # jsonschema 4.18 and later
        registry = Registry().with_resources(
            (s["$id"], Resource.from_contents(s)) for s in schemas.values())
        validator = cls(schema, registry=registry)
    except ImportError:
        store = {s["$id"]: s for s in schemas.values()}
        validator = cls(schema, resolver=jsonschema.RefResolver.from_schema(schema, store=store))
    return [e.message for e in validator.iter_errors(document)]


def field(s):
    """A name as the tools print it in a line: tabs and line ends as spaces,
    the other control characters as \\xNN."""
    out = []
    for c in s:
        if c in "\t\n\r":
            out.append(" ")
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append("\\x%02X" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def identify_lines(doc):
    lines = []
    width = min(max((len(field(d["file"])) for d in doc["dumps"]), default=0), 24)
    for d in doc["dumps"]:
        for f in d["findings"]:
            lines.append("%-*s  %s" % (width, field(d["file"]), f["words"]))
            if f["advice"]:
                lines.append("    " + f["advice"])
            lines.extend("    " + x for x in f["details"])
    for s in doc["sets"]:
        lines.append("")
        lines.append(s["words"])
        if s["foreign"]:
            continue
        others = [r for r in s["roms"] if r["verdict"] != "good"]
        w = min(max((len(field(r["rom"]["name"])) for r in others), default=0), 16)
        for r in others:
            lines.append("  %-*s  %s" % (w, field(r["rom"]["name"]), r["words"]))
        if s["also_in_words"]:
            lines.append("  also in: " + s["also_in_words"])
        if s["ruled_out_words"]:
            lines.append("  not: " + s["ruled_out_words"])
    return lines


def compare_lines(doc):
    def image(role, v):
        unit = "byte" if v["size"] == 1 else "bytes"
        return "%s: %s, %d %s, CheckSum-16 %s, CRC-32 %s" % (
            role, v["file"], v["size"], unit, v["checksum16"].upper(), v["crc32"].upper())
    lines = [image("good", doc["good"]), image("dump", doc["dump"])]
    if doc["identical"]:
        lines.append("identical")
    if doc["misread"]:
        lines.append(doc["misread"]["words"])
        if doc["misread"]["kind"] == "wrong-setting":
            lines.extend((doc["misread"]["pins"], doc["misread"]["advice"]))
    if doc["setting"]:
        lines.append(doc["setting"]["words"])
    lines.extend(f["words"] for f in doc["faults"])
    if doc["reading"]:
        lines.append(doc["reading"]["words"])
    if doc["order"]:
        lines.append(doc["order"]["words"])
    if doc["sizes_differ"]:
        lines.append(doc["sizes_differ"]["words"])
    bytes_differ = doc["differing_bytes"]
    if bytes_differ["count"]:
        lines.append(bytes_differ["words"])
        lines.extend(b["words"] for b in bytes_differ["first"])
    lines.extend(x["words"] for x in doc["data_lines_differ"])
    return lines


def sum_lines(doc):
    lines = []
    if doc["value"] is not None:
        for f in doc["files"]:
            lines.extend(m["words"] for m in f["matches"])
        if doc["none"]:
            lines.append(doc["none"])
        return lines + [""]
    for k, f in enumerate(doc["files"]):
        if k:
            lines.append("")
        lines.append("%s: %d %s" % (f["file"], f["size"], "byte" if f["size"] == 1 else "bytes"))
        lines.append("%-34s %10s %10s %10s" % ("", "whole", "even", "odd"))
        for kind in f["kinds"]:
            cells = "".join(" %10s" % (kind[c].upper() if kind[c] is not None else "-") for c in ("whole", "even", "odd"))
            lines.append("%-34s%s" % (kind["name"], cells))
        lines.extend(x["words"] for x in f["own_checksums"])
        lines.extend(x["words"] for x in f["round_sums"])
    return lines + [""]


def unwrap(text, want):
    """The text's lines with those a tool broke to fit 80 columns joined
    again where that gives the JSON's line: a broken line goes on, indented,
    on the lines after it. Each line the tool printed must fit 80 columns
    wherever it could have been broken."""
    got, k = [], 0
    for w in want:
        if k == len(text):
            break
        line, j = text[k], k + 1
        while line != w and j < len(text) and text[j].startswith(" ") and w.startswith(line + " "):
            line += " " + text[j].lstrip(" ")
            j += 1
        if line != w:
            line, j = text[k], k + 1
        got.append(line)
        k = j
    return got, text[k:]


def too_wide(text):
    return [line for line in text if len(line) > 80 and " " in line.strip(" ")[:80]]


def main():
    kind, text_file, json_file = sys.argv[1:4]
    text = pathlib.Path(text_file).read_text(encoding="utf-8", errors="surrogateescape").split("\n")
    document = json.loads(pathlib.Path(json_file).read_text(encoding="utf-8"))
    problems = validate(kind, document)
    problems.extend("a line wider than 80 columns: %r" % line for line in too_wide(text))
    if kind == "romsig-identify":
        want = identify_lines(document) + [""]
        got, rest = unwrap(text, want)
        got += rest
    elif kind == "romsig-sum":
        want = sum_lines(document)
        got, rest = unwrap(text, want)
        got += rest
    elif kind == "romsig-sheet":
        want = [line["text"] for line in document["lines"]] + [""]
        got = text
        rows = [r for s_ in document["sets"] for r in s_["roms"]]
        if any(r["report"] is not None and r["report"]["file"] != r["name"] for r in rows):
            problems.append("a ROM's report is not under its name")
    elif kind == "romsig-fault":
        want = [line["text"] for line in document["lines"]] + [""]
        got, rest = unwrap(text, want)
        got += rest
        if document["found"] != bool(document["singles"] or document["pairs"]):
            problems.append("found is not whether any fault was found")
    elif kind == "romsig-reads":
        want = [line["text"] for line in document["lines"]]
        got, rest = unwrap(text, want)
        text = got + rest
        vote = document["vote"]
        if vote and vote["written"]:
            # The vote's report follows, with the values the JSON gives.
            report = "\n".join(text[len(want):])
            for label, value in (("CRC-32", vote["report"]["crc32"].upper()), ("sha1", vote["report"]["sha1"])):
                if "%s = %s" % (label, value) not in report:
                    problems.append("the vote's report has no %s = %s" % (label, value))
        elif text[len(want):] != [""]:
            problems.append("the text goes on past the JSON's lines: %r" % text[len(want):])
    else:
        text, rest = unwrap(text, [line["text"] for line in document["lines"]])
        text += rest
        want = compare_lines(document)
        # The lines above the signatures; the signatures' values are the
        # report's, which the report's own tests hold.
        got = text[:text.index("")] if "" in text else text
    if kind == "romsig-compare" and [line["text"] for line in document["lines"]] + [""] != text:
        problems.append("the JSON's lines are not the text")
    if got != want:
        problems.append("the text is not what the JSON says:\n  text: %r\n  json: %r" % (got, want))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
