#!/bin/sh
# Creates the private Wine prefix and the ja_JP locale under $1 once; safe to
# call from concurrent test runs (a lock serialises them).
set -eu
root="$1"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$root"
. "$here/wine_env.sh" "$root"
exec 9>"$root/.prepare.lock"
flock 9
[ -f "$WINEPREFIX/.tavio-ready" ] && exit 0

if [ ! -d "$LOCPATH/ja_JP.UTF-8" ]; then
  mkdir -p "$LOCPATH"
  localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" >/dev/null 2>&1 || test -d "$LOCPATH/ja_JP.UTF-8"
fi

wineboot -i >/dev/null 2>&1
# Keep one wineserver alive for the whole run: without it every Wine start
# waits about 3 s for the previous server to linger out.
wineserver -p
wine cmd /c exit >/dev/null 2>&1
# StartServiceCtrlDispatcherW from a console only fails with 1063 after ~10 s
# unless the service manager believes a service is already current.
wine reg add 'HKLM\System\CurrentControlSet\Control\ServiceCurrent' /ve /t REG_DWORD /d 999 /f >/dev/null 2>&1
touch "$WINEPREFIX/.tavio-ready"
