"""A Wayland session without an X server: Tevrin runs on Wayland itself. Its windows are
followed in weston's protocol log, as the compositor sees them: weston's headless backend
has no input devices, so nothing here types or clicks (wayland_windows_test drives the
same windows from inside, on the same platform)."""

import os
import time
import unittest

import weston  # first: it puts the end-to-end harness on the path
import harness
from harness import Tevrin, wait_until

SPLASH = (264, 212)
MAIN_TITLE = "Tevrin 1.0"


def shown_windows(session, count):
    """The program's first count windows, once each has shown a buffer."""
    def found():
        toplevels = session.toplevels()
        if len(toplevels) >= count and all(t.shown for t in toplevels[:count]):
            return toplevels[:count]
        return None
    return wait_until(found, timeout=15, what=f"{count} windows of the program shown")


class NativeWayland(unittest.TestCase):
    def setUp(self):
        self.session = weston.Session()
        self.addCleanup(self.session.stop)
        self.assertNotIn("DISPLAY", self.session.env)

    def start(self, **changes):
        env = self.session.env
        self.session.env = dict(env, **changes)
        try:
            app = Tevrin(self.session, harness.BINARY)
        finally:
            self.session.env = env
        self.addCleanup(app.stop)
        return app

    def test_splash_then_main_window(self):
        started = time.time()
        app = self.start()
        splash, main = shown_windows(self.session, 2)
        self.assertEqual(splash.title, "Form1")
        # Borderless: the buffer is the picture, and the window cannot be resized.
        self.assertEqual(splash.buffer, SPLASH)
        self.assertEqual((splash.min_size, splash.max_size), (SPLASH, SPLASH))
        self.assertEqual(main.title, MAIN_TITLE)
        # In order: the splash has gone before the main window is made.
        self.assertIsNotNone(splash.destroyed, splash)
        self.assertLessEqual(splash.destroyed, main.created)
        # How fast it comes up is bench/startup_bench.py's to measure; here only that the
        # wait is not cut short: the hand-over's timer runs 1.5 s from the start.
        print(f"splash shown after {splash.shown - started:.2f} s, "
              f"gone after {splash.destroyed - started:.2f} s")
        self.assertGreaterEqual(splash.destroyed - started, 1.3,
                                "the splash went before its 1.5 s were up")
        self.assertIsNone(main.destroyed)
        # Nothing more comes up, and the program runs on.
        time.sleep(0.5)
        self.assertEqual([t.title for t in self.session.toplevels()], ["Form1", MAIN_TITLE])
        self.assertIsNone(app.process.poll(), app.log())

    def test_a_display_left_over_from_a_session_that_has_gone(self):
        # DISPLAY names a server that is not there: Wayland is tried next.
        number = next(n for n in range(4000, 5000)
                      if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                      and not os.path.exists(f"/tmp/.X{n}-lock"))
        app = self.start(DISPLAY=f":{number}")
        splash, main = shown_windows(self.session, 2)
        self.assertEqual((splash.title, main.title), ("Form1", MAIN_TITLE))
        self.assertIsNone(app.process.poll(), app.log())


if __name__ == "__main__":
    harness.main()
