"""The About window as the window manager sees it, its link, and the way back."""

import os
import unittest

import harness
from harness import (ABOUT_BUTTON, EXIT_BUTTON, LINK, OKAY, TEXT1, TEXT2, Clipboard, Display,
                     Tevrin, centred, wait_until)
from test_conversion import SHIFT, pasted_plain, shifted
from test_startup import assert_stays_above, assert_undecorated, other_program

ABOUT = (458, 194)
WEB_PAGE = "http://www.tevrin.example/main.htm"
NOTE = "Notes — ça coûte 12 €\nsecond line"


class About(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.stop)
        self.opener_log = os.path.join(self.display.tmp.name, "opened.txt")
        self.app = Tevrin(self.display, harness.BINARY, opener_log=self.opener_log)
        self.addCleanup(self.app.stop)
        self.clipboard = Clipboard(self.display)
        self.main = self.app.window("Tevrin 1.0", timeout=15)

    def opened(self):
        if not os.path.exists(self.opener_log):
            return []
        with open(self.opener_log) as f:
            return f.read().splitlines()

    def texts(self):
        return [self.clipboard.copy_out(self.main, *box) for box in (TEXT1, TEXT2)]

    def show_about(self):
        self.display.click(self.main, *ABOUT_BUTTON)
        about = self.app.window("Form3", timeout=5)
        wait_until(lambda: not self.display.is_mapped(self.main), what="the main window to go")
        return about

    def okay(self, about):
        self.display.click(about, *OKAY)
        wait_until(lambda: self.display.is_mapped(self.main), what="the main window to return")
        self.assertFalse(self.display.is_mapped(about))

    def test_visits(self):
        self.clipboard.set(NOTE)
        self.display.click(self.main, *TEXT1)
        self.display.key("ctrl+v")
        before = [pasted_plain(NOTE), shifted(pasted_plain(NOTE), SHIFT)]
        wait_until(lambda: self.texts() == before, what="the encrypted box to follow")

        about = self.show_about()
        info = self.display.info(about)
        self.assertEqual((info["width"], info["height"]), ABOUT)
        self.assertLessEqual(max(map(abs, centred(info))), 1, f"not centred: {info}")
        assert_undecorated(self, self.display, about)
        state = self.display.atoms(about, "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        assert_stays_above(self, self.display, about, other_program(self.display))

        # Each click asks the opener once; Escape between them changes nothing.
        self.display.click(about, *LINK[0])
        wait_until(lambda: len(self.opened()) == 1, what="the opener to run")
        self.display.key("Escape")
        self.display.click(about, *LINK[1])
        wait_until(lambda: len(self.opened()) >= 2, what="the opener to run again")
        self.assertEqual(self.opened(), [WEB_PAGE, WEB_PAGE])
        self.assertTrue(self.display.is_mapped(about))
        self.assertFalse(self.display.is_mapped(self.main))

        self.okay(about)
        self.assertEqual(self.texts(), before)

        # The second visit shows the same window at the same place, still topmost.
        again = self.show_about()
        self.assertEqual(again, about)
        self.assertEqual(self.display.info(again), info)
        self.assertIn("_NET_WM_STATE_ABOVE", self.display.atoms(again, "_NET_WM_STATE"))
        self.okay(again)
        self.assertEqual(self.texts(), before)

        # The close keystroke on the About window acts like "Okay": a window stays on screen.
        about = self.show_about()
        self.display.activate(about)
        self.display.key("alt+F4")
        wait_until(lambda: self.display.is_mapped(self.main), what="the main window to return")
        self.assertFalse(self.display.is_mapped(about))
        self.assertEqual(self.texts(), before)

        # "Exit" ends the run with the About window created and hidden.
        self.display.click(self.main, *EXIT_BUTTON)
        self.assertEqual(self.app.wait_exit(10.0), 0, self.app.log())


if __name__ == "__main__":
    harness.main()
