#!/bin/sh
# Regenerates the tray program's screenshots in docs/ from the Windows build
# (cmake --build build/windows --target tray_screenshots first).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$top/docs"
winpath() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }
exec "$top/testing/tray/with_xvfb.sh" "$top/build/windows/wine_tray_run.sh" \
  "$top/build/windows/testing/tray/tray_screenshots.exe" \
  "$(winpath "$top/docs")" "$(winpath "$top")"
