"""The start as the window manager sees it: the splash, the hand-over to the main window,
and the ways the program ends."""

import time
import unittest

import harness
from harness import EXIT_BUTTON, TEXT2, Clipboard, Display, Tevrin, centred, wait_until

SPLASH = (264, 212)
MAIN = (409, 477)


def other_program(display, attempts=3):
    """An ordinary window of another program, mapped, for stacking checks."""
    # Now and then (seen on a freshly installed machine with every test starting at once)
    # xmessage runs but never maps its window; another one started then does.
    for attempt in range(1, attempts + 1):
        process = display.spawn(["xmessage", "-geometry", "+0+0", "another program"])
        try:
            return wait_until(lambda: next(iter(display.search("--class", "^Xmessage$")), None),
                              what="the other program's window")
        except harness.Timeout:
            if attempt == attempts:
                raise
            print(f"xmessage mapped no window (exit code {process.poll()}); starting another")
            process.kill()


def assert_undecorated(test, display, window):
    """No title bar or frame: the window manager adds nothing, as Qt's Motif hints ask."""
    test.assertEqual(display.cardinals(window, "_NET_FRAME_EXTENTS"), [0, 0, 0, 0])
    flags, _functions, decorations = (int(v, 16) for v in
                                      display.prop(window, "_MOTIF_WM_HINTS").split(",")[:3])
    test.assertTrue(flags & 2 and decorations == 0, display.prop(window, "_MOTIF_WM_HINTS"))


def assert_stays_above(test, display, window, other):
    """window stays above other after other is activated."""
    display.activate(other)
    test.assertEqual(int(display.run("xdotool", "getactivewindow")), other)
    stacking = display.stacking()
    test.assertIn(window, stacking)
    test.assertGreater(stacking.index(window), stacking.index(other),
                       "the activated window was raised above the topmost one")


class Start(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.stop)

    def start(self):
        app = Tevrin(self.display, harness.BINARY)
        self.addCleanup(app.stop)
        return app

    def test_splash_then_main_window(self):
        other = other_program(self.display)
        app = self.start()
        splash = app.window("Form1", timeout=5)
        shown_after = time.monotonic() - app.started

        info = self.display.info(splash)
        self.assertEqual((info["width"], info["height"]), SPLASH)
        self.assertLessEqual(max(map(abs, centred(info))), 1, f"not centred: {info}")
        assert_undecorated(self, self.display, splash)
        state = self.display.atoms(splash, "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        assert_stays_above(self, self.display, splash, other)
        self.display.click(splash, 132, 106)  # does nothing, and does not shorten the wait
        self.assertTrue(self.display.is_mapped(splash), "the splash went before the checks ended")

        wait_until(lambda: not self.display.is_mapped(splash), timeout=10, what="the splash to go")
        gone_after = time.monotonic() - app.started
        main = app.window("Tevrin 1.0", timeout=5)
        # How fast the splash comes up is measured by bench/startup_bench.py; here only
        # that the wait is not cut short: the hand-over's timer runs 1.5 s from the start.
        print(f"splash up after {shown_after:.2f} s, gone after {gone_after:.2f} s")
        self.assertGreaterEqual(gone_after, 1.3, "the splash went before its 1.5 s were up")

        info = self.display.info(main)
        self.assertEqual((info["width"], info["height"]), MAIN)
        left, right, top, bottom = self.display.cardinals(main, "_NET_FRAME_EXTENTS")
        self.assertGreater(top, 0, "the main window has no title bar")
        frame = {"x": info["x"] - left, "y": info["y"] - top,
                 "width": info["width"] + left + right, "height": info["height"] + top + bottom}
        self.assertTrue(max(map(abs, centred(info))) <= 1 or max(map(abs, centred(frame))) <= 1,
                        f"not centred: client {info}, frame {frame}")
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", self.display.atoms(main, "_NET_WM_STATE"))
        self.assertEqual(self.display.atoms(main, "_NET_WM_WINDOW_TYPE"),
                         {"_NET_WM_WINDOW_TYPE_NORMAL"})
        hints = self.display.size_hints(main)
        self.assertEqual((hints.get("minimum"), hints.get("maximum")), (MAIN, MAIN))
        actions = self.display.atoms(main, "_NET_WM_ALLOWED_ACTIONS")
        self.assertTrue({"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE"} <= actions, actions)
        self.assertFalse(actions & {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                    "_NET_WM_ACTION_RESIZE"}, actions)

        # The splash is hidden, not destroyed, and stays hidden.
        self.assertIsNotNone(self.display.info(splash))
        self.assertFalse(self.display.is_mapped(splash))
        self.assertEqual(app.process.poll(), None)

        # The plain box has the keyboard focus at first show.
        self.display.type("abc")
        self.assertEqual(Clipboard(self.display).copy_out(main, *TEXT2), "cde")

    def test_ways_to_end(self):
        # (what the user does, how) -> the process ends with code 0.
        cases = [
            ("Exit", lambda main: self.display.click(main, *EXIT_BUTTON)),
            ("close box (Alt+F4)", lambda main: (self.display.activate(main),
                                                 self.display.key("alt+F4"))),
        ]
        for name, action in cases:
            with self.subTest(name):
                app = self.start()
                main = app.window("Tevrin 1.0", timeout=10)
                self.display.type("unsaved words")
                action(main)
                self.assertEqual(app.wait_exit(10.0), 0, app.log())


if __name__ == "__main__":
    harness.main()
