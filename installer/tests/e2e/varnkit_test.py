"""Varnkit.exe end to end under Wine: discovery from both registry views,
the window, Install, Uninstall with its checks, the running-host question
and the work folder."""

import os
import shutil
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

import varnwine as vw
from throwaway_ca import ThrowawayCA, authenticode

CAPTION = "Varn插件V1.27.02"
NOTICE = "提示"
INSTALLED = "Varn插件安装完成"
UNINSTALLED = "Varn插件已卸载"
INSTALL_INCOMPLETE = "Varn插件安装未完成，以下文件复制失败："
UNINSTALL_INCOMPLETE = "Varn插件卸载未完成，以下文件未能删除："
HOST_RUNNING = "CorelDraw运行中，将关闭CDR进程！"
REDIRECTED = "设置文件夹不在当前用户的配置文件夹内，安装程序不会写入："
LINK_ON_WAY = "设置文件夹的路径中有链接（联接点或符号链接），安装程序不会写入："
LINKED_FILE = "文件是链接或另有硬链接，安装程序不会使用："
ERROR_CAPTION = "Varnkit"

PF = r"C:\Program Files\Corel"
PF86 = r"C:\Program Files (x86)\Corel"

# Staged host installations: registry view, product key, version subkey,
# ConfigDir (None: no value). Discovery must make of them:
#   X4      <- Corel DESIGNER 14.0 of the 64-bit view (its walk comes before
#              the 32-bit CorelDRAW 14.0)
#   X7      <- CorelDRAW 17.0 of the 32-bit view (a 32-bit slot)
#   X8 64   <- CorelDRAW 18.0 of the 64-bit view
#   2018 64 <- Corel DESIGNER 20.0 of the 64-bit view (a Chinese path)
# and nothing from an empty ConfigDir, a version outside 14 to 20 or a key
# that is not a version.
HOSTS = [
    (64, "CorelDRAW", "18.0", PF + r"\CorelDRAW Graphics Suite X8\Config"),
    (64, "Corel DESIGNER", "20.0", PF + r"\Corel DESIGNER 图形套件 2018\Config"),
    (64, "Corel DESIGNER", "14.0", PF + r"\Corel DESIGNER X4\Config"),
    (32, "CorelDRAW", "14.0", PF86 + r"\CorelDRAW X4\Config"),
    (32, "CorelDRAW", "17.0", PF86 + r"\CorelDRAW Graphics Suite X7\Config"),
    (32, "CorelDRAW", "16.0", ""),
    (32, "CorelDRAW", "21.0", PF86 + r"\CorelDRAW 2019\Config"),
    (32, "CorelDRAW", "Languages", None),
]

# Offered slot caption -> (StateFile key, HostRoot, plug-in source, destination below the root)
OFFERED = {
    "X4": ("X4", PF + "\\Corel DESIGNER X4\\", "32/1.cpg", r"Draw\Plugins\Pindle.cpg"),
    "X7": ("X7_32", PF86 + "\\CorelDRAW Graphics Suite X7\\", "32/1.cpg", r"Draw\Plugins\Pindle.cpg"),
    "X8 64": ("X8_64", PF + "\\CorelDRAW Graphics Suite X8\\", "64/1.cpg", r"Draw\Plugins64\Pindle.cpg"),
    "2018 64": ("2018_64", PF + "\\Corel DESIGNER 图形套件 2018\\", "64/1.cpg", r"Draw\Plugins64\Pindle.cpg"),
}

# Every slot's check box, in the window's order.
SLOTS = ["X4", "X5", "X6", "X6 64", "X7", "X7 64", "X8", "X8 64", "2017", "2017 64", "2018", "2018 64"]

# Any fixed time: the tests sign with a throwaway certificate.
SIGNING_TIME = 1767225600

