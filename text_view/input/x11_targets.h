// The targets an X11 selection is read as, the choice among those an owner offers, and the
// bytes read in the form a paste takes them.
#pragma once

#include <QByteArray>

#include <string>
#include <vector>

namespace x11_selection {

// What a selection is read as, the most exact first.
enum class Target {
    Exact, // the exact units of our own format, UTF-16 little-endian
    Utf8Plain, // text/plain;charset=utf-8, raw bytes
    Utf8String, // UTF8_STRING, raw bytes (a leading U+FEFF and a NUL at the end kept)
    Latin1String, // STRING, ISO Latin-1: each byte one character, as Qt reads it
    Qt, // anything else: left to Qt's own reading
};

// The target to ask for among those the owner offers (by name).
Target Choose(const std::vector<std::string> &offered);
// The name of a target's X11 atom; empty for Target::Qt.
const char *TargetName(Target target);
// The bytes read as `target` in the form a paste reads: our own format's as they are, the
// rest as UTF-8. A piece of a transfer may be cut anywhere.
QByteArray PasteBytes(const QByteArray &bytes, Target target);

} // namespace x11_selection
