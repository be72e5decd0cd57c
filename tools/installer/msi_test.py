#!/usr/bin/env python3
"""Install, upgrade and uninstall test of the TavioIME MSI under Wine.

1. The package's tables hold what the installer promises (files, service,
   custom actions in their order, the Run value, the upgrade code), every
   string is ASCII, and a rebuild from the same inputs gives the same bytes.
2. In a Wine prefix of this test's own (removed at the end, since an
   installed automatic service starts again with every later session of
   its prefix), under an Xvfb display of its own:
   - install: files in Program Files\\TavioIME, the service running and
     answering Candidates on its real pipe, the text service's COM and TSF
     keys, the Run value, the tray program running;
   - a word the user chooses is learned, in %PROGRAMDATA%\\TavioIME;
   - a newer package upgrades in place (one product left, everything
     running again, the learned word still first);
   - uninstall removes files, service, registrations, the Run value and
     the tray program, and leaves %PROGRAMDATA%\\TavioIME.

Every wait polls with a bounded, generous limit: a loaded machine only
makes the test slower.
"""

import argparse
import filecmp
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import uuid

CLSID = "{5D0C2E71-9A43-4B6E-8F12-3C7A9D4E1B60}"
PROFILE = "{A27E4C19-3B8D-4F05-9C61-7E2D5B8A0F34}"
CATEGORIES = (
    "{34745C63-B2F0-4784-8B67-5E12C8701A31}",  # keyboard
    "{49D2F9CE-1F5E-11D7-A6D3-00065B84435C}",  # secure mode
    "{49D2F9CF-1F5E-11D7-A6D3-00065B84435C}",  # UI-element enabled
)
SERVICE = "TavioIME_Service"
INSTALL_DIR = "C:\\Program Files\\TavioIME\\"
CLASS_KEY = "HKLM\\Software\\Classes\\CLSID\\" + CLSID
TIP_KEY = "HKLM\\Software\\Microsoft\\CTF\\TIP\\" + CLSID
RUN_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SERVICE_KEY = "HKLM\\System\\CurrentControlSet\\Services\\" + SERVICE

# (folder under Program Files\TavioIME, name, source option, component)
INSTALLED = (
    ("", "tavio_service.exe", "bin", "ServiceProgram"),
    ("", "TavioIME.dll", "bin", "TextService64"),
    ("", "TavioTray.exe", "bin", "TrayProgram"),
    ("", "LICENSE_ja.txt", "doc", "LicenceJa"),
    ("", "LICENSE_en.txt", "doc", "LicenceEn"),
    ("", "THIRD_PARTY_NOTICES", "doc", "ThirdPartyNotices"),
    ("x86", "TavioIME.dll", "x86", "TextService32"),
)

STANDARD_ACTIONS = {
    "AppSearch", "CCPSearch", "CostFinalize", "CostInitialize", "CreateFolders",
    "CreateShortcuts", "DeleteServices", "DuplicateFiles", "FileCost",
    "FindRelatedProducts", "InstallFiles", "InstallFinalize", "InstallInitialize",
    "InstallServices", "InstallValidate", "LaunchConditions", "MigrateFeatureStates",
    "MoveFiles", "MsiPublishAssemblies", "MsiUnpublishAssemblies", "ProcessComponents",
    "PublishComponents", "PublishFeatures", "PublishProduct", "RegisterProduct",
    "RegisterUser", "RemoveDuplicateFiles", "RemoveExistingProducts", "RemoveFiles",
    "RemoveFolders", "RemoveRegistryValues", "RemoveShortcuts", "RMCCPSearch",
    "SelfRegModules", "SelfUnregModules", "StartServices", "StopServices",
    "UnpublishComponents", "UnpublishFeatures", "ValidateProductID",
    "WriteRegistryValues", "ExecuteAction", "InstallAdminPackage",
}

# Custom action type bits.
CA_EXE_IN_PROPERTY = 50
CA_EXE_FROM_FILE = 18
CA_SET_PROPERTY = 51
CA_CONTINUE = 0x40
CA_ASYNC = 0x80
CA_ROLLBACK = 0x100
CA_DEFERRED = 0x400  # in the script; with 0x100 the rollback script
CA_NO_IMPERSONATE = 0x800
EXECUTION_BITS = CA_CONTINUE | CA_ASYNC | CA_ROLLBACK | CA_DEFERRED | CA_NO_IMPERSONATE

