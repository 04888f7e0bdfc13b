#!/usr/bin/env python3
"""The Wine test harness for end-to-end tests.

End-to-end tests are Python unittest modules registered with CMake's
varn_wine_e2e_test(); CTest runs them after the "wine" fixture has made the
build tree's prefix, with VARN_BUILD_DIR set. They import this module:

    import varnwine as vw
    r = vw.run("Readlet.exe", "0", timeout=60)      # program in <build>/bin
    self.assertEqual(r.returncode, 0)
    self.assertEqual(vw.clipboard_get(), "text")

Everything that touches Windows goes through Wine programs (the harness's own
tools in <build>/bin/wine), with output sent to files: Wine's daemons
inherit a pipe and keep its reader waiting.
"""

import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from standin import Reply, Request, Service, refused_port  # noqa: E402,F401

SKIP_CODE = 77  # CTest's SKIP_RETURN_CODE for the Wine tests


class HarnessError(Exception):
    """A harness tool failed; the message carries its output."""


# -- build tree and environment ---------------------------------------------

def build_dir():
    """The build tree: $VARN_BUILD_DIR, or the nearest folder upwards from the
    working directory that holds a CMakeCache.txt."""
    env = os.environ.get("VARN_BUILD_DIR")
    if env:
        return Path(env)
    here = Path.cwd()
    for d in [here, *here.parents]:
        if (d / "CMakeCache.txt").exists():
            return d
    raise HarnessError("VARN_BUILD_DIR is not set and no build tree found")


def bin_dir():
    """Where the project's programs are built."""
    return Path(os.environ.get("VARN_BIN_DIR") or build_dir() / "bin")


def state_dir():
    return build_dir() / "wine"


def prefix():
    return build_dir() / "wineprefix"


def tool(name):
    """Path of one of the harness's Win32 tools."""
    return build_dir() / "bin" / "wine" / (name + ".exe")


def wine_loader():
    # The 64-bit loader starts both kinds of program; see wine-env.sh.
    if os.environ.get("VARN_WINE"):
        return os.environ["VARN_WINE"]
    if os.access("/usr/lib/wine/wine64", os.X_OK):
        return "/usr/lib/wine/wine64"
    return shutil.which("wine64") or "wine"


def env():
    """The environment of every Wine run of this build tree."""
    e = dict(os.environ)
    e.update({"WINEPREFIX": str(prefix()), "WINEARCH": "win64",
              "WINEDEBUG": "-all", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
              "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"})
    for k in ("WINEDLLPATH", "WINELOADER", "WINESERVER"):
        e.pop(k, None)
    display = state_dir() / "display"
    if display.exists():
        e["DISPLAY"] = display.read_text().strip()
    return e


def can_run_32bit():
    """False on machines whose kernel cannot run 32-bit code at all."""
    return (state_dir() / "i386").exists()


