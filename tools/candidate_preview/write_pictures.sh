#!/bin/sh
# Writes the candidate window pictures under docs/ at 96 and 144 DPI, each
# run under Wine on an Xvfb display of its own (build the cross tree first:
# cmake --build build/windows --target candidate_preview).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
run="$top/build/windows/candidate_window_run.sh"
exe="$top/build/windows/bin/candidate_preview.exe"
mkdir -p "$top/docs"
for dpi in 96 144; do
  "$run" "$dpi" "$exe" "Z:$top/docs/candidate_window_kanji_$dpi.png" \
    --sample kanji --selected 0
  "$run" "$dpi" "$exe" "Z:$top/docs/candidate_window_emoji_$dpi.png" \
    --sample emoji --selected 1
done
