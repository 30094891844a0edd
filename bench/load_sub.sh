#!/usr/bin/env bash
# Load run of the conversion endpoint: starts the Release build on
# 127.0.0.1:$PORT from a fresh folder with 30 proxy groups and 30,000 rules
# (three local rule sets of 10,000 lines) configured, and a loopback fixture
# server holding a 10,000-node subscription, which the service caches after
# the first request. Reports the median time of one "/sub?target=clash" and
# one "/sub?target=surge&ver=4" (5 requests each, after a warm-up), the
# requests per second of wrk with 4 connections on 4 threads against the
# Clash request (the service runs 4 workers), and the service's peak
# resident memory during the wrk run. Then it stops the service with SIGINT.
#
#   bench/load_sub.sh                # builds build-release/tidewrangler first
#   PORT=25610 DURATION=10 bench/load_sub.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
port=${PORT:-25598}
fixture_port=${FIXTURE_PORT:-25597}
duration=${DURATION:-20}
build=${BUILD:-$here/build-release}

command -v wrk >/dev/null || { echo "wrk is missing: run scripts/setup.sh" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tidewrangler >/dev/null

run_dir=$(mktemp -d)
service_pid=""
fixture_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill -9 "$service_pid" 2>/dev/null || true
  [ -n "$fixture_pid" ] && kill "$fixture_pid" 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

# The fixture documents: the subscription and the rule sets, written here.
mkdir -p "$run_dir/www" "$run_dir/rules"
/usr/bin/python3 - "$run_dir" <<'PY'
import base64, sys
root = sys.argv[1]
regions = ["HK", "JP", "SG", "US", "TW", "KR", "DE", "UK", "FR", "NL"]
links = []
for i in range(10000):
    region = regions[i % len(regions)]
    userinfo = base64.urlsafe_b64encode(b"aes-256-gcm:secret-%d" % i).decode().rstrip("=")
    links.append("ss://%s@node%d.example.net:%d#%s%%20%05d" % (userinfo, i, 10000 + i % 50000, region, i))
with open(root + "/www/sub.txt", "w") as out:
    out.write(base64.b64encode("\n".join(links).encode()).decode())
for n in range(3):
    with open(root + "/rules/set%d.list" % n, "w") as out:
        for i in range(10000):
            out.write("DOMAIN-SUFFIX,site%d-%d.example.org\n" % (n, i))
PY
cp -r "$here/base" "$run_dir/base"
{
  echo "[common]"
  echo "api_mode=false"
  echo "clash_rule_base=base/clash.yml"
  echo "surge_rule_base=base/surge.conf"
  echo "[node_pref]"
  echo "clash_use_new_field_name=true"
  echo "[rulesets]"
  echo "enabled=true"
  for n in 0 1 2; do echo "ruleset=G$n,rules/set$n.list"; done
  echo "ruleset=Proxy,[]FINAL"
  echo "[proxy_groups]"
  echo 'custom_proxy_group=Proxy`select`.*`[]DIRECT'
  for n in $(seq 1 29); do echo "custom_proxy_group=G$n\`url-test\`(HK|JP|SG)\`http://www.gstatic.com/generate_204\`300"; done
  echo "[server]"
  echo "listen=127.0.0.1"
  echo "port=$port"
  echo "[advanced]"
  echo "log_level=warn"
  echo "max_concurrent_threads=4"
  echo "max_allowed_download_size=16777216"
  echo "enable_cache=true"
  echo "cache_subscription=3600"
  echo "cache_config=3600"
  echo "cache_ruleset=3600"
} >"$run_dir/pref.ini"

/usr/bin/python3 -m http.server "$fixture_port" --bind 127.0.0.1 --directory "$run_dir/www" >/dev/null 2>&1 &
fixture_pid=$!
cp "$build/tidewrangler" "$run_dir/"
"$run_dir/tidewrangler" -f "$run_dir/pref.ini" -l "$run_dir/service.log" >/dev/null &
service_pid=$!
for _ in $(seq 100); do
  curl -fs "http://127.0.0.1:$port/version" >/dev/null 2>&1 && break
  sleep 0.05
done

source_url="http%3A%2F%2F127.0.0.1%3A$fixture_port%2Fsub.txt"
clash_url="http://127.0.0.1:$port/sub?target=clash&url=$source_url"
surge_url="http://127.0.0.1:$port/sub?target=surge&ver=4&url=$source_url"

# Median of 5 timed requests after one warm-up (which fills the cache).
median_ms() {
  curl -fs -o /dev/null "$1" || { echo "request failed: $1" >&2; cat "$run_dir/service.log" >&2; exit 1; }
  for _ in 1 2 3 4 5; do curl -fs -o /dev/null -w '%{time_total}\n' "$1"; done |
    sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[3] * 1000 }'
}
clash_ms=$(median_ms "$clash_url")
surge_ms=$(median_ms "$surge_url")
nodes=$(curl -fs "$clash_url" | grep -c 'type: ss' || true)
rules=$(curl -fs "$clash_url" | grep -c '^ *- DOMAIN-SUFFIX' || true)

wrk_out=$(wrk -t4 -c4 -d"${duration}"s --latency "$clash_url")
echo "$wrk_out" >&2
rps=$(awk '/Requests\/sec:/ { print $2 }' <<<"$wrk_out")
errors=$(awk '/Socket errors:/ { gsub(",", ""); e += $4 + $6 + $8 + $10 } /Non-2xx/ { e += $5 } END { print e + 0 }' <<<"$wrk_out")
peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$service_pid/status")

kill -INT "$service_pid"
wait "$service_pid" || true
service_pid=""

echo
echo "profile: $nodes nodes, $rules DOMAIN-SUFFIX rules, 30 groups"
echo "one /sub?target=clash (median of 5): $clash_ms ms"
echo "one /sub?target=surge&ver=4 (median of 5): $surge_ms ms"
echo "wrk -t4 -c4 -d${duration}s (4 workers): $rps requests per second, $errors errors"
echo "peak resident memory of the service: $((peak_kib / 1024)) MiB ($peak_kib KiB)"
