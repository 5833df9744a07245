"""Runs the real Tevrin on a private X server with a real window manager, and finds and
drives its windows as a user and the window manager see them.

Python 3 standard library only; the X side goes through Xvfb, openbox, xdotool, xprop,
xwininfo and xclip. Everything started here is stopped by process id, also when a test
fails or the interpreter exits.
"""

import atexit
import ctypes
import os
import re
import select
import signal
import subprocess
import tempfile
import time

SCREEN = (1280, 1024)

# Points to click, in client-area pixels: the middle of each control of the main window,
# and of the About window's "Okay"; two points on the About window's link text, far enough
# apart that two quick clicks are two clicks and not a double click.
TEXT1 = (200, 120)
TEXT2 = (200, 336)
ABOUT_BUTTON = (104, 456)
EXIT_BUTTON = (304, 456)
OKAY = (420, 180)
LINK = [(312, 88), (340, 88)]

POLL = 0.01  # seconds between two looks at the X server
KEY_DELAY_MS = "30"


class Timeout(AssertionError):
    pass


def read_display_number(read_end, server):
    """The display number an X server started with -displayfd writes to the pipe; closes it."""
    number = b""
    deadline = time.monotonic() + 20
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise RuntimeError(f"{server} did not start")
            number += chunk
    finally:
        os.close(read_end)
    return number.decode().strip()


def wait_until(predicate, timeout=10.0, what="a condition"):
    """Polls predicate until it gives a true value, and returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(POLL)


def _die_with_parent():
    # Runs in each child before exec: should this Python be killed outright, the kernel
    # ends the child too (PR_SET_PDEATHSIG), so no server outlives a killed test.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)


def _stop(process, grace=3.0):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Display:
    """A private Xvfb server (it picks a free display number itself) with openbox."""

    def __init__(self, window_manager=True):
        self._processes = []
        self.tmp = tempfile.TemporaryDirectory(prefix="tevrin-e2e-")
        runtime = os.path.join(self.tmp.name, "runtime")
        os.mkdir(runtime, 0o700)
        atexit.register(self.stop)
        read_end, write_end = os.pipe()
        xvfb = self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                            f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                           env=os.environ, pass_fds=(write_end,))
        os.close(write_end)
        try:
            number = read_display_number(read_end, "Xvfb")
        except RuntimeError as error:
            self.stop()
            raise RuntimeError(f"{error} (exit code {xvfb.poll()})") from None
        self.env = dict(os.environ, DISPLAY=":" + number,
                        XDG_RUNTIME_DIR=runtime)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP",
                     "DESKTOP_SESSION", "BROWSER"):
            self.env.pop(name, None)
        if window_manager:
            self._spawn(["openbox", "--sm-disable"])
            wait_until(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                       check=False),
                       what="openbox to manage the screen")

    def _spawn(self, args, env=None, **kwargs):
        for stream in ("stdin", "stdout", "stderr"):
            kwargs.setdefault(stream, subprocess.DEVNULL)
        process = subprocess.Popen(args, env=env or self.env, preexec_fn=_die_with_parent, **kwargs)
        self._processes = [p for p in self._processes if p.poll() is None] + [process]
        return process

    def spawn(self, args, **kwargs):
        """Starts a client of this display; stop() ends it if it is still running."""
        return self._spawn(args, **kwargs)

    def run(self, *args, check=True, input=None):
        result = subprocess.run(args, env=self.env, input=input, capture_output=True,
                                check=False, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed ({result.returncode}): {result.stderr.decode()}")
        return result.stdout.decode("utf-8", "replace")

    def stop(self):
        # Clients first, the server last.
        for process in reversed(self._processes):
            _stop(process)
        self._processes.clear()
        if self.tmp is not None:
            self.tmp.cleanup()
            self.tmp = None

    # --- what the window manager sees -------------------------------------------------

    def search(self, *criteria):
        """Ids of the mapped windows that meet every criterion (xdotool search options)."""
        out = self.run("xdotool", "search", "--all", "--onlyvisible", *criteria, check=False)
        return [int(line) for line in out.split()]

    def info(self, window):
        """Absolute client geometry and map state, from xwininfo."""
        out = self.run("xwininfo", "-id", str(window), check=False)
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(\S+)", out, re.M))
        if "Width" not in fields:
            return None  # the window no longer exists
        return {"x": int(fields["Absolute upper-left X"]), "y": int(fields["Absolute upper-left Y"]),
                "width": int(fields["Width"]), "height": int(fields["Height"]),
                "mapped": fields["Map State"] == "IsViewable"}

    def is_mapped(self, window):
        info = self.info(window)
        return bool(info and info["mapped"])

    def prop(self, window, name):
        """The value part of one property as xprop prints it; "" when the window lacks it."""
        out = self.run("xprop", "-id", str(window), name, check=False)
        first, _, rest = out.partition("\n")
        if "not found" in first or "no such atom" in first:
            return ""
        return first.split("=", 1)[1].strip() if "=" in first else rest

    def atoms(self, window, name):
        return set(filter(None, (atom.strip() for atom in self.prop(window, name).split(","))))

    def cardinals(self, window, name):
        return [int(value) for value in re.findall(r"\d+", self.prop(window, name))]

    def size_hints(self, window):
        hints = self.prop(window, "WM_NORMAL_HINTS")
        found = dict(re.findall(r"program specified (\w+) size: (\d+ by \d+)", hints))
        return {key: tuple(int(n) for n in value.split(" by ")) for key, value in found.items()}

    def stacking(self):
        """Managed client windows, bottom to top."""
        out = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        return [int(value, 16) for value in re.findall(r"0x[0-9a-f]+", out)]

    # --- what a user does ---------------------------------------------------------------

    def click(self, window, x, y):
        """A left click at (x, y) of the window's client area."""
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y),
                 "click", "1")

    def key(self, *keys):
        self.run("xdotool", "key", "--clearmodifiers", "--delay", KEY_DELAY_MS, *keys)

    def type(self, text):
        self.run("xdotool", "type", "--clearmodifiers", "--delay", KEY_DELAY_MS, text)

    def activate(self, window):
        self.run("xdotool", "windowactivate", "--sync", str(window))

    def screenshot(self, path, window="root", frame=False):
        """A PNG of the whole screen, or of one window (with the window manager's frame)."""
        self.run("import", *(["-frame"] if frame else []), "-window", str(window), path)