def pe_machine(path):
    """'i386', 'x86_64' or None for a file that is not a PE program."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
        off = int.from_bytes(head[60:64], "little")
        if head[:2] != b"MZ" or head[off:off + 4] != b"PE\0\0":
            return None
        machine = int.from_bytes(head[off + 4:off + 6], "little")
    except (OSError, ValueError):
        return None
    return {0x14C: "i386", 0x8664: "x86_64"}.get(machine)


def _scratch():
    d = state_dir() / "tmp"
    d.mkdir(parents=True, exist_ok=True)
    return d


# -- running programs -------------------------------------------------------

class Result:
    """A finished program: returncode, stdout and stderr (bytes), and text
    (stdout decoded from UTF-8; lone surrogates kept)."""

    def __init__(self, args, returncode, stdout, stderr):
        self.args = args
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    @property
    def text(self):
        return self.stdout.decode("utf-8", "surrogatepass")

    def __repr__(self):
        return "<Result rc=%r %s stdout=%r stderr=%r>" % (
            self.returncode, self.args, self.stdout[:300], self.stderr[-300:])


class Program:
    """A Windows program running in the background (see start())."""

    def __init__(self, args, cwd=None, extra_env=None):
        self.args = [str(a) for a in args]
        exe = self.args[0]
        if pe_machine(exe) == "i386" and not can_run_32bit():
            raise unittest.SkipTest("this machine cannot run 32-bit programs")
        fd, out = tempfile.mkstemp(prefix="out.", dir=_scratch())
        os.close(fd)
        self._out = Path(out)
        self._err = Path(out + ".err")
        e = env()
        e.update(extra_env or {})
        with open(self._out, "wb") as o, open(self._err, "wb") as r:
            self._proc = subprocess.Popen([wine_loader(), *self.args], stdin=subprocess.DEVNULL,
                                          stdout=o, stderr=r, cwd=cwd, env=e)
        self.pid = self._proc.pid
        self.result = None

    def poll(self):
        """Exit code, or None while the program runs."""
        return self._proc.poll()

    @property
    def running(self):
        return self._proc.poll() is None

    def wait(self, timeout=60.0):
        """Waits for the end; on time-out kills the program and raises
        TimeoutError with what it had written."""
        try:
            rc = self._proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            res = self._collect(None)
            raise TimeoutError("%s did not end within %ss: %r" % (self.args[0], timeout, res))
        return self._collect(rc)

    def kill(self):
        if self._proc.poll() is None:
            self._proc.kill()
            self._proc.wait()

    def _collect(self, rc):
        if self.result is None:
            self.result = Result(self.args, rc, self._out.read_bytes(), self._err.read_bytes())
            self._out.unlink(missing_ok=True)
            self._err.unlink(missing_ok=True)
        return self.result

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.running:
            self.kill()
        self._collect(self._proc.returncode)


def _exe(path):
    # A bare name is a program of the build, else one of Wine's (cmd.exe).
    p = Path(path)
    if p.is_absolute() or p.exists():
        return p
    if (bin_dir() / p).exists():
        return bin_dir() / p
    return str(path)


def start(exe, *args, cwd=None, extra_env=None):
    """Starts a Windows program (a path, or a name in the build's bin folder)
    in the background; returns a Program."""
    return Program([_exe(exe), *args], cwd=cwd, extra_env=extra_env)


def run(exe, *args, timeout=60.0, cwd=None, extra_env=None, check=False):
    """Runs a Windows program to its end; returns a Result. check=True raises
    HarnessError on a non-zero exit code."""
    res = start(exe, *args, cwd=cwd, extra_env=extra_env).wait(timeout)
    if check and res.returncode != 0:
        raise HarnessError("%s failed: %r" % (Path(str(exe)).name, res))
    return res


def _tool(name, *args, timeout=30.0):
    return run(tool(name), *args, timeout=timeout)


def wait_until(predicate, timeout=10.0, interval=0.1):
    """Polls predicate() until it returns something true; returns that, or
    raises TimeoutError."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError("condition not met within %ss" % timeout)
        time.sleep(interval)


# -- paths ------------------------------------------------------------------

def to_windows(path):
    """Windows form of a Unix path: C:\\... inside the prefix's drive_c, else
    Z:\\... (Wine's drive for the Unix root)."""
    p = Path(os.path.abspath(path))
    drive_c = (prefix() / "drive_c").resolve()
    try:
        rest = p.resolve().relative_to(drive_c)
        return "C:\\" + str(rest).replace("/", "\\") if str(rest) != "." else "C:\\"
    except ValueError:
        return "Z:" + str(p).replace("/", "\\")


def to_unix(winpath):
    """Unix path of a Windows path in the prefix (drive letters through the
    prefix's dosdevices; names matched case-insensitively, as Windows does)."""
    w = winpath.replace("/", "\\")
    if len(w) < 2 or w[1] != ":":
        raise ValueError("not an absolute Windows path: %r" % winpath)
    root = (prefix() / "dosdevices" / (w[0].lower() + ":")).resolve()
    p = root
    for part in [x for x in w[2:].split("\\") if x]:
        exact = p / part
        if not exact.exists() and p.is_dir():
            for child in p.iterdir():
                if child.name.lower() == part.lower():
                    exact = child
                    break
        p = exact
    return p


_FOLDERS = ("APPDATA", "LOCALAPPDATA", "TEMP", "USERPROFILE")


def _folders():
    cache = state_dir() / "folders.json"
    if cache.exists():
        return json.loads(cache.read_text(encoding="utf-8"))
    line = "&".join("echo %s=%%%s%%" % (n, n) for n in _FOLDERS)
    res = run("cmd.exe", "/c", line, timeout=60)
    found = {}
    for ln in res.text.splitlines():
        name, _, value = ln.strip().partition("=")
        if name in _FOLDERS and value:
            found[name] = value
    if set(found) != set(_FOLDERS):
        raise HarnessError("cannot read the user's folders: %r" % res)
    cache.write_text(json.dumps(found), encoding="utf-8")
    return found


def windows_folder(name):
    """%APPDATA%, %LOCALAPPDATA%, %TEMP% or %USERPROFILE% of the prefix's
    user, as Windows sees it."""
    return _folders()[name]


def appdata():
    """The user's roaming application-data folder (CSIDL_APPDATA), Unix path."""
    return to_unix(windows_folder("APPDATA"))


def local_appdata():
    return to_unix(windows_folder("LOCALAPPDATA"))


def temp_dir():
    """The user's %TEMP%, Unix path."""
    return to_unix(windows_folder("TEMP"))


def user_profile():
    return to_unix(windows_folder("USERPROFILE"))


# -- clipboard --------------------------------------------------------------

def clipboard_get_raw():
    """CF_UNICODETEXT as UTF-16LE bytes, or None when there is no text."""
    out = _scratch() / ("clip.%d" % os.getpid())
    out.unlink(missing_ok=True)
    res = _tool("clipget", to_windows(out))
    if res.returncode == 1:
        return None
    if res.returncode != 0:
        raise HarnessError("clipget failed: %r" % res)
    data = out.read_bytes()
    out.unlink()
    return data


def clipboard_get():
    """The clipboard's text (lone surrogates kept as such), or None."""
    data = clipboard_get_raw()
    return None if data is None else data.decode("utf-16-le", "surrogatepass")


def clipboard_set(text):
    """Puts text (str, or UTF-16LE bytes) on the clipboard exactly."""
    data = text if isinstance(text, bytes) else text.encode("utf-16-le", "surrogatepass")
    src = _scratch() / ("clipset.%d" % os.getpid())
    src.write_bytes(data)
    res = _tool("clipset", to_windows(src))
    src.unlink()
    if res.returncode != 0:
        raise HarnessError("clipset failed: %r" % res)


def clipboard_clear():
    res = _tool("clipset", "--empty")
    if res.returncode != 0:
        raise HarnessError("clipset --empty failed: %r" % res)


# -- windows and message boxes ---------------------------------------------

def _winctl(*args, timeout=10.0):
    return _tool("winctl", *args, "--timeout", str(int(timeout * 1000)), timeout=timeout + 30)


def find_window(caption, timeout=10.0, cls=None):
    """Handle of the top-level window with this caption, waiting up to
    timeout seconds; None when there is none."""
    extra = ["--class", cls] if cls else []
    res = _winctl("find", caption, *extra, timeout=timeout)
    return int(res.text.strip(), 16) if res.returncode == 0 else None


def controls(caption, timeout=10.0):
    """The window's child controls, each a dict: hwnd, parent, id, class,
    text, x, y, width, height (client coordinates of the window), style,
    enabled, visible, checked (0/1/2 for check boxes and radio buttons, else
    None)."""
    res = _winctl("list", caption, "--json", timeout=timeout)
    if res.returncode != 0:
        raise HarnessError("no window %r: %r" % (caption, res))
    return json.loads(res.text)


def control_text(caption, control, timeout=10.0):
    """Text of a control given by its text or "#id"."""
    res = _winctl("text", caption, control, timeout=timeout)
    if res.returncode != 0:
        raise HarnessError("no control %r in %r: %r" % (control, caption, res))
    return res.text


def click(caption, control, timeout=10.0):
    """Clicks a button (by its text or "#id"); returns at once."""
    res = _winctl("click", caption, control, timeout=timeout)
    if res.returncode != 0:
        raise HarnessError("cannot click %r in %r: %r" % (control, caption, res))


def set_check(caption, control, on=True, timeout=10.0):
    """Ticks or unticks a check box the way a click does."""
    res = _winctl("check", caption, control, "on" if on else "off", timeout=timeout)
    if res.returncode != 0:
        raise HarnessError("cannot set %r in %r: %r" % (control, caption, res))


def close_window(caption, timeout=10.0, wait=True):
    """Posts WM_CLOSE. With wait: True once the window is gone, False when
    it is still there after timeout (it may have asked something first).
    Raises HarnessError when there is no such window."""
    res = _winctl("close", caption, *([] if wait else ["--no-wait"]), timeout=timeout)
    if res.returncode not in (0, 3):
        raise HarnessError("no window %r: %r" % (caption, res))
    return res.returncode == 0


def message_box(caption=None, timeout=10.0):
    """The message box on screen (optionally the one with this caption),
    waiting up to timeout: dict with hwnd, caption, text, buttons (list of
    {id, text}); None when none appeared."""
    extra = ["--caption", caption] if caption is not None else []
    res = _winctl("msgbox", *extra, timeout=timeout)
    return json.loads(res.text) if res.returncode == 0 else None


def answer_message_box(button="ok", caption=None, timeout=10.0, wait=True):
    """Answers a message box: button is ok, cancel, yes, no, ..., an id, or
    a button's text. With wait, returns once the box is gone."""
    extra = ["--caption", caption] if caption is not None else []
    res = _winctl("answer", str(button), *extra, *([] if wait else ["--no-wait"]), timeout=timeout)
    if res.returncode != 0:
        raise HarnessError("cannot answer the message box: %r" % res)


# -- registry ---------------------------------------------------------------

def _reg(*args):
    return run("reg.exe", *args, timeout=60)


def reg_set(key, name, value, type="REG_SZ", view=64):
    """Sets a value in the 32-bit or 64-bit view (view=32/64). name None is
    the key's default value. value: str for REG_SZ / REG_EXPAND_SZ, int for
    REG_DWORD, bytes for REG_BINARY."""
    if type == "REG_BINARY":
        data = bytes(value).hex()
    elif type == "REG_DWORD":
        data = str(int(value))
    else:
        data = str(value)
    target = ["/ve"] if name is None else ["/v", name]
    res = _reg("add", key, *target, "/t", type, "/d", data, "/f", "/reg:%d" % view)
    if res.returncode != 0:
        raise HarnessError("reg add failed: %r" % res)


_ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER", "HKCR": "HKEY_CLASSES_ROOT",
          "HKU": "HKEY_USERS", "HKCC": "HKEY_CURRENT_CONFIG"}


