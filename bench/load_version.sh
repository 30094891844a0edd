#!/usr/bin/env bash
# Load run of the service: starts the Release build on 127.0.0.1:$PORT from a
# fresh folder (built-in settings), runs wrk against "/version" (4 threads,
# 64 connections, 30 seconds), and reports requests per second, the p50 and
# p99 latencies, the errors, and the resident memory before the load and
# after 1,000,000 requests (more wrk runs follow when the first served
# fewer). Then it stops the service with SIGINT and checks its exit status.
#
#   bench/load_version.sh            # builds build-release/tidewrangler first
#   PORT=25600 DURATION=10 bench/load_version.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
port=${PORT:-25599}
duration=${DURATION:-30}
target_requests=${REQUESTS:-1000000}
build=${BUILD:-$here/build-release}

command -v wrk >/dev/null || { echo "wrk is missing: run scripts/setup.sh" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tidewrangler >/dev/null

run_dir=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill -9 "$service_pid" 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

# A folder of its own: no preference file, so the built-in defaults apply.
cp "$build/tidewrangler" "$run_dir/"
PORT=$port "$run_dir/tidewrangler" -l "$run_dir/service.log" >/dev/null &
service_pid=$!
url="http://127.0.0.1:$port/version"
for _ in $(seq 100); do
  curl -fs "$url" >/dev/null 2>&1 && break
  sleep 0.05
done
curl -fs "$url" >/dev/null || { echo "the service does not answer" >&2; cat "$run_dir/service.log" >&2; exit 1; }

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$service_pid/status"; }
rss_before=$(rss_kib)

# One wrk run: prints "requests errors rps p50 p99".
wrk_run() {
  local out
  out=$(wrk -t4 -c64 -d"$1"s --latency "$url")
  echo "$out" >&2
  awk '
    / requests in / { requests = $1 }
    /Requests\/sec:/ { rps = $2 }
    /^ +50%/ { p50 = $2 }
    /^ +99%/ { p99 = $2 }
    /Socket errors:/ { gsub(",", ""); errors += $4 + $6 + $8 + $10 }
    /Non-2xx or 3xx responses:/ { errors += $5 }
    END { printf "%d %d %s %s %s\n", requests, errors + 0, rps, p50, p99 }' <<<"$out"
}

read -r requests errors rps p50 p99 < <(wrk_run "$duration")
total=$requests
total_errors=$errors
while [ "$total" -lt "$target_requests" ]; do
  rest=$(( (target_requests - total) * 11 / 10 ))
  seconds=$(awk -v r="$rest" -v s="$rps" 'BEGIN { t = int(r / s) + 1; print t }')
  read -r more more_errors _ < <(wrk_run "$seconds")
  total=$((total + more))
  total_errors=$((total_errors + more_errors))
done
rss_after=$(rss_kib)

kill -INT "$service_pid"
status=0
wait "$service_pid" || status=$?
service_pid=""

echo
echo "wrk -t4 -c64 -d${duration}s $url"
echo "requests per second: $rps"
echo "latency p50: $p50  p99: $p99"
echo "errors (first run): $errors  (all runs): $total_errors"
echo "requests served in all: $total"
echo "resident memory before: $((rss_before / 1024)) MiB ($rss_before KiB)"
echo "resident memory after $total requests: $((rss_after / 1024)) MiB ($rss_after KiB)"
echo "growth: $(( (rss_after - rss_before) / 1024 )) MiB ($((rss_after - rss_before)) KiB)"
echo "service exit status after SIGINT: $status"
