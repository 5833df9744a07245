// From a real key event in one box of the main window until the other box has painted the
// change, against a baseline of two QPlainTextEdit with a whole write per tick (the whole
// other box set again with setPlainText) measured the same way in the same run.
//
//   cmake --preset release -DTEVRIN_BUILD_BENCHMARKS=ON
//   cmake --build --preset release -j4 --target form2_latency_bench
//   build/release/bench/form2_latency_bench            # 60 keys a case, baseline at 10 MiB capped at 3
//   build/release/bench/form2_latency_bench 60 "1 MiB" # only the cases whose name holds "1 MiB"
//   build/release/bench/form2_latency_bench 60 "" real # Form2 alone, without the baseline
//
// The end of a key's time is the return of the event-loop pass in which the other box's
// viewport received its paint event; a paint already due before the key does not count.
#include "bench_support.h"
#include "cipher/shift_cipher.h"
#include "main_window/form2.h"
#include "main_window/text_view/exact_text_view.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextDocument>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace bench;

namespace {

// The window under test and the baseline, as the measurement sees them.
class Subject
{
public:
    virtual ~Subject() = default;
    virtual QWidget *window() = 0;
    virtual QWidget *box(bool encrypted) = 0;
    // Whether the box has painted something that was written after `since` was taken.
    virtual std::uint64_t mark(bool encrypted) = 0;
    virtual bool paintedSince(bool encrypted, std::uint64_t since) = 0;
    // Whether the boxes hold each other's conversion (read after the timing only).
    virtual bool converted(bool editedEncrypted) = 0;
    virtual std::size_t unitsHeld(bool encrypted) = 0;
};

class RealWindow : public Subject
{
public:
    QWidget *window() override { return &m_window.form(); }
    QWidget *box(bool encrypted) override { return &m_window.box(encrypted); }
    // The box repaints only when its text (or its caret) changes, so any paint after the
    // key is the change's.
    std::uint64_t mark(bool encrypted) override { return m_window.paints(encrypted); }
    bool paintedSince(bool encrypted, std::uint64_t since) override { return mark(encrypted) > since; }
    bool converted(bool editedEncrypted) override
    {
        const std::u16string source = m_window.box(editedEncrypted).text().copy();
        const auto result = editedEncrypted ? cipher::DecryptText(source) : cipher::EncryptText(source);
        return result && m_window.box(!editedEncrypted).text() == TextRef(*result);
    }
    std::size_t unitsHeld(bool encrypted) override { return m_window.box(encrypted).text().size(); }

private:
    ShownForm<Form2, ExactTextView> m_window;
};

// The baseline, what a line-by-line port would do: on every tick read the whole source,
// convert it and setPlainText the whole destination.
class TwoPlainTextEditsWholeWrite : public QWidget, public Subject
{
public:
    TwoPlainTextEditsWholeWrite()
    {
        setFixedSize(409, 477);
        m_text1.setParent(this);
        m_text2.setParent(this);
        m_text1.setGeometry(8, 24, 393, 193);
        m_text2.setGeometry(8, 240, 393, 193);
        for (QPlainTextEdit *box : {&m_text1, &m_text2}) {
            QFont font(QStringLiteral("Arial"));
            font.setPixelSize(13);
            box->setFont(font);
        }
        for (QTimer *timer : {&m_timer1, &m_timer2})
            timer->setInterval(10);
        connect(&m_text1, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_writing) {
                m_timer2.stop();
                m_timer1.start();
            }
        });
        connect(&m_text2, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_writing) {
                m_timer1.stop();
                m_timer2.start();
            }
        });
        connect(&m_timer1, &QTimer::timeout, this, [this] { tick(m_text1, m_text2, true); });
        connect(&m_timer2, &QTimer::timeout, this, [this] { tick(m_text2, m_text1, false); });
        m_paints1 = std::make_unique<PaintCounter>(m_text1.viewport(), [this] { return m_writes1; });
        m_paints2 = std::make_unique<PaintCounter>(m_text2.viewport(), [this] { return m_writes2; });
        show();
        if (!QTest::qWaitForWindowExposed(this))
            std::fputs("the baseline window was not exposed\n", stderr);
    }
    ~TwoPlainTextEditsWholeWrite() override
    {
        m_timer1.stop();
        m_timer2.stop();
    }
    QWidget *window() override { return this; }
    QWidget *box(bool encrypted) override { return encrypted ? &m_text2 : &m_text1; }
    // Every tick writes and repaints, so only a paint of a write made after the mark counts.
    std::uint64_t mark(bool encrypted) override { return encrypted ? m_writes2 : m_writes1; }
    bool paintedSince(bool encrypted, std::uint64_t since) override
    {
        return (encrypted ? *m_paints2 : *m_paints1).lastStamp() > since;
    }
    bool converted(bool editedEncrypted) override
    {
        const std::u16string source = held(editedEncrypted ? m_text2 : m_text1);
        const auto result = editedEncrypted ? cipher::DecryptText(source) : cipher::EncryptText(source);
        return result && *result == held(editedEncrypted ? m_text1 : m_text2);
    }
    // Each paragraph break stands for a CR LF.
    std::size_t unitsHeld(bool encrypted) override
    {
        const QTextDocument *document = (encrypted ? m_text2 : m_text1).document();
        return static_cast<std::size_t>(document->characterCount() - 1 + document->blockCount() - 1);
    }

