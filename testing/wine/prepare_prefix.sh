#!/bin/sh
# Creates the private Wine prefix and the ja_JP locale under $1 once; safe to
# call from concurrent test runs (a lock serialises them).
set -eu
root="$1"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$root"
tavio_wine_root="$root"
. "$here/wine_env.sh"
exec 9>"$root/.prepare.lock"
flock 9
[ -f "$WINEPREFIX/.tavio-ready" ] && exit 0

if [ ! -d "$LOCPATH/ja_JP.UTF-8" ]; then
  mkdir -p "$LOCPATH"
  localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" >/dev/null 2>&1 || test -d "$LOCPATH/ja_JP.UTF-8"
fi

# Wine programs started here outlive the script (wineserver is a daemon), so
# none of them may inherit the lock's descriptor.
wineboot -i >/dev/null 2>&1 9>&-
# wineboot returns while the new prefix is still being set up in the
# background; a service registered meanwhile was lost again. Wait until
# every Wine process of the set-up has ended.
wineserver -w 9>&-
# Keep one wineserver alive for the whole run: without it every Wine start
# waits about 3 s for the previous server to linger out. It fails harmlessly
# when a server is already running.
wineserver -p60 9>&- </dev/null >/dev/null 2>&1 || true
wine cmd /c exit >/dev/null 2>&1 9>&-
# StartServiceCtrlDispatcherW from a console only fails with 1063 after ~10 s
# unless the service manager believes a service is already current.
wine reg add 'HKLM\System\CurrentControlSet\Control\ServiceCurrent' /ve /t REG_DWORD /d 999 /f >/dev/null 2>&1 9>&-
# A crashing program would otherwise start winedbg, which waits for ever (a
# test that never ends); with an empty debugger it exits at once with code 5,
# so every crash fails its test fast and visibly.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1 9>&-
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1 9>&-
touch "$WINEPREFIX/.tavio-ready"