# msiexec's exit codes for a failed install: Windows reports a failed
# custom action as 1603, Wine's msiexec as 1627.
ERROR_INSTALL_FAILURE = 1603
ERROR_FUNCTION_FAILED = 1627

MSI_TIMEOUT = 600  # seconds for one msiexec run
SERVICE_TIMEOUT = 300  # for the service to answer after a start
SHORT_TIMEOUT = 120
# The whole test ends (cleaning up after itself) within this many seconds,
# well inside CTest's limit, which would kill it without any clean-up.
TOTAL_BUDGET = 1500
DEADLINE = time.monotonic() + TOTAL_BUDGET


def remaining(limit):
    """limit, cut to what is left of the test's budget."""
    left = DEADLINE - time.monotonic()
    if left <= 0:
        raise Failure("the test's budget of %d s is used up" % TOTAL_BUDGET)
    return min(limit, left)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print("msi_test: " + message, flush=True)


def wait_until(probe, what, timeout):
    """Polls probe() until it returns a true value (returned) or timeout
    seconds have passed (Failure naming what and the last value)."""
    deadline = time.monotonic() + remaining(timeout)
    delay = 0.2
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise Failure("timed out after %d s waiting for %s (last: %r)" % (timeout, what, last))
        time.sleep(delay)
        delay = min(delay * 2, 3.0)


# ---------------------------------------------------------------- tables


def export_table(msi, table):
    """Rows of one table as dicts of column name to text."""
    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(["msiinfo", "export", msi, table], check=True,
                             capture_output=True, cwd=scratch).stdout
    check(all(byte < 0x80 for byte in out), "table %s holds non-ASCII text" % table)
    lines = out.decode("ascii").replace("\r\n", "\n").split("\n")
    columns = lines[0].split("\t")
    rows = []
    for line in lines[3:]:
        if line:
            fields = line.split("\t")
            rows.append(dict(zip(columns, fields + [""] * (len(columns) - len(fields)))))
    return rows


