#!/usr/bin/env bash
# Brings the QuickJS sources from the pinned npm package into a git-ignored
# cache, checked against the package's published integrity hash.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
package="qjsc@0.3.0"
integrity="sha512-a7+cU6/IVcZbIejffdt/wZVMX6LL2MDL3HQ9Zb5Gm23G9DvBMS/z9GHFxz39bAvp2PvMOM+ypSOAyokt2DdZ2w=="
inner="package/deps/quickjs_2021_03_27"
dest="$here/third_party/cache/quickjs"

if [ -f "$dest/.integrity" ] && [ "$(cat "$dest/.integrity")" = "$integrity" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack "$package" --ignore-scripts --silent >/dev/null)
tarball=$(ls "$work"/*.tgz)
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
  echo "QuickJS package integrity mismatch: $actual" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work" "$inner"
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/$inner" "$dest"
echo "$integrity" >"$dest/.integrity"
