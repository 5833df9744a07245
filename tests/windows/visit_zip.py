"""The portable ZIP as a Windows user meets it, under Wine: unzipped into an empty folder and
started from there, the splash, a text pasted and copied out converted, the link, and Exit.

Run on a private X server with a window manager and a private Wine prefix:
    tests/with_xvfb.sh --wm tests/windows/with-wine.sh python3 tests/windows/visit_zip.py ZIP
The X side reuses the end-to-end harness (xdotool, xprop, xwininfo, xclip).
"""

import atexit
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import (ABOUT_BUTTON, EXIT_BUTTON, LINK, OKAY, TEXT1, TEXT2,  # noqa: E402
                     Clipboard, centred, wait_until)
from test_conversion import SHIFT, pasted_plain, shifted  # noqa: E402
from test_startup import other_program  # noqa: E402

ZIP = None  # from the command line
FOLDER = "tevrin-1.0.0-win64"
WEB_PAGE = os.environ.get("TEVRIN_WEB_PAGE", "http://www.tevrin.example/main.htm")
SPLASH = (264, 212)
NOTE = "Grüße aus Köln: 12 € – “so”\nzweite Zeile"
OBJDUMP = "x86_64-w64-mingw32-objdump"


class ThisDisplay(harness.Display):
    """The X server this script runs on (tests/with_xvfb.sh --wm), seen and driven as the
    harness does its own."""

    def __init__(self):
        self._processes = []
        self.tmp = tempfile.TemporaryDirectory(prefix="tevrin-zip-")
        self.env = dict(os.environ)
        atexit.register(self.stop)


class WineProgram(harness.Tevrin):
    """tevrin.exe started under Wine from its unzipped folder, as a double click starts it:
    no WINEPATH, so every DLL must come from the folder or from Windows."""

    def __init__(self, display, exe, opener_log):
        self.display = display
        env = dict(display.env)
        env.pop("WINEPATH", None)
        # Wine's shell hands an http address to the desktop's opener: the harness's stand-in
        # records each request.
        env = harness.with_opener_stub(env, display.tmp.name, opener_log)
        self.log_path = os.path.join(display.tmp.name, "tevrin.log")
        self.started = time.monotonic()
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(["wine64", exe], cwd=os.path.dirname(exe), env=env,
                                            stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT)
        atexit.register(self.stop)


def imported_dlls(path):
    out = subprocess.run([OBJDUMP, "-p", path], capture_output=True, text=True, check=True).stdout
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", out)}


