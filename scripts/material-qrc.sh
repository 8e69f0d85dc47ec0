#!/usr/bin/env bash
# Regenerates Sources/Gui/MaterialModule.qrc from the files of our Material QML module
# (qml/Material/) and the icons (qml/icons/). Run it after adding or removing such a file.
set -euo pipefail
cd "$(dirname "$0")/.."
out=Sources/Gui/MaterialModule.qrc
{
  echo '<RCC>'
  echo '    <qresource prefix="/">'
  find qml/Material -type f \( -name '*.qml' -o -name '*.js' -o -name 'qmldir' \) | LC_ALL=C sort | while read -r f; do
    echo "        <file alias=\"$f\">../../$f</file>"
  done
  find qml/icons -type f -name '*.svg' | LC_ALL=C sort | while read -r f; do
    echo "        <file alias=\"${f#qml/}\">../../$f</file>"
  done
  echo '    </qresource>'
  echo '</RCC>'
} > "$out"
echo "wrote $out"
