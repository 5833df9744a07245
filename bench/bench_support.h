// What the window benchmarks share: the test texts, timing and memory readings, a counter
// of a widget's paint events and the main window shown with its two boxes.
#pragma once

#include "main_window/text_view/exact_text.h" // toQString

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Sizes in UTF-16 code units: "1 MiB" is 1 MiB of UTF-16 text, half as many units.
inline constexpr std::size_t KiB1 = 512;
inline constexpr std::size_t Short = 32767;
inline constexpr std::size_t MiB1 = 524288;
inline constexpr std::size_t MiB10 = 5242880;
inline constexpr std::size_t MiB100 = 52428800;

inline const char *SizeName(std::size_t units)
{
    switch (units) {
    case KiB1: return "1 KiB";
    case Short: return "32,767";
    case MiB1: return "1 MiB";
    case MiB10: return "10 MiB";
    case MiB100: return "100 MiB";
    default: return "?";
    }
}

inline void PrintSizeNote()
{
    std::printf("Sizes are of UTF-16 text: 1 KiB = 512 units, 1 MiB = 524,288 units, "
                "10 MiB = 5,242,880 units, 100 MiB = 52,428,800 units; 32,767 is in units.\n");
}

// A size as a command line names it: "1K", "1M", "10M", "100M" (or "1KiB"... "100MiB"),
// or a count of units; nullopt for anything else.
inline std::optional<std::size_t> ParseSize(std::string_view name)
{
    for (const std::size_t units : {KiB1, MiB1, MiB10, MiB100}) {
        const std::string full = SizeName(units); // "10 MiB"
        const std::string bare = full.substr(0, full.find(' ')) + full.substr(full.find(' ') + 1, 1); // "10M"
        if (name == bare || name == bare + "iB" || name == full)
            return units;
    }
    if (name == "32767" || name == "32,767")
        return Short;
    return std::nullopt;
}

// A comma-separated list of sizes ("1K,10M,100M"); nullopt when one of them is not a size.
inline std::optional<std::vector<std::size_t>> ParseSizes(std::string_view list)
{
    std::vector<std::size_t> sizes;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::optional<std::size_t> size = ParseSize(list.substr(0, comma));
        if (!size)
            return std::nullopt;
        sizes.push_back(*size);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return sizes;
}

// The value of "--name=value" among the arguments, if given.
inline std::optional<std::string> Option(int argc, char *argv[], std::string_view name)
{
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return std::string(argv[i] + prefix.size());
    }
    return std::nullopt;
}

// The arguments that are not options ("--name=value"), in order.
inline std::vector<std::string> Positional(int argc, char *argv[])
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0)
            positional.emplace_back(argv[i]);
    }
    return positional;
}

enum class Shape { Prose, OneLine };

inline const char *ShapeName(Shape shape)
{
    return shape == Shape::Prose ? "prose" : "one line";
}

// Words of ordinary letters, exactly `length` units. Prose breaks its lines with CR LF about
// every 70 characters; one line has the same words with spaces only.
inline std::u16string MakeText(std::size_t length, Shape shape)
{
    static constexpr std::u16string_view words[] = {u"the", u"quick", u"brown", u"fox",       u"jumps",     u"over",
                                                    u"a",   u"lazy",  u"dog",   u"while",     u"seven",     u"wizards",
                                                    u"box", u"jugs",  u"of",    u"caf\u00E9", u"na\u00EFve"};
    std::u16string text;
    text.reserve(length + 16);
    std::size_t line = 0;
    for (std::size_t i = 0; text.size() < length; ++i) {
        const std::u16string_view word = words[(i * 7 + i / 3) % std::size(words)];
        if (shape == Shape::Prose && line + word.size() + 1 > 70) {
            text += u"\r\n";
            line = 0;
        } else if (line > 0) {
            text += u' ';
            ++line;
        }
        text += word;
        line += word.size();
    }
    text.resize(length);
    if (text.back() == u'\r')
        text.back() = u'.';
    return text;
}

