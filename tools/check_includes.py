#!/usr/bin/env python3
"""The layers of the tree and whom each may include.

Every #include "..." of every C++ source, header and template in the tree is checked against
its layer's rule; a source in a folder that has no rule is refused too. Prints each include a
layer may not make (file, line, rule) and exits 1; 0 when clean.
Usage: tools/check_includes.py [ROOT]   (default: the project's top folder)
"""
import fnmatch
import os
import re
import sys

# What a layer may include, as entries: "dir/" is a folder and all under it, "host/*.h" a
# header at host/'s top, anything else one file (or a pattern of files).
SEAM = ["host/host.h", "host/services.inc"]
HOST_TOP = ["host/*.h", "host/services.inc"]
# The tools' platform's interfaces: a header at platform/'s top.
PLATFORM_TOP = ["platform/*.h"]
# The programs of the in-memory world (fuzzers, benchmarks): every layer but a platform's port.
IN_MEMORY = ["base/", "firmware/", "hw/", "board/", *HOST_TOP, *PLATFORM_TOP, "host/memory/",
             "host/common/", "lab/"]
# The workbench's parts from the bottom up; the server also includes its page's files, which
# the build makes.
LAB_PARTS = ["text", "device", "scenario", "report", "eeprom", "serve", "commands"]
LAB_BELOW = {"text": [], "device": ["text"], "scenario": ["text", "device"],
             "report": ["text", "device", "scenario"], "eeprom": ["text", "device"],
             "serve": ["text", "device", "scenario", "report"], "commands": LAB_PARTS}


def lab_parts(outside):
    rules = {}
    for part in LAB_PARTS:
        own = sorted({part, *LAB_BELOW[part]}, key=LAB_PARTS.index)
        rules["lab/" + part] = [*outside, *(f"lab/{p}/" for p in own)] + (
            ["serve_assets.inc"] if part == "serve" else [])
    return rules


ALLOWED = {
    "base": ["base/"],
    "firmware": ["base/", "firmware/", "hw/"],
    "hw": ["base/", "hw/", *SEAM],
    "board": ["base/", "board/", "firmware/", "hw/", *HOST_TOP],
    "host": ["base/", *HOST_TOP],
    "host/common": ["base/", "host/common/", *HOST_TOP, *PLATFORM_TOP],
    "host/memory": ["base/", "host/memory/", "host/common/", *HOST_TOP],
    # The workbench's host, over the in-memory one and the platform's port (its port.h, found
    # on the port's folder).
    "host/switched": ["base/", "host/memory/", "host/common/", *HOST_TOP, "port.h"],
    "host/posix": ["base/", "host/posix/", "host/common/", *HOST_TOP, *PLATFORM_TOP,
                   "platform/posix/write_all.h"],
    "host/windows": ["base/", "host/windows/", "host/common/", *HOST_TOP, *PLATFORM_TOP,
                     "platform/windows/write_all.h", "platform/windows/utf8.h"],
    # The tools' platform, below the host: never a header of host/.
    "platform": ["base/", *PLATFORM_TOP],
    "platform/common": ["base/", "platform/common/", *PLATFORM_TOP],
    "platform/posix": ["base/", "platform/posix/", "platform/common/", *PLATFORM_TOP],
    "platform/windows": ["base/", "platform/windows/", "platform/common/", *PLATFORM_TOP],
    # The workbench's parts, each over the parts below it: text, the device, scenarios,
    # reports, EEPROM images, the server, and the commands over all of them.
    **lab_parts(["base/", "board/", "firmware/", "hw/", *HOST_TOP, "host/memory/", "host/common/",
                 *PLATFORM_TOP]),
    "fuzz": IN_MEMORY,
    # The one-byte-a-read reference build rebinds the POSIX port's services (bytewise_bind.cpp).
    "bench": [*IN_MEMORY, "bench/", "host/posix/port.h"],
    "tools": ["tools/"],
    # The tests reach every layer, a platform's port included, and their own support.
    "tests": ["base/", "firmware/", "hw/", "board/", "host/", "platform/", "lab/", "tests/",
              "port.h"],
}

# What a layer may not include although its rule's entries would let it: the hardware's own
# state is the hardware's, its tests' and the in-process programs' that check it (the others
# read it through hw/view.h, the board through hw/board.h); what the board wires is the
# board's and the hardware's; the workbench's server and commands are the program's, never a
# fuzzer's or a benchmark's.
PROGRAM_ONLY = ["lab/serve/", "lab/commands/"]
DENIED = {
    "firmware": ["hw/hw_state.h", "hw/board.h"],
    "board": ["hw/hw_state.h"],
    **{"lab/" + part: ["hw/hw_state.h", "hw/board.h"] for part in LAB_PARTS},
    "fuzz": PROGRAM_ONLY,
    "bench": PROGRAM_ONLY,
}

# TEMPORARY allowances: one file and the one include it may make beyond its layer's rule,
# until the file is mended; each goes when its file no longer needs it.
TEMPORARILY_ALLOWED: set[tuple[str, str]] = set()

SOURCES = (".cpp", ".h", ".hpp", ".c", ".inc", ".in")
SKIPPED = {".git", "node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
# A source is read whole up to this size; a larger one is refused, not read.
MAX_SOURCE_BYTES = 4 << 20


def layer_of(path):
    parts = path.split("/")
    if len(parts) < 2:
        return ""
    if parts[0] in ("host", "platform", "lab") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def fits(include, entry):
    if entry.endswith("/*.h") and "*" not in entry[:-4]:
        top = entry[:-3]
        return include.startswith(top) and include.endswith(".h") and "/" not in include[len(top):]
    if entry.endswith("/"):
        return include.startswith(entry)
    return fnmatch.fnmatchcase(include, entry)


def sources(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED and not (
            rel == "." and d.startswith("build")) and not (rel == "fuzz" and d == "corpus"))
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield name if rel == "." else rel + "/" + name


def check_file(root, path):
    layer = layer_of(path)
    rule = ALLOWED.get(layer)
    if rule is None:
        yield f"{path}:1: {layer or 'the top folder'} has no layer rule, so nothing in it may be compiled"
        return
    denied = DENIED.get(layer, [])
    full = os.path.join(root, path)
    if os.path.getsize(full) > MAX_SOURCE_BYTES:
        yield f"{path}:1: is larger than {MAX_SOURCE_BYTES} bytes, so it is not read"
        return
    with open(full, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    for number, text in enumerate(lines, 1):
        match = INCLUDE.match(text)
        if not match:
            continue
        include = match.group(1)
        ok = any(fits(include, e) for e in rule) and not any(fits(include, e) for e in denied)
        if not ok and (path, include) not in TEMPORARILY_ALLOWED:
            never = f"; never: {' '.join(denied)}" if denied else ""
            yield (f'{path}:{number}: {layer}/ may not include "{include}" '
                   f"(it may include: {' '.join(rule)}{never})")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    bad = [said for path in sources(root) for said in check_file(root, path)]
    for said in bad:
        print(said)
    if bad:
        return 1
    print("includes: every layer includes only what its rule allows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
