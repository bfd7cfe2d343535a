#!/usr/bin/env bash
# Times two commands against each other in alternating runs, A B A B ...,
# after one warm-up run of each, and prints the median wall time of each and
# the median of the ratios A/B taken pair by pair, so that a comparison
# holds when the machine's speed drifts during the call.
#
#   bench/paired.sh RUNS 'COMMAND A' 'COMMAND B'
#
# Each command is run by `bash -c` with its standard output thrown away
# unless it redirects it itself, for example:
#
#   bench/paired.sh 15 'build-rel/tolvek -K L' '/tmp/base/tolvek -K L'
#
# A ratio below 1 means A is the faster. Needs bash 5 (EPOCHREALTIME).

set -euo pipefail
export LC_ALL=C

if [[ $# -ne 3 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 RUNS 'COMMAND A' 'COMMAND B'" >&2
  exit 2
fi
runs=$1 a=$2 b=$3

wall() {
  local start=$EPOCHREALTIME
  bash -c "$1" > /dev/null
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

wall "$a" > /dev/null
wall "$b" > /dev/null
a_times=() b_times=() ratios=()
for ((i = 0; i < runs; i++)); do
  ta=$(wall "$a")
  tb=$(wall "$b")
  a_times+=("$ta") b_times+=("$tb")
  ratios+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.4f\n", x / y }')")
done

printf 'A  median %s s  %s\n' "$(printf '%s\n' "${a_times[@]}" | median)" "$a"
printf 'B  median %s s  %s\n' "$(printf '%s\n' "${b_times[@]}" | median)" "$b"
printf 'A/B median of %d pairs: %s\n' "$runs" "$(printf '%s\n' "${ratios[@]}" | median)"