class Unzipped(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = ThisDisplay()
        cls.folder = os.path.join(cls.display.tmp.name, "downloads")
        os.mkdir(cls.folder)
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(cls.folder)
        cls.exe = os.path.join(cls.folder, FOLDER, "tevrin.exe")

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def test_one_folder_with_the_program_at_its_top(self):
        self.assertEqual(os.listdir(self.folder), [FOLDER])
        self.assertTrue(os.path.isfile(self.exe))
        for plugin in ("platforms/qwindows.dll", "imageformats/qjpeg.dll",
                       "imageformats/qico.dll", "styles/qwindowsvistastyle.dll"):
            self.assertTrue(os.path.isfile(os.path.join(self.folder, FOLDER, plugin)), plugin)

    def test_every_dll_loaded_is_in_the_folder_or_in_windows(self):
        # Wine's system32 stands for what every Windows has; everything else must be shipped.
        system = {name.lower() for name in
                  os.listdir(os.path.join(os.environ["WINEPREFIX"], "drive_c/windows/system32"))}
        top = os.path.join(self.folder, FOLDER)
        shipped = {name.lower() for name in os.listdir(top)}
        for root, _dirs, files in os.walk(top):
            for name in files:
                if not name.lower().endswith((".exe", ".dll")):
                    continue
                missing = {dll for dll in imported_dlls(os.path.join(root, name))
                           - shipped - system
                           if not dll.startswith(("api-ms-win-", "ext-ms-win-"))}  # API sets
                self.assertFalse(missing, f"{name} loads DLLs the ZIP lacks: {sorted(missing)}")

    def test_visit(self):
        display = self.display
        opener_log = os.path.join(display.tmp.name, "opened.txt")
        other = other_program(display)
        app = WineProgram(display, self.exe, opener_log)
        self.addCleanup(app.stop)

        # The splash: centred, above the other program's window after that is activated, and
        # with no taskbar entry. Wine shows a topmost tool window either unmanaged (the window
        # manager then lists it nowhere) or managed with the states that say so.
        splash = app.window("Form1", timeout=30)
        shown_after = time.monotonic() - app.started
        info = display.info(splash)
        self.assertEqual((info["width"], info["height"]), SPLASH)
        self.assertLessEqual(max(map(abs, centred(info))), 1, f"not centred: {info}")
        unmanaged = "Override Redirect State: yes" in display.run("xwininfo", "-id", str(splash))
        if unmanaged:
            self.assertNotIn(splash, display.stacking())
        else:
            state = display.atoms(splash, "_NET_WM_STATE")
            self.assertIn("_NET_WM_STATE_ABOVE", state)
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        display.activate(other)
        self.assertTrue(display.is_mapped(splash), "the splash went before the checks ended")
        self.assertGreater(self.screen_order(splash), self.screen_order(other),
                           "the activated window was raised above the splash")

        # The hand-over after 1.5 s.
        wait_until(lambda: not display.is_mapped(splash), timeout=10, what="the splash to go")
        gone_after = time.monotonic() - app.started
        main = app.window("Tevrin 1.0", timeout=10)
        print(f"splash up after {shown_after:.2f} s, gone after {gone_after:.2f} s "
              f"({'unmanaged' if unmanaged else 'managed'})")
        # The hand-over's timer runs 1.5 s from the splash's creation: not cut short.
        self.assertGreaterEqual(gone_after, 1.3, "the splash went before its 1.5 s were up")
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", display.atoms(main, "_NET_WM_STATE"))

        # A text pasted into "Plain Text:" through Wine's clipboard comes out of "Encrypted
        # Text:" converted.
        clipboard = Clipboard(display)
        clipboard.set(NOTE)
        display.click(main, *TEXT1)
        display.key("ctrl+v")
        expected = shifted(pasted_plain(NOTE), SHIFT)
        wait_until(lambda: clipboard.copy_out(main, *TEXT2).replace("\r\n", "\n")
                   == expected.replace("\r\n", "\n"),
                   timeout=10, what="the encrypted text")
        clipboard.release()

        # The link: exactly one request to the shell, with the compiled-in address.
        display.click(main, *ABOUT_BUTTON)
        about = app.window("Form3", timeout=10)
        display.click(about, *LINK[0])
        wait_until(lambda: self.opened(opener_log), timeout=15, what="the opener to run")
        display.click(about, *OKAY)
        wait_until(lambda: display.is_mapped(main), what="the main window to return")
        self.assertEqual(self.opened(opener_log), [WEB_PAGE])

        display.click(main, *EXIT_BUTTON)
        self.assertEqual(app.wait_exit(15.0), 0, app.log())

    def screen_order(self, window):
        """The place of a top-level window (or its frame) among the root's children, bottom 0."""
        children = [int(value, 16) for value in re.findall(
            r"^\s+(0x[0-9a-f]+)", self.display.run("xwininfo", "-root", "-children"), re.M)]
        # xwininfo lists the top first; a managed window sits inside its frame.
        children.reverse()
        for place, child in enumerate(children):
            if child == window or window in self.descendants(child):
                return place
        raise AssertionError(f"window {window} is not on the screen")

    def descendants(self, window):
        out = self.display.run("xwininfo", "-id", str(window), "-tree", check=False)
        return {int(value, 16) for value in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)}

    @staticmethod
    def opened(path):
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()


def main():
    global ZIP
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} path/to/tevrin-win64.zip [unittest arguments]")
    ZIP = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
