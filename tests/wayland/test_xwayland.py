"""A Wayland session with XWayland: Tevrin runs as an X client although a Wayland display
and Qt's Wayland platform are there too, so its splash keeps its place as on X11; unless the
user has chosen the platform."""

import os
import unittest

import weston  # first: it puts the end-to-end harness on the path
import harness
from harness import EXIT_BUTTON, TEXT2, Clipboard, Tevrin, centred, wait_until
from test_startup import assert_stays_above, other_program

SPLASH = (264, 212)


def wayland_titles(session):
    return [t.title for t in session.toplevels()]


def start(test, session, **changes):
    """The real program in the session, with changes to the session's environment."""
    env = session.env
    session.env = dict(env, **changes)
    try:
        app = Tevrin(session, harness.BINARY)
    finally:
        session.env = env
    test.addCleanup(app.stop)
    return app


class WestonsXWayland(unittest.TestCase):
    """weston --xwayland: weston's own window manager serves the X clients. Nothing is typed
    or clicked here: with no input device in weston's headless backend, this XWayland ends at
    the first XTEST pointer move (seen with Xwayland 22.1); the session below is driven."""

    def setUp(self):
        self.session = weston.Session("xwayland")
        self.addCleanup(self.session.stop)
        self.assertTrue(self.session.env.get("WAYLAND_DISPLAY"))

    def test_an_x_client_of_xwayland(self):
        app = start(self, self.session)
        splash = app.window("Form1", timeout=15)  # found on the X display by the program's pid
        info = self.session.info(splash)
        self.assertEqual((info["width"], info["height"]), SPLASH)
        main = app.window("Tevrin 1.0", timeout=10)
        self.assertTrue(self.session.is_mapped(main))
        wait_until(lambda: not self.session.is_mapped(splash), what="the splash to go")
        # Its windows are X windows that XWayland shows; it made no Wayland window of its own.
        self.assertEqual(wayland_titles(self.session), [], self.session.log()[-3000:])
        # weston's window manager supports neither the above nor the skip-taskbar state and
        # places X windows itself, so the splash's states are checked under openbox below.
        self.assertEqual(app.process.poll(), None, app.log())

    def test_the_users_platform_wins(self):
        app = start(self, self.session, QT_QPA_PLATFORM="wayland")
        wait_until(lambda: "Form1" in wayland_titles(self.session), timeout=15,
                   what="the splash as a Wayland window")
        self.assertEqual(self.session.search("--pid", str(app.process.pid)), [],
                         "a window on the X display")


class XWaylandWithWindowManager(unittest.TestCase):
    """A rootful Xwayland under weston with openbox: the states the program asks for held by
    a window manager that supports them, as GNOME's and KDE's do for XWayland."""

    def setUp(self):
        self.session = weston.Session("openbox")
        self.addCleanup(self.session.stop)

    def test_splash_centred_above_and_off_the_taskbar_then_the_program_works(self):
        other = other_program(self.session)
        app = start(self, self.session)
        splash = app.window("Form1", timeout=15)
        info = self.session.info(splash)
        self.assertEqual((info["width"], info["height"]), SPLASH)
        self.assertLessEqual(max(map(abs, centred(info))), 1, f"not centred: {info}")
        state = self.session.atoms(splash, "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        assert_stays_above(self, self.session, splash, other)
        self.assertEqual(wayland_titles(self.session), [])

        main = app.window("Tevrin 1.0", timeout=10)
        wait_until(lambda: not self.session.is_mapped(splash), what="the splash to go")
        self.session.activate(main)
        self.session.type("abc")
        self.assertEqual(Clipboard(self.session).copy_out(main, *TEXT2), "cde")
        self.session.click(main, *EXIT_BUTTON)
        self.assertEqual(app.wait_exit(10.0), 0, app.log())


if __name__ == "__main__":
    os.environ.pop("QT_QPA_PLATFORM", None)
    harness.main()
