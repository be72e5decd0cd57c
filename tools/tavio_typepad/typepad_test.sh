#!/bin/sh
# Types scripts through TavioIME.dll with tavio_typepad against the real
# tavio_service.exe on a pipe of this test's own, and checks the document.
#   typepad_test.sh WINE_RUN BIN_DIR
set -u
wine_run=$1
bin=$2
pipe="TavioIME.TypepadTest.$$"
data=$(mktemp -d)
# The service keeps the user dictionary of this run to itself.
export PROGRAMDATA="Z:$(echo "$data" | tr / '\\')"
export WINEDEBUG=-all
# The text service's candidate list is a real window: a display of our own,
# and a Wine session of our own bound to it. Wine's desktop process belongs
# to a session and to the display of the program that started it, so in the
# shared session (where any test may start it without a display) no window
# of ours could be created; and it must end with our display.
export TAVIO_WINE_ROOT="$bin/../wine_typepad"
session_end() {
  WINEPREFIX="$TAVIO_WINE_ROOT/prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$TAVIO_WINE_ROOT/prefix" wineserver -w 2>/dev/null
}
session_end
n=$(( 500 + $$ % 400 ))
tries=0
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
  n=$(( 500 + (n - 500 + 1) % 400 ))
  tries=$((tries + 1))
  if [ $tries -gt 50 ]; then echo "no free X display"; exit 1; fi
done
Xvfb ":$n" -screen 0 1024x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$n"
i=0
until [ -e "/tmp/.X11-unix/X$n" ]; do
  i=$((i + 1))
  if [ $i -gt 100 ]; then echo "Xvfb did not start"; exit 1; fi
  sleep 0.1
done
"$wine_run" "$bin/tavio_service.exe" "--test-pipe=\\\\.\\pipe\\$pipe" >"$data/service.log" 2>&1 </dev/null &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; session_end; kill $xvfb 2>/dev/null; rm -rf "$data"' EXIT
i=0
until grep -q "listening" "$data/service.log" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 600 ]; then echo "the service did not start"; exit 1; fi
  sleep 0.1
done
status=0
check() {
  # Into a file, not a pipe: Wine's desktop process, started by the first
  # window, inherits the output and outlives the program.
  "$wine_run" "$bin/tavio_typepad.exe" --keys "$1" --pipe "$pipe" \
    >"$data/typed.txt" 2>"$data/typed.err" </dev/null
  got=$(tr -d '\r' <"$data/typed.txt")
  if [ "$got" = "$2" ]; then
    echo "ok: $1 -> $got"
  else
    echo "FAILED: $1 -> '$got', expected '$2'"
    sed 's/^/  typepad: /' "$data/typed.err"
    status=1
  fi
}
check "kanji " "漢字"
check "kanji{Esc}" ""
check "kanji{Back}{Back}{Enter}" "か"
# Enter takes the service's default commit: the reading for a word with
# many candidates.
check "nihongo{Enter}" "にほんご"
exit $status
