#!/bin/sh
# Takes the README's picture of tavio_typepad: types a script through
# TavioIME.dll against the real service on a private pipe, on an Xvfb
# display of its own, and saves the screen region as a PNG.
#   tools/tavio_typepad/screenshot.sh BUILD_DIR OUT.png [KEYS]
set -eu
build=$(cd "$1" && pwd)
out=$2
keys=${3:-"kanji henkan{Down}"}
display=":$(( 50 + $$ % 400 ))"
pipe="TavioIME.Screenshot.$$"
work=$(mktemp -d)
# A Wine session of its own, bound to this display (see typepad_test.sh).
export TAVIO_WINE_ROOT="$build/wine_typepad"
session_end() {
  WINEPREFIX="$TAVIO_WINE_ROOT/prefix" wineserver -k 2>/dev/null || true
  WINEPREFIX="$TAVIO_WINE_ROOT/prefix" wineserver -w 2>/dev/null || true
}
session_end
Xvfb "$display" -screen 0 1024x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
service=""
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null || true
  session_end
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY="$display"
export PROGRAMDATA="Z:$(echo "$work" | tr / '\\')"
sleep 0.5
"$build/wine_run.sh" "$build/bin/tavio_service.exe" "--test-pipe=\\\\.\\pipe\\$pipe" >"$work/service.log" 2>&1 &
service=$!
i=0
until grep -q listening "$work/service.log"; do
  i=$((i + 1)); [ $i -gt 1800 ] && { echo "no service"; cat "$work/service.log"; exit 1; }; sleep 0.1
done
"$build/wine_run.sh" "$build/bin/tavio_typepad.exe" --window --hold-ms 6000 \
  --keys "$keys" --pipe "$pipe" >"$work/typed.txt" &
typepad=$!
# The document line appears once the keys are typed; the window stays.
i=0
until [ -s "$work/typed.txt" ]; do
  i=$((i + 1)); [ $i -gt 600 ] && { echo "no document"; exit 1; }; sleep 0.1
done
sleep 1.5
/usr/bin/import -display "$display" -window root -crop 560x400+30+30 +repage "$out"
wait "$typepad" || true
echo "document: $(cat "$work/typed.txt")"
