#!/usr/bin/env bash
# Builds the program (build/ or $VERDALO_BUILD_DIR) and makes the Debian package verdalo_<version>_amd64.deb in
# the repository's top folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VERDALO_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
deb=$(ls "$build"/package/verdalo_*_amd64.deb)
cp "$deb" "$root/"
echo "$root/$(basename "$deb")"
