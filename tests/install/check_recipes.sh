#!/bin/sh
# Runs the shell recipes of the README section "Many listings at once" on a
# copy of the example listings and checks what they leave behind.
#
#   check_recipes.sh README PROGRAM_DIR EXAMPLES_DIR WORK_DIR
#
# Every fenced block of that section that calls xargs is a recipe (the other
# blocks are sketches for clusters, not run here). Each recipe runs with
# `sh -e` in WORK_DIR/N/archive, a tree that holds each EXAMPLES_DIR/NAME.bbs
# twice (in examples/ and in "area two/"), with the program of PROGRAM_DIR
# first on PATH and no keyword file anywhere. Afterwards every listing must
# have exactly one CSV called NAME.bbs.csv somewhere below WORK_DIR/N (beside
# it or in an output tree), and each CSV must equal EXAMPLES_DIR/NAME.csv,
# either as it is or with a first column "PATH", where PATH names the
# listing, in front of every line.
set -eu

readme=$1
program_dir=$2
examples=$3
work=$4

fail() {
  printf '%s\n' "$*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"

# Cut the recipes out of the README: WORK_DIR/recipe.N.sh.
awk -v out="$work/recipe." '
  /^```/ {
    if (!in_block) { in_block = 1; text = ""; next }
    in_block = 0
    if (level && text ~ /xargs/) { n++; printf "%s", text > (out n ".sh") }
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
[ -e "$1" ] || fail "$readme: no block with xargs in the section 'Many listings at once'"

listings=$(cd "$examples" && ls -- *.bbs)
[ -n "$listings" ] || fail "no listings in $examples"
PATH="$program_dir:$(getconf PATH)"
export PATH

for recipe in "$@"; do
  run="$work/$(basename "$recipe" .sh)"
  for folder in examples "area two"; do
    mkdir -p "$run/archive/$folder"
    for name in $listings; do
      cp "$examples/$name" "$run/archive/$folder/"
    done
  done
  (cd "$run/archive" && sh -e "$recipe") ||
    fail "$recipe failed:
$(cat "$recipe")"

  for name in $listings; do
    expected="$examples/${name%.bbs}.csv"
    outputs=$(find "$run" -type f -name "$name.csv" | sort)
    count=$(printf '%s\n' "$outputs" | grep -c . || true)
    [ "$count" -eq 2 ] ||
      fail "$recipe: $count CSVs for the two copies of $name:
$outputs"
    printf '%s\n' "$outputs" | while IFS= read -r csv; do
      cmp -s "$csv" "$expected" && continue
      # Otherwise every line must begin with a column naming the listing.
      awk -v name="$name" '
        {
          end = index($0, "\",")
          path = substr($0, 2, end - 2)
          tail = "/" name
          if (substr($0, 1, 1) != "\"" || end == 0 ||
              (path != name && substr(path, length(path) - length(tail) + 1) != tail)) {
            print "line " NR " does not begin with a column naming " name > "/dev/stderr"
            exit 1
          }
          print substr($0, end + 2)
        }
      ' "$csv" >"$work/rest.csv" || fail "$recipe: $csv"
      cmp "$work/rest.csv" "$expected" ||
        fail "$recipe: $csv differs from $expected"
    done
  done
done
