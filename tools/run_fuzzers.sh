#!/bin/sh
# Builds the libFuzzer targets with clang into build/fuzz and runs each for
# $1 seconds (default 30) from its committed seed corpus.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-30}"
out="$top/build/fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$out" -G Ninja -DTAVIO_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target tavio_fuzzers -j "$(nproc 2>/dev/null || echo 2)"
status=0
for fuzzer in "$out"/fuzz/*_fuzzer; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  seeds="$top/testing/fuzz_corpus/$name"
  work="$out/corpus/$name"
  mkdir -p "$work"
  echo "fuzzing $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=0 "$work" "$seeds" >"$out/$name.log" 2>&1 || {
    status=1; tail -n 40 "$out/$name.log"; }
done
exit $status
