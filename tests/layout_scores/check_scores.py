#!/usr/bin/env python3
"""Scores `tolvek --layout=auto` on the real listings of ../shared/layouts
and fails when a figure falls below its floor.

    check_scores.py SCORER TOLVEK

SCORER is the score-listings script beside the truth files; when it is not
there the check is skipped (exit status 77). The floors below are the
levels the layout reader reaches on that set; raise them when it does
better, never lower them to let a change through.
"""

import re
import subprocess
import sys
from pathlib import Path

# Per cent of the truth entries found (recall), of the rows that are
# entries (precision) and of the descriptions right, over all entries
# (TOTAL) and with every listing weighing the same (MACRO); and the rows
# written for the files that are not listings at all.
FLOORS = {
    "MACRO": {"recall": 99.9, "precision": 99.9, "desc_right": 98.3},
    "TOTAL": {"recall": 99.9, "precision": 99.9, "desc_right": 99.8},
}
MOST_ROWS_FROM_NON_LISTINGS = 0

FIGURE = re.compile(r"(recall|precision|desc_right)=([0-9.]+)%")
# The TOTAL line gives the descriptions right as a count, then as shares.
TOTAL_DESCRIPTIONS = re.compile(r"desc_right=[0-9]+ \(.*, ([0-9.]+)% of truth\)")
JUNK = re.compile(r"not_a_listing_rows=([0-9]+)")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    scorer, tolvek = Path(sys.argv[1]), sys.argv[2]
    if not scorer.is_file():
        print(f"skipped: no scorer at {scorer}")
        return 77
    run = subprocess.run([sys.executable, str(scorer), tolvek, "--layout=auto"],
                         capture_output=True, text=True, timeout=1800)
    print(run.stdout)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    failures = []
    for line in run.stdout.splitlines():
        kind = line.split(" ", 1)[0]
        if kind not in FLOORS:
            continue
        figures = {name: float(value) for name, value in FIGURE.findall(line)}
        total = TOTAL_DESCRIPTIONS.search(line)
        if total:
            figures["desc_right"] = float(total.group(1))
        for name, floor in FLOORS[kind].items():
            if name not in figures:
                failures.append(f"{kind}: no {name} figure")
            elif figures[name] < floor:
                failures.append(f"{kind} {name} {figures[name]}% < {floor}%")
        junk = JUNK.search(line)
        if junk and int(junk.group(1)) > MOST_ROWS_FROM_NON_LISTINGS:
            failures.append(f"{kind}: {junk.group(1)} rows from files that "
                            "are not listings")
        FLOORS[kind] = {}
    missing = [kind for kind, floors in FLOORS.items() if floors]
    if missing:
        failures.append("no " + " or ".join(missing) + " line in the scores")
    for failure in failures:
        print("below the floor:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
