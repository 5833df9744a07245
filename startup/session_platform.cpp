// The window system Tevrin runs on.
#include "startup/session_platform.h"

#include <QtGui/qtguiglobal.h>

#include <cstdlib>

namespace session_platform {

namespace {

std::optional<std::string> Variable(const char *name)
{
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// Qt reads an empty variable as an unset one; so does the choice.
bool IsSet(const std::optional<std::string> &value)
{
    return value && !value->empty();
}

} // namespace

Environment FromProcess()
{
    return {Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"),
            Variable("XDG_SESSION_TYPE")};
}

std::string Choose(const Environment &environment, const std::vector<std::string_view> &arguments)
{
    // Qt takes its options with one dash or two; its own argument is argv[0], not an option.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "-platform" || arguments[i] == "--platform")
            return {};
    }
    if (IsSet(environment.qtQpaPlatform) || !IsSet(environment.display))
        return {};
    if (IsSet(environment.waylandDisplay) || environment.sessionType == "wayland")
        return "xcb;wayland";
    return "xcb";
}

Arguments::Arguments(int argc, char **argv, const Environment &environment)
    : m_argv(argv, argv + argc)
    , m_argc(argc)
{
#if QT_CONFIG(xcb)
    // Only a Qt with its X11 platform can be asked for it.
    m_choice = Choose(environment, std::vector<std::string_view>(argv, argv + argc));
#else
    (void)environment;
#endif
    if (!m_choice.empty()) {
        m_argv.push_back(m_option.data());
        m_argv.push_back(m_choice.data());
        m_argc += 2;
    }
    m_argv.push_back(nullptr);
}

} // namespace session_platform
