#!/usr/bin/env bash
# Times the conversion of many small listings, all into one output with the
# listing's path as a first field, in the ways the README gives:
#
#   per listing      xargs -0 -n 1 tolvek --source          (one process each)
#   per listing, -P  xargs -0 -n 1 -P NPROC tolvek --source
#   batches          xargs -0 tolvek --source               (one process per batch)
#   batches, -T N    xargs -0 tolvek --source --threads=N   (N threads each)
#   batches of 500, -P  xargs -0 -n 500 -P NPROC, a part file each, then cat
#   dask N           tolvek-dask -0 --local N               (N worker processes)
#   dask N, no work  tolvek-dask -0 --local N < /dev/null   (its fixed cost)
#
#   bench/many_listings.sh BUILD_DIR [COUNT]
#
# BUILD_DIR is a build configured with -DTOLVEK_BUILD_BENCH=ON (Release);
# COUNT listings (10000 by default) of 1 to 8 KiB each are made by
# BUILD_DIR/bench/generate_listing in 100 folders under $TMPDIR (or /tmp),
# read once so that they sit in the page cache, and removed at the end.
# Each round runs every command once, in a rotating order; the figures are
# the medians over the rounds. The outputs of the ordered ways (all but
# the -P ones) are checked to be the same bytes.
#
# Environment:
#   ROUNDS=3        rounds of timed runs
#   WORKERS="2 4 8" the N of tolvek-dask --local N
#   THREADS=8       the N of --threads=N; empty to leave that way out
#   TOLVEK=PATH     the program to time, instead of BUILD_DIR/tolvek
#   AUTO=1          also the batches with --layout=auto, on one thread and
#                   on THREADS (their output is not compared with the rest)
#   BASELINE=PATH   another build, timed in batches in the same rounds
#                   (the way "batches, baseline"), to hold the cost per
#                   listing against it
#
# Needs bash 5, python3, and /usr/bin/python3 with distributed
# (Debian: apt-get install python3-distributed).

set -euo pipefail
export LC_ALL=C

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [COUNT]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
count=${2:-10000}
rounds=${ROUNDS:-3}
read -r -a workers <<<"${WORKERS:-2 4 8}"
tolvek=${TOLVEK:-$build_dir/tolvek}
generate=$build_dir/bench/generate_listing
dask=$(cd "$(dirname "$0")/.." && pwd)/scripts/tolvek-dask
nproc=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvek-many.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
cd "$work/tree"

# Listing K is generate_listing K SIZE in folder area(K % 100); sizes spread
# from 1 KiB to 8 KiB.
seq 1 "$count" | xargs -P "$nproc" -n 200 sh -c '
  for k; do
    mkdir -p "area$((k % 100))"
    "$0" "$k" "$((1024 + (k * 7919) % 7168))" > "area$((k % 100))/files$k.bbs"
  done' "$generate"
find . -type f -name '*.bbs' -print0 | sort -z > "$work/list"
bytes=$(find . -type f -name '*.bbs' -print0 | du -cb --files0-from=- | tail -n 1 | cut -f 1)
cat ./*/*.bbs > /dev/null

names=("per listing" "per listing, -P $nproc" "batches" "batches of 500, -P $nproc")
commands=(
  "xargs -0 -n 1 '$tolvek' --source < '$work/list' > '$work/out.0'"
  "xargs -0 -n 1 -P $nproc '$tolvek' --source < '$work/list' > '$work/out.1'"
  "xargs -0 '$tolvek' --source < '$work/list' > '$work/out.2'"
  "rm -rf '$work/parts' && mkdir '$work/parts' &&
   xargs -0 -n 500 -P $nproc sh -c '\"\$0\" --source \"\$@\" > \"\$(mktemp $work/parts/part.XXXXXX)\"' '$tolvek' < '$work/list' &&
   cat '$work'/parts/part.* > '$work/out.3'"
)
threads=${THREADS-8}
if [[ -n $threads ]]; then
  names+=("batches, -T $threads")
  commands+=("xargs -0 '$tolvek' --source --threads=$threads < '$work/list' > '$work/out.${#commands[@]}'")
fi
if [[ -n ${AUTO:-} ]]; then
  names+=("batches, auto")
  commands+=("xargs -0 '$tolvek' --source --layout=auto < '$work/list' > '$work/auto.0'")
  if [[ -n $threads ]]; then
    names+=("batches, auto, -T $threads")
    commands+=("xargs -0 '$tolvek' --source --layout=auto --threads=$threads < '$work/list' > '$work/auto.1'")
  fi
fi
if [[ -n ${BASELINE:-} ]]; then
  names+=("batches, baseline")
  commands+=("xargs -0 '$BASELINE' --source < '$work/list' > '$work/out.${#commands[@]}'")
fi
for n in "${workers[@]}"; do
  names+=("dask $n" "dask $n, no work")
  commands+=(
    "'$dask' -0 --local $n --tolvek '$tolvek' < '$work/list' > '$work/out.${#commands[@]}'"
    "'$dask' -0 --local $n --tolvek '$tolvek' < /dev/null > /dev/null"
  )
done

declare -A times
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < ${#commands[@]}; i++)); do
    j=$(((i + round) % ${#commands[@]}))
    start=$(date +%s.%N)
    eval "${commands[j]}"
    end=$(date +%s.%N)
    times[$j]+="$(python3 -c "print($end - $start)") "
  done
done

if [[ -e $work/auto.1 ]]; then
  cmp -s "$work/auto.0" "$work/auto.1" || { echo "the auto outputs differ" >&2; exit 1; }
fi
for file in "$work"/out.*; do
  [[ $file == "$work/out.1" || $file == "$work/out.3" ]] && continue
  cmp -s "$file" "$work/out.0" || { echo "$file differs from out.0" >&2; exit 1; }
done

printf '%d listings, %.1f MB, %d rounds, median wall time\n' \
  "$count" "$(python3 -c "print($bytes / 1e6)")" "$rounds"
printf '%-24s %9s %13s %9s\n' way seconds listings/s MB/s
for ((i = 0; i < ${#commands[@]}; i++)); do
  python3 - "${names[i]}" "$count" "$bytes" ${times[$i]} <<'EOF'
import statistics, sys
name, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
seconds = statistics.median(float(t) for t in sys.argv[4:])
if name.endswith("no work"):
    print("%-24s %9.2f %13s %9s" % (name, seconds, "-", "-"))
else:
    print("%-24s %9.2f %13.0f %9.1f" % (name, seconds, count / seconds,
                                         size / 1e6 / seconds))
EOF
done
