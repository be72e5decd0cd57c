#!/bin/sh
# Runs a command with DISPLAY set to an Xvfb server of its own: the display
# number comes from this shell's PID (so concurrent runs of other people
# rarely meet), the next numbers are tried when it is taken. The server is
# stopped by its PID when the command ends; the command's exit code is kept.
#   with_xvfb.sh [--shared=STATE] COMMAND [ARG...]
# With --shared, the display of xvfb_fixture.sh's STATE is used while its
# server runs (a CTest run's fixture), and no server is started here.
set -u
case "${1:-}" in
  --shared=*)
    state=${1#--shared=}
    shift
    if [ -f "$state" ]; then
      read -r display pid < "$state"
      if kill -0 "$pid" 2>/dev/null; then
        export DISPLAY=":${display}"
        exec "$@"
      fi
    fi
    ;;
esac
base=$(( 200 + ($$ % 700) ))
xvfb_pid=""
for attempt in 0 1 2 3 4 5 6 7 8 9; do
  display=$(( base + attempt * 7 ))
  [ -e "/tmp/.X${display}-lock" ] && continue
  Xvfb ":${display}" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  # Ready once its socket exists; gone when the number was taken after all.
  tries=0
  while [ ! -S "/tmp/.X11-unix/X${display}" ] && kill -0 "$xvfb_pid" 2>/dev/null && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X${display}" ]; then
    break
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done
if [ -z "$xvfb_pid" ]; then
  echo "with_xvfb.sh: no free display for Xvfb" >&2
  exit 1
fi
export DISPLAY=":${display}"
"$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit $status
