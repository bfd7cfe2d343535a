#!/usr/bin/env bash
# Measures the peak resident memory of tolvek with GNU time and checks that
# it does not grow with the length of a listing.
#
#   bench/memory_bounds.sh BUILD_DIR [SIZE_MIB]
#
# BUILD_DIR holds the built program (BUILD_DIR/tolvek; a Release build gives
# the figures that matter). SIZE_MIB is the size of the large listings,
# 1024 (1 GiB) by default. The listings are made on the fly by a small
# python3 generator and piped in, so nothing large is ever stored.
#
# Runs, each without a keyword file and with a small one:
#   empty       empty input: the size of the process itself;
#   ordinary    SIZE_MIB of ordinary records (sizes, dates, counts, some
#               continuation lines): must stay within empty + 8 MiB;
#   one record  one entry line followed by continuation lines only, at a
#               quarter of SIZE_MIB and at SIZE_MIB: the whole listing is one
#               record, so memory follows that record; the figures show the
#               memory above the empty run per byte of record (measured as
#               the output line). It lies between 1 and 2 at any size: the
#               record's storage doubles as it grows, and while it moves the
#               old and the new copy are both there. More than that means
#               something else grows with the record.
# The number of output lines of every run is checked too, so that a run that
# stopped early cannot pass for a frugal one.
#
# With LAYOUT=auto every run is `tolvek --layout=auto` (otherwise the plain
# filter, with no arguments), and the ordinary case must also stay under
# 16 MiB of peak memory in all: the layout mode's memory is bounded by its
# window of lines.
#
# Needs python3 and GNU time as /usr/bin/time (Debian: apt-get install time).
# Exit status 1 when the ordinary case passes its bound.
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: bench/memory_bounds.sh BUILD_DIR [SIZE_MIB]}" && pwd)
size_mib=${2:-1024}
tolvek=$build/tolvek
[ -x "$tolvek" ] || { echo "no program at $tolvek" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time: apt-get install time" >&2; exit 2; }
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 2; }

limit_kib=$((8 * 1024))
layout=${LAYOUT:-classic}
case $layout in
  classic) options=() ;;
  auto) options=(--layout=auto) ;;
  *) echo "LAYOUT must be classic or auto, not '$layout'" >&2; exit 2 ;;
esac
auto_limit_kib=$((16 * 1024))
bytes=$((size_mib * 1024 * 1024))

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvek-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plain" "$work/keywords" "$work/empty-path"
printf 'GAME\r\n SHOOT\r\nCP/M\r\nDOOR\r\nUTIL\r\nVGA\r\nEDITOR\r\n' \
  >"$work/keywords/tolvek.key"

# generator KIND BYTES: writes about BYTES of listing to standard output and
# the number of records in it to standard error.
read -r -d '' generator <<'PY' || true
import random, sys
kind, size = sys.argv[1], int(sys.argv[2])
out = sys.stdout.buffer
rng = random.Random(1)
words = [b"game", b"utility", b"shoot-em-up", b"editor", b"VGA", b"modem",
         b"text", b"door", b"for", b"two", b"players", b"with", b"sources"]
def text(n):
    return b" ".join(rng.choice(words) for _ in range(n))
if kind == "ordinary":
    lines, records, length = [], 0, 0
    def add(line):
        global length
        lines.append(line)
        length += len(line)
    while length < 1 << 20:
        name = b"F%05d.%s" % (records, rng.choice([b"ZIP", b"ARJ", b"TXT"]))
        form = rng.randrange(4)
        if form == 0:
            add(b"%-12s %7d  03-11-93  %s\r\n" % (name, rng.randrange(10**6), text(8)))
        elif form == 1:
            add(b"%-12s %7d  11/02/93  %s\n" % (name, rng.randrange(10**6), text(6)))
            add(b" " * 32 + text(7) + b"\n")
        elif form == 2:
            add(b"%-12s  [%d]  %s\n" % (name, rng.randrange(99), text(9)))
        else:
            add(b"%-12s %7d  %s\n" % (name, rng.randrange(10**6), text(10)))
        records += 1
    block = b"".join(lines)
    repeats = max(1, size // len(block))
    for _ in range(repeats):
        out.write(block)
    sys.stderr.write("%d\n" % (records * repeats))
else:
    block = b"".join(b" " * 30 + text(6) + b"\n" for _ in range(10000))
    out.write(b"ONE.ZIP  123  03-11-93  the only record\n")
    for _ in range(max(1, size // len(block))):
        out.write(block)
    sys.stderr.write("1\n")
PY

# measure NAME FOLDER KIND BYTES: runs tolvek in FOLDER on the generated
# listing (KIND empty: on an empty input); sets peak_kib and output_bytes
# and checks the number of output lines.
measure() {
  local name=$1 folder=$2 kind=$3 size=$4 expected=0 lines seconds
  if [ "$kind" = empty ]; then
    echo 0 >"$work/records"
    (cd "$folder" && PATH=$work/empty-path /usr/bin/time -v -o "$work/time" \
       "$tolvek" ${options[@]+"${options[@]}"} </dev/null) | wc -lc >"$work/counts"
  else
    python3 -c "$generator" "$kind" "$size" 2>"$work/records" |
      (cd "$folder" && PATH=$work/empty-path /usr/bin/time -v -o "$work/time" \
         "$tolvek" ${options[@]+"${options[@]}"}) | wc -lc >"$work/counts"
  fi
  expected=$(cat "$work/records")
  read -r lines output_bytes <"$work/counts"
  peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time")
  printf '%-34s %10d KiB peak  %8s elapsed  %9d lines\n' \
    "$name" "$peak_kib" "$seconds" "$lines"
  if [ "$lines" -ne "$expected" ]; then
    echo "  wrong output: $lines lines, $expected expected" >&2
    exit 1
  fi
}

status=0
echo "tolvek: $tolvek; layout: $layout; large listings: $size_mib MiB"
for setup in plain keywords; do
  folder=$work/$setup
  label=$([ $setup = plain ] && echo "no keyword file" || echo "keyword file")
  echo "--- $label"
  measure "empty input" "$folder" empty 0
  empty_kib=$peak_kib

  measure "ordinary records, $size_mib MiB" "$folder" ordinary "$bytes"
  growth=$((peak_kib - empty_kib))
  if [ "$growth" -gt "$limit_kib" ]; then
    echo "  FAIL: $growth KiB above the empty input, more than $limit_kib" >&2
    status=1
  else
    echo "  ok: $growth KiB above the empty input (bound $limit_kib KiB)"
  fi
  if [ "$layout" = auto ]; then
    if [ "$peak_kib" -gt "$auto_limit_kib" ]; then
      echo "  FAIL: $peak_kib KiB peak, more than $auto_limit_kib" >&2
      status=1
    else
      echo "  ok: $peak_kib KiB peak (bound $auto_limit_kib KiB)"
    fi
  fi

  for part in 4 1; do
    size=$((bytes / part))
    measure "one record, $((size_mib / part)) MiB of lines" "$folder" one "$size"
    awk -v growth=$((peak_kib - empty_kib)) -v record="$output_bytes" \
      'BEGIN { printf "  %.2f bytes of memory per byte of record (%d MiB record)\n",
               growth * 1024 / record, record / 1048576 }'
  done
done
exit $status
