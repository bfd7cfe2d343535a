#!/bin/sh
# Runs the shell recipes of the README section "Many listings at once" (and
# its subsections) on a copy of the example listings and checks what they
# leave behind.
#
#   check_recipes.sh README PROGRAM_DIR EXAMPLES_DIR WORK_DIR [SCRIPTS_DIR]
#
# Every block of that section fenced as ```sh is a recipe; the others are
# sketches, not run here. A recipe that calls tolvek-dask runs only where
# /usr/bin/python3 can import distributed (it is reported skipped
# otherwise). Each recipe runs with `sh -e` in WORK_DIR/N/archive, a tree that
# holds each EXAMPLES_DIR/NAME.bbs twice (in examples/ and in "area two/"),
# and the first of them once more as "area two/FILES.BBS", with
# PROGRAM_DIR and SCRIPTS_DIR first on PATH and no keyword file anywhere.
# It runs twice, and after each run:
# - the archive is as it was: the recipes write outside it;
# - when the recipe left WORK_DIR/N/all.csv, it begins with the header line
#   and holds every listing's lines exactly once, each listing's lines
#   together and in their order, with a first field naming the listing by
#   its path (after an optional "./");
# - otherwise each listing PATH has exactly one CSV called PATH.csv in an
#   output tree below WORK_DIR/N, which begins with the header line;
# - each CSV, imported with `sqlite3 .import --csv`, gives one row per
#   listed file (where sqlite3 is installed).
# A listing's lines are those of EXAMPLES_DIR/NAME.csv, in UTF-8: what
# "Into spreadsheets and databases" promises.
set -eu

readme=$1
program_dir=$2
examples=$3
work=$4
scripts_dir=${5:-}

fail() {
  printf '%s\n' "$*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"

# Cut the recipes out of the README: WORK_DIR/recipe.N.sh.
awk -v out="$work/recipe." '
  /^```/ {
    if (!in_block) { in_block = 1; shell = ($0 ~ /^```sh[[:space:]]*$/); text = ""; next }
    in_block = 0
    if (level && shell) { n++; printf "%s", text > (out n ".sh") }
    next
  }
  in_block { text = text $0 "\n"; next }
  /^#+ / {
    depth = index($0, " ") - 1
    if (level && depth <= level) level = 0
    if ($0 ~ /^#+ Many listings at once[[:space:]]*$/) level = depth
  }
' "$readme"
set -- "$work"/recipe.*.sh
[ -e "$1" ] || fail "$readme: no sh block in the section 'Many listings at once'"

listings=$(cd "$examples" && ls -- *.bbs)
[ -n "$listings" ] || fail "no listings in $examples"
first=$(printf '%s\n' "$listings" | head -n 1)
PATH="$program_dir${scripts_dir:+:$scripts_dir}:$(getconf PATH)"
export PATH

# The expected lines of each listing in UTF-8, WORK_DIR/expected/NAME.csv,
# and the manifest: the path of each listing in the archive, a tab, its
# expected CSV.
mkdir "$work/expected"
for name in $listings; do
  iconv -f CP437 -t UTF-8 "$examples/${name%.bbs}.csv" \
    >"$work/expected/${name%.bbs}.csv" || fail "iconv failed on $name"
done
manifest="$work/manifest"
: >"$manifest"
for folder in examples "area two"; do
  for name in $listings; do
    printf '%s/%s\t%s\n' "$folder" "$name" "$work/expected/${name%.bbs}.csv" >>"$manifest"
  done
done
printf 'area two/FILES.BBS\t%s\n' "$work/expected/${first%.bbs}.csv" >>"$manifest"

# The rows sqlite3 imports from CSV $2 (a header line names the columns),
# checked against $3, for recipe $1.
check_rows() {
  command -v sqlite3 >/dev/null 2>&1 || return 0
  rm -f "$work/rows.db"
  rows=$(sqlite3 "$work/rows.db" ".import --csv '$2' files" \
    "SELECT count(*) FROM files") || fail "$1: sqlite3 cannot import $2"
  [ "$rows" -eq "$3" ] || fail "$1: sqlite3 imports $rows rows from $2, not $3"
}

