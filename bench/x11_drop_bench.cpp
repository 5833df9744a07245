// A drop from another program on X11 whose drag source stops answering (x11_drag_source
// --answer never), in one run: the longest stall of the event loop while the drop waits and
// gives up, against the stall of Qt's own read of the same source (the drag names only
// STRING, which is left to Qt's reading inside the drop event).
// Run it on X11 with a window manager:
//   tests/with_xvfb.sh --wm env QT_QPA_PLATFORM=xcb build/release/bench/x11_drop_bench
#include "bench_support.h"
#include "main_window/form2.h"
#include "text_view/view/exact_text_view.h"

namespace {

using namespace bench;
using Shown = ShownForm<Form2, ExactTextView>;

// Records the gaps between turns of the event loop, with a timer of 1 ms.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = WallSeconds();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_last = WallSeconds();
        m_timer.start(1);
    }
    double longestMs() const { return m_longest * 1e3; }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

struct Outcome {
    double stallMs = 0;
    bool unchanged = false;
    bool told = false; // the source heard the drop was refused
};

// A drag of "stopped" onto the box, by a source that names `types` and never answers.
Outcome StalledDrop(const QString &types)
{
    Shown shown;
    ExactTextView &box = shown.box(false);
    FocusIn(&shown.form(), &box);
    QTest::keyClicks(&box, QStringLiteral("kept"));
    WaitUntil([&] { return shown.box(true).text().size() == 4; }, 5);
    const QRectF atom = box.atomRect(TextPos{2});
    const QPoint point = box.viewport()->mapToGlobal(QPointF(atom.left() + 1, atom.center().y()).toPoint());
    QProcess source;
    source.start(QStringLiteral(X11_DRAG_SOURCE),
                 {QString::number(box.window()->winId()), QString::number(point.x()), QString::number(point.y()),
                  QStringLiteral("--answer"), QStringLiteral("never"), QStringLiteral("--types"), types});
    source.waitForStarted(10000);
    source.write("stopped");
    source.closeWriteChannel();
    QByteArray output;
    StallWatch stalls;
    WaitUntil([&] { return (output += source.readAllStandardOutput()).contains("finished"); }, 60);
    Pause(100);
    Outcome outcome;
    outcome.stallMs = stalls.longestMs();
    outcome.unchanged = box.text() == TextRef(u"kept") && shown.box(true).text().size() == 4;
    outcome.told = output.contains("finished accepted=0");
    source.kill();
    source.waitForFinished(10000);
    return outcome;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fputs("x11_drop_bench needs X11 (QT_QPA_PLATFORM=xcb)\n", stderr);
        return 2;
    }
    const Outcome ours = StalledDrop(QStringLiteral("UTF8_STRING"));
    const Outcome qt = StalledDrop(QStringLiteral("STRING"));
    std::printf("%-58s %10s %10s %8s %-12s\n", "", "figure", "baseline", "ratio", "goal");
    std::printf("\nA drag source stopped before it answers the drop: the drop gives up after 5 s, %s, %s\n",
                ours.unchanged ? "both boxes unchanged" : "A BOX CHANGED",
                ours.told ? "the source told it was refused" : "THE SOURCE NOT TOLD");
    const bool met = ours.stallMs <= 50;
    std::printf("%-58s %10.3g %10.3g %8.4f %-12s %s\n", "longest event-loop stall, ms (/Qt's read)", ours.stallMs,
                qt.stallMs, qt.stallMs > 0 ? ours.stallMs / qt.stallMs : 0.0, "<= 50 ms", met ? "met" : "NOT MET");
    return ours.unchanged && ours.told && met ? 0 : 1;
}
