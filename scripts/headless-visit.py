"""A short scripted visit of Tevrin on a virtual display, for machines without one: the
splash, a sample text typed and converted, the About window and back, then "Exit". Saves a
PNG of each window and prints where they are and the converted sample.

Usage: python3 scripts/headless-visit.py path/to/tevrin [output-dir]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.dont_write_bytecode = True
from harness import (ABOUT_BUTTON, EXIT_BUTTON, OKAY, TEXT1, TEXT2, Clipboard,  # noqa: E402
                     Display, Tevrin)

SAMPLE = "Hello from Tevrin!\nMeet me at 10:30."


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "headless-visit")
    os.makedirs(out, exist_ok=True)
    shots = []

    def shot(name, window, frame=False):
        path = os.path.join(out, name)
        display.screenshot(path, window, frame)
        shots.append(path)

    display = Display()
    try:
        app = Tevrin(display, binary)
        shot("splash.png", app.window("Form1", timeout=10))

        main_window = app.window("Tevrin 1.0", timeout=10)
        for number, line in enumerate(SAMPLE.split("\n")):  # into the plain box: it has the focus
            if number:
                display.key("Return")
            display.type(line)
        clipboard = Clipboard(display)
        converted = clipboard.copy_out(main_window, *TEXT2)
        plain = clipboard.copy_out(main_window, *TEXT1)
        for box in (TEXT2, TEXT1):  # the copies selected all; leave the caret at the end
            display.click(main_window, *box)
            display.key("ctrl+End")
        shot("main-window.png", main_window, frame=True)

        display.click(main_window, *ABOUT_BUTTON)
        about = app.window("Form3", timeout=10)
        shot("about.png", about)
        display.click(about, *OKAY)
        app.window("Tevrin 1.0", timeout=10)
        display.click(main_window, *EXIT_BUTTON)
        code = app.wait_exit(5)
    finally:
        display.stop()

    print("Tevrin ran on a virtual display (no display was available).")
    print(f"Typed into \"Plain Text:\":   {plain!r}")
    print(f"Shown in \"Encrypted Text:\": {converted!r}")
    print(f"\"Exit\" ended the program with code {code}. Screenshots:")
    for path in shots:
        print(f"  {path}")


if __name__ == "__main__":
    main()
