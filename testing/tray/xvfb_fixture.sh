#!/bin/sh
# One Xvfb display for a CTest run of the tray's window tests (a CTest
# fixture): `start STATE` starts it on a display number derived from this
# shell's PID (the next numbers when taken) and writes "DISPLAY PID" to
# STATE; `stop STATE` stops that server by its PID. with_xvfb.sh uses the
# display while STATE names a live server, else starts one of its own.
#
# With WINE_ROOT (the tray tests' prefix folder), both also end that
# prefix's Wine session: its desktop process keeps the display of the
# program that started it, so a session left from an earlier run (or from
# the listing, on a display of its own) would draw on a server that is gone.
set -u
command=$1
state=$2
wine_root=${3:-}

end_wine_session() {
  [ -n "$wine_root" ] && [ -d "$wine_root/prefix" ] || return 0
  (
    tavio_wine_root="$wine_root"
    . "$(dirname "$0")/../wine/wine_env.sh"
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
  ) </dev/null >/dev/null 2>&1
  return 0
}
case "$command" in
  start)
    end_wine_session
    base=$(( 200 + ($$ % 700) ))
    for attempt in 0 1 2 3 4 5 6 7 8 9; do
      display=$(( base + attempt * 11 ))
      [ -e "/tmp/.X${display}-lock" ] && continue
      Xvfb ":${display}" -screen 0 1280x800x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
      pid=$!
      tries=0
      while [ ! -S "/tmp/.X11-unix/X${display}" ] && kill -0 "$pid" 2>/dev/null && [ $tries -lt 200 ]; do
        sleep 0.05
        tries=$((tries + 1))
      done
      if kill -0 "$pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X${display}" ]; then
        echo "${display} ${pid}" > "$state"
        exit 0
      fi
      kill "$pid" 2>/dev/null
    done
    echo "xvfb_fixture.sh: no free display" >&2
    exit 1
    ;;
  stop)
    end_wine_session
    [ -f "$state" ] || exit 0
    read -r display pid < "$state"
    # Only the server this fixture started.
    if tr '\0' ' ' < "/proc/${pid}/cmdline" 2>/dev/null | grep -q "^Xvfb :${display} "; then
      kill "$pid"
    fi
    rm -f "$state"
    exit 0
    ;;
esac
echo "usage: xvfb_fixture.sh start|stop STATE [WINE_ROOT]" >&2
exit 2
