// Which of the targets an X11 owner offers a paste reads, and its bytes as a paste takes them.
#include "text_view/input/x11_targets.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace x11_selection {
namespace {

// The one name each target goes by; text/plain;charset=utf-8 in any case of its letters.
bool Names(const std::string &offered, Target target)
{
    const char *name = TargetName(target);
    if (target != Target::Utf8Plain)
        return offered == name;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(offered.begin(), offered.end(), name, name + std::strlen(name),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

} // namespace

const char *TargetName(Target target)
{
    switch (target) {
    case Target::Exact: return "application/x-tevrin-text-utf16le";
    case Target::Utf8Plain: return "text/plain;charset=utf-8";
    case Target::Utf8String: return "UTF8_STRING";
    case Target::Latin1String: return "STRING";
    case Target::Qt: break;
    }
    return "";
}

Target Choose(const std::vector<std::string> &offered)
{
    for (Target target : {Target::Exact, Target::Utf8Plain, Target::Utf8String, Target::Latin1String}) {
        for (const std::string &name : offered) {
            if (Names(name, target))
                return target;
        }
    }
    return Target::Qt;
}

QByteArray PasteBytes(const QByteArray &bytes, Target target)
{
    if (target != Target::Latin1String)
        return bytes;
    return QString::fromLatin1(bytes).toUtf8();
}

} // namespace x11_selection
