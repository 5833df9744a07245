"""Soak run: the real Tevrin on a private Xvfb with a 32,767-character text in the plain
box and its conversion timer running; resident memory (VmRSS) at the start and the end.

Usage: python3 bench/soak.py path/to/tevrin [minutes] [--edit-every SECONDS]
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.dont_write_bytecode = True
from harness import TEXT1, TEXT2, Clipboard, Display, Tevrin  # noqa: E402


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("minutes", type=float, nargs="?", default=10)
    parser.add_argument("--edit-every", type=float, default=0,
                        help="also type one character into the plain box every so many seconds")
    args = parser.parse_args()

    line = "Soak line {:04}: crème brûlée 12 € – naïve café\n"
    text = "".join(line.format(n) for n in range(1000)).replace("\n", "\r\n")[:32_767]
    display = Display()
    try:
        app = Tevrin(display, args.binary)
        main_window = app.window("Tevrin 1.0", timeout=15)
        clipboard = Clipboard(display)
        clipboard.set(text)
        display.click(main_window, *TEXT1)
        display.key("ctrl+a", "ctrl+v", "ctrl+End")
        converted = clipboard.copy_out(main_window, *TEXT2)
        clipboard.release()
        print(f"text: {len(text)} characters pasted, {len(converted)} in the encrypted box")
        display.click(main_window, *TEXT1)
        display.key("ctrl+End")

        pid = app.process.pid
        start = rss_kib(pid)
        began = time.monotonic()
        samples = [start]
        next_edit = began + args.edit_every if args.edit_every else None
        while time.monotonic() - began < args.minutes * 60:
            time.sleep(1)
            if next_edit and time.monotonic() >= next_edit:
                display.type("x")
                next_edit += args.edit_every
            samples.append(rss_kib(pid))
            if len(samples) % 60 == 0:
                print(f"{(time.monotonic() - began) / 60:5.1f} min: VmRSS {samples[-1]} KiB", flush=True)
        end = rss_kib(pid)
        if len(samples) > 120:
            # One-time costs (the first keystroke loads the keyboard's tables) come early.
            print(f"after the first minute: VmRSS {samples[60]} KiB -> {end} KiB, "
                  f"growth {end - samples[60]} KiB")
        print(f"VmRSS start {start} KiB, end {end} KiB, growth {end - start} KiB "
              f"({(end - start) / 1024:.2f} MiB), peak {max(samples)} KiB over {args.minutes:g} min; "
              f"goal: growth < 1024 KiB -> {'met' if end - start < 1024 else 'NOT met'}")
        app.stop()
    finally:
        display.stop()


if __name__ == "__main__":
    main()