class Clipboard:
    """The CLIPBOARD selection through xclip: a set() keeps one xclip serving the text."""

    SENTINEL = "\u2063tevrin-e2e-empty\u2063"

    def __init__(self, display):
        self.display = display
        self._owner = None

    def set(self, text):
        self.release()
        self._owner = self.display.spawn(["xclip", "-selection", "clipboard", "-i", "-quiet"],
                                         stdin=subprocess.PIPE)
        self._owner.stdin.write(text.encode("utf-8"))
        self._owner.stdin.close()
        wait_until(lambda: self.get() == text, what="xclip to own the clipboard")

    def get(self):
        out = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"],
                             env=self.display.env, capture_output=True, timeout=30)
        return out.stdout.decode("utf-8", "surrogateescape") if out.returncode == 0 else None

    def copy_out(self, window, x, y):
        """A text box's whole text: a click into it, Ctrl+A, Ctrl+C, and the clipboard read."""
        self.set(self.SENTINEL)
        self.display.click(window, x, y)
        self.display.key("ctrl+a", "ctrl+c")
        def copied():
            text = self.get()
            return text if text != self.SENTINEL else None
        return wait_until(copied, what="the box's text on the clipboard")

    def release(self):
        if self._owner is not None:
            _stop(self._owner)
            self._owner = None


def with_opener_stub(env, directory, log):
    """env with a stand-in for the desktop's opener (xdg-open) first on PATH: a script in
    directory/bin that appends each call's arguments, one call a line, to the file log."""
    bin_dir = os.path.join(directory, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    stub = os.path.join(bin_dir, "xdg-open")
    with open(stub, "w") as f:
        f.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\n")
    os.chmod(stub, 0o755)
    return dict(env, PATH=bin_dir + os.pathsep + env.get("PATH", ""))


class Tevrin:
    """The real program on a Display; stop() ends it by pid if a test has not."""

    def __init__(self, display, binary, opener_log=None):
        self.display = display
        env = dict(display.env)
        if opener_log is not None:
            env = with_opener_stub(env, display.tmp.name, opener_log)
        self.log_path = os.path.join(display.tmp.name, "tevrin.log")
        self.started = time.monotonic()
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT,
                                            preexec_fn=_die_with_parent)
        atexit.register(self.stop)

    def window(self, title, timeout=10.0):
        """The id of the program's mapped window with this title, waiting for it."""
        pattern = "^" + re.escape(title) + "$"
        return wait_until(lambda: next(iter(self.display.search("--pid", str(self.process.pid),
                                                                "--name", pattern)), None),
                          timeout=timeout, what=f"the window {title!r}")

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"Tevrin still runs {timeout} s later") from None

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(3)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def centred(info, size=SCREEN):
    """The offset of a rectangle's centre from the screen's centre, as (dx, dy)."""
    return (info["x"] + info["width"] / 2 - size[0] / 2,
            info["y"] + info["height"] / 2 - size[1] / 2)


BINARY = None  # the tevrin executable, from the command line


def main():
    """unittest.main() for a test file run as: python3 test_x.py path/to/tevrin [unittest args]."""
    import sys
    import unittest
    global BINARY
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} path/to/tevrin [unittest arguments]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    # A terminated test still runs its clean-ups and atexit handlers.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    unittest.main()
