#!/usr/bin/env bash
# Runs every fuzz program of a fuzz build for a while over a fresh copy of
# its seed corpus, then prints per program the executions and what it found.
# Usage: run-fuzzers.sh BUILD_DIR [SECONDS]. Exits 1 when any program found
# a fault; its inputs are in BUILD_DIR/fuzz-artifacts/<name>/.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-60}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$here/fuzz/ubsan.supp

summary=()
failed=0
for source in "$here"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  program=$build/fuzz/$name
  [ -x "$program" ] || { echo "missing $program: build the fuzzers target" >&2; exit 2; }
  corpus=$build/fuzz-corpus/$name
  artifacts=$build/fuzz-artifacts/$name
  log=$build/fuzz-logs/$name.log
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  [ -d "$here/fuzz/corpus/$name" ] && cp "$here/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null
  echo "== $name: ${seconds}s"
  # A unit that runs for 10 seconds counts as a hang.
  "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  found=$(find "$artifacts" -type f | wc -l)
  summary+=("$(printf '%-20s executions %-10s faults %s (exit %s)' "$name" "${runs:-?}" "$found" "$status")")
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    grep -m1 -E 'ERROR|runtime error|deadly signal|Timeout|leak' "$log"
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit $failed
