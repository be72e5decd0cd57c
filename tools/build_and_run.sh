#!/bin/sh
# Installs what the build needs, builds the native and Windows trees, then
# starts the conversion service under Wine and shows it answering a
# conversion over its named pipe.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install_deps.sh"
"$top/tools/build.sh"

bin="$top/build/windows/bin"
if [ ! -f "$bin/tavio_service.exe" ]; then
  echo "built: $top/build/native and $top/build/windows"
  exit 0
fi
wine_root="$top/build/windows/wine"
"$top/testing/wine/prepare_prefix.sh" "$wine_root"
tavio_wine_root="$wine_root"
. "$top/testing/wine/wine_env.sh"
[ $# -gt 0 ] || set -- kanji kisha watashihagakuseidesu qreporter vemoji
exec "$top/tools/demo_service.sh" "$bin" "$@"
