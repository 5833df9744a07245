// Between the window and other programs on X11, in one run:
//  - 100 MiB pasted from another program (xclip): the longest stall of the event loop, the
//    time until the box shows the text at the caret, and until both boxes hold it, against
//    the time `xclip -o > /dev/null` takes to read the same owner;
//  - a stopped owner: the longest stall while the paste waits and gives up, against the
//    stall of Qt's own clipboard read of it;
//  - the memory a copy of the whole 10 M-unit "Encrypted Text:" box holds (selected, so
//    PRIMARY too) and holds after serving it to xclip, against the text's own 20 MiB;
//  - a mouse drag over a 10 M-unit selection, per move, against the same drag at 1 KiB.
// Run it on X11 with a window manager:
//   tests/with_xvfb.sh --wm env QT_QPA_PLATFORM=xcb build/release/bench/x11_clipboard_bench [paste]
#include "bench_support.h"
#include "main_window/form2.h"
#include "text_view/view/exact_text_view.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QStandardPaths>

#include <csignal>
#include <cstring>

#include <signal.h>

namespace {

using namespace bench;
using Shown = ShownForm<Form2, ExactTextView>;

constexpr std::size_t TenMUnits = 10u << 20;
constexpr std::size_t HundredMiB = 100u << 20;

// Records the gaps between turns of the event loop, with a timer of 1 ms.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { stamp(); });
    }
    void start()
    {
        m_last = WallSeconds();
        m_longest = 0;
        m_timer.start(1);
    }
    void stamp()
    {
        const double now = WallSeconds();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestAt = m_last;
        }
        m_last = now;
    }
    double longestMs() const { return m_longest * 1e3; }
    // When the longest stall began.
    double longestAt() const { return m_longestAt; }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
    double m_longestAt = 0;
};

