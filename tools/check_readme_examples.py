#!/usr/bin/env python3
"""Runs the console examples of README.md and compares what they print.

Every ```console block is a shell session: a line "$ command" runs the
command, the lines up to the next "$ " line (or the end of the block) are
what it must print. Blocks run in order in one session, so a word learned in
one block is known in the next, as in the README's story. The user
dictionary directory /tmp/my_words of the examples becomes a fresh
directory of this run, and build/native/bin the native tree's programs.
Examples that run programs of the Windows tree (build/windows/...) need
Wine, a display and a running service; they are listed as skipped here and
checked by the Wine tests of those programs (tools/tavio_typepad's test
types the README's keys).

Usage: check_readme_examples.py README.md NATIVE_BIN_DIR
Exit code 0 when every example prints exactly what the README shows.
"""

import os
import shutil
import subprocess
import sys
import tempfile


def console_blocks(text):
    """Yields (line number, [lines]) of each ```console block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```console":
            start = i + 1
            j = start
            while j < len(lines) and lines[j].strip() != "```":
                j += 1
            yield start + 1, lines[start:j]
            i = j
        i += 1


def examples(block_start, block):
    """Yields (line number, command, expected output lines) of a block."""
    command = None
    expected = []
    line_no = 0
    for offset, line in enumerate(block):
        if line.startswith("$ "):
            if command is not None:
                yield line_no, command, expected
            command, expected, line_no = line[2:], [], block_start + offset
        elif command is not None:
            expected.append(line)
    if command is not None:
        yield line_no, command, expected


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    readme, native_bin = argv[1], os.path.abspath(argv[2])
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    words = tempfile.mkdtemp(prefix="tavio-readme-")
    cwd = os.path.dirname(os.path.abspath(readme))
    failures = 0
    checked = 0
    try:
        for block_start, block in console_blocks(text):
            for line_no, command, expected in examples(block_start, block):
                command = command.replace("/tmp/my_words", words)
                if "build/windows/" in command:
                    print(f"README.md:{line_no}: skipped (Windows tree): "
                          f"$ {command}")
                    continue
                if command.startswith("cd "):
                    target = command[3:].strip()
                    if target.rstrip("/") == "build/native/bin":
                        cwd = native_bin
                    else:
                        cwd = os.path.join(cwd, target)
                    continue
                result = subprocess.run(
                    command, shell=True, cwd=cwd, capture_output=True,
                    env=dict(os.environ, LC_ALL="C.UTF-8"))
                got = result.stdout.decode("utf-8", "replace").rstrip("\n")
                want = "\n".join(expected).rstrip("\n")
                checked += 1
                if got != want or result.returncode != 0:
                    failures += 1
                    print(f"README.md:{line_no}: $ {command}")
                    print(f"  exit code {result.returncode}")
                    print("  README shows:")
                    print("\n".join("    " + l for l in want.split("\n")))
                    print("  the program printed:")
                    print("\n".join("    " + l for l in got.split("\n")))
                    err = result.stderr.decode("utf-8", "replace").strip()
                    if err:
                        print("  standard error:\n    " + err)
    finally:
        shutil.rmtree(words, ignore_errors=True)
    print(f"{checked} examples, {failures} differ")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