# Client-area layout at 96 DPI, in tab order: control text -> x, y, width, height.
LAYOUT = [
    ("支持CDR X4—2018 32 _ 64位版本", 34, 4, 210, 19),
    ("", 4, 25, 273, 131),
    ("X4", 17, 47, 35, 17), ("X5", 73, 47, 35, 17),
    ("X6", 17, 79, 36, 17), ("X6 64", 73, 79, 59, 17),
    ("X7", 17, 113, 36, 17), ("X7 64", 71, 113, 55, 17),
    ("X8", 138, 47, 44, 17), ("X8 64", 203, 47, 59, 17),
    ("2017 64", 202, 79, 72, 17), ("2017", 138, 79, 44, 17),
    ("2018", 138, 113, 66, 17), ("2018 64", 202, 113, 72, 17),
    ("安装", 203, 164, 74, 25),
    ("卸载", 17, 164, 74, 25),
]


def payload_dir():
    return Path(os.environ["VARNKIT_PAYLOAD_DIR"])


def drive_c():
    return vw.prefix() / "drive_c"


def settings_dir():
    return vw.appdata() / "Varn" / "settings"


def work_dirs():
    """The installer's work folders: new ones, with unpredictable names, in
    the system's temp folder."""
    return sorted((drive_c() / "windows" / "temp").glob("cpginstall-*"))


def work_dir():
    found = work_dirs()
    assert len(found) == 1, found
    assert len(found[0].name) == len("cpginstall-") + 16, found
    return found[0]


def unix(winpath):
    """Unix path of a Windows path on C: that may not exist yet."""
    assert winpath[:3].upper() == "C:\\", winpath
    return drive_c().joinpath(*[p for p in winpath[3:].split("\\") if p])


def remove(path):
    if path.is_symlink() or path.is_file():
        path.unlink()
    elif path.exists():
        shutil.rmtree(path)