def check_tables(msi, version):
    tables = subprocess.run(["msiinfo", "tables", msi], check=True,
                            capture_output=True, text=True).stdout.split()
    for table in tables:
        if not table.startswith("_"):
            export_table(msi, table)  # ASCII check of every table

    properties = {r["Property"]: r["Value"] for r in export_table(msi, "Property")}
    check(properties.get("ProductVersion") == version, "ProductVersion %r" % properties.get("ProductVersion"))
    check(properties.get("ProductName") == "TavioIME", "ProductName")
    check(properties.get("ALLUSERS") == "1", "per-machine install")
    check("TAVIO_NO_X86_REGISTRATION" in properties.get("SecureCustomProperties", "").split(";"),
          "the 32-bit switch reaches the elevated install")
    icons = [r["Name"] for r in export_table(msi, "Icon")]
    check(properties.get("ARPPRODUCTICON") in icons, "product icon %r of %r" % (properties.get("ARPPRODUCTICON"), icons))

    directories = {r["Directory"]: r for r in export_table(msi, "Directory")}
    check(directories["INSTALLDIR"]["Directory_Parent"] == "ProgramFiles64Folder"
          and directories["INSTALLDIR"]["DefaultDir"] == "TavioIME", "INSTALLDIR")
    check(directories["X86DIR"]["Directory_Parent"] == "INSTALLDIR"
          and directories["X86DIR"]["DefaultDir"] == "x86", "X86DIR")

    components = {r["Component"]: r for r in export_table(msi, "Component")}
    files = export_table(msi, "File")
    check(len(files) == len(INSTALLED), "%d files in the package" % len(files))
    for folder, name, _, component in INSTALLED:
        rows = [f for f in files if f["FileName"] == name and f["Component_"] == component]
        check(len(rows) == 1, "file %s of %s" % (name, component))
        row = components[component]
        check(row["Directory_"] == ("X86DIR" if folder == "x86" else "INSTALLDIR"),
              "folder of %s" % component)
        is_64 = int(row["Attributes"]) & 256 != 0
        check(is_64 == (folder != "x86"), "64-bit flag of %s" % component)
        check(row["KeyPath"] == rows[0]["File"], "key path of %s" % component)

    services = export_table(msi, "ServiceInstall")
    check(len(services) == 1, "one service")
    s = services[0]
    check(s["Name"] == SERVICE and s["ServiceType"] == "16" and s["StartType"] == "2"
          and s["StartName"] == "LocalSystem" and s["Component_"] == "ServiceProgram",
          "ServiceInstall row %r" % s)
    controls = export_table(msi, "ServiceControl")
    check(len(controls) == 1, "one service control")
    c = controls[0]
    # start on install 1, stop on install 2, stop on uninstall 32, delete on
    # uninstall 128
    check(c["Name"] == SERVICE and int(c["Event"]) == 1 | 2 | 32 | 128 and c["Wait"] == "1"
          and c["Component_"] == "ServiceProgram", "ServiceControl row %r" % c)

    registry = export_table(msi, "Registry")
    run = [r for r in registry if r["Name"] == "TavioTray"]
    check(len(run) == 1, "one Run value")
    check(run[0]["Root"] == "2" and run[0]["Key"] == "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"
          and run[0]["Value"] == '"[INSTALLDIR]TavioTray.exe"' and run[0]["Component_"] == "TrayProgram",
          "Run value row %r" % run[0])

    # Older versions (below this one) are found and removed; newer ones
    # (above it) only detected, and then the install refuses to start.
    upgrades = {u["ActionProperty"]: u for u in export_table(msi, "Upgrade")}
    older = upgrades.get("WIX_UPGRADE_DETECTED")
    check(older and older["UpgradeCode"] == properties["UpgradeCode"] and older["VersionMax"] == version
          and older["VersionMin"] == "" and int(older["Attributes"]) & 0x202 == 0,
          "older versions are found for removal: %r" % older)
    newer = upgrades.get("WIX_DOWNGRADE_DETECTED")
    check(newer and newer["UpgradeCode"] == properties["UpgradeCode"] and newer["VersionMin"] == version
          and int(newer["Attributes"]) & 0x102 == 0x002, "newer versions are detected only: %r" % newer)
    check(any(c["Condition"] == "NOT WIX_DOWNGRADE_DETECTED" for c in export_table(msi, "LaunchCondition")),
          "no downgrade over a newer version")

    actions = {r["Action"]: r for r in export_table(msi, "CustomAction")}
    expected = {
        # id: (base type, execution bits or None where they do not apply,
        # source, target)
        "SetRegsvr64": (CA_SET_PROPERTY, None, "TavioRegsvr64", "[System64Folder]regsvr32.exe"),
        "SetRegsvr32": (CA_SET_PROPERTY, None, "TavioRegsvr32", "[SystemFolder]regsvr32.exe"),
        "SetTaskkill": (CA_SET_PROPERTY, None, "TavioTaskkill", "[System64Folder]taskkill.exe"),
        "RegisterTextService64": (CA_EXE_IN_PROPERTY, CA_DEFERRED | CA_NO_IMPERSONATE,
                                  "TavioRegsvr64", '/s "[INSTALLDIR]TavioIME.dll"'),
        "RollbackTextService64": (CA_EXE_IN_PROPERTY, CA_ROLLBACK | CA_DEFERRED | CA_NO_IMPERSONATE | CA_CONTINUE,
                                  "TavioRegsvr64", '/s /u "[INSTALLDIR]TavioIME.dll"'),
        "UnregisterTextService64": (CA_EXE_IN_PROPERTY, CA_DEFERRED | CA_NO_IMPERSONATE | CA_CONTINUE,
                                    "TavioRegsvr64", '/s /u "[INSTALLDIR]TavioIME.dll"'),
        "RegisterTextService32": (CA_EXE_IN_PROPERTY, CA_DEFERRED | CA_NO_IMPERSONATE,
                                  "TavioRegsvr32", '/s "[X86DIR]TavioIME.dll"'),
        "RollbackTextService32": (CA_EXE_IN_PROPERTY, CA_ROLLBACK | CA_DEFERRED | CA_NO_IMPERSONATE | CA_CONTINUE,
                                  "TavioRegsvr32", '/s /u "[X86DIR]TavioIME.dll"'),
        "UnregisterTextService32": (CA_EXE_IN_PROPERTY, CA_DEFERRED | CA_NO_IMPERSONATE | CA_CONTINUE,
                                    "TavioRegsvr32", '/s /u "[X86DIR]TavioIME.dll"'),
        "StopTray": (CA_EXE_IN_PROPERTY, CA_DEFERRED | CA_NO_IMPERSONATE | CA_CONTINUE,
                     "TavioTaskkill", "/f /im TavioTray.exe"),
        "LaunchTray": (CA_EXE_FROM_FILE, CA_ASYNC | CA_CONTINUE, "TavioTray.exe", ""),
    }
    check(set(actions) == set(expected), "custom actions %s" % sorted(actions))
    for name, (base, bits, source, target) in expected.items():
        row = actions[name]
        kind = int(row["Type"])
        check(kind & 0x3F == base, "%s is of type %d, not %d" % (name, kind & 0x3F, base))
        if bits is not None:
            check(kind & EXECUTION_BITS == bits, "%s runs with bits %#x, not %#x" % (name, kind & EXECUTION_BITS, bits))
        check(row["Source"] == source and row["Target"] == target, "%s row %r" % (name, row))
        if base in (CA_EXE_IN_PROPERTY, CA_SET_PROPERTY):
            # A private property (not all upper case): no command line can
            # choose the program that runs with the installer's rights.
            check(re.search(r"[a-z]", row["Source"]), "%s uses a public property" % name)

    sequence = {r["Action"]: r for r in export_table(msi, "InstallExecuteSequence")}
    for name in sequence:
        # wixl keeps the sequence row of an action it dropped.
        check(name in actions or name in STANDARD_ACTIONS, "sequenced action %s does not exist" % name)
    check(set(expected) <= set(sequence), "every custom action is sequenced")

    def at(name):
        return int(sequence[name]["Sequence"])

    def before(a, b):
        check(at(a) < at(b), "%s (%d) must come before %s (%d)" % (a, at(a), b, at(b)))

    for setter in ("SetRegsvr64", "SetRegsvr32", "SetTaskkill"):
        before("CostFinalize", setter)
        before(setter, "InstallInitialize")
    before("RemoveExistingProducts", "InstallInitialize")  # older version fully gone first
    for bits in ("64", "32"):
        before("InstallFiles", "RollbackTextService" + bits)
        before("WriteRegistryValues", "RollbackTextService" + bits)
        before("RollbackTextService" + bits, "RegisterTextService" + bits)
        before("RegisterTextService" + bits, "InstallFinalize")
        before("InstallInitialize", "UnregisterTextService" + bits)
        before("UnregisterTextService" + bits, "RemoveFiles")
    before("StopServices", "StopTray")
    before("StopTray", "RemoveFiles")
    before("InstallFinalize", "LaunchTray")
    conditions = {
        "RegisterTextService64": "$TextService64=3",
        "RollbackTextService64": "$TextService64=3",
        "UnregisterTextService64": "$TextService64=2",
        "RegisterTextService32": "$TextService32=3 AND NOT TAVIO_NO_X86_REGISTRATION",
        "RollbackTextService32": "$TextService32=3 AND NOT TAVIO_NO_X86_REGISTRATION",
        "UnregisterTextService32": "$TextService32=2 AND NOT TAVIO_NO_X86_REGISTRATION",
        "StopTray": "$TrayProgram=2",
        "LaunchTray": "$TrayProgram=3",
    }
    for name, condition in conditions.items():
        check(sequence[name]["Condition"] == condition,
              "condition of %s is %r" % (name, sequence[name]["Condition"]))
    return properties