// Sorts the samples in place.
inline double Percentile(std::vector<double> &samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index =
        std::min(samples.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(samples.size())));
    return samples[index];
}

inline double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double WallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
inline long StatusKiB(const char *field)
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Makes VmHWM start again from the present VmRSS.
inline bool ResetPeakMemory()
{
    std::FILE *refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool ok = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && ok;
}

// Lets the event loop run for a while, as the pause between two keystrokes does.
inline void Pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

inline void WaitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The same, giving up after `seconds` (checked between event-loop passes, so a single
// event that takes longer runs to its end first); false when it gave up.
inline bool WaitUntil(const std::function<bool()> &done, double seconds)
{
    QTimer wake; // so that an idle loop still comes back to look at the clock
    wake.start(50);
    const double deadline = WallSeconds() + seconds;
    while (!done()) {
        if (WallSeconds() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// This program started again with `arguments`, as a measuring run of its own in a fresh
// process: its standard output, or nullopt when it failed or ran longer than `seconds`
// (it is then killed, and `timedOut` set).
inline std::optional<QByteArray> RunSelf(const char *program, const QStringList &arguments, double seconds,
                                         bool *timedOut = nullptr)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(program), arguments);
    if (timedOut)
        *timedOut = false;
    if (!child.waitForStarted(30000))
        return std::nullopt;
    if (!child.waitForFinished(static_cast<int>(seconds * 1000))) {
        if (timedOut)
            *timedOut = child.state() != QProcess::NotRunning;
        child.kill();
        child.waitForFinished(30000);
        return std::nullopt;
    }
    if (child.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return child.readAllStandardOutput();
}

// Counts the paint events a widget receives; `stamp`, when set, is read at each one, so a
// caller can tell a paint that shows its change from one that was due before it.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget, std::function<std::uint64_t()> stamp = {})
        : m_stamp(std::move(stamp))
    {
        widget->installEventFilter(this);
    }
    std::uint64_t count() const { return m_count; }
    std::uint64_t lastStamp() const { return m_lastStamp; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_count;
            if (m_stamp)
                m_lastStamp = m_stamp();
        }
        return false;
    }

private:
    std::function<std::uint64_t()> m_stamp;
    std::uint64_t m_count = 0;
    std::uint64_t m_lastStamp = 0;
};

// Makes `window` the active window and gives `widget` the focus; on the offscreen platform
// a widget has the focus only while its window is active.
inline bool FocusIn(QWidget *window, QWidget *widget)
{
    QApplication::setActiveWindow(window);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        std::fputs("the window did not become active\n", stderr);
    widget->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    return widget->hasFocus();
}

inline void SetClipboardText(std::u16string_view text)
{
    QGuiApplication::clipboard()->setText(toQString(text));
}

// The main window shown, its boxes "Text1" and "Text2" found by name, and each box's paint
// events counted. `Form` is the window's class and `Box` the boxes' (Form2 and
// ExactTextView); as parameters they keep this header free of the window's, so that a
// benchmark of the text view alone can include it.
template <typename Form, typename Box> class ShownForm
{
public:
    ShownForm()
    {
        m_form.show();
        if (!QTest::qWaitForWindowExposed(&m_form))
            std::fputs("the window was not exposed\n", stderr);
        m_text1 = m_form.template findChild<Box *>(QStringLiteral("Text1"));
        m_text2 = m_form.template findChild<Box *>(QStringLiteral("Text2"));
        m_paints1 = std::make_unique<PaintCounter>(m_text1->viewport());
        m_paints2 = std::make_unique<PaintCounter>(m_text2->viewport());
    }
    Form &form() { return m_form; }
    Box &box(bool encrypted) { return encrypted ? *m_text2 : *m_text1; }
    std::uint64_t paints(bool encrypted) const { return (encrypted ? *m_paints2 : *m_paints1).count(); }

private:
    Form m_form;
    Box *m_text1 = nullptr;
    Box *m_text2 = nullptr;
    std::unique_ptr<PaintCounter> m_paints1;
    std::unique_ptr<PaintCounter> m_paints2;
};

inline void UseOffscreenUnlessTold()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