private:
    static std::u16string held(const QPlainTextEdit &box)
    {
        QString text = box.toPlainText();
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return text.toStdU16String();
    }
    void tick(QPlainTextEdit &source, QPlainTextEdit &destination, bool encrypt)
    {
        const std::u16string text = held(source);
        const auto result = encrypt ? cipher::EncryptText(text) : cipher::DecryptText(text);
        if (!result)
            return;
        QString shown = ToQString(*result);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_writing = true;
        destination.setPlainText(shown);
        m_writing = false;
        ++(&destination == &m_text2 ? m_writes2 : m_writes1);
    }

    QPlainTextEdit m_text1;
    QPlainTextEdit m_text2;
    QTimer m_timer1;
    QTimer m_timer2;
    bool m_writing = false;
    std::uint64_t m_writes1 = 0;
    std::uint64_t m_writes2 = 0;
    std::unique_ptr<PaintCounter> m_paints1;
    std::unique_ptr<PaintCounter> m_paints2;
};

struct Case {
    std::size_t length;
    Shape shape;
    bool editEncrypted;
    std::string name() const
    {
        return std::string(SizeName(length)) + ", " + ShapeName(shape) + ", typing in "
               + (editEncrypted ? "Encrypted" : "Plain");
    }
};

struct Latency {
    double p50 = 0;
    double p95 = 0;
    double max = 0;
    int keys = 0;
    bool capped = false;
    bool ok = true;
};

