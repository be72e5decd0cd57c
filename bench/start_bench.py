#!/usr/bin/env python3
"""Start time and peak memory of the native tavio_convert.

  start_bench.py start  <tavio_convert> [runs]     process start to the first
                                                   answer line (median, max),
                                                   beside a trivial program
  start_bench.py memory <tavio_convert> <everyday_inputs.tsv> [inputs]
                                                   peak resident memory while
                                                   answering everyday inputs

Times are wall-clock from just before the process is spawned to the first
line of its standard output. Peak memory is the ru_maxrss that /usr/bin/time
(Debian package "time") reports: Linux keeps a process's high-water mark
across exec, so a child forked from this Python process would count the
interpreter's memory too.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def first_line_ms(argv, stdin_bytes=None):
    """Spawns argv, returns ms to the first stdout line."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin_bytes else
                             subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    if stdin_bytes:
        child.stdin.write(stdin_bytes)
        child.stdin.close()
    child.stdout.readline()
    elapsed = (time.perf_counter() - start) * 1000
    child.stdout.read()
    if child.wait() != 0:
        sys.exit(f"{argv[0]} exited with {child.returncode}")
    return elapsed


def peak_rss_kib(argv, stdin_bytes=None):
    """Runs argv under /usr/bin/time, returns its peak resident set in KiB."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                       input=stdin_bytes, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1])


def start(convert, runs):
    user_dir = tempfile.mkdtemp(prefix="tavio_start_bench_")
    cases = [("trivial program (/bin/echo)", ["/bin/echo", "x"]),
             ("tavio_convert kanji",
              [convert, "--user-dictionary", user_dir, "kanji"])]
    for name, argv in cases:
        first_line_ms(argv)  # page cache warm
        times = [first_line_ms(argv) for _ in range(runs)]
        print(f"{name}: start to first answer median "
              f"{statistics.median(times):.1f} ms, max {max(times):.1f} ms "
              f"({runs} runs); peak RSS {peak_rss_kib(argv) / 1024:.1f} MiB")


def memory(convert, tsv, count):
    inputs = []
    with open(tsv, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            inputs.append(line.split("\t")[0])
    lines = [inputs[i % len(inputs)] for i in range(count)]
    user_dir = tempfile.mkdtemp(prefix="tavio_memory_bench_")
    maxrss = peak_rss_kib([convert, "--user-dictionary", user_dir],
                          ("\n".join(lines) + "\n").encode("utf-8"))
    print(f"tavio_convert answering {count} everyday inputs "
          f"({len(inputs)} distinct): peak RSS {maxrss / 1024:.1f} MiB")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "start":
        start(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 20)
    elif len(sys.argv) >= 4 and sys.argv[1] == "memory":
        memory(sys.argv[2], sys.argv[3],
               int(sys.argv[4]) if len(sys.argv) > 4 else 1000)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
