#!/bin/sh
# Installs what the build needs, builds the native and Windows trees, then
# starts the conversion service under Wine and shows it answering a
# conversion over its named pipe.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install_deps.sh"
"$top/tools/build.sh"

bin="$top/build/windows/bin"
for program in tavio_service.exe tavio_ask.exe; do
  if [ ! -f "$bin/$program" ]; then
    echo "build_and_run.sh: the build did not make $bin/$program" >&2
    exit 1
  fi
done
wine_root="$top/build/windows/wine"
"$top/testing/wine/prepare_prefix.sh" "$wine_root"
tavio_wine_root="$wine_root"
. "$top/testing/wine/wine_env.sh"
[ $# -gt 0 ] || set -- kanji kisha watashihagakuseidesu qreporter vemoji
exec "$top/tools/demo_service.sh" "$bin" "$@"