def _reg_string(text, i):
    """Unquotes the .reg string starting at text[i] == '"'; (value, end)."""
    out, i = [], i + 1
    while text[i] != '"':
        if text[i] == "\\":
            i += 1
        out.append(text[i])
        i += 1
    return "".join(out), i + 1


def _reg_data(data):
    if data.startswith('"'):
        return "REG_SZ", _reg_string(data, 0)[0]
    if data.startswith("dword:"):
        return "REG_DWORD", int(data[6:], 16)
    kind, _, hexes = data.partition(":")
    raw = bytes.fromhex(hexes.replace(",", ""))
    if kind == "hex":
        return "REG_BINARY", raw
    if kind == "hex(2)":
        return "REG_EXPAND_SZ", raw.decode("utf-16-le", "surrogatepass").rstrip("\0")
    if kind == "hex(7)":
        return "REG_MULTI_SZ", [x for x in raw.decode("utf-16-le", "surrogatepass").split("\0") if x]
    if kind == "hex(b)":
        return "REG_QWORD", int.from_bytes(raw, "little")
    return "REG_" + kind, raw


def reg_values(key, view=64):
    """All values of one key in one view, {name: (type, value)} (name None
    for the default value), or None when the key is missing. Read through
    reg export, whose file is UTF-16: reg query's console output would lose
    every character outside the console code page."""
    out = _scratch() / ("export.%d.reg" % os.getpid())
    res = _reg("export", key, to_windows(out), "/y", "/reg:%d" % view)
    if res.returncode != 0:
        return None
    text = out.read_bytes().decode("utf-16")
    out.unlink()
    root, sep, rest = key.partition("\\")
    header = "[" + _ROOTS.get(root.upper(), root) + sep + rest + "]"
    values, inside = {}, False
    for line in text.replace("\\\r\n  ", "").replace("\\\n  ", "").splitlines():
        if line.startswith("["):
            inside = line.lower() == header.lower()
        elif inside and line.startswith("@="):
            values[None] = _reg_data(line[2:])
        elif inside and line.startswith('"'):
            name, end = _reg_string(line, 0)
            values[name] = _reg_data(line[end + 1:])
    return values


