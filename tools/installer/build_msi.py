#!/usr/bin/env python3
"""Builds TavioIME-<version>-x64.msi with wixl, byte for byte the same from
the same inputs.

  build_msi.py --version 1.1.1 --bin DIR --x86 DIR --doc DIR --icon FILE
               --output FILE

--bin holds tavio_service.exe, TavioIME.dll and TavioTray.exe (64-bit),
--x86 the 32-bit TavioIME.dll, --doc LICENSE_ja.txt, LICENSE_en.txt and
THIRD_PARTY_NOTICES; --icon is the product icon shown in the list of
installed apps.

What wixl would make different on every run is fixed here: the product code
follows from the version, the package code from the package's content, the
staged files' times and the summary's times from SOURCE_DATE_EPOCH (or a
fixed date). wixl 0.101 always writes a random package code and the current
time into the summary information, so those are patched in place afterwards
(same lengths, so the file's structure does not move) and checked.
"""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
WXS = os.path.join(HERE, "TavioIME.wxs")

# Namespace of the codes derived here; never change it, or upgrades of
# packages built before and after would no longer recognise each other's
# product codes as ours.
CODE_NAMESPACE = uuid.UUID("9C7F3D35-C0BD-4E3D-9D34-F34371EFE5F4")

# 2026-01-01T00:00:00Z, used when SOURCE_DATE_EPOCH is not set.
DEFAULT_EPOCH = 1767225600

# The package's files, staged as the .wxs names them (folder, name).
PAYLOAD = (
    ("bin", "tavio_service.exe"),
    ("bin", "TavioIME.dll"),
    ("bin", "TavioTray.exe"),
    ("x86", "TavioIME.dll"),
    ("doc", "LICENSE_ja.txt"),
    ("doc", "LICENSE_en.txt"),
    ("doc", "THIRD_PARTY_NOTICES"),
    ("doc", "TavioIME.ico"),
)

# Set on the command line by administrators, read by the elevated part.
SECURE_PROPERTIES = ("TAVIO_NO_X86_REGISTRATION",)

FILETIME_EPOCH_OFFSET = 11644473600  # seconds from 1601-01-01 to 1970-01-01
VT_FILETIME = 0x40
CA_ROLLBACK = 0x100
CA_IN_SCRIPT = 0x400


def fail(message):
    print("build_msi.py: " + message, file=sys.stderr)
    sys.exit(1)


def product_code(version):
    """One product code per version: a rebuild of a version is the same
    product, a new version a major upgrade of the older ones."""
    return str(uuid.uuid5(CODE_NAMESPACE, "product " + version)).upper()


def package_code(version, digest):
    return str(uuid.uuid5(CODE_NAMESPACE, "package " + version + " " + digest)).upper()


def filetime(epoch_seconds):
    return (epoch_seconds + FILETIME_EPOCH_OFFSET) * 10_000_000


def fix_rollback_actions(msi):
    """wixl 0.101 writes Execute="rollback" actions without the in-script
    bit, which makes them immediate actions that run at once during the
    install instead of only when it rolls back. Sets the bit (and the
    rollback bit) in place with msibuild, then checks the result."""
    rows = subprocess.run(["msiinfo", "export", msi, "CustomAction"], check=True,
                          capture_output=True, text=True).stdout.splitlines()[3:]
    for row in rows:
        fields = row.split("\t")
        name, kind = fields[0], int(fields[1])
        if not name.startswith("Rollback"):
            continue
        fixed = kind | CA_IN_SCRIPT | CA_ROLLBACK
        if fixed != kind:
            subprocess.run(["msibuild", msi, "-q",
                            "UPDATE CustomAction SET Type = %d WHERE Action = '%s'" % (fixed, name)],
                           check=True, capture_output=True)
    for row in subprocess.run(["msiinfo", "export", msi, "CustomAction"], check=True,
                              capture_output=True, text=True).stdout.splitlines()[3:]:
        fields = row.split("\t")
        if fields[0].startswith("Rollback") and int(fields[1]) & 0x500 != 0x500:
            fail("rollback action %s is still of type %s" % (fields[0], fields[1]))


