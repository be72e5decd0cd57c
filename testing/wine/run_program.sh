# Sourced by the Wine emulators of the test runs (after wine_env.sh):
# tavio_run_program PROGRAM.exe [ARGS...] runs the program under Wine and
# returns its exit code.
#
# Under a loaded machine a Wine start was seen, rarely, to end within
# milliseconds with code 1 and no output at all: Wine gave up before the
# program's own code ran. For a test that is no verdict on the code under
# test, and one such start used to fail a whole CI run. Test programs
# (those CTest runs with a watchdog) say that their main began by creating
# the file named in TAVIO_TEST_STARTED_FILE; a run that fails without it is
# started again, twice at most, and says so. A run that reached its main is
# never repeated, whatever its result.
#
# The same file then receives the program's verdict ("ended N", the result
# of its tests) just before its main returns. Wine was seen, rarely, to
# fail on the way out after that: its client lost its connection to the
# Wine server ("wine client error:...: write: Bad file descriptor") and
# ended the process with code 1 after every test had passed and said so.
# Only that case, code 1 after a recorded verdict of 0, takes the
# program's own verdict, and says so; any other exit code (a crash on the
# way out, the watchdog's) stands.

tavio_run_program() {
  started=""
  for argument in "$@"; do
    case "$argument" in
      --tavio_watchdog_seconds=*) started=yes ;;
    esac
  done
  if [ -n "$started" ]; then
    started=$(mktemp "${TMPDIR:-/tmp}/tavio-started.XXXXXX") || return 1
    # The program sees it as a path on Wine's Z: drive (the Unix root).
    TAVIO_TEST_STARTED_FILE="Z:$(printf '%s' "$started" | tr / '\\')"
    export TAVIO_TEST_STARTED_FILE
  fi
  attempt=1
  while :; do
    [ -z "$started" ] || rm -f "$started"
    wine "$@"
    status=$?
    [ "$status" -ne 0 ] && [ -n "$started" ] && [ ! -e "$started" ] &&
      [ "$attempt" -lt 3 ] || break
    echo "${0##*/}: $1 ended with code $status before its main began" \
      "(a failed Wine start, attempt $attempt); starting it again" >&2
    attempt=$((attempt + 1))
    sleep 1
  done
  if [ "$status" -eq 1 ] && [ -n "$started" ] &&
    [ "$(cat "$started" 2>/dev/null)" = "ended 0" ]; then
    echo "${0##*/}: $1 ended with code 1 after its main had returned 0 with" \
      "every test passed (Wine failed on the way out); taking the tests'" \
      "verdict" >&2
    status=0
  fi
  [ -z "$started" ] || rm -f "$started"
  unset TAVIO_TEST_STARTED_FILE
  # A program that dies before its first flush leaves no output at all: say
  # at least how it ended (5 is a crash, see prepare_prefix.sh).
  [ "$status" -eq 0 ] || echo "${0##*/}: $1 exited with code $status" >&2
  return "$status"
}