def reg_get(key, name, view=64):
    """(type, value) of a value in one view (name None: the default value),
    or None when it is missing. REG_DWORD and REG_QWORD come back as int,
    REG_BINARY as bytes, REG_MULTI_SZ as a list, others as str."""
    values = reg_values(key, view)
    return None if values is None else values.get(name)


def reg_delete_value(key, name, view=64):
    res = _reg("delete", key, "/v", name, "/f", "/reg:%d" % view)
    return res.returncode == 0


def reg_delete_key(key, view=64):
    """Deletes a key with its subkeys; False when it was not there."""
    res = _reg("delete", key, "/f", "/reg:%d" % view)
    return res.returncode == 0


# -- Readlet's run-time settings ----------------------------------------------

READLET_USER_KEY = r"HKCU\Software\Varn\Readlet"
READLET_MACHINE_KEY = r"HKLM\SOFTWARE\Varn\Readlet"

# The stand-in services: one address for the three OCR modes (readlet-ocrd
# serves them all on one port) and one for each translation site. The
# programs under test keep the public services as their build defaults, as
# shipped, and are pointed here through Readlet's per-user settings.
STANDIN_OCR_SITE = "http://127.0.0.3:18601"
STANDIN_BAIDU_TRANSLATE_SITE = "http://127.0.0.6:18604"
STANDIN_GOOGLE_TRANSLATE_SITE = "http://127.0.0.7:18605"
# A stalled stand-in holds a test this long, not the shipped 30 s.
STANDIN_HTTP_WAIT_SECONDS = 3