std::unique_ptr<QProcess> Offer(const QByteArray &bytes)
{
    auto xclip = std::make_unique<QProcess>();
    xclip->start(QStringLiteral("xclip"),
                 {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                  QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    xclip->waitForStarted(10000);
    xclip->write(bytes);
    xclip->closeWriteChannel();
    WaitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 10);
    Pause(300);
    return xclip;
}

void Stop(std::unique_ptr<QProcess> &process)
{
    ::kill(static_cast<pid_t>(process->processId()), SIGCONT);
    process->kill();
    process->waitForFinished(10000);
}

// `xclip -o > /dev/null`: seconds, with this process's event loop running meanwhile.
double XclipOut()
{
    QProcess out;
    out.setStandardOutputFile(QProcess::nullDevice());
    const double start = WallSeconds();
    out.start(QStringLiteral("xclip"),
              {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    WaitUntil([&] { return out.state() == QProcess::NotRunning; }, 120);
    return WallSeconds() - start;
}

void Row(const char *what, double figure, double baseline, const char *ratioName, const char *goal, bool met)
{
    std::printf("%-58s %10.3g %10.3g %8.2f %-10s %-12s %s\n", what, figure, baseline,
                baseline > 0 ? figure / baseline : 0.0, ratioName, goal, met ? "met" : "NOT MET");
}

bool Paste100()
{
    const std::u16string prose = MakeText(HundredMiB, Shape::Prose);
    const QByteArray utf8 = toQString(prose).toUtf8();
    std::unique_ptr<QProcess> xclip = Offer(utf8);
    std::vector<double> outs;
    for (int i = 0; i < 3; ++i)
        outs.push_back(XclipOut());
    const double out = Percentile(outs, 0.5);

    Shown shown;
    ExactTextView &box = shown.box(true);
    FocusIn(&shown.form(), &box);
    double shownAt = 0;
    QObject::connect(&box, &ExactTextView::textEdited, &box, [&] {
        if (shownAt == 0)
            shownAt = WallSeconds();
    });
    StallWatch stalls;
    // When the other program had sent it all, and when it was all in the box.
    double receivedAt = 0;
    double inAt = 0;
    QTimer phases;
    QObject::connect(&phases, &QTimer::timeout, &box, [&] {
        if (receivedAt == 0 && !box.isWaitingForOtherProgram())
            receivedAt = WallSeconds();
        if (inAt == 0 && !box.isWaitingForOtherProgram() && !box.isPasting())
            inAt = WallSeconds();
    });
    phases.start(1);
    stalls.start();
    const double start = WallSeconds();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    const bool done = WaitUntil(
        [&] {
            return !box.isWaitingForOtherProgram() && !box.isPasting()
                   && shown.box(false).text().size() == prose.size();
        },
        120);
    const double quiet = WallSeconds() - start;
    const bool exact = done && box.text() == TextRef(prose);
    Stop(xclip);
    std::printf("\n100 MiB (%zu units) pasted into \"Encrypted Text:\" from xclip (UTF8_STRING, INCR): %s\n",
                prose.size(), exact ? "exact in both boxes" : "NOT EXACT");
    Row("longest event-loop stall, ms", stalls.longestMs(), 50, "/50 ms", "<= 1", stalls.longestMs() <= 50);
    std::printf("(it began %.3f s after the key; the text showed at %.3f s, had all come at %.3f s, was all in "
                "the box at %.3f s)\n",
                stalls.longestAt() - start, shownAt - start, receivedAt - start, inAt - start);
    Row("key to the text at the caret, s", shownAt - start, out, "/xclip -o", "", true);
    Row("key to quiet (both boxes hold it), s", quiet, out, "/xclip -o", "<= 1.5", quiet <= 1.5 * out);
    return exact;
}

bool StoppedOwner()
{
    std::unique_ptr<QProcess> xclip = Offer(QByteArray("stopped"));
    ::kill(static_cast<pid_t>(xclip->processId()), SIGSTOP);
    Shown shown;
    ExactTextView &box = shown.box(false);
    FocusIn(&shown.form(), &box);
    QTest::keyClicks(&box, QStringLiteral("kept"));
    Pause(100);
    StallWatch stalls;
    stalls.start();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    WaitUntil([&] { return box.transfer() == ExactTextView::Transfer::GaveUp; }, 30);
    Pause(100);
    const double ours = stalls.longestMs();
    const bool unchanged = box.text() == TextRef(u"kept") && shown.box(true).text().size() == 4;
    // Qt's own reading of the same owner, as the window did before.
    const double start = WallSeconds();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const QByteArray bytes = data ? data->data(QStringLiteral("text/plain")) : QByteArray();
    const double qt = (WallSeconds() - start) * 1e3;
    Stop(xclip);
    std::printf("\nA stopped owner (xclip stopped before it answers): the paste gives up after 5 s, %s\n",
                unchanged ? "both boxes unchanged" : "A BOX CHANGED");
    Row("longest event-loop stall, ms", ours, qt, "/Qt's read", "<= 50 ms", ours <= 50);
    return unchanged;
}

bool CopyMemory()
{
    const std::u16string prose = MakeText(TenMUnits, Shape::Prose);
    Shown shown;
    ExactTextView &box = shown.box(true);
    shown.box(false).setText(prose);
    box.setText(prose);
    FocusIn(&shown.form(), &box);
    Pause(300);
    const double textMiB = static_cast<double>(prose.size() * 2) / (1 << 20);
    const long before = StatusKiB("VmRSS");
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    Pause(200);
    const long selected = StatusKiB("VmRSS");
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    Pause(200);
    const long copied = StatusKiB("VmRSS");
    XclipOut();
    Pause(200);
    const long served = StatusKiB("VmRSS");
    auto mib = [&](long kib) { return static_cast<double>(kib - before) / 1024; };
    std::printf("\nCopying the whole 10 M-unit \"Encrypted Text:\" box (%.0f MiB of UTF-16), selected with Ctrl+A:\n",
                textMiB);
    Row("held after Ctrl+A (PRIMARY), MiB", mib(selected), textMiB, "/text", "", true);
    Row("held after Ctrl+C, MiB", mib(copied), textMiB, "/text", "<= 1.5", mib(copied) <= 30);
    Row("held after serving it to xclip -o, MiB", mib(served), textMiB, "/text", "<= 2", mib(served) <= 40);
    return true;
}

// Milliseconds per mouse move while the button is held over a selection of `units`.
double DragPerMove(std::size_t units)
{
    Shown shown;
    ExactTextView &box = shown.box(true);
    box.setText(MakeText(units, Shape::Prose));
    FocusIn(&shown.form(), &box);
    box.setSelection(TextPos{0}, TextPos{units});
    box.ensureCaretVisible();
    Pause(200);
    QWidget *viewport = box.viewport();
    const QPoint a(20, 20);
    const QPoint b(120, 40);
    QMouseEvent press(QEvent::MouseButtonPress, b, viewport->mapToGlobal(b), Qt::LeftButton, Qt::LeftButton,
                      Qt::ShiftModifier);
    QApplication::sendEvent(viewport, &press);
    constexpr int Moves = 60;
    const double start = WallSeconds();
    for (int i = 0; i < Moves; ++i) {
        const QPoint at = i % 2 ? b : a;
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::ShiftModifier);
        QApplication::sendEvent(viewport, &move);
    }
    const double perMove = (WallSeconds() - start) * 1e3 / Moves;
    if (box.caret() != box.positionAt(b) || box.anchor() != TextPos{0})
        std::fputs("the drag did not extend the selection\n", stderr);
    QMouseEvent release(QEvent::MouseButtonRelease, a, viewport->mapToGlobal(a), Qt::LeftButton, Qt::NoButton,
                        Qt::ShiftModifier);
    QApplication::sendEvent(viewport, &release);
    Pause(100);
    return perMove;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        std::fputs("x11_clipboard_bench needs X11 (QT_QPA_PLATFORM=xcb) and xclip\n", stderr);
        return 2;
    }
    std::printf("%-58s %10s %10s %8s %-10s %-12s\n", "", "figure", "baseline", "ratio", "against", "goal");
    // `paste`: the 100 MiB paste alone, as to profile it.
    if (argc > 1 && std::strcmp(argv[1], "paste") == 0)
        return Paste100() ? 0 : 1;
    bool ok = CopyMemory();
    const double big = DragPerMove(TenMUnits);
    const double small = DragPerMove(KiB1);
    std::printf("\nA mouse drag over a selection, per move (the selection offered once, on release):\n");
    Row("ms per move over 10 M units", big, small, "/1 KiB", "<= 1 ms", big <= 1);
    ok = StoppedOwner() && ok;
    ok = Paste100() && ok;
    return ok ? 0 : 1;
}
