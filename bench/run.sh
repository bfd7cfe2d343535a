#!/usr/bin/env bash
# Times tolvek on a generated listing against two anchors that only read the
# bytes, `wc -l < FILE` and `cat FILE > /dev/null`, and prints the medians,
# the ratios to `wc -l` and the peak memory of every run.
#
#   bench/run.sh BUILD_DIR [SIZE_MIB]
#
# BUILD_DIR is a build configured with -DTOLVEK_BUILD_BENCH=ON (Release);
# SIZE_MIB is the size of the listing, 256 by default. The listing and the
# keyword files (0, 10, 100 and 1000 keywords) are generated in $TMPDIR (or
# /tmp), read once so that they sit in the page cache, and removed at the
# end. Each round runs every command once, in a rotating order, so that all
# of them see the same machine; the figures are the medians over the rounds.
# tolvek runs in a directory that holds the keyword file as tolvek.key (an
# empty one for "no keyword file") with PATH naming only an empty directory.
# Every command writes to /dev/null; tolvek with no keyword file is also
# timed writing to a pipe (read by `cat > /dev/null`) and to a file in the
# work directory, where the output usually goes.
#
# Environment:
#   ROUNDS=7     rounds of timed runs
#   SEED=1       seed of the listing (the keyword files use seed 7)
#   TOLVEK=PATH  the program to time, instead of BUILD_DIR/tolvek (to
#                compare two builds with the same listing)
#   DIGESTS=1    also print the SHA-256 of each tolvek output, to check that
#                two builds write the same bytes
#   BASELINE=PATH  another build of tolvek, timed in the same rounds with no
#                keyword file, 10 and 1000 keywords, and with no keyword
#                file to a file, and the ratios of the two printed (to hold
#                a change against the commit before it)
#   THREADS=8    tolvek --threads=THREADS is also timed with no keyword file,
#                to /dev/null and to a file; empty for no threaded runs
#   THREADS_KEYWORDS=14  and --threads=THREADS_KEYWORDS with 1000 keywords
#
# Needs bash 5, python3 and GNU time as /usr/bin/time
# (Debian: apt-get install time).

set -euo pipefail
export LC_ALL=C

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [SIZE_MIB]" >&2
  exit 2
fi
if [[ ! -d $1 ]]; then
  echo "$0: $1 is not a build directory" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
size_mib=${2:-256}
if [[ ! $size_mib =~ ^[1-9][0-9]*$ ]]; then
  echo "$0: SIZE_MIB must be a whole number of MiB, not '$size_mib'" >&2
  exit 2
fi
rounds=${ROUNDS:-7}
if [[ ! $rounds =~ ^[1-9][0-9]*$ ]]; then
  echo "$0: ROUNDS must be a whole number of 1 or more, not '$rounds'" >&2
  exit 2
fi
seed=${SEED:-1}
keyword_seed=7
small_mib=16
tolvek=${TOLVEK:-$build_dir/tolvek}
generate_listing=$build_dir/bench/generate_listing
generate_keywords=$build_dir/bench/generate_keywords
gnu_time=/usr/bin/time

if [[ -z ${EPOCHREALTIME:-} ]]; then
  echo "$0: needs bash 5 or later (EPOCHREALTIME)" >&2
  exit 2
fi
for program in "$tolvek" "$generate_listing" "$generate_keywords"; do
  if [[ ! -x $program ]]; then
    echo "$0: $program not found; configure with -DTOLVEK_BUILD_BENCH=ON" >&2
    exit 2
  fi
done
if [[ ! -x $gnu_time ]]; then
  echo "$0: $gnu_time not found (Debian: apt-get install time)" >&2
  exit 2
fi
tolvek=$(cd "$(dirname "$tolvek")" && pwd)/$(basename "$tolvek")
wc_program=$(command -v wc)
cat_program=$(command -v cat)

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvek-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
listing=$work/listing.bbs
small_listing=$work/small.bbs
empty_path=$work/path  # the only directory on PATH: holds nothing
mkdir "$empty_path" "$work/none"
keyword_counts=(0 10 100 1000)
for count in "${keyword_counts[@]}"; do
  mkdir "$work/k$count"
  "$generate_keywords" "$keyword_seed" "$count" > "$work/k$count/tolvek.key"
done

started=$EPOCHREALTIME
echo "generating a ${size_mib} MiB listing (seed $seed) in $work ..."
"$generate_listing" "$seed" "${size_mib}M" > "$listing"
"$generate_listing" "$seed" "${small_mib}M" > "$small_listing"
available_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
if (( available_kib > 0 && available_kib < 2 * (size_mib + small_mib) * 1024 )); then
  echo "warning: only $((available_kib / 1024)) MiB available; the listing may not stay in the page cache" >&2
