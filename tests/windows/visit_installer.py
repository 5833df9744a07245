"""The installer as Windows users and administrators meet it, under Wine: a silent install
over an older version, the files, the Start-menu shortcut and the entry in the list of
installed programs, the program started from the shortcut's target, tevrin-convert.exe
through a pipe from the install folder, the install folder at the end of a PATH longer than
NSIS's strings, and a silent uninstall that leaves no trace; the same for an installation
for the current user only, and for one into a folder of the user's that keeps the user's own
files and PATH entry.

Run on a private X server with a window manager and a fresh Wine prefix:
    tests/with_xvfb.sh --wm tests/windows/with-wine.sh \
        python3 tests/windows/visit_installer.py SETUP.EXE ZIP MAKE-INSTALLER TEVRIN-PATH.EXE
(MAKE-INSTALLER, packaging/windows/make-installer.sh, makes the older version to install over,
with TEVRIN-PATH.EXE.)
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

from visit_zip import FOLDER, SPLASH, ThisDisplay, WineProgram
from harness import EXIT_BUTTON, centred, wait_until  # noqa: E402 (put on the path by visit_zip)

SETUP = ZIP = MAKE_INSTALLER = PATH_TOOL = None  # from the command line
VERSION = "1.0.0"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Tevrin"
MACHINE_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
USER_ENVIRONMENT = r"HKCU\Environment"
# What the program ships in its folder besides the ZIP's files.
UNINSTALLER = "uninstall.exe"
# Files of the older version that this one no longer has.
OLD_ONLY = ("old-notes.txt", "translations/tevrin_de.qm")
PLAIN = b"Gr\xc3\xbc\xc3\x9fe\r\nzwei\rdrei\n\xe2\x82\xac 5\n"
ENCRYPTED_START = bytes.fromhex("4974c3bec3a1670f0c7c79676b0f6674676b0ce2")


def prefix():
    return os.environ["WINEPREFIX"]


def unix_path(windows_path):
    """A C:\\ path of the Wine prefix as a path here."""
    drive, rest = windows_path[:2], windows_path[3:]
    if drive.upper() != "C:":
        raise AssertionError(f"not on drive C: {windows_path}")
    return os.path.join(prefix(), "drive_c", *rest.split("\\"))


def wine(*args, input=None, cwd=None, check=True):
    env = dict(os.environ)
    env.pop("WINEPATH", None)
    return subprocess.run(["wine64", *args], input=input, cwd=cwd, env=env,
                          capture_output=True, check=check, timeout=120)


def registry_values(root):
    """The values of the uninstall entry under root (HKLM or HKCU), or None without one."""
    result = wine("reg", "query", f"{root}\\{UNINSTALL_KEY}", check=False)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        match = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", line)
        if match:
            value = match.group(3)
            values[match.group(1)] = int(value, 16) if match.group(2) == "REG_DWORD" else value
    return values


def path_value(environment):
    """The type and text of Path in an environment key, or None without one."""
    result = wine("reg", "query", environment, "/v", "Path", check=False)
    for line in result.stdout.decode(errors="replace").splitlines():
        match = re.match(r"^\s+Path\s+(REG_\w+)\s+(.*)$", line, re.I)
        if match and result.returncode == 0:
            return match.group(1), match.group(2).rstrip("\r")
    return None


def set_path_value(environment, text):
    wine("reg", "add", environment, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", text, "/f")


def registry_text():
    """Everything under HKLM\\Software and HKCU\\Software, exported as text."""
    with tempfile.TemporaryDirectory() as folder:
        text = ""
        for root in ("HKLM", "HKCU"):
            path = os.path.join(folder, f"{root}.reg")
            wine("reg", "export", f"{root}\\Software", "Z:" + path.replace("/", "\\"), "/y")
            with open(path, "rb") as f:
                text += f.read().decode("utf-16")
        return text


def files_of_the_prefix():
    """Every file and folder on drive C: outside Windows' own folder and the temporary ones
    (where the uninstaller runs a copy of itself from, as on Windows)."""
    top = os.path.join(prefix(), "drive_c")
    found = set()
    for root, dirs, files in os.walk(top):
        relative = os.path.relpath(root, top)
        dirs[:] = [d for d in dirs
                   if not (relative == "." and d == "windows") and d.lower() != "temp"]
        found.update(os.path.join(relative, name) for name in dirs + files)
    # Windows' folder for the programs of one user, which it makes for the first one and
    # keeps, as it keeps Program Files.
    for user in os.listdir(os.path.join(top, "users")):
        programs = os.path.join(top, "users", user, "AppData", "Local", "Programs")
        if os.path.isdir(programs) and not os.listdir(programs):
            found.discard(os.path.relpath(programs, top))
    return found


def shortcut_target(path):
    """The target and the working folder of a shell link (.lnk): its LinkInfo's local path
    and its string data's working folder."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x4c\0\0\0":
        raise AssertionError(f"{path} is not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    has_id_list, has_link_info, unicode = flags & 1, flags & 2, flags & 0x80
    offset = 0x4C
    if has_id_list:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not has_link_info:
        raise AssertionError(f"{path} has no target path")
    info_size = struct.unpack_from("<I", data, offset)[0]
    base_offset = struct.unpack_from("<I", data, offset + 16)[0]
    end = data.index(b"\0", offset + base_offset)
    target = data[offset + base_offset:end].decode("mbcs" if os.name == "nt" else "latin-1")
    offset += info_size
    strings = []
    # Name, relative path, working folder, arguments, icon, each there when its flag is.
    for bit in (4, 8, 16, 32, 64):
        if not flags & bit:
            strings.append(None)
            continue
        count = struct.unpack_from("<H", data, offset)[0]
        size = count * (2 if unicode else 1)
        raw = data[offset + 2:offset + 2 + size]
        # Wine counts the terminating NUL in.
        strings.append(raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0"))
        offset += 2 + size
    return target, strings[2]


def zip_files():
    """The files of the ZIP's folder, by their path inside it, with their contents."""
    with zipfile.ZipFile(ZIP) as archive:
        return {name[len(FOLDER) + 1:]: archive.read(name) for name in archive.namelist()
                if not name.endswith("/")}


def folder_files(folder):
    found = {}
    for root, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder).replace(os.sep, "/")] = path
    return found


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = ThisDisplay()
        cls.work = cls.display.tmp.name
        # The older version: the same program under an earlier number, with files that
        # this version no longer has.
        old_zip = os.path.join(cls.work, "old.zip")
        shutil.copy(ZIP, old_zip)
        with zipfile.ZipFile(old_zip, "a") as archive:
            for name in OLD_ONLY:
                archive.writestr(f"{FOLDER}/{name}", "from 0.9.0\n")
        cls.old_setup = os.path.join(cls.work, "tevrin-0.9.0-win64-setup.exe")
        subprocess.run([MAKE_INSTALLER, old_zip, PATH_TOOL, "0.9.0", cls.old_setup], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def install(self, setup, *options):
        root = "HKCU" if "/CurrentUser" in options else "HKLM"
        # Should a check fail, the next test still starts from a prefix without Tevrin.
        self.addCleanup(lambda: registry_values(root) is None or self.uninstall(root))
        result = wine(setup, "/S", *options)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def uninstall(self, root):
        """Runs the entry's quiet uninstall command, as deployment tools do, and waits until
        the uninstaller's copy has done its work (the uninstaller, last of its files, gone)."""
        command = registry_values(root)["QuietUninstallString"]
        match = re.fullmatch(r'"([^"]+)"\s*(.*)', command)
        self.assertTrue(match, command)
        wine(match.group(1), *match.group(2).split())
        wait_until(lambda: registry_values(root) is None
                   and not os.path.exists(unix_path(match.group(1))),
                   timeout=60, what="the uninstaller to finish")

    def check_installed(self, root, folder, shortcut):
        values = registry_values(root)
        self.assertIsNotNone(values, f"no uninstall entry in {root}")
        here = unix_path(folder)
        expected = {
            "DisplayName": "Tevrin", "DisplayVersion": VERSION, "Publisher": "Tevrin Software",
            "DisplayIcon": folder + r"\tevrin.exe,0", "InstallLocation": folder,
        }
        for name, value in expected.items():
            self.assertEqual(values.get(name), value, name)
        uninstaller = f'"{folder}\\{UNINSTALLER}"'
        self.assertTrue(values["UninstallString"].startswith(uninstaller), values)
        self.assertTrue(values["QuietUninstallString"].startswith(uninstaller), values)
        self.assertTrue(values["QuietUninstallString"].endswith(" /S"), values)
        self.assertIn("Tevrin|||Tevrin", wine("uninstaller", "--list").stdout.decode())

        # Exactly the ZIP's files, byte for byte, and the uninstaller.
        installed = folder_files(here)
        shipped = zip_files()
        self.assertEqual(sorted(installed), sorted([*shipped, UNINSTALLER]))
        for name, contents in shipped.items():
            with open(installed[name], "rb") as f:
                self.assertEqual(f.read(), contents, name)

        target, working = shortcut_target(shortcut)
        self.assertEqual(target.lower(), (folder + r"\tevrin.exe").lower())
        self.assertEqual(working.lower(), folder.lower())
        return target

    def check_no_trace(self, before_files):
        self.assertEqual(sorted(files_of_the_prefix() - before_files), [],
                         "left behind by the uninstaller")
        self.assertEqual(sorted(before_files - files_of_the_prefix()), [],
                         "removed by the uninstaller but not installed")
        leftovers = [line for line in registry_text().splitlines() if "tevrin" in line.lower()]
        self.assertEqual(leftovers, [], "left in the registry")
        self.assertNotIn("Tevrin", wine("uninstaller", "--list").stdout.decode())

    def long_machine_path(self):
        """Everyone's PATH made longer than NSIS's strings (1,024 characters), its own entries
        first; put back as it was after the test."""
        original = path_value(MACHINE_ENVIRONMENT)
        self.assertIsNotNone(original)
        self.addCleanup(set_path_value, MACHINE_ENVIRONMENT, original[1])
        long_path = original[1] + "".join(f";D:\\tools\\program {i}\\bin" for i in range(150))
        self.assertGreater(len(long_path), 3000)
        set_path_value(MACHINE_ENVIRONMENT, long_path)
        self.assertEqual(path_value(MACHINE_ENVIRONMENT), ("REG_EXPAND_SZ", long_path))
        return long_path

    def test_for_all_users_over_an_older_version(self):
        long_path = self.long_machine_path()
        before = files_of_the_prefix()
        folder = r"C:\Program Files\Tevrin"
        shortcut = os.path.join(prefix(), "drive_c/ProgramData/Microsoft/Windows/Start Menu/"
                                "Programs/Tevrin.lnk")

        self.install(self.old_setup)
        self.assertEqual(registry_values("HKLM")["DisplayVersion"], "0.9.0")
        for name in OLD_ONLY:
            self.assertTrue(os.path.isfile(os.path.join(unix_path(folder), name)), name)
        self.install(SETUP)
        target = self.check_installed("HKLM", folder, shortcut)
        self.assertIsNone(registry_values("HKCU"), "an entry for the current user too")
        # Once, at the end, the rest whole, and the type kept.
        self.assertEqual(path_value(MACHINE_ENVIRONMENT), ("REG_EXPAND_SZ", long_path + ";" + folder))
        self.assertIsNone(path_value(USER_ENVIRONMENT))

        self.start_and_exit(unix_path(target))
        self.convert_in(folder)

        self.uninstall("HKLM")
        self.assertEqual(path_value(MACHINE_ENVIRONMENT), ("REG_EXPAND_SZ", long_path))
        self.check_no_trace(before)

    def test_for_the_current_user(self):
        before = files_of_the_prefix()
        self.install(SETUP, "/CurrentUser")
        folder = registry_values("HKCU")["InstallLocation"]
        self.assertTrue(folder.lower().endswith(r"\appdata\local\programs\tevrin"), folder)
        self.assertIsNone(registry_values("HKLM"), "an entry for all users too")
        user = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
            unix_path(folder)))))
        shortcut = os.path.join(user, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/"
                                "Tevrin.lnk")
        machine_path = path_value(MACHINE_ENVIRONMENT)
        self.check_installed("HKCU", folder, shortcut)
        self.assertEqual(path_value(USER_ENVIRONMENT), ("REG_EXPAND_SZ", folder))
        self.assertEqual(path_value(MACHINE_ENVIRONMENT), machine_path)
        self.convert_in(folder)
        self.uninstall("HKCU")
        # The user had no PATH of their own: none is left.
        self.assertIsNone(path_value(USER_ENVIRONMENT))
        self.check_no_trace(before)

    def test_into_a_folder_of_ones_own_that_keeps_ones_files(self):
        before = files_of_the_prefix()
        folder = r"C:\Tools\Tevrin"
        os.makedirs(unix_path(folder))
        self.addCleanup(shutil.rmtree, unix_path(r"C:\Tools"), ignore_errors=True)
        mine = os.path.join(unix_path(folder), "my-notes.tev")
        with open(mine, "w") as f:
            f.write("mine\n")
        # The user's PATH names the folder already, in a spelling of their own.
        original = path_value(MACHINE_ENVIRONMENT)
        self.addCleanup(set_path_value, MACHINE_ENVIRONMENT, original[1])
        users_path = original[1] + r";c:\tools\tevrin\;D:\bin"
        set_path_value(MACHINE_ENVIRONMENT, users_path)
        self.install(SETUP, "/D=" + folder)
        self.assertEqual(registry_values("HKLM")["InstallLocation"], folder)
        self.assertTrue(os.path.isfile(os.path.join(unix_path(folder), "tevrin-convert.exe")))
        self.assertEqual(path_value(MACHINE_ENVIRONMENT), ("REG_EXPAND_SZ", users_path))
        self.uninstall("HKLM")
        self.assertEqual(os.listdir(unix_path(folder)), ["my-notes.tev"])
        self.assertEqual(path_value(MACHINE_ENVIRONMENT), ("REG_EXPAND_SZ", users_path))
        shutil.rmtree(unix_path(r"C:\Tools"))
        self.check_no_trace(before)

    def start_and_exit(self, exe):
        """tevrin.exe as the shortcut starts it: the splash, then the main window, then Exit."""
        display = self.display
        app = WineProgram(display, exe, os.path.join(self.work, "opened.txt"))
        self.addCleanup(app.stop)
        splash = app.window("Form1", timeout=30)
        info = display.info(splash)
        self.assertEqual((info["width"], info["height"]), SPLASH)
        self.assertLessEqual(max(map(abs, centred(info))), 1, f"not centred: {info}")
        wait_until(lambda: not display.is_mapped(splash), timeout=10, what="the splash to go")
        main = app.window("Tevrin 1.0", timeout=10)
        display.click(main, *EXIT_BUTTON)
        self.assertEqual(app.wait_exit(15.0), 0, app.log())

    def convert_in(self, folder):
        """tevrin-convert.exe from the install folder, through pipes, as in a console there."""
        program = folder + r"\tevrin-convert.exe"
        here = unix_path(folder)
        encrypted = wine(program, "encrypt", input=PLAIN, cwd=here).stdout
        self.assertEqual(encrypted[:len(ENCRYPTED_START)], ENCRYPTED_START)
        back = wine(program, "decrypt", input=encrypted, cwd=here).stdout
        self.assertEqual(back, PLAIN)


def main():
    global SETUP, ZIP, MAKE_INSTALLER, PATH_TOOL
    if len(sys.argv) < 5:
        sys.exit(f"usage: {sys.argv[0]} SETUP.EXE ZIP MAKE-INSTALLER TEVRIN-PATH.EXE "
                 "[unittest arguments]")
    SETUP, ZIP, MAKE_INSTALLER, PATH_TOOL = (os.path.abspath(arg) for arg in sys.argv[1:5])
    del sys.argv[1:5]
    unittest.main()


if __name__ == "__main__":
    main()
