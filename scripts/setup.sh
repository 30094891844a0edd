#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks to build, test and run
# Tidewrangler. Safe to run again: it only installs what is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkgconf clang libclang-rt-14-dev
  libevent-dev libcurl4-openssl-dev libpcre2-dev libyaml-cpp-dev libyaml-dev
  libtoml11-dev rapidjson-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-yaml python3-jinja2
  nodejs npm openssl
  curl wrk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm may come from outside Debian on some machines; only the commands matter.
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs/}")
  missing=("${missing[@]/npm/}")
fi
read -r -a missing <<<"${missing[*]}"
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq >/dev/null
  $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

"$here/scripts/fetch-quickjs.sh"
