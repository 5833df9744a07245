// The window system chosen from the environment and the command line.
#include "startup/session_platform.h"

#include <gtest/gtest.h>

#include <QtGui/qtguiglobal.h>

#include <string>
#include <vector>

using session_platform::Environment;
using std::nullopt;

namespace {

// The environment's values are, in order, QT_QPA_PLATFORM, DISPLAY, the Wayland display and the
// session type; nullopt is a variable not set, "" one set to nothing. An empty `expected` means
// that no platform is named and Qt chooses.
struct Case {
    const char *name;
    Environment environment;
    std::vector<std::string_view> arguments;
    std::string expected;
};

} // namespace

// A DISPLAY that is not empty gives "xcb", and a Wayland display or session type adds ";wayland"
// as the second to try. A platform named by the user, in QT_QPA_PLATFORM or by an option after the
// program's name, gives "".
TEST(session_platform, x11_wherever_an_x_server_is_there_unless_the_user_chose)
{
    const std::vector<std::string_view> none{"tevrin"};
    const std::vector<Case> cases = {
        {"Wayland session with XWayland", {nullopt, ":0", "wayland-0", "wayland"}, none, "xcb;wayland"},
        {"XWayland, no session type", {nullopt, ":1", "wayland-1", nullopt}, none, "xcb;wayland"},
        {"Wayland session type, no Wayland display", {nullopt, ":0", nullopt, "wayland"}, none, "xcb;wayland"},
        {"X11 session", {nullopt, ":0", nullopt, "x11"}, none, "xcb"},
        {"X server alone", {nullopt, ":0", nullopt, nullopt}, none, "xcb"},
        {"Wayland without an X server: Qt's own choice", {nullopt, nullopt, "wayland-0", "wayland"}, none, ""},
        {"empty DISPLAY is no X server", {nullopt, "", "wayland-0", "wayland"}, none, ""},
        {"no display at all", {nullopt, nullopt, nullopt, nullopt}, none, ""},
        {"the user's QT_QPA_PLATFORM wins", {"wayland", ":0", "wayland-0", "wayland"}, none, ""},
        {"the user's offscreen wins", {"offscreen", ":0", nullopt, nullopt}, none, ""},
        {"an empty QT_QPA_PLATFORM is no choice", {"", ":0", "wayland-0", "wayland"}, none, "xcb;wayland"},
        {"the user's -platform wins", {nullopt, ":0", "wayland-0", nullopt}, {"tevrin", "-platform", "wayland"}, ""},
        {"the user's --platform wins", {nullopt, ":0", "wayland-0", nullopt}, {"tevrin", "--platform", "wayland"}, ""},
        {"other options change nothing",
         {nullopt, ":0", "wayland-0", nullopt},
         {"tevrin", "-style", "fusion"},
         "xcb;wayland"},
        {"-platformtheme names no platform",
         {nullopt, ":0", nullopt, nullopt},
         {"tevrin", "-platformtheme", "gtk3"},
         "xcb"},
        {"a program named -platform is not an option", {nullopt, ":0", nullopt, nullopt}, {"-platform"}, "xcb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(session_platform::choose(c.environment, c.arguments), c.expected) << c.name;
}

TEST(session_platform, the_choice_is_added_to_the_command_line_and_the_rest_kept)
{
    // argv needs pointers to writable characters, which literals do not give. The strings must
    // outlive `arguments`, which passes these pointers on.
    std::string program = "tevrin", style = "-style", fusion = "fusion";
    char *argv[] = {program.data(), style.data(), fusion.data(), nullptr};
    session_platform::Arguments arguments(3, argv, {nullopt, ":0", "wayland-0", "wayland"});

    // Copied into strings so that the comparison below is of the texts, not of the pointers.
    std::vector<std::string> given(arguments.argv(), arguments.argv() + arguments.argc());
#if QT_CONFIG(xcb)
    // The option and its value go after the user's own arguments, so argc grows from 3 to 5.
    EXPECT_EQ(given, (std::vector<std::string>{"tevrin", "-style", "fusion", "-platform", "xcb;wayland"}));
#else
    // A Qt built without xcb could not load the choice, so the command line stays as given.
    EXPECT_EQ(given, (std::vector<std::string>{"tevrin", "-style", "fusion"}));
#endif
    // As in main, a null pointer follows the last argument and argc does not count it.
    EXPECT_EQ(arguments.argv()[arguments.argc()], nullptr);
    // The user's own pointers are passed on, not copies.
    EXPECT_EQ(arguments.argv()[1], argv[1]);
}

// QT_QPA_PLATFORM is set here, so the X server at ":0" changes nothing.
TEST(session_platform, nothing_added_when_qt_chooses)
{
    std::string program = "tevrin";
    char *argv[] = {program.data(), nullptr};
    session_platform::Arguments arguments(1, argv, {"wayland", ":0", "wayland-0", nullopt});
    // Fatal on failure, because the checks below take argv()[1] to be the closing null pointer,
    // which holds only for one argument.
    ASSERT_EQ(arguments.argc(), 1);
    EXPECT_EQ(arguments.argv()[0], argv[0]);
    EXPECT_EQ(arguments.argv()[1], nullptr);
}
