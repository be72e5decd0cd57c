"""Where the resident pages of tavio_convert are, by part of the linked data.

  image_residency.py <tavio_convert> <system_dictionary.image>
                     <lattice_model.bin> <everyday_inputs.tsv> [inputs]

Feeds the converter the everyday inputs (as start_bench.py memory does),
waits until it has answered them all, then reads its /proc/PID/pagemap and
prints, for each section of the dictionary image and each array of the
lattice model, its size and how much of it is mapped (resident) in the
process, and the process's Rss and anonymous memory. The sections are
found from the image's own section table and the symbols of the
executable (nm), so the image file must be the one linked into it.
"""
import os
import select
import struct
import subprocess
import sys
import tempfile
import time

# Section names in the order the image writer lays them out.
MAP_PARTS = ["readings", "offsets", "slots", "flags"]
INDEX_PARTS = ["records", "words"] + [
    f"{m}.{p}" for m in ["words_by_char", "by_first_char", "by_char",
                         "by_bigram"] for p in ["keys", "offsets", "positions"]
] + ["by_bigram.form"]


def section_names(index_parts):
    return (["arena", "pool"] +
            [f"source{m + 1}.{p}" for m in range(7) for p in MAP_PARTS] +
            [f"{i}.{p}" for i in ["general", "proper_noun", "translation"]
             for p in index_parts] +
            ["catalogue", "lattice_index", "class_pairs"])


SECTION_NAMES = section_names(INDEX_PARTS)
# Images of version 3 and before: no pair filters.
OLD_SECTION_NAMES = section_names(INDEX_PARTS[:-1])


def symbols(executable):
    found = {}
    out = subprocess.run(["nm", executable], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2].startswith("tavio_"):
            found[parts[2]] = int(parts[0], 16)
    return found


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    convert, image_path, model_path, tsv = sys.argv[1:5]
    count = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    inputs = [line.split("\t")[0] for line in open(tsv, encoding="utf-8")
              if line.strip() and not line.startswith("#")]
    lines = [inputs[i % len(inputs)] for i in range(count)]
    syms = symbols(convert)
    image = open(image_path, "rb").read()
    section_count = struct.unpack_from("<I", image, 12)[0]
    names = next((n for n in (SECTION_NAMES, OLD_SECTION_NAMES)
                  if len(n) == section_count), None)
    if names is None:
        sys.exit(f"image has {section_count} sections, this script knows "
                 f"{len(SECTION_NAMES)} or {len(OLD_SECTION_NAMES)}")
    sections = [struct.unpack_from("<QQ", image, 48 + 16 * i)
                for i in range(section_count)]

    child = subprocess.Popen(
        [convert, "--user-dictionary", tempfile.mkdtemp(prefix="tavio_res_")],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    child.stdin.write(("\n".join(lines) + "\n").encode("utf-8"))
    child.stdin.flush()
    # Answered when the output has been quiet for a while.
    last = time.time()
    while time.time() - last < 1.5:
        ready, _, _ = select.select([child.stdout], [], [], 0.2)
        if ready:
            if not os.read(child.stdout.fileno(), 65536):
                break
            last = time.time()

    name = os.path.basename(convert)
    base = None
    # A position-dependent executable (ELF type 2) is mapped at the
    # addresses its symbols give; a position-independent one is moved.
    with open(convert, "rb") as f:
        if struct.unpack_from("<H", f.read(18), 16)[0] == 2:
            base = 0
    for line in open(f"/proc/{child.pid}/maps"):
        fields = line.split()
        if base is None and len(fields) >= 6 and \
                fields[5].endswith(name) and int(fields[2], 16) == 0:
            base = int(fields[0].split("-")[0], 16)
            break
    pagemap = open(f"/proc/{child.pid}/pagemap", "rb")

    def resident_kib(begin, end):
        first, last_page = begin // 4096, (end + 4095) // 4096
        pagemap.seek(first * 8)
        data = pagemap.read((last_page - first) * 8)
        return 4 * sum(struct.unpack_from("<Q", data, 8 * i)[0] >> 63
                       for i in range(last_page - first))

    def report(label, begin, size):
        kib = resident_kib(base + begin, base + begin + size) if size else 0
        print(f"{label:36s} {size / 1024:8.0f} KiB {kib:8d} KiB resident")
        return kib

    total = 0
    image_at = syms["tavio_dictionary_image_begin"]
    for label, (offset, size) in zip(names, sections):
        if size:
            total += report("image " + label, image_at + offset, size)
    print(f"{'image total':36s} {'':12s} {total:8d} KiB resident")

    model = open(model_path, "rb").read(36)
    _, _, classes, entries, extra = struct.unpack_from("<4sIIII", model)
    at = syms["tavio_lattice_model_begin"] + 36
    total = 0
    for label, size in [("matrix", classes * classes * 2),
                        ("keys", entries * 8), ("left classes", entries * 2),
                        ("right classes", entries * 2), ("costs", entries * 4),
                        ("extra lines", extra)]:
        total += report("model " + label, at, size)
        at += size
    print(f"{'model total':36s} {'':12s} {total:8d} KiB resident")
    for line in open(f"/proc/{child.pid}/smaps_rollup"):
        if line.startswith(("Rss:", "Anonymous:")):
            print(line.strip())
    child.stdin.close()
    child.stdout.read()
    child.wait()


if __name__ == "__main__":
    main()
