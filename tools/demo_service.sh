#!/bin/sh
# Starts tavio_service.exe (from folder $1) in a console under Wine on a pipe
# of its own, waits for its listening line, asks it for the candidates of the
# remaining arguments with tavio_ask.exe, then stops it. The caller has set
# up the Wine environment (see tools/build_and_run.sh).
set -eu
bin="$1"
shift
[ $# -gt 0 ] || set -- kanji
pipe='\\.\pipe\TavioIME.Demo'
log=$(mktemp)
wineserver -p 2>/dev/null || true
wine "$bin/tavio_service.exe" "--test-pipe=$pipe" >"$log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 1 300); do
  grep -q 'listening on' "$log" && break
  kill -0 $service 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
tr -d '\r' <"$log"
wine "$bin/tavio_ask.exe" "--pipe=$pipe" "$@" | tr -d '\r'
