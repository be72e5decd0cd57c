#!/bin/sh
# One Xvfb display for a CTest run of the tray's window tests (a CTest
# fixture): `start STATE` starts it on a display number derived from this
# shell's PID (the next numbers when taken) and writes "DISPLAY PID" to
# STATE; `stop STATE` stops that server by its PID. with_xvfb.sh uses the
# display while STATE names a live server, else starts one of its own.
set -u
command=$1
state=$2
case "$command" in
  start)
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
echo "usage: xvfb_fixture.sh start|stop STATE" >&2
exit 2
