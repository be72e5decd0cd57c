#!/usr/bin/env python3
"""Scores conversion against the sets that build_sets.py makes.

For each item the typed romaji goes through tavio_convert the way the text
service uses the service: what Space commits is the default commit when it
differs from the kana, else the first candidate without its label. An item is
Space-correct when that text is the expected one, and first-page when the
expected text is among the first five candidates. Misses are split into: on
the first page, on a later page, not offered.

A report, not a test: there is no threshold.

Usage: score.py --convert build/native/bin/tavio_convert
                [--sets build/quality/heldout] [--misses FILE]
"""

import argparse
import os
import subprocess

KINDS = ("words", "phrases", "sentences")


def strip_label(text):
    if text.startswith("[") and "] " in text:
        return text[text.index("] ") + 2:]
    return text


def run(convert, options, inputs):
    result = subprocess.run([convert, "--tsv"] + options,
                            input="".join(i + "\n" for i in inputs),
                            capture_output=True, text=True, check=True)
    rows = [line.split("\t") for line in result.stdout.split("\n") if line]
    if len(rows) != len(inputs):
        raise RuntimeError(f"{len(rows)} answers for {len(inputs)} inputs")
    return [row[1:] for row in rows]


def score(convert, items):
    typed = [item[0] for item in items]
    commits = run(convert, ["--default-commit"], typed)
    lists = run(convert, [], typed)
    counts = {"space": 0, "page": 0, "miss_page": 0, "miss_later": 0,
              "miss_absent": 0}
    misses = []
    for (romaji, reading, expected, _), commit, texts in zip(items, commits,
                                                             lists):
        texts = [strip_label(t) for t in texts]
        commit = commit[0] if commit else ""
        space = commit if commit != reading else (texts[0] if texts else "")
        page = texts[:5]
        if expected in page:
            counts["page"] += 1
        if space == expected:
            counts["space"] += 1
            continue
        if expected in page:
            counts["miss_page"] += 1
        elif expected in texts:
            counts["miss_later"] += 1
        else:
            counts["miss_absent"] += 1
        misses.append((romaji, expected, space, " / ".join(page)))
    return counts, misses


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--convert", required=True)
    parser.add_argument("--sets", default="build/quality/heldout")
    parser.add_argument("--misses", help="write the misses to this file")
    args = parser.parse_args()
    print(f"sets: {args.sets}")
    print("set        items  Space-correct  first page   misses: on page /"
          " later / not offered")
    all_misses = []
    for kind in KINDS:
        path = os.path.join(args.sets, kind + ".tsv")
        with open(path, encoding="utf-8") as f:
            items = [line.rstrip("\n").split("\t") for line in f if line.strip()]
        counts, misses = score(args.convert, items)
        n = len(items)
        print(f"{kind:<10} {n:>5}  {100 * counts['space'] / n:>12.1f} %"
              f"  {100 * counts['page'] / n:>8.1f} %   "
              f"{counts['miss_page']} / {counts['miss_later']} / "
              f"{counts['miss_absent']}")
        all_misses += [(kind,) + m for m in misses]
    if args.misses:
        with open(args.misses, "w", encoding="utf-8") as f:
            for row in all_misses:
                f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
