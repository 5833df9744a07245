"""A private Wayland session for the tests: weston's headless backend on its own
XDG_RUNTIME_DIR and socket, optionally with an X server beside it, and what weston's
protocol log says about a client's windows.

Everything started here is stopped by process id, also when a test fails. Run as a
program, it runs one command inside such a session:

    python3 weston.py [--xwayland | --openbox] -- command [args...]
"""

import atexit
import datetime
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402  (the X side: xdotool, xprop, xwininfo, and the process rules)
from harness import SCREEN, wait_until  # noqa: E402

SOCKET = "wayland-tevrin"


class Session(harness.Display):
    """weston on a private runtime folder and socket, with the X helpers of harness.Display
    for whichever X server the session has:

    x=None         no X server: DISPLAY is unset, as on a Wayland-only desktop;
    x="xwayland"   weston's own XWayland (weston --xwayland), weston as its window manager;
    x="openbox"    a rootful Xwayland (one Wayland window holding the X screen) managed by
                   openbox, a window manager that keeps every EWMH state a client asks for.
    """

    def __init__(self, x=None):
        assert x in (None, "xwayland", "openbox")
        self._processes = []
        self.tmp = tempfile.TemporaryDirectory(prefix="tevrin-wayland-")
        atexit.register(self.stop)
        runtime = os.path.join(self.tmp.name, "runtime")
        os.mkdir(runtime, 0o700)
        self.log_path = os.path.join(self.tmp.name, "weston.log")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=SOCKET,
                        XDG_SESSION_TYPE="wayland")
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "BROWSER", "WAYLAND_SOCKET"):
            self.env.pop(name, None)
        # The proto scope logs every request and event of every client, with the time;
        # pixman draws the screen, and --debug lets weston-screenshooter take pictures of it.
        args = ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}",
                f"--width={SCREEN[0]}", f"--height={SCREEN[1]}", "--idle-time=0",
                "--use-pixman", "--debug", "--logger-scopes=log,proto", f"--log={self.log_path}"]
        if x == "xwayland":
            args.append("--xwayland")
        self.weston = self._spawn(args)
        socket = os.path.join(runtime, SOCKET)
        try:
            wait_until(lambda: os.path.exists(socket) or self.weston.poll() is not None,
                       timeout=20, what="weston's socket")
            if self.weston.poll() is not None:
                raise RuntimeError(f"weston ended with {self.weston.returncode}:\n{self.log()}")
            if x == "xwayland":
                # weston picks a free display number itself and says which.
                found = wait_until(lambda: re.search(r"xserver listening on display (:\d+)",
                                                     self.log()),
                                   timeout=20, what="weston's XWayland display")
                self.env["DISPLAY"] = found.group(1)
            elif x == "openbox":
                self._start_rootful_xwayland()
                self._spawn(["openbox", "--sm-disable"])
                wait_until(lambda: "window id" in self.run("xprop", "-root",
                                                           "_NET_SUPPORTING_WM_CHECK", check=False),
                           what="openbox to manage the screen")
        except BaseException:
            self.stop()
            raise

    def _start_rootful_xwayland(self):
        read_end, write_end = os.pipe()
        self._spawn(["Xwayland", "-displayfd", str(write_end), "-nolisten", "tcp", "-shm",
                     "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        self.env["DISPLAY"] = ":" + harness.read_display_number(read_end, "Xwayland")

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def toplevels(self, app_id="tevrin"):
        """The Wayland windows of the clients that named themselves app_id, in order."""
        return [t for t in parse_toplevels(self.log()) if t.app_id == app_id]


class Toplevel:
    """One xdg_toplevel as weston's protocol log shows it; times as time.time() gives them."""

    def __init__(self, client, created):
        self.client = client
        self.created = created
        self.title = None
        self.app_id = None
        self.min_size = None
        self.max_size = None
        self.buffer = None      # the size of the first buffer shown
        self.shown = None       # when that buffer was committed
        self.destroyed = None

    def __repr__(self):
        return (f"Toplevel({self.title!r}, buffer={self.buffer}, created={self.created:.3f}, "
                f"shown={self.shown}, destroyed={self.destroyed})")


LINE = re.compile(r"^\[(\d+-\d+-\d+ \d+:\d+:[\d.]+)\]\[proto\] client (0x[0-9a-f]+) "
                  r"(rq|ev) (\w+)@(\d+)\.(\w+)\((.*)\)$")


def parse_toplevels(log):
    """Every client's xdg_toplevels in the order they were made. Object ids are per client
    and are used again once freed, so the log is followed line by line."""
    toplevels = []
    by_client = {}
    for line in log.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        stamp, client, direction, interface, oid, request, args = m.groups()
        # weston writes its local time; as time.time() seconds, to compare with the tests' own.
        t = datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f").timestamp()
        c = by_client.setdefault(client, {"surface_of_xdg": {}, "toplevel": {}, "buffers": {},
                                          "attached": {}, "on_surface": {}})
        if direction != "rq":
            continue
        if interface == "xdg_wm_base" and request == "get_xdg_surface":
            ids = re.findall(r"@(\d+)", args)
            c["surface_of_xdg"][ids[0]] = ids[1]
        elif interface == "xdg_surface" and request == "get_toplevel":
            top = Toplevel(client, t)
            toplevels.append(top)
            c["toplevel"][re.search(r"@(\d+)", args).group(1)] = top
            c["on_surface"][c["surface_of_xdg"].get(oid)] = top
        elif interface == "xdg_toplevel" and oid in c["toplevel"]:
            top = c["toplevel"][oid]
            if request == "set_title":
                top.title = _string(args)
            elif request == "set_app_id":
                top.app_id = _string(args)
            elif request == "set_min_size":
                top.min_size = tuple(int(n) for n in args.split(", "))
            elif request == "set_max_size":
                top.max_size = tuple(int(n) for n in args.split(", "))
            elif request == "destroy":
                top.destroyed = t
                del c["toplevel"][oid]
                for surface, on in list(c["on_surface"].items()):
                    if on is top:
                        del c["on_surface"][surface]
        elif interface == "wl_shm_pool" and request == "create_buffer":
            values = [v.strip() for v in args.split(",")]
            buffer_id = re.search(r"@(\d+)", values[0]).group(1)
            c["buffers"][buffer_id] = (int(values[2]), int(values[3]))
        elif interface == "wl_surface" and request == "attach":
            found = re.search(r"wl_buffer@(\d+)", args)
            c["attached"][oid] = c["buffers"].get(found.group(1)) if found else None
        elif interface == "wl_surface" and request == "commit":
            top = c["on_surface"].get(oid)
            size = c["attached"].pop(oid, None)
            if top is not None and top.shown is None and size is not None:
                top.buffer, top.shown = size, t
    return toplevels


def _string(args):
    return args.strip()[1:-1] if args.strip().startswith('"') else args.strip()


def main():
    args = sys.argv[1:]
    x = None
    if args and args[0] in ("--xwayland", "--openbox"):
        x = args.pop(0)[2:]
    if args and args[0] == "--":
        args.pop(0)
    if not args:
        sys.exit(f"usage: {sys.argv[0]} [--xwayland|--openbox] -- command [args...]")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    session = Session(x)
    try:
        code = subprocess.run(args, env=session.env).returncode
        if code != 0:
            print("weston's own log:", *(line for line in session.log().splitlines()
                                         if "[proto]" not in line), sep="\n")
    finally:
        session.stop()
    sys.exit(code)


if __name__ == "__main__":
    main()