# ------------------------------------------------------------ PE images


def pe_summary(path):
    """(machine, export names, imported DLL names) of a PE image."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"MZ", path + " is not a PE image")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    check(data[pe:pe + 4] == b"PE\0\0", path + " has no PE header")
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise Failure("RVA %#x outside the sections of %s" % (rva, path))

    def text(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii")

    exports = []
    export_rva, export_size = struct.unpack_from("<II", data, directories)
    if export_size:
        at = offset(export_rva)
        count, names = struct.unpack_from("<II", data, at + 24)[0], struct.unpack_from("<I", data, at + 32)[0]
        for i in range(count):
            exports.append(text(struct.unpack_from("<I", data, offset(names) + 4 * i)[0]))
    imports = []
    import_rva, import_size = struct.unpack_from("<II", data, directories + 8)
    if import_size:
        at = offset(import_rva)
        while True:
            name_rva = struct.unpack_from("<I", data, at + 12)[0]
            if name_rva == 0:
                break
            imports.append(text(name_rva).lower())
            at += 20
    return machine, exports, imports


def check_text_service_image(path, machine):
    found, exports, imports = pe_summary(path)
    check(found == machine, "%s is for machine %#x, not %#x" % (path, found, machine))
    check(sorted(exports) == ["DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                              "DllUnregisterServer"], "%s exports %s" % (path, exports))
    runtime = [i for i in imports if i.startswith(("libstdc++", "libgcc", "libwinpthread"))]
    check(not runtime, "%s needs runtime DLLs %s" % (path, runtime))
    # Where it cannot be run (a 32-bit DLL without 32-bit Wine), at least
    # the identities it registers must be the ones the checks above read.
    with open(path, "rb") as f:
        data = f.read()
    for guid in (CLSID, PROFILE):
        check(uuid.UUID(guid).bytes_le in data, "%s carries %s" % (path, guid))
    for name in ("TavioIME Pro Text Service", "TavioIME Pro Japanese Input"):
        check(name.encode("utf-16-le") in data, "%s carries %r" % (path, name))


# ------------------------------------------------------------------ Wine


class WinePrefix:
    """A Wine prefix of this test's own with one persistent server and an
    Xvfb display; everything started here is ended by id in close()."""

    def __init__(self, root, prepare, wine_env):
        self.root = root
        self.prepare = prepare
        self.wine_env = wine_env
        self.xvfb = None
        self.server_started = False
        self.env = None

    def open(self):
        log("preparing a Wine prefix in " + self.root)
        subprocess.run(["sh", self.prepare, self.root], check=True, timeout=SHORT_TIMEOUT * 5,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        dump = subprocess.run(["sh", "-c", '. "$1"; env -0', "sh", self.wine_env],
                              env=dict(os.environ, tavio_wine_root=self.root),
                              check=True, capture_output=True).stdout
        self.env = dict(item.split("=", 1) for item in dump.decode().split("\0") if "=" in item)
        self.env["DISPLAY"] = self.start_xvfb()
        # The set-up's server may still linger: replace it with one that
        # lives until close(), so the session (and the installed service)
        # runs once, from the first program on, with no output attached.
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=SHORT_TIMEOUT,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, timeout=SHORT_TIMEOUT,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server_started = True
        self.run(["cmd", "/c", "exit"])

    def start_xvfb(self):
        for attempt in range(20):
            number = 200 + (os.getpid() + attempt * 37) % 700
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.xvfb = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            socket = "/tmp/.X11-unix/X%d" % number
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and self.xvfb.poll() is None:
                if os.path.exists(socket):
                    return ":%d" % number
                time.sleep(0.1)
            self.stop_xvfb()
        raise Failure("could not start Xvfb")

    def stop_xvfb(self):
        if self.xvfb is not None:
            if self.xvfb.poll() is None:
                self.xvfb.terminate()
                try:
                    self.xvfb.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    self.xvfb.kill()
                    self.xvfb.wait()
            self.xvfb = None

    def close(self):
        if self.server_started:
            # Ends this prefix's server and every Wine process of it (the
            # installed service and tray program included).
            subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                subprocess.run(["wineserver", "-w"], env=self.env, timeout=SHORT_TIMEOUT,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                log("the Wine server did not end in time")
        self.stop_xvfb()

    def run(self, args, timeout=SHORT_TIMEOUT):
        """Runs a Windows program; (exit code, stdout text). Output goes
        through files: a program may leave children (the tray program,
        started by the installer) that would hold a pipe open."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                code = subprocess.run(["wine"] + args, env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=err, timeout=remaining(timeout)).returncode
            except subprocess.TimeoutExpired:
                raise Failure("%s did not end within %d s" % (args, timeout))
            out.seek(0)
            data = out.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            text = data.decode("cp932", errors="replace")
        return code, text.replace("\r\n", "\n")

    def drive_c(self, *parts):
        return os.path.join(self.env["WINEPREFIX"], "drive_c", *parts)

    # -- registry

    def key_exists(self, key, view=None):
        args = ["reg", "query", key] + (["/reg:" + view] if view else [])
        return self.run(args)[0] == 0

    def value(self, key, name=None, view=None):
        """Data of a value as reg prints it, or None when missing."""
        args = ["reg", "query", key] + (["/v", name] if name is not None else ["/ve"])
        args += ["/reg:" + view] if view else []
        code, out = self.run(args)
        if code != 0:
            return None
        for line in out.split("\n"):
            match = re.search(r"\s(REG_[A-Z_]+)\s+(.*?)\s*$", line)
            if match and (name is None or line.strip().startswith(name)):
                return match.group(2)
        return None

    # -- installer

    def msiexec(self, args, log_name, expect=(0,)):
        log_path = os.path.join(self.root, log_name)
        started = time.monotonic()
        code, _ = self.run(["msiexec"] + args + ["/qn", "/l*v", self.windows(log_path)],
                           timeout=MSI_TIMEOUT)
        log("msiexec %s: exit %d after %.1f s" % (args[0], code, time.monotonic() - started))
        # Wine passes only the low byte of an exit code to Linux.
        expect = expect if isinstance(expect, tuple) else (expect,)
        if not any(code in (e, e & 0xFF) for e in expect):
            try:
                with open(log_path, "rb") as f:
                    text = f.read().decode("cp932", errors="replace")
                sys.stdout.write(text[-6000:])
            except OSError:
                pass
            raise Failure("msiexec %s exited with %d, not %s (log above)"
                          % (args, code, " or ".join(str(e) for e in expect)))

    @staticmethod
    def windows(host_path):
        return "Z:" + os.path.abspath(host_path).replace("/", "\\")