// Pastes the plain text into the plain box, waits until the encrypted box holds and shows
// its conversion, puts the caret at the start of the box to type in, then times each key.
Latency Measure(Subject &subject, const Case &c, const std::u16string &plain, int keys, double budgetSeconds)
{
    QWidget *plainBox = subject.box(false);
    if (!FocusIn(subject.window(), plainBox))
        std::fputs("the plain box has no focus\n", stderr);
    SetClipboardText(plain);
    const std::uint64_t loaded = subject.mark(true);
    QTest::keyClick(plainBox, Qt::Key_V, Qt::ControlModifier);
    WaitUntil([&] { return subject.unitsHeld(true) == plain.size() && subject.paintedSince(true, loaded); });
    Pause(200);

    QWidget *edited = subject.box(c.editEncrypted);
    if (!FocusIn(subject.window(), edited))
        std::fprintf(stderr, "%s: the edited box has no focus\n", c.name().c_str());
    QTest::keyClick(edited, Qt::Key_Home, Qt::ControlModifier);
    Pause(50);

    QRandomGenerator random(99);
    std::vector<double> samples;
    Latency result;
    const double start = WallSeconds();
    for (int i = -2; i < keys; ++i) { // two warm-up keys
        Pause(static_cast<int>(random.bounded(20, 60)));
        const std::uint64_t before = subject.mark(!c.editEncrypted);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(edited, static_cast<char>('c' + (i + 2) % 20));
        WaitUntil([&] { return subject.paintedSince(!c.editEncrypted, before); });
        if (i >= 0)
            samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (WallSeconds() - start > budgetSeconds && i + 1 < keys) {
            result.capped = true;
            break;
        }
    }
    Pause(100);
    result.ok = subject.converted(c.editEncrypted);
    if (!result.ok)
        std::fprintf(stderr, "%s: the other box does not hold the conversion\n", c.name().c_str());
    result.p50 = Percentile(samples, 0.50);
    result.p95 = Percentile(samples, 0.95);
    result.max = Percentile(samples, 1.0);
    result.keys = static_cast<int>(samples.size());
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    UseOffscreenUnlessTold();
    QApplication app(argc, argv);
    const int keys = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool withBaseline = !(argc > 3 && std::string(argv[3]) == "real");
    // The baseline takes seconds a key at 10 MiB: a few keys, and a time budget per case.
    constexpr int BaselineKeysAt10MiB = 3;
    constexpr double BaselineBudgetSeconds = 60;

    std::printf("Key event (QTest::keyClick at the start of the focused box) until the other box has painted, ms\n");
    PrintSizeNote();
    std::printf("Baseline: two QPlainTextEdit with a whole write per tick (the whole other box set with "
                "setPlainText every 10 ms).\n");
    std::printf("%-42s %5s %7s %7s %7s %-6s | %5s %8s %8s %11s %-6s\n", "case", "keys", "p50", "p95", "max", "<=15?",
                "keys", "base50", "base95", "base/Form2", ">=20x?");

    bool allMet = true;
    for (const std::size_t length : {Short, MiB1, MiB10}) {
        for (const Shape shape : {Shape::Prose, Shape::OneLine}) {
            const std::u16string plain = MakeText(length, shape);
            for (const bool editEncrypted : {false, true}) {
                const Case c{length, shape, editEncrypted};
                if (c.name().find(only) == std::string::npos)
                    continue;
                Latency real;
                {
                    RealWindow window;
                    real = Measure(window, c, plain, keys, 600);
                }
                std::optional<Latency> baseline;
                if (withBaseline) {
                    TwoPlainTextEditsWholeWrite wholeWrite;
                    baseline =
                        Measure(wholeWrite, c, plain, length == MiB10 ? std::min(keys, BaselineKeysAt10MiB) : keys,
                                BaselineBudgetSeconds);
                }
                const bool p95Met = real.p95 <= 15.0 && real.ok;
                if (!baseline) {
                    allMet = allMet && p95Met;
                    std::printf("%-42s %5d %7.2f %7.2f %7.1f %-6s |\n", c.name().c_str(), real.keys, real.p50, real.p95,
                                real.max, p95Met ? "met" : "MISSED");
                    std::fflush(stdout);
                    continue;
                }
                const double ratio = baseline->p50 / real.p50;
                const bool ratioGoal = length == MiB1;
                const bool ratioMet = ratio >= 20.0;
                allMet = allMet && p95Met && (!ratioGoal || ratioMet);
                std::printf("%-42s %5d %7.2f %7.2f %7.1f %-6s | %4d%s %8.1f %8.1f %10.1fx %-6s\n", c.name().c_str(),
                            real.keys, real.p50, real.p95, real.max, p95Met ? "met" : "MISSED", baseline->keys,
                            baseline->capped || length == MiB10 ? "*" : " ", baseline->p50, baseline->p95, ratio,
                            ratioGoal ? (ratioMet ? "met" : "MISSED") : "-");
                std::fflush(stdout);
            }
        }
    }
    std::printf("* baseline runs capped: at most %d keys at 10 MiB, %.0f s a case.\n", BaselineKeysAt10MiB,
                BaselineBudgetSeconds);
    std::printf("base/Form2 is the ratio of the p50s; its goal (>= 20x) is set at 1 MiB.\n");
    if (only.empty() && withBaseline)
        std::printf("%s\n", allMet ? "All goals met." : "Some goals missed.");
    return 0;
}