make_archive() {
  while IFS='	' read -r path expected; do
    mkdir -p "$1/${path%/*}"
    name=${path##*/}
    [ "$name" = FILES.BBS ] && name=$first
    cp "$examples/$name" "$1/$path"
  done <"$manifest"
}

check_combined() { # RECIPE RUN: RUN/all.csv
  got="$work/got"
  rm -rf "$got"
  mkdir "$got"
  awk -v manifest="$manifest" -v got="$got" '
    BEGIN {
      FS = "\t"
      while ((getline line < manifest) > 0) { split(line, f, "\t"); number[f[1]] = ++n }
      FS = " "
    }
    NR == 1 {
      if ($0 ~ /^"source","name","description","category"\r?$/) next
      print "no header line first: " $0 > "/dev/stderr"; exit 1
    }
    {
      end = index($0, "\",")
      if (substr($0, 1, 1) != "\"" || end == 0) {
        print "line " NR " has no first field: " $0 > "/dev/stderr"; exit 1
      }
      source = substr($0, 2, end - 2)
      sub(/^\.\//, "", source)
      if (!(source in number)) {
        print "line " NR ": \"" source "\" names no listing" > "/dev/stderr"; exit 1
      }
      if (source != last) {
        if (source in seen) {
          print "line " NR ": the lines of " source " are not together, or there twice" > "/dev/stderr"
          exit 1
        }
        seen[source] = 1
        last = source
      }
      print substr($0, end + 2) > (got "/" number[source] ".csv")
    }
  ' "$2/all.csv" || fail "$1: $2/all.csv"
  n=0
  while IFS='	' read -r path expected; do
    n=$((n + 1))
    [ -e "$got/$n.csv" ] || : >"$got/$n.csv"
    cmp -s "$got/$n.csv" "$expected" ||
      fail "$1: the lines of $path in all.csv differ from $expected"
  done <"$manifest"
  total=0
  while IFS='	' read -r path expected; do
    total=$((total + $(grep -c . "$expected")))
  done <"$manifest"
  check_rows "$1" "$2/all.csv" "$total"
}

check_one_per_listing() { # RECIPE RUN
  while IFS='	' read -r path expected; do
    outputs=$(find "$2" -path "$2/archive" -prune -o -type f -path "*/$path.csv" -print)
    count=$(printf '%s\n' "$outputs" | grep -c . || true)
    [ "$count" -eq 1 ] || fail "$1: $count CSVs for $path:
$outputs"
    header='"name","description","category"'
    [ "$(head -n 1 "$outputs")" = "$header" ] ||
      fail "$1: $outputs does not begin with $header"
    tail -n +2 "$outputs" | cmp - "$expected" ||
      fail "$1: $outputs differs from $expected"
    check_rows "$1" "$outputs" "$(grep -c . "$expected")"
  done <"$manifest"
}

snapshot() {
  (cd "$1" && find . | sort && find . -type f -exec cksum {} + | sort)
}

for recipe in "$@"; do
  if grep -q tolvek-dask "$recipe" &&
    ! /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
    printf '%s: skipped, /usr/bin/python3 cannot import distributed\n' "$recipe"
    continue
  fi
  run="$work/$(basename "$recipe" .sh)"
  make_archive "$run/archive"
  before=$(snapshot "$run/archive")
  for round in 1 2; do
    (cd "$run/archive" && sh -e "$recipe") ||
      fail "$recipe failed (run $round):
$(cat "$recipe")"
    [ "$(snapshot "$run/archive")" = "$before" ] ||
      fail "$recipe changed the archive (run $round)"
    if [ -e "$run/all.csv" ]; then
      check_combined "$recipe (run $round)" "$run"
    else
      check_one_per_listing "$recipe (run $round)" "$run"
    fi
  done
done