# --------------------------------------------------------------- checks


def service_state(prefix):
    code, out = prefix.run(["sc", "query", SERVICE])
    match = re.search(r"STATE\s*:\s*\d+\s+(\w+)", out)
    return match.group(1) if code == 0 and match else None


def candidates(prefix, probe, reading):
    code, out = prefix.run([probe, "candidates", reading], timeout=SHORT_TIMEOUT)
    return [line for line in out.split("\n") if line] if code == 0 else None


def tray_running(prefix, probe):
    return prefix.run([probe, "tray"])[0] == 0


def check_installed(prefix, probe, sources, version, product_code, with_x86):
    for folder, name, source, _ in INSTALLED:
        installed = prefix.drive_c("Program Files", "TavioIME", folder, name)
        check(os.path.isfile(installed), "%s is installed" % installed)
        check(filecmp.cmp(installed, os.path.join(sources[source], name), shallow=False),
              "%s is the built file" % installed)
    check_text_service_image(prefix.drive_c("Program Files", "TavioIME", "TavioIME.dll"), 0x8664)
    check_text_service_image(prefix.drive_c("Program Files", "TavioIME", "x86", "TavioIME.dll"), 0x14C)

    wait_until(lambda: service_state(prefix) == "RUNNING", "the service to run", SERVICE_TIMEOUT)
    image = prefix.value(SERVICE_KEY, "ImagePath") or ""
    check(image.strip('"').lower() == (INSTALL_DIR + "tavio_service.exe").lower(), "ImagePath %r" % image)
    check(prefix.value(SERVICE_KEY, "Start") == "0x2", "automatic start")
    check(prefix.value(SERVICE_KEY, "ObjectName") == "LocalSystem", "runs as LocalSystem")
    answer = wait_until(lambda: candidates(prefix, probe, "nihongo"),
                        "Candidates on \\\\.\\pipe\\TavioIME.Service.v1", SERVICE_TIMEOUT)
    check("日本語" in answer, "candidates for nihongo: %r" % answer)

    views = ["64"] + (["32"] if with_x86 else [])
    for view in views:
        dll = INSTALL_DIR + ("x86\\" if view == "32" else "") + "TavioIME.dll"
        check(prefix.value(CLASS_KEY, None, view) == "TavioIME Pro Text Service", "class name (%s)" % view)
        check(prefix.value(CLASS_KEY + "\\InprocServer32", None, view) == dll, "InprocServer32 (%s)" % view)
        check(prefix.value(CLASS_KEY + "\\InprocServer32", "ThreadingModel", view) == "Apartment",
              "ThreadingModel (%s)" % view)
    check(prefix.value(TIP_KEY, "Enable") == "0x1", "TIP enabled")
    check(prefix.value(TIP_KEY, "IconFile") == INSTALL_DIR + "TavioIME.dll", "TIP icon")
    language = TIP_KEY + "\\LanguageProfile\\0x00000411\\" + PROFILE
    check(prefix.value(language, None) == "TavioIME Pro Japanese Input", "ja-JP profile")
    check(prefix.value(language, "Enable") == "0x1", "profile enabled")
    for category in CATEGORIES:
        check(prefix.key_exists(TIP_KEY + "\\Category\\" + category + "\\" + CLSID), "category " + category)

    check(prefix.value(RUN_KEY, "TavioTray") == '"' + INSTALL_DIR + 'TavioTray.exe"', "Run value")
    wait_until(lambda: tray_running(prefix, probe), "the tray program", SHORT_TIMEOUT)

    uninstall = UNINSTALL_KEY + product_code
    check(prefix.value(uninstall, "DisplayVersion") == version, "installed version %s" % version)


