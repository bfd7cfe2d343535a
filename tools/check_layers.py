#!/usr/bin/env python3
"""Checks that the folders of src/ include one another one way only.

    check_layers.py SOURCE_DIR      exit 0 when every include is allowed,
                                    1 with the offending lines when not

Each folder may include its own headers and those of the folders listed for
it below, and no other; the browser page (web/) is a front end like app/,
but must not reach the system calls. A folder of src/ that is not listed is
an error too, so that a new layer gets its rule when it is made.
"""

import re
import sys
from pathlib import Path

ALLOWED = {
    "io": set(),
    "scan": set(),
    "tasks": set(),
    "encoding": {"io"},
    "keywords": {"io", "scan"},
    "listing": {"io", "scan", "keywords"},
    "layout": {"io", "scan", "keywords", "listing"},
    "disk": {"scan"},
    "run": {"io", "scan", "encoding", "keywords", "listing", "layout",
            "tasks"},
    "platform": {"io", "scan", "disk", "tasks"},
    "api": {"io", "scan", "encoding", "keywords", "listing", "run", "tasks"},
    "app": {"io", "scan", "encoding", "keywords", "listing", "run", "disk",
            "platform", "tasks"},
    "web": {"io", "scan", "encoding", "keywords", "listing", "run", "app",
            "tasks"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def problems(root):
    found = []
    folders = {p.name for p in (root / "src").iterdir() if p.is_dir()}
    for folder in sorted(folders - ALLOWED.keys()):
        found.append(f"src/{folder}: a folder with no rule in {__file__}")
    sources = [p for p in (root / "src").rglob("*") if p.suffix in (".cc", ".h")]
    sources += [p for p in (root / "web").glob("*") if p.suffix in (".cc", ".h")]
    for path in sorted(sources):
        relative = path.relative_to(root)
        folder = relative.parts[1] if relative.parts[0] == "src" else "web"
        allowed = ALLOWED.get(folder, set()) | {folder}
        text = path.read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            if "/" not in target:
                if relative.parts[0] == "src":
                    found.append(f"{relative}: \"{target}\" without its folder")
                continue
            layer = target.split("/", 1)[0]
            if layer not in allowed:
                found.append(f"{relative}: includes {target}, and {folder}/ "
                             f"may include only {', '.join(sorted(allowed))}")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = problems(Path(sys.argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
