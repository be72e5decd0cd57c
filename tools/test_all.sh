#!/bin/sh
# Runs every test: installs what is missing, builds both trees, runs the
# native tests, the Windows tests under Wine, then each fuzz target for a
# bounded time.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install_deps.sh"
"$top/tools/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)

status=0
ctest --test-dir "$top/build/native" -L native -j "$jobs" --output-on-failure || status=1

wine_root="$top/build/windows/wine"
"$top/testing/wine/prepare_prefix.sh" "$wine_root"
tavio_wine_root="$wine_root"
. "$top/testing/wine/wine_env.sh"
wineserver -p || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Start Wine's system processes now, outside any test: they live as long as
# the server and would otherwise hold the first test's output open.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
# Most Wine tests wait on other processes (the service, Xvfb, Wine's own
# start) rather than compute, so more of them run at once than there are
# cores; none depends on the machine's speed.
wine_jobs=$((jobs * 4))
ctest --test-dir "$top/build/windows" -L wine -j "$wine_jobs" --output-on-failure || status=1

"$top/tools/run_fuzzers.sh" "${TAVIO_FUZZ_SECONDS:-30}" || status=1
exit $status
