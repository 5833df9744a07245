// The window system Tevrin runs on: X11 wherever an X server is reachable, also in a Wayland
// session (through XWayland), so that the splash and the About window keep their place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session_platform {

// The variables that decide the platform; nullopt where one is unset.
struct Environment {
    std::optional<std::string> qtQpaPlatform; // QT_QPA_PLATFORM, the user's own choice
    std::optional<std::string> display; // DISPLAY: an X server, XWayland included
    std::optional<std::string> waylandDisplay; // WAYLAND_DISPLAY
    std::optional<std::string> sessionType; // XDG_SESSION_TYPE
};

Environment FromProcess();

// The platform list for Qt's "-platform" option, or empty to leave the choice to Qt. Qt itself
// prefers Wayland whenever a Wayland display is there, and a Wayland client can neither place
// its window nor keep it above others or off the taskbar. So with an X server at hand the answer
// is "xcb", then "wayland" where Qt would have tried that (a DISPLAY left over from a session
// that has gone). A platform the user named, in QT_QPA_PLATFORM or on the command line, is kept.
std::string Choose(const Environment &environment, const std::vector<std::string_view> &arguments);

// The program's command line for QApplication, with "-platform" and the choice added when there
// is one. QApplication refers to argc and argv for its whole life, so this outlives it.
class Arguments
{
public:
    Arguments(int argc, char **argv, const Environment &environment = FromProcess());
    Arguments(const Arguments &) = delete;
    Arguments &operator=(const Arguments &) = delete;

    int &argc() { return m_argc; }
    char **argv() { return m_argv.data(); }

private:
    std::string m_option = "-platform";
    std::string m_choice;
    std::vector<char *> m_argv;
    int m_argc = 0;
};

} // namespace session_platform