fi
cat "$listing" "$small_listing" > /dev/null  # into the page cache
listing_bytes=$(stat -c %s "$listing")
listing_lines=$("$wc_program" -l < "$listing")

# The commands: a label, the directory to run in, the program and its one
# argument (or none), and where its output goes (null, pipe or file).
labels=("wc -l" "cat" "tolvek, no keyword file")
dirs=("$work/none" "$work/none" "$work/none")
programs=("$wc_program" "$cat_program" "$tolvek")
arguments=("-l" "" "")
outputs=(null null null)
for count in "${keyword_counts[@]}"; do
  labels+=("tolvek, $count keywords")
  dirs+=("$work/k$count")
  programs+=("$tolvek")
  arguments+=("")
  outputs+=(null)
done
# UTF-8 output with no keyword file, against the same run without it.
labels+=("--utf8, no keyword file")
dirs+=("$work/none")
programs+=("$tolvek")
arguments+=("--utf8")
outputs+=(null)
# The layout mode with no keyword file, against the classic run.
labels+=("--layout=auto, none")
dirs+=("$work/none")
programs+=("$tolvek")
arguments+=("--layout=auto")
outputs+=(null)
labels+=("tolvek, none, to a pipe" "tolvek, none, to a file")
dirs+=("$work/none" "$work/none")
programs+=("$tolvek" "$tolvek")
arguments+=("" "")
outputs+=(pipe file)
threads=${THREADS-8}
threads_keywords=${THREADS_KEYWORDS-14}
if [[ -n $threads ]]; then
  labels+=("--threads=$threads, none" "--threads=$threads, none, to a file"
           "--threads=$threads_keywords, 1000 keywords")
  dirs+=("$work/none" "$work/none" "$work/k1000")
  programs+=("$tolvek" "$tolvek" "$tolvek")
  arguments+=("--threads=$threads" "--threads=$threads"
              "--threads=$threads_keywords")
  outputs+=(null file null)
fi
baseline=${BASELINE:-}
if [[ -n $baseline ]]; then
  if [[ ! -x $baseline ]]; then
    echo "$0: BASELINE $baseline is not a program" >&2
    exit 2
  fi
  baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
  labels+=("baseline, no keyword file" "baseline, 10 keywords"
           "baseline, 1000 keywords" "baseline, none, to a file")
  dirs+=("$work/none" "$work/k10" "$work/k1000" "$work/none")
  programs+=("$baseline" "$baseline" "$baseline" "$baseline")
  arguments+=("" "" "" "")
  outputs+=(null null null file)
fi

results=$work/results.tsv
: > "$results"

# Runs command K on INPUT with its output sent where the command says, under
# GNU time for the peak memory, and appends "label<TAB>seconds<TAB>peak KiB"
# to FILE.
run_once() {
  local k=$1 input=$2 file=$3
  local report=$work/time.txt
  local -a command=("${programs[k]}")
  [[ -n ${arguments[k]} ]] && command+=("${arguments[k]}")
  cd "${dirs[k]}"
  local before=$EPOCHREALTIME
  case ${outputs[k]} in
    null) PATH=$empty_path "$gnu_time" -v -o "$report" "${command[@]}" < "$input" > /dev/null ;;
    pipe) PATH=$empty_path "$gnu_time" -v -o "$report" "${command[@]}" < "$input" | "$cat_program" > /dev/null ;;
    file) PATH=$empty_path "$gnu_time" -v -o "$report" "${command[@]}" < "$input" > "$work/output.csv" ;;
  esac
  local after=$EPOCHREALTIME
  rm -f "$work/output.csv"
  cd "$work"
  local peak
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
  local microseconds=$((${after/./} - ${before/./}))
  printf '%s\t%d.%06d\t%s\n' "${labels[k]}" $((microseconds / 1000000)) \
    $((microseconds % 1000000)) "$peak" >> "$file"
}