def add_secure_properties(msi):
    """Public properties that must reach the elevated part of the install
    are listed in SecureCustomProperties, which wixl fills only with its
    own upgrade properties."""
    rows = subprocess.run(["msiinfo", "export", msi, "Property"], check=True,
                          capture_output=True, text=True).stdout.splitlines()[3:]
    values = dict(row.split("\t", 1) for row in rows if "\t" in row)
    listed = [p for p in values.get("SecureCustomProperties", "").split(";") if p]
    wanted = listed + [p for p in SECURE_PROPERTIES if p not in listed]
    query = ("UPDATE Property SET Value = '%s' WHERE Property = 'SecureCustomProperties'"
             if "SecureCustomProperties" in values else
             "INSERT INTO Property (Property, Value) VALUES ('SecureCustomProperties', '%s')")
    subprocess.run(["msibuild", msi, "-q", query % ";".join(wanted)], check=True, capture_output=True)


def summary_values(msi):
    """Revision number and the times msiinfo shows, as text."""
    out = subprocess.run(["msiinfo", "suminfo", msi], check=True,
                         capture_output=True, text=True).stdout
    revision = re.search(r"^Revision number \(UUID\): (\{[0-9A-F-]{36}\})$", out, re.M)
    return (revision.group(1) if revision else None), out


def patch_summary(msi, revision, epoch, built_at):
    """Replaces wixl's random package code and its build times in the
    summary information stream. The times are found as FILETIME values
    within a day of the build, each after its type tag; exactly two
    (created, last saved) must be there."""
    with open(msi, "rb") as f:
        data = bytearray(f.read())
    old_revision, _ = summary_values(msi)
    if old_revision is None:
        fail("no package code in the summary information of " + msi)
    old = old_revision.encode("ascii")
    if data.count(old) != 1:
        fail("package code %s found %d times" % (old_revision, data.count(old)))
    at = data.find(old)
    data[at:at + len(old)] = ("{" + revision + "}").encode("ascii")

    low = filetime(built_at - 86400)
    high = filetime(built_at + 86400)
    tag = struct.pack("<I", VT_FILETIME)
    hits = []
    start = 0
    while True:
        at = data.find(tag, start)
        if at < 0 or at + 12 > len(data):
            break
        (value,) = struct.unpack_from("<Q", data, at + 4)
        if low <= value <= high:
            hits.append(at + 4)
        start = at + 1
    if len(hits) != 2:
        fail("expected 2 build times in the summary information, found %d" % len(hits))
    for at in hits:
        struct.pack_into("<Q", data, at, filetime(epoch))
    with open(msi, "wb") as f:
        f.write(data)

    new_revision, text = summary_values(msi)
    if new_revision != "{" + revision + "}":
        fail("patched package code does not read back: " + text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--x86", required=True)
    parser.add_argument("--doc", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    if not re.fullmatch(r"\d{1,3}\.\d{1,3}\.\d{1,5}", args.version):
        fail("version must be three numbers (major.minor.build): " + args.version)
    wixl = shutil.which("wixl")
    for tool in ("wixl", "msibuild", "msiinfo"):
        if shutil.which(tool) is None:
            fail(tool + " not found (Debian packages wixl and msitools)")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", DEFAULT_EPOCH))

    sources = {"bin": args.bin, "x86": args.x86, "doc": args.doc}
    output = os.path.abspath(args.output)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tavio-msi-") as stage:
        digest = hashlib.sha256()
        digest.update(open(WXS, "rb").read())
        for folder, name in PAYLOAD:
            source = args.icon if name == "TavioIME.ico" else os.path.join(sources[folder], name)
            if not os.path.isfile(source):
                fail("missing " + source)
            os.makedirs(os.path.join(stage, folder), exist_ok=True)
            target = os.path.join(stage, folder, name)
            shutil.copyfile(source, target)
            # The cabinet stores each file's time.
            os.utime(target, (epoch, epoch))
            digest.update(("%s/%s\0" % (folder, name)).encode("ascii"))
            digest.update(open(target, "rb").read())

        revision = package_code(args.version, digest.hexdigest())
        built_at = int(time.time())
        partial = os.path.join(stage, "out.msi")
        # wixl takes sources relative to its working folder (absolute
        # paths trip an assertion in 0.101).
        result = subprocess.run(
            [wixl, "-a", "x64",
             "-D", "Version=" + args.version,
             "-D", "ProductCode=" + product_code(args.version),
             "-D", "PackageCode=" + revision,
             "-o", partial, WXS],
            cwd=stage, capture_output=True, text=True)
        if result.returncode != 0 or not os.path.isfile(partial):
            fail("wixl failed (%d):\n%s%s" % (result.returncode, result.stdout, result.stderr))
        fix_rollback_actions(partial)
        add_secure_properties(partial)
        patch_summary(partial, revision, epoch, built_at)
        shutil.move(partial, output + ".tmp")
        os.replace(output + ".tmp", output)
    print(output)


if __name__ == "__main__":
    main()
