#!/usr/bin/env bash
# Copies the standard icons listed in qml/icons/SOURCES.txt from an unpacked
# @material-design-icons/svg package (npm pack, then tar xzf) into qml/icons/<group>/<name>.svg.
# Usage: scripts/vendor-material-icons.sh /path/to/package
set -euo pipefail
pkg="${1:?path of the unpacked package folder}"
cd "$(dirname "$0")/.."
grep -v '^#' qml/icons/SOURCES.txt | while read -r name src; do
  [ -z "$name" ] || [ "$src" = ours ] && continue
  mkdir -p "qml/icons/$(dirname "$name")"
  cp "$pkg/$src.svg" "qml/icons/$name.svg"
done
cp "$pkg/LICENSE" qml/icons/LICENSE-material-design-icons
