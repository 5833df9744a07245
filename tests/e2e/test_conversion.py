"""Live conversion through the real clipboard: a text pasted into one box, the other box
copied out and compared with an independent Windows-1252 shift."""

import unittest

import harness
from harness import TEXT1, TEXT2, Clipboard, Display, Tevrin, Timeout, wait_until

SHIFT = 2
UNASSIGNED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}  # Windows-1252 gives these their C1 character


def utf16_units(text):
    for ch in text:
        if ord(ch) > 0xFFFF:
            yield from ("\ud800", "\udc00")  # both halves are characters the code page lacks
        else:
            yield ch


def code(ch):
    if ord(ch) in UNASSIGNED:
        return ord(ch)
    try:
        return ch.encode("cp1252")[0]
    except UnicodeEncodeError:
        return ord("?")


def character(value):
    return chr(value) if value in UNASSIGNED else bytes([value]).decode("cp1252")


def shifted(text, by):
    return "".join(character(code(ch) + by) for ch in utf16_units(text))


def pasted_plain(text):
    """What the plain box holds after a paste: line breaks as CR LF."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def long_text():
    line = "Ligne {:05} – crème brûlée, 12 € le pot; naïve Zoë\n"
    text = "".join(line.format(n) for n in range(800))
    assert len(pasted_plain(text)) > 40_000
    return text


# Plain texts a user pastes into the plain box.
PLAIN = [
    ("letters and punctuation", "Hello, World! 123"),
    ("line breaks", "one\ntwo\n\nthree\n"),
    ("CR LF line breaks stay single", "one\r\ntwo\r\n"),
    ("accented letters", "Crème brûlée à la façon de Zoë, señor Ångström"),
    ("euro sign and typographic quotes", "Price: 12 € – “quoted” ‘text’…\ttab"),
    ("a character the code page lacks", "a→b"),
    ("a character outside the 16-bit range", "smile 😀 please"),
    ("longer than 32,767 characters", long_text()),
]


class Conversion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        cls.app = Tevrin(cls.display, harness.BINARY)
        cls.clipboard = Clipboard(cls.display)
        cls.main = cls.app.window("Tevrin 1.0", timeout=15)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.display.stop()

    def paste_into(self, box, text):
        self.clipboard.set(text)
        self.display.click(self.main, *box)
        self.display.key("ctrl+a", "ctrl+v")

    def assertBoxHolds(self, box, expected, timeout=5.0):
        """Copies the box out until it holds expected (the other box may still be converting)."""
        seen = []
        try:
            wait_until(lambda: seen.append(self.clipboard.copy_out(self.main, *box)) or seen[-1] == expected,
                       timeout=timeout, what="the box to hold the expected text")
        except Timeout:
            got = seen[-1] if seen else None
            if got is None or len(got) > 200 or len(expected) > 200:
                first = next((i for i, (a, b) in enumerate(zip(got or "", expected)) if a != b),
                             min(len(got or ""), len(expected)))
                self.fail(f"box differs first at index {first}: got {len(got or '')} characters "
                          f"{(got or '')[first:first + 20]!r}, expected {len(expected)} "
                          f"{expected[first:first + 20]!r}")
            self.assertEqual(got, expected)

    def test_plain_box_to_encrypted_box(self):
        for name, plain in PLAIN:
            with self.subTest(name):
                self.paste_into(TEXT1, plain)
                self.assertBoxHolds(TEXT2, shifted(pasted_plain(plain), SHIFT))
                self.assertBoxHolds(TEXT1, pasted_plain(plain))

    def test_encrypted_box_to_plain_box(self):
        for name, plain in PLAIN:
            with self.subTest(name):
                encrypted = shifted(pasted_plain(plain), SHIFT)
                self.paste_into(TEXT2, encrypted)
                self.assertBoxHolds(TEXT1, shifted(encrypted, -SHIFT))
                self.assertBoxHolds(TEXT2, encrypted)

    def test_encrypted_text_pasted_back_gives_the_plain_text(self):
        for name, plain in PLAIN:
            with self.subTest(name):
                self.paste_into(TEXT1, plain)
                encrypted = shifted(pasted_plain(plain), SHIFT)
                self.assertBoxHolds(TEXT2, encrypted)  # copies it out: the program owns the clipboard
                for box in (TEXT1, TEXT2):
                    self.display.click(self.main, *box)
                    self.display.key("ctrl+a", "Delete")
                self.assertEqual(self.clipboard.get(), encrypted)
                self.display.click(self.main, *TEXT2)
                self.display.key("ctrl+v")
                # Characters the code page lacks come back as "?"; everything else exactly.
                self.assertBoxHolds(TEXT1, shifted(pasted_plain(plain), 0))


if __name__ == "__main__":
    harness.main()