KEEP = object()


def readlet_settings(user=KEEP, machine=KEEP):
    """Sets Readlet's per-user and machine-wide settings keys to exactly these
    values ({name: str, or int for a REG_DWORD}; None deletes the key, KEEP
    leaves it) in the 64-bit view, the one Readlet reads; one reg.exe run."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in ((READLET_USER_KEY, user), (READLET_MACHINE_KEY, machine)):
        if values is KEEP:
            continue
        root, _, rest = key.partition("\\")
        full = _ROOTS[root] + "\\" + rest
        lines += ["[-%s]" % full, ""]
        if values is None:
            continue
        lines.append("[%s]" % full)
        for name, value in values.items():
            data = "dword:%08x" % value if isinstance(value, int) else \
                '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
            lines.append('"%s"=%s' % (name, data))
        lines.append("")
    reg = _scratch() / ("readlet.%d.reg" % os.getpid())
    reg.write_bytes(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le", "surrogatepass"))
    # Under load Wine's reg.exe now and then exits 1 without a word (seen
    # once in a full suite, never alone). The import deletes and rewrites
    # both keys, so running it again is safe; a refusal it explains is not
    # retried.
    for _ in range(3):
        res = _reg("import", to_windows(reg), "/reg:64")
        if res.returncode == 0 or res.stdout or res.stderr:
            break
    reg.unlink()
    if res.returncode != 0:
        raise HarnessError("reg import failed: %r" % res)


STANDIN_SETTINGS = {"OcrServer": STANDIN_OCR_SITE,
                    "BaiduTranslateSite": STANDIN_BAIDU_TRANSLATE_SITE,
                    "GoogleTranslateSite": STANDIN_GOOGLE_TRANSLATE_SITE,
                    "HttpWaitSeconds": STANDIN_HTTP_WAIT_SECONDS}


def point_readlet_at_standins():
    """Readlet's per-user settings name the stand-ins; no machine-wide ones."""
    readlet_settings(user=STANDIN_SETTINGS)


# -- files held open --------------------------------------------------------

class HeldFile:
    """Keeps a file open with no sharing, in a Windows process, for the span
    of a with-block, so other programs' opens fail with a sharing
    violation."""

    def __init__(self, path, timeout=120.0):
        self.path = Path(path)
        self.timeout = timeout
        d = Path(tempfile.mkdtemp(prefix="hold.", dir=_scratch()))
        self._dir = d
        self._ready = d / "ready"
        self._stop = d / "stop"
        self._prog = None

    def __enter__(self):
        self._prog = start(tool("holdfile"), to_windows(self.path), to_windows(self._ready),
                           to_windows(self._stop), str(int(self.timeout * 1000)))
        try:
            wait_until(lambda: self._ready.exists() or not self._prog.running, timeout=30)
        except TimeoutError:
            self._prog.kill()
            raise
        if not self._ready.exists():
            raise HarnessError("holdfile could not open %s: %r" % (self.path, self._prog.wait(5)))
        return self

    def __exit__(self, *exc):
        self._stop.write_text("stop")
        try:
            self._prog.wait(30)
        finally:
            shutil.rmtree(self._dir, ignore_errors=True)


def hold_file(path, timeout=120.0):
    """with hold_file(p): ...  (see HeldFile)"""
    return HeldFile(path, timeout)


# -- CTest entry point ------------------------------------------------------

def _run_module(script):
    """Runs one unittest module; the exit code is CTest's verdict."""
    if os.environ.get("VARN_WIN_BITS") == "32" and not can_run_32bit():
        print("SKIPPED: the programs under test are 32-bit and this machine cannot run 32-bit code")
        return SKIP_CODE
    path = Path(script).resolve()
    sys.path.insert(0, str(path.parent))
    spec = importlib.util.spec_from_file_location(path.stem, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped and len(result.skipped) >= result.testsRun:
        return SKIP_CODE  # CTest shows "Skipped", not a pass that tested nothing
    if result.testsRun == 0:
        print("no tests found in %s" % path)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--run":
        sys.exit(_run_module(sys.argv[2]))
    print("usage: varnwine.py --run test_module.py", file=sys.stderr)
    sys.exit(2)