def check_nothing_installed(prefix, probe, product_code):
    """After a failed install: rolled back completely."""
    check(not os.path.exists(prefix.drive_c("Program Files", "TavioIME")), "no Program Files\\TavioIME")
    check(service_state(prefix) is None and not prefix.key_exists(SERVICE_KEY), "no service")
    for key in (CLASS_KEY, TIP_KEY):
        check(not prefix.key_exists(key), "no " + key)
    check(prefix.value(RUN_KEY, "TavioTray") is None, "no Run value")
    check(not prefix.key_exists(UNINSTALL_KEY + product_code), "product not registered")
    check(not tray_running(prefix, probe), "no tray program")


def check_removed(prefix, probe, product_code):
    check(not os.path.exists(prefix.drive_c("Program Files", "TavioIME")), "Program Files\\TavioIME is gone")
    wait_until(lambda: service_state(prefix) is None and not prefix.key_exists(SERVICE_KEY),
               "the service to be removed", SHORT_TIMEOUT)
    for key in (CLASS_KEY, TIP_KEY):
        check(not prefix.key_exists(key), key + " is gone")
    check(prefix.value(RUN_KEY, "TavioTray") is None, "Run value is gone")
    check(not prefix.key_exists(UNINSTALL_KEY + product_code), "product is unregistered")
    wait_until(lambda: not tray_running(prefix, probe), "the tray program to end", SHORT_TIMEOUT)
    check(candidates(prefix, probe, "nihongo") is None, "nothing answers on the pipe")


