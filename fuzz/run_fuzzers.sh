#!/usr/bin/env bash
# Runs each fuzz target of a build for a bounded time and fails on any
# finding.
#
#   fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
#
# BUILD_DIR is a build configured with clang++ and -DTOLVEK_FUZZ=ON; each
# target runs for SECONDS (default 60) under AddressSanitizer and UBSan.
# The seeds are fuzz/corpus/<target>/ plus, for the conversion, examples/
# and tests/fixtures/; what the fuzzer learns goes to
# BUILD_DIR/fuzz-runs/<target>/corpus, never into the repository, so that
# later runs on the same build start from there.
#
# From crash to regression fixture: every input that makes a target fail
# (crash, broken invariant, leak, timeout, out of memory) is copied to
# tests/fixtures/fuzz-regressions/<target>-<kind>-<hash>. The unit test
# tests/unit/fuzz_regressions_test.cc replays every file of that folder
# through the same checks in the normal test build and names the invariant
# that broke. Fix the fault, check that the test passes, and commit the file
# with the fix, so that the input stays in the suite for good. The log shows
# each finding in base64 too, so that one found on a CI machine can be
# recreated from the log alone. To look at one by hand:
# BUILD_DIR/fuzz/<target> FILE runs it once, and
# BUILD_DIR/fuzz/<target> -minimize_crash=1 -runs=10000 FILE shrinks it.
set -euo pipefail

build=$(cd "${1:?usage: fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
repo=$(cd "$(dirname "$0")/.." && pwd)
regressions=$repo/tests/fixtures/fuzz-regressions

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in conversion_fuzzer keyword_file_fuzzer layout_fuzzer; do
  binary=$build/fuzz/$target
  if [ ! -x "$binary" ]; then
    echo "no $binary: configure the build with clang++ and -DTOLVEK_FUZZ=ON" >&2
    exit 2
  fi
  run=$build/fuzz-runs/$target
  rm -rf "$run/artifacts"
  mkdir -p "$run/corpus" "$run/artifacts"

  seeds=("$repo/fuzz/corpus/$target")
  options=()
  if [ "$target" = conversion_fuzzer ] || [ "$target" = layout_fuzzer ]; then
    options+=("-dict=$repo/fuzz/conversion_fuzzer.dict")
    for folder in "$repo/examples" "$repo/tests/fixtures" \
      "$repo/tests/fixtures/layout"; do
      [ -d "$folder" ] && seeds+=("$folder")
    done
  fi
  [ -d "$regressions" ] && seeds+=("$regressions")

  echo "=== $target: ${seconds} s"
  status=0
  "$binary" "$run/corpus" "${seeds[@]}" "${options[@]}" \
    -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run/artifacts/" >"$run/log" 2>&1 || status=$?
  tail -n 25 "$run/log"

  found=0
  for artifact in "$run"/artifacts/*; do
    [ -e "$artifact" ] || continue
    name=$(basename "$artifact")
    case "$name" in
      crash-* | leak-* | timeout-* | oom-*) ;;
      *) continue ;;
    esac
    mkdir -p "$regressions"
    cp "$artifact" "$regressions/$target-$name"
    echo "finding saved as tests/fixtures/fuzz-regressions/$target-$name;"
    echo "its bytes in base64 (base64 -d > FILE), for a run whose files are lost:"
    base64 -w 76 "$artifact"
    found=1
  done
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "$target FAILED (exit status $status); full log: $run/log"
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing found nothing"