def reg_text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def stage_hosts(hosts):
    """Replaces every Corel key of both registry views with these hosts; one
    reg.exe run. The 32-bit view lives below Wow6432Node."""
    roots = {64: r"HKEY_LOCAL_MACHINE\SOFTWARE\Corel", 32: r"HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Corel"}
    lines = ["Windows Registry Editor Version 5.00", ""]
    lines += ["[-%s]" % r for r in roots.values()] + [""]
    for view, product, version, config_dir in hosts:
        lines.append("[%s\\%s\\%s]" % (roots[view], product, version))
        if config_dir is not None:
            lines.append('"ConfigDir"=' + reg_text(config_dir))
        lines.append("")
    reg = vw.state_dir() / "tmp" / "varnkit-hosts.reg"
    reg.parent.mkdir(parents=True, exist_ok=True)
    reg.write_bytes(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le"))
    vw.run("reg.exe", "import", vw.to_windows(reg), check=True)


def read_state_file():
    """The StateFile as [(section, [(key, value), ...]), ...]; checks it is
    GBK with CR LF line ends."""
    raw = (settings_dir() / "Pindle.ini").read_bytes()
    assert b"\n" not in raw.replace(b"\r\n", b""), raw
    sections = []
    for line in raw.decode("gbk").split("\r\n"):
        if line.startswith("[") and line.endswith("]"):
            sections.append((line[1:-1], []))
        elif "=" in line:
            key, _, value = line.partition("=")
            sections[-1][1].append((key, value))
    return sections


def write_state_file(sections):
    text = "\r\n".join("[%s]\r\n" % name + "".join("%s=%s\r\n" % kv for kv in entries)
                       for name, entries in sections)
    settings_dir().mkdir(parents=True, exist_ok=True)
    (settings_dir() / "Pindle.ini").write_bytes(text.encode("gbk"))


def section(sections, name):
    found = [entries for n, entries in sections if n == name]
    return found[0] if found else None


def message_box(timeout=15):
    """The next message box, read once its text is in place (a box found
    while it is being made has no text yet)."""
    box = vw.message_box(timeout=timeout)
    for _ in range(20):
        if box is None or box["text"]:
            break
        time.sleep(0.1)
        box = vw.message_box(timeout=timeout)
    return box


class Varnkit:
    """One running Varnkit.exe and its window."""

    def __init__(self, program=None):
        self.program = program or vw.start("Varnkit.exe")
        if not vw.find_window(CAPTION, timeout=30):
            self.program.kill()
            raise AssertionError("no Varnkit window: %r" % self.program.wait(5))

    def controls(self):
        return vw.controls(CAPTION)

    def boxes(self):
        """Check box caption -> (ticked, enabled)."""
        return {c["text"]: (c["checked"] == 1, c["enabled"]) for c in self.controls()
                if c["class"].lower() == "button" and c["checked"] is not None}

    def uninstall_enabled(self):
        return [c for c in self.controls() if c["text"] == "卸载"][0]["enabled"]

    def press(self, text):
        vw.click(CAPTION, text)

    def answer(self, button="ok"):
        vw.answer_message_box(button)

    def expect_message(self, text, buttons=("OK",), caption=NOTICE, answer="ok"):
        box = message_box()
        assert box is not None, "no message box"
        assert (box["caption"], box["text"]) == (caption, text), box
        assert [b["text"] for b in box["buttons"]] == list(buttons), box
        vw.answer_message_box(answer)

    def expect_no_message(self):
        box = vw.message_box(timeout=1.5)
        assert box is None, box

    def close(self):
        assert vw.close_window(CAPTION, timeout=20)
        return self.program.wait(20)


def expect_start_up_refused(test, text):
    """Starts Varnkit.exe and expects start-up to stop with this error box."""
    program = vw.start("Varnkit.exe")
    try:
        box = message_box(timeout=30)
        test.assertIsNotNone(box, "start-up went on")
        test.assertEqual((box["caption"], box["text"]), (ERROR_CAPTION, text))
        vw.answer_message_box("ok")
        test.assertEqual(program.wait(20).returncode, 1)
    finally:
        program.kill()


class VarnkitTest(unittest.TestCase):
    def setUp(self):
        stage_hosts(HOSTS)
        for p in (PF, PF86, r"C:\Outside"):
            remove(unix(p))
        for name in ("Pindle.ini", "Pindle.ini.tmp", "CT.exe", "Readlet.bak", "Readlet.bak.tmp"):
            remove(settings_dir() / name)
        for folder in work_dirs() + [vw.temp_dir() / "cpginstall"]:
            remove(folder)
        self.app = None

    def tearDown(self):
        if self.app and self.app.program.running:
            while vw.message_box(timeout=0.5):
                vw.answer_message_box("cancel")
            vw.close_window(CAPTION, timeout=10)
            self.app.program.kill()

    def start(self):
        self.app = Varnkit()
        return self.app

    def assert_plugins(self, captions, present=True):
        for caption in captions:
            _, root, source, dest = OFFERED[caption]
            target = unix(root + dest)
            if present:
                self.assertEqual(target.read_bytes(), (payload_dir() / source).read_bytes(), caption)
            else:
                self.assertFalse(target.exists(), caption)

    def assert_settings_files(self):
        settings = settings_dir()
        self.assertEqual((settings / "Readlet.bak").read_bytes(), (vw.bin_dir() / "Readlet.exe").read_bytes())
        self.assertEqual((settings / "CT.exe").read_bytes(), (payload_dir() / "CT.exe").read_bytes())

    def test_discover_install_reinstall_uninstall_close(self):
        app = self.start()
        built_zip = vw.build_dir() / "installer" / "install.zip"
        self.assertEqual((work_dir() / "install.zip").read_bytes(), built_zip.read_bytes())
        self.assertTrue((work_dir() / "install" / "64" / "1.cpg").is_file())

        # Exactly the offered slots whose hosts are installed are ticked and enabled.
        self.assertEqual(app.boxes(), {c: ((c in OFFERED), (c in OFFERED)) for c in SLOTS})
        self.assertFalse(app.uninstall_enabled())
        # Layout at 96 DPI, and tab order as creation order.
        laid_out = [(c["text"], c["x"], c["y"], c["width"], c["height"]) for c in app.controls()]
        self.assertEqual(laid_out, LAYOUT)

        app.press("安装")
        app.expect_message(INSTALLED)
        self.assert_plugins(OFFERED)
        self.assert_settings_files()
        settings = settings_dir()
        state = read_state_file()
        self.assertEqual(section(state, "版本号"), [("ID", CAPTION)])
        self.assertEqual(sorted(section(state, "已安装")),
                         sorted((key, root + dest) for key, root, _, dest in OFFERED.values()))
        self.assertTrue(app.uninstall_enabled())
        first_state = (settings / "Pindle.ini").read_bytes()

        # A second Install with 2018 64 cleared and the X8 64 plug-in held open
        # by another process: that copy fails and is reported, every record
        # stays where it was (the unticked slot's too).
        vw.set_check(CAPTION, "2018 64", False)
        x8 = unix(OFFERED["X8 64"][1] + OFFERED["X8 64"][3])
        with vw.hold_file(x8):
            app.press("安装")
            app.expect_message(INSTALL_INCOMPLETE + "\r\n" + OFFERED["X8 64"][1] + OFFERED["X8 64"][3])
        self.assertEqual((settings / "Pindle.ini").read_bytes(), first_state)

        app.press("卸载")
        app.expect_message(UNINSTALLED)
        self.assert_plugins(OFFERED, present=False)
        for caption in OFFERED:
            self.assertTrue(unix(OFFERED[caption][1] + OFFERED[caption][3]).parent.is_dir(), caption)
        self.assertTrue((settings / "CT.exe").exists())
        self.assertTrue((settings / "Readlet.bak").exists())
        state = read_state_file()
        self.assertEqual(section(state, "版本号"), [("ID", CAPTION)])
        self.assertFalse(section(state, "已安装"))
        self.assertFalse(app.uninstall_enabled())

        self.assertEqual(app.close().returncode, 0)
        self.assertEqual(work_dirs(), [])

    # Signing adds a certificate table past the last section and rewrites
    # the header's checksum and certificate entry: the signed installer must
    # still read its payload, whole, from its own RCDATA resource.
    def test_signed_installer_installs_and_uninstalls(self):
        signed = unix(r"C:\Outside\Signed\Varnkit.exe")
        signed.parent.mkdir(parents=True)
        with tempfile.TemporaryDirectory(prefix="varn-signing.") as folder:
            ThrowawayCA(folder).sign(vw.bin_dir() / "Varnkit.exe", signed, SIGNING_TIME)
        pe = authenticode().layout(signed.read_bytes())
        self.assertGreater(pe.cert_size, 0)
        self.assertGreaterEqual(pe.cert_offset, pe.image_end)

        app = self.app = Varnkit(vw.start(signed))
        built_zip = vw.build_dir() / "installer" / "install.zip"
        self.assertEqual((work_dir() / "install.zip").read_bytes(), built_zip.read_bytes())
        self.assertEqual(app.boxes(), {c: ((c in OFFERED), (c in OFFERED)) for c in SLOTS})
        app.press("安装")
        app.expect_message(INSTALLED)
        self.assert_plugins(OFFERED)
        self.assert_settings_files()
        app.press("卸载")
        app.expect_message(UNINSTALLED)
        self.assert_plugins(OFFERED, present=False)
        self.assertEqual(app.close().returncode, 0)
        self.assertEqual(work_dirs(), [])

    def test_uninstall_deletes_only_checked_records(self):
        x8_root = OFFERED["X8 64"][1]
        x7_root = OFFERED["X7"][1]
        held = x8_root + r"Draw\Plugins64\Pindle.cpg"
        through_link = x8_root + r"Draw\Linked\Pindle.cpg"
        deletable = x7_root + r"Draw\Plugins\Pindle.cpg"
        outside = r"C:\Outside\victim.txt"
        climbing = x7_root + r"Draw\..\..\..\..\Outside\climb.txt"
        for p in (held, deletable, outside, r"C:\Outside\target\Pindle.cpg", r"C:\Outside\climb.txt"):
            unix(p).parent.mkdir(parents=True, exist_ok=True)
            unix(p).write_bytes(b"keep me")
        # A link inside the host root that leads out of it.
        unix(through_link).parent.symlink_to(unix(r"C:\Outside\target"), target_is_directory=True)
        write_state_file([("版本号", [("ID", CAPTION)]), ("已安装", [
            ("X8_64", held), ("X8_64#2", through_link), ("X7_32", deletable),
            ("X7_32#2", outside), ("X7_32#3", climbing), ("2017_32", x7_root + r"Draw\Plugins\gone.cpg")])])

        app = self.start()
        self.assertTrue(app.uninstall_enabled())
        with vw.hold_file(unix(held)):
            app.press("卸载")
            app.expect_message(UNINSTALL_INCOMPLETE + "\r\n" + "\r\n".join([held, through_link, outside, climbing]))
        # Only the held file keeps its record, and the command can be run again.
        self.assertEqual(section(read_state_file(), "已安装"), [("X8_64", held)])
        self.assertTrue(app.uninstall_enabled())
        self.assertFalse(unix(deletable).exists())
        for p in (outside, r"C:\Outside\target\Pindle.cpg", r"C:\Outside\climb.txt"):
            self.assertEqual(unix(p).read_bytes(), b"keep me", p)
        self.assertTrue(unix(through_link).parent.is_symlink())

        app.press("卸载")
        app.expect_message(UNINSTALLED)
        self.assertFalse(unix(held).exists())
        self.assertFalse(section(read_state_file(), "已安装"))
        self.assertFalse(app.uninstall_enabled())

    def test_running_host_is_closed_only_on_ok(self):
        dummy = Path(os.environ["VARNKIT_E2E_DIR"]) / "CorelDRW.exe"
        hosts = [vw.start(dummy), vw.start(dummy)]
        try:
            settings_dir().mkdir(parents=True, exist_ok=True)
            (settings_dir() / "CT.exe").write_bytes(b"an older capture tool")
            app = self.start()

            app.press("安装")
            app.expect_message(HOST_RUNNING, buttons=("OK", "Cancel"), answer="cancel")
            app.expect_no_message()
            self.assertTrue(all(h.running for h in hosts))
            self.assertFalse((settings_dir() / "Readlet.bak").exists())
            self.assert_plugins(OFFERED, present=False)
            self.assertFalse(app.uninstall_enabled())

            # One question per running process, then the command goes on.
            app.press("安装")
            app.expect_message(HOST_RUNNING, buttons=("OK", "Cancel"))
            app.expect_message(HOST_RUNNING, buttons=("OK", "Cancel"))
            app.expect_message(INSTALLED)
            for h in hosts:
                h.wait(10)
            self.assert_plugins(OFFERED)
            self.assertEqual((settings_dir() / "CT.exe").read_bytes(), b"an older capture tool")
        finally:
            for h in hosts:
                h.kill()

    # Each way an unelevated program of the user could prepare the settings
    # folder: links in place of its folders, hard links in place of its files,
    # the AppData shell folder pointed elsewhere. Install wrote into the
    # link's target, or through the hard link, or into the redirected place.
    # (Wine shows a symbolic link to a file as no reparse point: that case
    # is tested through the platform interface in the unit tests.)
    def test_settings_folder_prepared_by_the_user_is_never_written_through(self):
        outside = unix(r"C:\Outside")
        victim = outside / "victim.dll"
        settings_win = vw.windows_folder("APPDATA") + "\\Varn\\settings"
        shell_folders = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"

        def folder_link(name):
            def prepare():
                real = settings_dir() if name == "settings" else settings_dir().parent
                remove(real)
                (outside / "linked" / "settings").mkdir(parents=True)
                real.symlink_to(outside / "linked", target_is_directory=True)
            return prepare

        def hard_link(name):
            return lambda: os.link(victim, settings_dir() / name)

        def redirect_appdata():
            (outside / "AppData").mkdir()
            vw.reg_set(shell_folders, "AppData", r"C:\Outside\AppData", type="REG_EXPAND_SZ")

        cases = [
            ("Varn is a folder link", folder_link("Varn"), "start",
             LINK_ON_WAY + vw.windows_folder("APPDATA") + "\\Varn"),
            ("settings is a folder link", folder_link("settings"), "start", LINK_ON_WAY + settings_win),
            ("AppData points out of the profile", redirect_appdata, "start",
             REDIRECTED + r"C:\Outside\AppData\Varn\settings" + "\\"),
            ("Readlet.bak is a hard link", hard_link("Readlet.bak"), "install",
             LINKED_FILE + settings_win + "\\Readlet.bak"),
            ("Pindle.ini is a hard link", hard_link("Pindle.ini"), "install",
             LINKED_FILE + settings_win + "\\Pindle.ini"),
            ("Pindle.ini.tmp is a hard link", hard_link("Pindle.ini.tmp"), "install", None),
        ]
        for what, prepare, when, refusal in cases:
            with self.subTest(what):
                remove(outside)
                remove(settings_dir().parent)
                settings_dir().mkdir(parents=True)
                outside.mkdir(parents=True)
                victim.write_bytes(b"victim")
                prepare()
                try:
                    if when == "start":
                        expect_start_up_refused(self, refusal)
                    else:
                        app = self.start()
                        app.press("安装")
                        if refusal:
                            app.expect_message(refusal, caption=ERROR_CAPTION)
                            self.assert_plugins(OFFERED, present=False)
                        else:
                            app.expect_message(INSTALLED)
                            self.assertEqual(section(read_state_file(), "版本号"), [("ID", CAPTION)])
                        app.close()
                finally:
                    vw.reg_delete_value(shell_folders, "AppData")
                    remove(settings_dir())
                    remove(settings_dir().parent)
                self.assertEqual(victim.read_bytes(), b"victim")
                written = sorted(str(p.relative_to(outside)) for p in outside.rglob("*") if p.is_file())
                self.assertEqual(written, ["victim.dll"])

    # Uninstall accepted any recorded file under a host root: a line naming
    # the host's own program deleted it.
    def test_record_line_naming_another_file_in_a_host_is_not_deleted(self):
        root = OFFERED["X8 64"][1]
        program = root + r"Programs64\CorelDRW.exe"
        unix(program).parent.mkdir(parents=True)
        unix(program).write_bytes(b"host program")
        write_state_file([("已安装", [("X8_64", program)])])
        app = self.start()
        app.press("卸载")
        app.expect_message(UNINSTALL_INCOMPLETE + "\r\n" + program)
        self.assertEqual(unix(program).read_bytes(), b"host program")

    # A link standing for the plug-in folder had Install write into its target.
    def test_plugin_folder_link_is_not_written_through(self):
        _, root, _, dest = OFFERED["X8 64"]
        target = unix(r"C:\Outside\plugins")
        target.mkdir(parents=True)
        unix(root + dest).parent.parent.mkdir(parents=True)
        unix(root + dest).parent.symlink_to(target, target_is_directory=True)
        app = self.start()
        app.press("安装")
        app.expect_message(INSTALL_INCOMPLETE + "\r\n" + root + dest)
        self.assertEqual(list(target.iterdir()), [])
        self.assertNotIn("X8_64", dict(section(read_state_file(), "已安装")))

    # The work folder was TEMP + "cpginstall": a TEMP the user pointed at a
    # protected folder had the payload unpacked there, and close deleted an
    # existing "cpginstall" there with its files.
    def test_temp_redirected_by_the_user_is_not_used(self):
        temp = unix(r"C:\Outside\temp")
        (temp / "cpginstall").mkdir(parents=True)
        (temp / "cpginstall" / "keep.txt").write_bytes(b"keep")
        for name in ("TEMP", "TMP"):
            vw.reg_set(r"HKCU\Environment", name, r"C:\Outside\temp")
            self.addCleanup(vw.reg_delete_value, r"HKCU\Environment", name)
        app = self.start()
        self.assertTrue((work_dir() / "install.zip").is_file())
        self.assertEqual(app.close().returncode, 0)
        self.assertEqual(sorted(str(p.relative_to(temp)) for p in temp.rglob("*")),
                         ["cpginstall", "cpginstall/keep.txt"])
        self.assertEqual(work_dirs(), [])

    # The import table named UxTheme.dll: it was searched for in the program's
    # own folder first. (shcore.dll cannot be shown here: Wine's own shlwapi,
    # which shell32 imports, imports it before any of the program's code runs;
    # on Windows both are known DLLs, whose imports are never searched for.)
    def test_dll_planted_beside_the_installer_is_never_loaded(self):
        downloads = unix(r"C:\Outside\Downloads")
        downloads.mkdir(parents=True)
        shutil.copy(vw.bin_dir() / "Varnkit.exe", downloads / "Varnkit.exe")
        shutil.copy(Path(os.environ["VARNKIT_E2E_DIR"]) / "Planted.dll", downloads / "uxtheme.dll")
        # Native first, as for a DLL Windows does not carry itself.
        overrides = vw.env().get("WINEDLLOVERRIDES", "") + ";uxtheme=n,b"
        program = vw.start(downloads / "Varnkit.exe", extra_env={"WINEDLLOVERRIDES": overrides})
        app = Varnkit(program)
        self.app = app
        app.press("安装")  # paints the owner-drawn button, themed where it can
        app.expect_message(INSTALLED)
        app.close()
        self.assertEqual(sorted(p.name for p in downloads.glob("*.loaded")), [])

    def test_layout_follows_the_screen_dpi(self):
        desktop = r"HKCU\Control Panel\Desktop"
        vw.reg_set(desktop, "LogPixels", 144, type="REG_DWORD")
        self.addCleanup(vw.reg_delete_value, desktop, "LogPixels")
        app = self.start()
        scaled = [(c["text"], c["x"], c["y"], c["width"], c["height"]) for c in app.controls()]
        self.assertEqual(scaled, [(t, *[(v * 144 + 48) // 96 for v in r]) for t, *r in LAYOUT])

    def test_state_file_that_cannot_be_written_stops_install_with_its_error(self):
        # The StateFile is replaced through a temporary file beside it; a
        # folder in that place makes every write fail.
        (settings_dir() / "Pindle.ini.tmp").mkdir(parents=True)
        app = self.start()
        app.press("安装")
        box = message_box()
        self.assertIsNotNone(box)
        self.assertEqual(box["caption"], "Varnkit")
        self.assertIn("Pindle.ini.tmp", box["text"])
        app.answer()
        app.expect_no_message()
        self.assertFalse((settings_dir() / "Pindle.ini").exists())
        self.assert_plugins(OFFERED, present=False)

    # Install ran elevated and copied from the work folder, which any program of
    # the unelevated user can change after start-up: its files reached the hosts.
    def test_payload_swapped_in_the_work_folder_never_reaches_a_host(self):
        app = self.start()
        for name in ("32/1.cpg", "64/1.cpg", "CT.exe", "Readlet.bak", "install.ini"):
            (work_dir() / "install" / name).write_bytes(b"swapped by the user")
        (work_dir() / "install.zip").write_bytes(b"swapped by the user")
        app.press("安装")
        app.expect_message(INSTALLED)
        self.assert_plugins(OFFERED)
        self.assert_settings_files()


class PayloadTest(unittest.TestCase):
    def test_archive_and_resources(self):
        archive = vw.build_dir() / "installer" / "install.zip"
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
            self.assertEqual(z.comment, b"")
            self.assertEqual(sorted(i.filename for i in infos),
                             sorted(["32/1.cpg", "64/1.cpg", "CT.exe", "install.ini", "readme.txt", "Readlet.bak"]))
            self.assertTrue(all(i.compress_type in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED) for i in infos))
            ini = payload_dir() / "install.ini"
            if not ini.exists():
                ini = Path(os.environ["VARN_SOURCE_DIR"]) / "payload" / "install.ini"
            for name, source in [("32/1.cpg", payload_dir() / "32" / "1.cpg"),
                                 ("64/1.cpg", payload_dir() / "64" / "1.cpg"),
                                 ("CT.exe", payload_dir() / "CT.exe"), ("install.ini", ini),
                                 ("Readlet.bak", vw.bin_dir() / "Readlet.exe")]:
                self.assertEqual(z.read(name), source.read_bytes(), name)
        exe = (vw.bin_dir() / "Varnkit.exe").read_bytes()
        self.assertIn(archive.read_bytes(), exe)
        # The manifest travels as plain text in the resources.
        for marker in (b'level="requireAdministrator"', b"PerMonitorV2,PerMonitor", b"true/pm",
                       b"Microsoft.Windows.Common-Controls"):
            self.assertIn(marker, exe)
        # Version block: the fixed file and product versions (VS_FIXEDFILEINFO
        # after its signature), and no company or product texts.
        fixed = exe.index(b"\xbd\x04\xef\xfe")
        words = [int.from_bytes(exe[fixed + 8 + 2 * i:fixed + 10 + 2 * i], "little") for i in range(8)]
        self.assertEqual(words, [0, 1, 6, 7, 0, 1, 0, 0])
        for text in ("CompanyName", "ProductName"):
            self.assertNotIn(text.encode("utf-16-le"), exe)


if __name__ == "__main__":
    unittest.main()
