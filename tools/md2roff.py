#!/usr/bin/env python3
"""One page of docs/ as help2man material for a manual page: a section named after the page's
title, in roff, from the Markdown the pages are written in (headings, paragraphs, lists, code
blocks, tables, inline code, emphasis and links; nothing else is used in docs/).
    md2roff.py PAGE.md  > material.h2m"""
import re
import sys

MAX_BYTES = 1 << 20  # a page of docs/ is a few kilobytes


def escape(text):
    text = text.replace("\\", "\\e")
    return "\\&" + text if text[:1] in (".", "'") else text


def inline(text):
    text = escape(text)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)          # links: their text
    text = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", text)          # **bold**
    text = re.sub(r"`([^`]+)`", lambda m: "\\fB" + m.group(1).replace("-", "\\-") + "\\fR",
                  text)                                             # `code`, its - as typed
    text = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?!\w)", r"\\fI\1\\fR", text)  # *emphasis*
    return text.replace("\\fR\\fB", "")


def convert(lines):
    title = next((l[2:].strip() for l in lines if l.startswith("# ")), "Reference")
    out = [f"[{title.split(':')[0].upper()}]"]
    para = []
    after_heading = True

    def flush():
        nonlocal after_heading
        if para:
            if not after_heading:
                out.append(".PP")
            out.append(inline(" ".join(para)))
            para.clear()
            after_heading = False

    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\n")
        if line.startswith("# "):
            pass
        elif line.startswith("#"):
            flush()
            out.append(".SS " + inline(line.lstrip("#").strip()))
            after_heading = True
        elif line.startswith("    ") or line.startswith("```"):
            flush()
            fenced = line.startswith("```")
            block = []
            if fenced:
                i += 1
            while i < len(lines) and (not fenced and (lines[i].startswith("    ") or not lines[i].strip())
                                      or fenced and not lines[i].startswith("```")):
                block.append(lines[i].rstrip("\n")[0 if fenced else 4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            out += [".PP" if not after_heading else ".RS 0", ".nf"] + [escape(b) if b else "" for b in block] + [".fi"]
            if after_heading:
                out.append(".RE")
            after_heading = False
            if not fenced:
                continue
        elif line.startswith("|"):
            flush()
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
                if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                    rows.append(cells)
                i += 1
            for r in rows:
                out.append(".IP \\(bu 2")
                out.append(inline(" \\(em ".join(c for c in r if c)))
            after_heading = False
            continue
        elif re.match(r"^\s*([-*]|\d+\.) ", line):
            flush()
            item = re.sub(r"^\s*([-*]|\d+\.) ", "", line)
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip() and not re.match(r"^\s*([-*]|\d+\.) ", lines[i]):
                item += " " + lines[i].strip()
                i += 1
            out.append(".IP \\(bu 2")
            out.append(inline(item))
            after_heading = False
            continue
        elif not line.strip():
            flush()
        else:
            para.append(line.strip())
        i += 1
    flush()
    return "\n".join(out) + "\n"


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read(MAX_BYTES + 1)
    if len(text) > MAX_BYTES:
        sys.exit(f"md2roff.py: {sys.argv[1]}: larger than {MAX_BYTES} bytes")
    sys.stdout.write(convert(text.splitlines()))


if __name__ == "__main__":
    main()
