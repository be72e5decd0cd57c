#!/bin/sh
# Tests the emulators' start rule (run_program.sh) against a fake `wine`
# that plays a script of outcomes, one per start: "pre:N" ends with code N
# before the program's main (no started file), "main:N" makes the started
# file and ends with code N, "done:R:N" also records the verdict R in it
# (as a main that returned R does) and ends with code N.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/wine" <<'EOF'
#!/bin/sh
n=$(cat "$FAKE_WINE_DIR/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" >"$FAKE_WINE_DIR/count"
outcome=$(sed -n "${n}p" "$FAKE_WINE_DIR/script")
file=$(printf '%s' "${TAVIO_TEST_STARTED_FILE#Z:}" | tr '\\' /)
case "$outcome" in
  main:*)
    : >"$file"
    exit "${outcome#main:}" ;;
  done:*)
    verdict=${outcome#done:}
    echo "ended ${verdict%%:*}" >"$file"
    exit "${verdict#*:}" ;;
  *) exit "${outcome#pre:}" ;;
esac
EOF
chmod +x "$work/bin/wine"
export FAKE_WINE_DIR="$work"
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
PATH="$work/bin:$PATH"
. "$here/run_program.sh"

failures=0
# name | outcomes, one per start | arguments | expected code | expected starts
check() {
  name=$1 outcomes=$2 arguments=$3 want_code=$4 want_starts=$5
  printf '%s\n' $outcomes >"$work/script"
  rm -f "$work/count"
  # shellcheck disable=SC2086  # the arguments are words on purpose
  (tavio_run_program test.exe $arguments) 2>"$work/stderr"
  code=$?
  starts=$(cat "$work/count")
  if [ "$code" -ne "$want_code" ] || [ "$starts" -ne "$want_starts" ]; then
    echo "FAIL $name: code $code (want $want_code), starts $starts (want $want_starts)"
    sed 's/^/  stderr: /' "$work/stderr"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

w=--tavio_watchdog_seconds=60
check "a passing test runs once" "main:0" "$w" 0 1
check "a failing test is never run again" "main:1 main:0" "$w" 1 1
check "a crash inside the test is never run again" "main:5 main:0" "$w" 5 1
check "a start that failed before main is repeated" "pre:1 main:0" "$w" 0 2
check "a failure after a failed start stands" "pre:1 main:1 main:0" "$w" 1 2
check "three failed starts give up" "pre:1 pre:1 pre:1 main:0" "$w" 1 3
check "programs without a watchdog run once" "pre:1 main:0" "--gtest_list_tests" 1 1
check "code 1 after a passing verdict takes the verdict" "done:0:1 main:1" "$w" 0 1
check "a failing verdict stands" "done:1:1 main:0" "$w" 1 1
check "a crash after a passing verdict stands" "done:0:5 main:0" "$w" 5 1
check "the watchdog after a passing verdict stands" "done:0:70 main:0" "$w" 70 1
check "a passing verdict with code 0 is plain" "done:0:0" "$w" 0 1

# The runner's messages say what happened.
printf '%s\n' pre:1 main:0 >"$work/script"
rm -f "$work/count"
(tavio_run_program test.exe "$w") 2>"$work/stderr"
if grep -q "test.exe ended with code 1 before its main began" "$work/stderr"; then
  echo "ok   a repeated start says why"
else
  echo "FAIL a repeated start says why:"; cat "$work/stderr"
  failures=$((failures + 1))
fi
# No started file is left behind.
if [ -n "$(ls "$TMPDIR")" ]; then
  echo "FAIL started files left behind: $(ls "$TMPDIR")"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
