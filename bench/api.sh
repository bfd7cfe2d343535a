#!/usr/bin/env bash
# Times the C API and the Python module against the program on run.sh's
# generated listing, and prints the medians and the ratios to the program.
#
#   bench/api.sh BUILD_DIR [SIZE_MIB]
#
# BUILD_DIR is a Release build configured with -DTOLVEK_BUILD_BENCH=ON and,
# for the Python module, -DTOLVEK_PYTHON=ON (it is left out otherwise).
# SIZE_MIB is the size of the listing, 256 by default (seed 1, as run.sh).
# Each round times, in this order, with no keywords and with 100 keywords
# (seed 7):
# - the program: `tolvek --no-keywords` (or `--keywords FILE`) reading the
#   listing from the page cache, writing to /dev/null, process and all;
# - the C API: one tolvek_convert call (bench/api_bench) on the listing
#   held in memory, its output counted by the write function;
# - Python: tolvek.convert_csv(data) on the listing held in memory, the
#   output gathered into the bytes it returns; the median of three calls in
#   one process, since the first call of a process can wait for the kernel
#   to find the huge pages the output is written to (see bench/README.md).
# The figures are the medians over ROUNDS (default 7) rounds.
set -euo pipefail
export LC_ALL=C

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [SIZE_MIB]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
size_mib=${2:-256}
rounds=${ROUNDS:-7}
python=${PYTHON:-/usr/bin/python3}
for program in "$build_dir/tolvek" "$build_dir/bench/api_bench" \
               "$build_dir/bench/generate_listing" \
               "$build_dir/bench/generate_keywords"; do
  if [[ ! -x $program ]]; then
    echo "$0: $program not found; configure with -DTOLVEK_BUILD_BENCH=ON" >&2
    exit 2
  fi
done
with_python=0
if [[ -d $build_dir/python/tolvek ]]; then
  with_python=1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvek-api-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
listing=$work/listing.bbs
keywords=$work/keywords.key
"$build_dir/bench/generate_listing" 1 $((size_mib * 1024 * 1024)) > "$listing"
"$build_dir/bench/generate_keywords" 7 100 > "$keywords"
cat "$listing" "$keywords" > /dev/null

py_time='
import sys, time, tolvek
data = open(sys.argv[1], "rb").read()
keywords = open(sys.argv[2], "rb").read() if len(sys.argv) > 2 else None
took = []
for call in range(3):
    start = time.perf_counter()
    csv = tolvek.convert_csv(data, keywords=keywords)
    took.append(time.perf_counter() - start)
    del csv
print(f"{sorted(took)[1]:.6f}")
'

declare -A times
for ((round = 0; round < rounds; ++round)); do
  for config in none k100; do
    args=(--no-keywords)
    extra=()
    if [[ $config == k100 ]]; then
      args=(--keywords "$keywords")
      extra=("$keywords")
    fi
    start=$EPOCHREALTIME
    "$build_dir/tolvek" "${args[@]}" < "$listing" > /dev/null
    end=$EPOCHREALTIME
    times[$config.cli]+="$(awk -v a="$start" -v b="$end" \
                           'BEGIN { printf "%.6f", b - a }') "
    read -r took _ < <("$build_dir/bench/api_bench" 1 "$listing" "${extra[@]}")
    times[$config.api]+="$took "
    if ((with_python)); then
      took=$(PYTHONPATH=$build_dir/python "$python" -c "$py_time" \
             "$listing" "${extra[@]}")
      times[$config.python]+="$took "
    fi
  done
done

median() {
  tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf 'listing: %d MiB, %d rounds, medians in seconds\n' "$size_mib" "$rounds"
printf '%-12s %10s %10s %8s %10s %8s\n' keywords program "C API" ratio \
       Python ratio
for config in none k100; do
  cli=$(median <<< "${times[$config.cli]}")
  api=$(median <<< "${times[$config.api]}")
  line=$(awk -v c="$config" -v t="$cli" -v a="$api" \
         'BEGIN { printf "%-12s %10.3f %10.3f %8.3f", c, t, a, a / t }')
  if ((with_python)); then
    py=$(median <<< "${times[$config.python]}")
    line+=$(awk -v t="$cli" -v p="$py" \
            'BEGIN { printf " %10.3f %8.3f", p, p / t }')
  fi
  echo "$line"
done
