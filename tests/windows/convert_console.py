#!/usr/bin/env python3
"""tevrin-convert.exe on a console under Wine, as a user at a terminal meets it: text shown
as characters (not bytes read in the console's code page), and Ctrl+C during a run with -o
removes the new file and ends with a status that is not 0.

Usage (in a Wine prefix of its own): tests/windows/convert_console.py tevrin-convert.exe
"""
import os
import pty
import select
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
failed = False


def check(name, ok, detail=""):
    global failed
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    failed = failed or not ok


class Console:
    """The program on a terminal of its own, which Wine gives it as its console."""

    def __init__(self, arguments, folder):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execvp("wine64", ["wine64", PROGRAM] + arguments)
        self.shown = b""
        self.status = None

    def read_until(self, done, seconds=60):
        deadline = time.monotonic() + seconds
        while not done() and time.monotonic() < deadline and self.status is None:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    self.shown += os.read(self.fd, 65536)
                except OSError:
                    pass
            pid, waited = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(waited)
        return done()

    def type(self, keys):
        os.write(self.fd, keys)

    def finish(self):
        self.read_until(lambda: self.status is not None)
        os.close(self.fd)
        return self.status


with tempfile.TemporaryDirectory() as folder:
    # "café" encrypted is "echë": on the console, as characters.
    with open(os.path.join(folder, "plain.txt"), "wb") as f:
        f.write("café".encode())
    console = Console(["encrypt", "plain.txt"], folder)
    status = console.finish()
    check("console: exit status", status == 0, str(status))
    check("console: text shown as characters", "echë".encode() in console.shown, repr(console.shown[-200:]))
    check("console: no bytes read in the OEM code page", "├".encode() not in console.shown,
          repr(console.shown[-200:]))

    console = Console(["--help"], folder)
    console.finish()
    check("console: --help as characters", '"þ" and "ÿ"'.encode() in console.shown, repr(console.shown[-300:]))

    # Ctrl+C while it waits for more of its input: the file beside the output goes.
    console = Console(["-e", "-o", "out.txt"], folder)
    made = console.read_until(lambda: any(n.endswith(".tmp") for n in os.listdir(folder)))
    check("Ctrl+C: the run made its file beside the output", made, str(os.listdir(folder)))
    console.type(b"abc\r")
    time.sleep(0.5)
    console.type(b"\x03")
    status = console.finish()
    check("Ctrl+C: exit status is not 0", status not in (0, None), str(status))
    left = sorted(n for n in os.listdir(folder) if n != "plain.txt")
    check("Ctrl+C: nothing left", left == [], str(left))

sys.exit(1 if failed else 0)
