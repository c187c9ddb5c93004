#!/usr/bin/env python3
"""The layer picture in docs/architecture.md says what the build allows.

Each picture line is "NAMES ─► USED..." (as long a line as lines them up) or "NAMES use nothing", NAMES
separated by commas, a program's name in brackets beside its layer. The
build writes its arrows as "LAYER: USED ..." (layer-arrows.txt); the two
must name the same layers with the same uses, so the picture a reader
trusts cannot drift from the rule the compiler enforces.
"""
import re
import sys


def picture_arrows(doc_text):
    block = re.search(r"^### Layers\n.*?^```\n(.*?)^```$", doc_text, re.S | re.M)
    if not block:
        sys.exit("no layer picture under '### Layers' in the architecture map")
    arrows = {}
    for line in block.group(1).splitlines():
        if "►" in line:
            left, right = line.split("►", 1)
            uses = set(right.split())
        elif line.rstrip().endswith("use nothing"):
            left, uses = line.rstrip()[: -len("use nothing")], set()
        else:
            sys.exit(f"a picture line that is neither an arrow nor 'use nothing': {line!r}")
        left = re.sub(r"\([^)]*\)", "", left).rstrip("─ ")
        for name in (n.strip() for n in left.split(",")):
            if name in arrows:
                sys.exit(f"the picture draws {name} twice")
            arrows[name] = uses
    return arrows


def build_arrows(arrows_text):
    arrows = {}
    for line in arrows_text.splitlines():
        if line.strip():
            layer, _, uses = line.partition(":")
            arrows[layer.strip()] = set(uses.split())
    return arrows


def main():
    with open(sys.argv[1], encoding="utf-8") as doc, open(sys.argv[2], encoding="utf-8") as built:
        drawn, allowed = picture_arrows(doc.read()), build_arrows(built.read())
    faults = [f"{layer}: the picture says {sorted(drawn.get(layer, []))}, the build {sorted(allowed.get(layer, []))}"
              for layer in sorted(set(drawn) | set(allowed)) if drawn.get(layer) != allowed.get(layer)]
    for fault in faults:
        print(fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