def find_user_dictionary(prefix):
    """Host path of the service's TavioIME\\user_dictionary.wal, or None.
    It lies under the service's %PROGRAMDATA%, which Wine 8 sets to
    C:\\users\\Public for services while programs see C:\\ProgramData, so
    both are looked at."""
    for base in (("ProgramData",), ("users", "Public")):
        path = prefix.drive_c(*base, "TavioIME", "user_dictionary.wal")
        if os.path.isfile(path):
            return path
    return None


def learn(prefix, probe, reading):
    """Chooses a candidate other than the first for reading; returns it
    once the service ranks it first."""
    page = wait_until(lambda: candidates(prefix, probe, reading), "candidates for " + reading, SERVICE_TIMEOUT)
    # A word below the first, without a display label.
    words = [c for c in page[1:] if not c.startswith("[")]
    check(words, "a second plain candidate for %s: %r" % (reading, page))
    word = words[-1]
    code, out = prefix.run([probe, "select", reading, word])
    check(code == 0, "selection accepted: " + out)
    first = candidates(prefix, probe, reading)
    check(first and first[0] == word, "learned %r ranks first: %r" % (word, first))
    return word


def main():
    parser = argparse.ArgumentParser()
    for option in ("msi", "version", "probe", "prepare-prefix", "wine-env", "build-msi", "bin", "x86", "doc",
                   "icon"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    sources = {"bin": args.bin, "x86": args.x86, "doc": args.doc}

    log("checking the tables of " + args.msi)
    properties = check_tables(args.msi, args.version)
    old_code = properties["ProductCode"]
    check_text_service_image(os.path.join(args.x86, "TavioIME.dll"), 0x14C)
    check_text_service_image(os.path.join(args.bin, "TavioIME.dll"), 0x8664)

    root = tempfile.mkdtemp(prefix="tavio-msi-test-")
    prefix = WinePrefix(os.path.join(root, "wine"), args.prepare_prefix, args.wine_env)
    try:
        build = [sys.executable, args.build_msi, "--bin", args.bin, "--x86", args.x86, "--doc", args.doc,
                 "--icon", args.icon]
        again = os.path.join(root, "again", os.path.basename(args.msi))
        subprocess.run(build + ["--version", args.version, "--output", again], check=True,
                       stdout=subprocess.DEVNULL, timeout=SHORT_TIMEOUT * 5)
        check(filecmp.cmp(again, args.msi, shallow=False), "a rebuild gives the same bytes")
        major, minor, patch = args.version.split(".")
        newer_version = "%s.%s.%d" % (major, minor, int(patch) + 1)
        newer = os.path.join(root, "newer", "TavioIME-%s-x64.msi" % newer_version)
        subprocess.run(build + ["--version", newer_version, "--output", newer], check=True,
                       stdout=subprocess.DEVNULL, timeout=SHORT_TIMEOUT * 5)
        new_code = check_tables(newer, newer_version)["ProductCode"]
        check(new_code != old_code, "a new version is a new product")

        # A package whose TavioIME.dll is a program without the
        # registration exports (regsvr32 fails on it).
        broken_bin = os.path.join(root, "broken-bin")
        os.makedirs(broken_bin)
        for name in ("tavio_service.exe", "TavioTray.exe"):
            shutil.copyfile(os.path.join(args.bin, name), os.path.join(broken_bin, name))
        shutil.copyfile(args.probe, os.path.join(broken_bin, "TavioIME.dll"))
        broken = os.path.join(root, "broken", os.path.basename(args.msi))
        subprocess.run([sys.executable, args.build_msi, "--bin", broken_bin, "--x86", args.x86, "--doc", args.doc,
                        "--icon", args.icon, "--version", args.version, "--output", broken], check=True,
                       stdout=subprocess.DEVNULL, timeout=SHORT_TIMEOUT * 5)

        prefix.open()
        # 32-bit programs (the 32-bit regsvr32) need Wine's 32-bit part,
        # which this machine may not have.
        with_x86 = os.path.isfile(prefix.drive_c("windows", "syswow64", "regsvr32.exe"))
        extra = [] if with_x86 else ["TAVIO_NO_X86_REGISTRATION=1"]
        if not with_x86:
            log("no 32-bit Wine here: the 32-bit DLL is installed and its image checked, "
                "its registration is not run")

        probe = WinePrefix.windows(args.probe)
        log("installing a package whose text service cannot register")
        prefix.msiexec(["/i", prefix.windows(broken)] + extra, "broken.log",
                       expect=(ERROR_INSTALL_FAILURE, ERROR_FUNCTION_FAILED))
        check_nothing_installed(prefix, probe, old_code)

        log("installing %s" % args.version)
        prefix.msiexec(["/i", prefix.windows(args.msi)] + extra, "install.log")
        check_installed(prefix, probe, sources, args.version, old_code, with_x86)
        word = learn(prefix, probe, "kaki")
        user_log = wait_until(lambda: find_user_dictionary(prefix), "the user dictionary", SHORT_TIMEOUT)
        log("the service keeps the user dictionary in " + user_log)

        log("upgrading to %s" % newer_version)
        prefix.msiexec(["/i", prefix.windows(newer)] + extra, "upgrade.log")
        check(not prefix.key_exists(UNINSTALL_KEY + old_code), "the older version is gone")
        check_installed(prefix, probe, sources, newer_version, new_code, with_x86)
        page = wait_until(lambda: candidates(prefix, probe, "kaki"), "candidates after the upgrade",
                          SERVICE_TIMEOUT)
        check(page[0] == word, "the learned word survives the upgrade: %r" % page)

        log("installing %s over %s" % (args.version, newer_version))
        prefix.msiexec(["/i", prefix.windows(args.msi)] + extra, "downgrade.log", expect=ERROR_INSTALL_FAILURE)
        check(not prefix.key_exists(UNINSTALL_KEY + old_code), "the older version was not installed")
        check(prefix.value(UNINSTALL_KEY + new_code, "DisplayVersion") == newer_version, "the newer one stays")
        check(service_state(prefix) == "RUNNING", "the service still runs")

        log("uninstalling")
        prefix.msiexec(["/x", new_code] + extra, "uninstall.log")
        check_removed(prefix, probe, new_code)
        check(os.path.isfile(user_log), "the user dictionary stays")
        if with_x86:
            check(not prefix.key_exists(CLASS_KEY, "32"), "32-bit class key is gone")
        log("passed")
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as error:
        traceback.print_exc()
        log("FAILED: %s" % error)
        return 1
    finally:
        prefix.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