command_count=${#labels[@]}
for ((round = 0; round < rounds; ++round)); do
  [[ -t 2 ]] && printf '\rround %d of %d ...' $((round + 1)) "$rounds" >&2
  for ((k = 0; k < command_count; ++k)); do
    i=$(((round + k) % command_count))
    run_once "$i" "$listing" "$results"
  done
done
[[ -t 2 ]] && printf '\n' >&2

# Peak memory on the small listing, for the comparison with the large one.
small_results=$work/small.tsv
: > "$small_results"
for ((k = 2; k < command_count; ++k)); do
  [[ ${outputs[k]} == null ]] || continue
  for _ in 1 2 3; do
    run_once "$k" "$small_listing" "$small_results"
  done
done

digests=$work/digests.tsv
: > "$digests"
if [[ ${DIGESTS:-0} == 1 ]]; then
  for ((k = 2; k < command_count; ++k)); do
    [[ ${outputs[k]} == null && ${programs[k]} == "$tolvek" ]] || continue
    cd "${dirs[k]}"
    digest=$(PATH=$empty_path "$tolvek" ${arguments[k]:+"${arguments[k]}"} < "$listing" |
             sha256sum | cut -d' ' -f1)
    printf '%s\t%s\n' "${labels[k]}" "$digest" >> "$digests"
  done
  cd "$work"
fi

python3 - "$results" "$small_results" "$digests" <<EOF
import statistics
import sys

def load(path):
    runs = {}
    order = []
    with open(path) as f:
        for line in f:
            label, seconds, peak = line.rstrip("\n").split("\t")
            if label not in runs:
                runs[label] = []
                order.append(label)
            runs[label].append((float(seconds), int(peak)))
    return order, runs

order, runs = load(sys.argv[1])
_, small = load(sys.argv[2])
digests = dict(line.rstrip("\n").split("\t") for line in open(sys.argv[3]))
size = $listing_bytes
mib = size / 2**20
median = {label: statistics.median(s for s, _ in runs[label]) for label in order}
peak = {label: max(p for _, p in runs[label]) for label in order}
anchor = median["wc -l"]

print(f"listing: {mib:.0f} MiB ({size} bytes, $listing_lines lines, seed $seed), "
      f"$rounds rounds, in the page cache")
print(f"tolvek: $tolvek")
print()
print(f"{'command':<26} {'median s':>9} {'MiB/s':>8} {'x wc -l':>8} "
      f"{'min s':>8} {'max s':>8} {'peak RSS':>10}")
for label in order:
    seconds = [s for s, _ in runs[label]]
    print(f"{label:<26} {median[label]:>9.3f} {mib / median[label]:>8.0f} "
          f"{median[label] / anchor:>8.2f} {min(seconds):>8.3f} "
          f"{max(seconds):>8.3f} {peak[label] / 1024:>7.1f} MiB")
print()

def ratio(label):
    return median[label] / anchor

print(f"no keyword file: {ratio('tolvek, no keyword file'):.2f} x wc -l (target <= 4)")
print(f"1000 keywords:   {ratio('tolvek, 1000 keywords'):.2f} x wc -l (target <= 8)")
print(f"no keyword file to a pipe / to /dev/null: "
      f"{median['tolvek, none, to a pipe'] / median['tolvek, no keyword file']:.2f}; "
      f"to a file / to /dev/null: "
      f"{median['tolvek, none, to a file'] / median['tolvek, no keyword file']:.2f}")
print(f"1000 / 10 keywords: "
      f"{median['tolvek, 1000 keywords'] / median['tolvek, 10 keywords']:.2f} "
      f"(target <= 2)")
if "--utf8, no keyword file" in median:
    print(f"--utf8 / without, no keyword file: "
          f"{median['--utf8, no keyword file'] / median['tolvek, no keyword file']:.2f} "
          f"(target <= 1.5)")
if "--layout=auto, none" in median:
    print(f"--layout=auto / classic, no keyword file: "
          f"{median['--layout=auto, none'] / median['tolvek, no keyword file']:.2f} "
          f"(target <= 2)")
parts = []
for label in order:
    if label in small:
        small_peak = max(p for _, p in small[label]) / 1024
        parts.append(f"{label.removeprefix('tolvek, ')} "
                     f"{small_peak:.1f} / {peak[label] / 1024:.1f}")
print(f"peak RSS MiB, $small_mib MiB / {mib:.0f} MiB listing: " + "; ".join(parts))
threaded = [label for label in order if label.startswith("--threads=")]
for label in threaded:
    print(f"{label}: {ratio(label):.2f} x wc -l")
if "baseline, no keyword file" in median:
    for kind, target in (("no keyword file", 0.67), ("10 keywords", 0.80),
                         ("1000 keywords", 0.85)):
        print(f"{kind}: {median['tolvek, ' + kind] / median['baseline, ' + kind]:.2f}"
              f" x baseline (target <= {target})")
    against = {"none": ("baseline, no keyword file", 0.20),
               "none, to a file": ("baseline, none, to a file", 0.35),
               "1000 keywords": ("baseline, 1000 keywords", 0.15)}
    for label in threaded:
        base, target = against[label.split(", ", 1)[1]]
        print(f"{label}: {median[label] / median[base]:.2f} x {base} "
              f"(target <= {target})")
    print(f"baseline: $baseline")
for label, digest in digests.items():
    print(f"sha256 of output, {label}: {digest}")
EOF
finished=$EPOCHREALTIME
echo "run.sh took $(((${finished/./} - ${started/./}) / 1000000)) s"
