// From a real key event in one box of the main window until the other box has painted the
// change, at 32,767 units to 100 MiB, against a baseline of two QPlainTextEdit with a whole
// write per tick (the whole other box set again with setPlainText) measured the same way in
// the same run, and against the same case at 32,767. Each case also times a few keys that
// each come after a pause (2 s: the conversion timer has slowed down by then), and at
// 10 MiB and 100 MiB of one line the plain box is also scrolled to its end while the keys
// go in at the start of the encrypted box. A second table times the key until the box
// typed in has painted it itself, at 10 MiB of prose (and 1 KiB, for scale), against a lone
// QPlainTextEdit.
//
//   cmake --preset release
//   cmake --build --preset release -j4 --target form2_latency_bench
//   build/release/bench/form2_latency_bench            # 60 keys a case, baseline at 10 MiB capped at 3
//   build/release/bench/form2_latency_bench 60 "1 MiB" # only the cases whose name holds "1 MiB" (and 32,767)
//   build/release/bench/form2_latency_bench 60 "" real # Form2 alone, without the baseline
//   build/release/bench/form2_latency_bench 60 "" real --sizes=32767,100M --pause-keys=3
//   build/release/bench/form2_latency_bench --own-only # only the key to the box's own paint
//   build/release/bench/form2_latency_bench 5 "" real --sizes=32767,100M --pause-keys=0 --own=0
//                                                      # the switch of box at 100 MiB, mostly
//
// --sizes: which of 32767, 1M, 10M, 100M (all by default; 32,767 is always measured, as
// the baseline); --pause-keys: keys after a pause in each case (5; 0: none); --own=0 leaves
// out the own-paint table. A last table times a Tab to the other box and a key there, with
// the longest stall of the event loop, at each size against 1 KiB (--switches=N rounds, 20;
// 0 leaves it out), and another a Ctrl+End or Ctrl+Home and a key (--jumps=N, 20; 0 leaves it
// out). The baseline is not run at 100 MiB (a key there takes it
// seconds). Form2's keys in a case stop after --budget seconds (40; the key count is then
// starred), and a key that has not painted after 30 s ends its case ("over 30 s").
// With "real" the whole run takes about 4.5 minutes, the 100 MiB cases 1.5 of them; with
// the baseline, about 12.
//
// The end of a key's time is the return of the event-loop pass in which the viewport
// received its paint event; a paint already due before the key does not count.
#include "bench_support.h"
#include "cipher/shift_cipher.h"
#include "main_window/form2.h"
#include "text_view/view/exact_text_view.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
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
        QString shown = toQString(*result);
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
    bool otherAtEnd = false; // the other box scrolled to its end (its caret there) first
    std::string name() const
    {
        return std::string(SizeName(length)) + ", " + ShapeName(shape) + ", typing in "
               + (editEncrypted ? "Encrypted" : "Plain") + (otherAtEnd ? ", other at end" : "");
    }
};

constexpr double KeyTimeoutSeconds = 30;
constexpr double LoadTimeoutSeconds = 120;

struct Latency {
    double p50 = 0;
    double p95 = 0;
    double max = 0;
    int keys = 0;
    double pausedMax = 0; // the slowest of the keys after a pause
    int pausedKeys = 0;
    bool capped = false;
    bool timedOut = false; // a key or the load passed its time-out
    bool ok = true;
};

// Pastes the plain text into the plain box, waits until the encrypted box holds and shows
// its conversion, puts the caret at the start of the box to type in, then times each key,
// and then `pausedKeys` more, each after `pauseMs` of nothing.
Latency Measure(Subject &subject, const Case &c, const std::u16string &plain, int keys, double budgetSeconds,
                int pausedKeys, int pauseMs)
{
    Latency result;
    QWidget *plainBox = subject.box(false);
    if (!FocusIn(subject.window(), plainBox))
        std::fputs("the plain box has no focus\n", stderr);
    SetClipboardText(plain);
    const std::uint64_t loaded = subject.mark(true);
    QTest::keyClick(plainBox, Qt::Key_V, Qt::ControlModifier);
    if (!WaitUntil([&] { return subject.unitsHeld(true) == plain.size() && subject.paintedSince(true, loaded); },
                   LoadTimeoutSeconds)) {
        result.timedOut = true;
        result.ok = false;
        return result;
    }
    Pause(200);

    QWidget *edited = subject.box(c.editEncrypted);
    if (c.otherAtEnd) {
        QWidget *other = subject.box(!c.editEncrypted);
        FocusIn(subject.window(), other);
        QTest::keyClick(other, Qt::Key_End, Qt::ControlModifier);
        Pause(50);
    }
    if (!FocusIn(subject.window(), edited))
        std::fprintf(stderr, "%s: the edited box has no focus\n", c.name().c_str());
    QTest::keyClick(edited, Qt::Key_Home, Qt::ControlModifier);
    Pause(50);

    QRandomGenerator random(99);
    std::vector<double> samples;
    std::vector<double> paused;
    // One key until the other box has painted it, in ms; nullopt past the time-out.
    auto key = [&](int i) -> std::optional<double> {
        const std::uint64_t before = subject.mark(!c.editEncrypted);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(edited, static_cast<char>('c' + (i + 2) % 20));
        if (!WaitUntil([&] { return subject.paintedSince(!c.editEncrypted, before); }, KeyTimeoutSeconds))
            return std::nullopt;
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    };
    const double start = WallSeconds();
    for (int i = -2; i < keys; ++i) { // two warm-up keys
        Pause(static_cast<int>(random.bounded(20, 60)));
        const std::optional<double> ms = key(i);
        if (!ms) {
            result.timedOut = true;
            break;
        }
        if (i >= 0)
            samples.push_back(*ms);
        if (WallSeconds() - start > budgetSeconds && i + 1 < keys) {
            result.capped = true;
            break;
        }
    }
    for (int i = 0; i < pausedKeys && !result.timedOut && !result.capped; ++i) {
        Pause(pauseMs);
        const std::optional<double> ms = key(keys + i);
        if (!ms)
            result.timedOut = true;
        else
            paused.push_back(*ms);
    }
    Pause(100);
    result.ok = !result.timedOut && subject.converted(c.editEncrypted);
    if (!result.ok)
        std::fprintf(stderr, "%s: the other box does not hold the conversion\n", c.name().c_str());
    result.p50 = Percentile(samples, 0.50);
    result.p95 = Percentile(samples, 0.95);
    result.max = Percentile(samples, 1.0);
    result.keys = static_cast<int>(samples.size());
    result.pausedMax = Percentile(paused, 1.0);
    result.pausedKeys = static_cast<int>(paused.size());
    return result;
}

// A box as the own-paint measurement sees it: the window, the box to type in, and how
// many units it holds as a paint shows them.
struct OwnBox {
    QWidget *window;
    QWidget *box;
    QWidget *viewport;
    std::function<std::uint64_t()> units;
};

// Keys at the start of the box until the box itself has painted a text one unit longer.
Latency MeasureOwn(const OwnBox &subject, int keys)
{
    Latency result;
    PaintCounter paints(subject.viewport, subject.units);
    if (!FocusIn(subject.window, subject.box))
        std::fputs("the box has no focus\n", stderr);
    QTest::keyClick(subject.box, Qt::Key_Home, Qt::ControlModifier);
    Pause(200);
    QRandomGenerator random(7);
    std::vector<double> samples;
    for (int i = -2; i < keys; ++i) {
        Pause(static_cast<int>(random.bounded(20, 60)));
        const std::uint64_t before = subject.units();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(subject.box, static_cast<char>('c' + (i + 2) % 20));
        if (!WaitUntil([&] { return paints.lastStamp() > before; }, KeyTimeoutSeconds)) {
            result.timedOut = true;
            break;
        }
        if (i >= 0)
            samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    result.ok = !result.timedOut;
    result.p50 = Percentile(samples, 0.50);
    result.p95 = Percentile(samples, 0.95);
    result.max = Percentile(samples, 1.0);
    result.keys = static_cast<int>(samples.size());
    return result;
}

// Key to the box's own paint in prose: Form2's two boxes against a lone QPlainTextEdit
// holding the same text, each fresh. The goal is judged when `judged`.
bool ReportOwnPaint(int keys, std::size_t length, bool judged)
{
    const std::u16string plain = MakeText(length, Shape::Prose);

    Latency stock;
    {
        QString shown = toQString(plain);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QPlainTextEdit box;
        box.setFixedSize(393, 193);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(13);
        box.setFont(font);
        box.setPlainText(shown);
        box.show();
        if (!QTest::qWaitForWindowExposed(&box))
            std::fputs("the box was not exposed\n", stderr);
        Pause(500);
        stock = MeasureOwn({&box, &box, box.viewport(),
                            [&box] { return static_cast<std::uint64_t>(box.document()->characterCount()); }},
                           keys);
    }
    bool allMet = stock.ok;
    for (const bool editEncrypted : {false, true}) {
        Latency own;
        {
            ShownForm<Form2, ExactTextView> window;
            ExactTextView &plainBox = window.box(false);
            FocusIn(&window.form(), &plainBox);
            SetClipboardText(plain);
            QTest::keyClick(&plainBox, Qt::Key_V, Qt::ControlModifier);
            if (!WaitUntil([&] { return window.box(true).text().size() == plain.size(); }, LoadTimeoutSeconds)) {
                std::printf("%-42s the paste did not arrive in %.0f s\n", "Form2", LoadTimeoutSeconds);
                allMet = false;
                continue;
            }
            Pause(700); // past the conversion timer's slow-down
            ExactTextView &box = window.box(editEncrypted);
            own = MeasureOwn({&window.form(), &box, box.viewport(),
                              [&box] { return static_cast<std::uint64_t>(box.text().size()); }},
                             keys);
        }
        const bool met = own.ok && stock.ok && own.p50 <= stock.p50;
        allMet = allMet && met;
        const std::string name =
            std::string(SizeName(length)) + ", Form2, typing in " + (editEncrypted ? "Encrypted" : "Plain");
        std::printf("%-42s %5d %7.2f %7.2f %7.1f | %8.2fx %8.2fx  %s\n", name.c_str(), own.keys, own.p50, own.p95,
                    own.max, stock.p50 / own.p50, stock.p95 / own.p95, judged ? (met ? "met" : "MISSED") : "-");
        std::fflush(stdout);
    }
    std::printf("%-42s %5d %7.2f %7.2f %7.1f |%s\n", (std::string(SizeName(length)) + ", lone QPlainTextEdit").c_str(),
                stock.keys, stock.p50, stock.p95, stock.max, stock.ok ? "" : " (over 30 s)");
    std::fflush(stdout);
    return allMet || !judged;
}

struct SwitchLatency {
    std::vector<double> other; // key until the box left has painted it, ms
    std::vector<double> own; // key until the box typed in has painted it, ms
    std::vector<double> stalls; // the longest gap of the event loop from the Tab on, ms
    bool ok = true;
};

// Both boxes hold `length` units of prose, converted, the caret at the start of each;
// then `rounds` times a Tab (or Shift+Tab) to the other box and a key there. Each round
// times the key until the box left and the box typed in have painted a text one unit
// longer, and the longest gap between the stamps of a 1 ms timer from the Tab until
// 100 ms after both paints (the Tab's and the key's own events included). With `jumps`,
// a Ctrl+End or Ctrl+Home by turns takes the Tab's place, in Plain for the first half of
// the rounds and in Encrypted for the rest: each key lands at the end of the text far
// from the last.
SwitchLatency MeasureSwitch(std::size_t length, int rounds, bool jumps)
{
    SwitchLatency result;
    ShownForm<Form2, ExactTextView> window;
    ExactTextView &text1 = window.box(false);
    ExactTextView &text2 = window.box(true);
    const std::u16string plain = MakeText(length, Shape::Prose);
    FocusIn(&window.form(), &text1);
    SetClipboardText(plain);
    QTest::keyClick(&text1, Qt::Key_V, Qt::ControlModifier);
    if (!WaitUntil([&] { return text2.text().size() == plain.size(); }, LoadTimeoutSeconds)) {
        result.ok = false;
        return result;
    }
    FocusIn(&window.form(), &text2);
    QTest::keyClick(&text2, Qt::Key_Home, Qt::ControlModifier);
    FocusIn(&window.form(), &text1);
    QTest::keyClick(&text1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&text1, 'a');
    WaitUntil([&] { return text2.text().size() == text1.text().size(); }, KeyTimeoutSeconds);
    Pause(700); // past the conversion timer's slow-down
    PaintCounter paints1(text1.viewport(), [&] { return static_cast<std::uint64_t>(text1.text().size()); });
    PaintCounter paints2(text2.viewport(), [&] { return static_cast<std::uint64_t>(text2.text().size()); });

    std::vector<double> stamps;
    stamps.reserve(static_cast<std::size_t>(rounds) * 2000 + 1000);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        if (stamps.size() < stamps.capacity())
            stamps.push_back(WallSeconds());
    });
    probe.start();
    QRandomGenerator random(25);
    for (int round = 0; round < rounds; ++round) {
        Pause(static_cast<int>(random.bounded(150, 250)));
        const bool toEncrypted = jumps ? round >= rounds / 2 : round % 2 == 0;
        ExactTextView &from = toEncrypted ? text1 : text2;
        ExactTextView &to = toEncrypted ? text2 : text1;
        const PaintCounter &fromPaints = toEncrypted ? paints1 : paints2;
        const PaintCounter &toPaints = toEncrypted ? paints2 : paints1;
        if (jumps && round == rounds / 2) {
            FocusIn(&window.form(), &to);
            Pause(300);
        }
        const std::size_t firstStamp = stamps.size();
        stamps.push_back(WallSeconds());
        if (jumps)
            QTest::keyClick(&to, round % 2 == 0 ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
        else if (toEncrypted)
            QTest::keyClick(&from, Qt::Key_Tab);
        else
            QTest::keyClick(&from, Qt::Key_Backtab, Qt::ShiftModifier);
        stamps.push_back(WallSeconds());
        if (QApplication::focusWidget() != &to) {
            result.ok = false;
            break;
        }
        const std::uint64_t before = from.text().size();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&to, static_cast<char>('c' + round % 20));
        stamps.push_back(WallSeconds());
        double own = 0;
        double other = 0;
        if (!WaitUntil(
                [&] {
                    if (own == 0 && toPaints.lastStamp() > before)
                        own = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                    if (other == 0 && fromPaints.lastStamp() > before)
                        other = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                    return own != 0 && other != 0;
                },
                KeyTimeoutSeconds)) {
            result.ok = false;
            break;
        }
        Pause(100);
        double stall = 0;
        for (std::size_t i = firstStamp + 1; i < stamps.size(); ++i)
            stall = std::max(stall, (stamps[i] - stamps[i - 1]) * 1e3);
        result.own.push_back(own);
        result.other.push_back(other);
        result.stalls.push_back(stall);
    }
    probe.stop();
    const std::u16string source = text1.text().copy();
    const cipher::ConversionResult encrypted = cipher::EncryptText(source);
    result.ok = result.ok && encrypted && text2.text() == TextRef(*encrypted);
    return result;
}

// The switch of box (or the jump to the other end) at each size against the same at 1 KiB,
// each in a fresh window.
bool ReportSwitch(int rounds, const std::vector<std::size_t> &sizes, bool jumps)
{
    if (jumps)
        std::printf("\nA Ctrl+End or Ctrl+Home by turns and a key, in Plain for half the rounds and in Encrypted for "
                    "the rest (prose), ms;\n%d jumps a size, each after 150-250 ms of nothing; against the same at 1 "
                    "KiB\n",
                    rounds);
    else
        std::printf("\nA Tab (or Shift+Tab) to the other box and a key there, both boxes in step (prose, the caret "
                    "at the start of each), ms;\n%d switches a size, each after 150-250 ms of nothing; against the "
                    "same at 1 KiB\n",
                    rounds);
    std::printf("%-10s %5s | %8s %8s %8s %8s | %8s %8s | %9s %9s | %8s %8s | %-6s %-6s %-6s %s\n", "size", "keys",
                "other50", "other95", "otherMax", "first", "own50", "own95", "stall95", "stallMax", "other/1K",
                "own/1K", "<=16?", "<=2x?", "stall?", "ok");
    std::vector<std::size_t> lengths{KiB1};
    for (const std::size_t length : sizes) {
        if (length != Short)
            lengths.push_back(length);
    }
    bool allMet = true;
    double base95Other = 0;
    double base95Own = 0;
    for (const std::size_t length : lengths) {
        SwitchLatency r = MeasureSwitch(length, rounds, jumps);
        const double other95 = Percentile(r.other, 0.95);
        const double own95 = Percentile(r.own, 0.95);
        const double stallMax = Percentile(r.stalls, 1.0);
        if (length == KiB1) {
            base95Other = other95;
            base95Own = own95;
        }
        const double otherRatio = other95 / std::max(base95Other, 1e-3);
        const double ownRatio = own95 / std::max(base95Own, 1e-3);
        const bool judged = length == MiB100;
        const bool otherMet = r.ok && other95 <= 16.0;
        const bool ratioMet = r.ok && otherRatio <= 2.0 && ownRatio <= 2.0;
        const bool stallMet = r.ok && stallMax <= 16.0;
        if (judged)
            allMet = allMet && otherMet && ratioMet && stallMet;
        auto verdict = [judged](bool met) { return judged ? (met ? "met" : "MISSED") : "-"; };
        std::printf("%-10s %5zu | %8.2f %8.2f %8.1f %8.1f | %8.2f %8.2f | %9.1f %9.1f | %7.2fx %7.2fx | %-6s %-6s "
                    "%-6s %s\n",
                    SizeName(length), r.other.size(), Percentile(r.other, 0.5), other95, Percentile(r.other, 1.0),
                    r.other.empty() ? 0.0 : r.other.front(), Percentile(r.own, 0.5), own95, Percentile(r.stalls, 0.95),
                    stallMax, otherRatio, ownRatio, verdict(otherMet), verdict(ratioMet), verdict(stallMet),
                    r.ok ? "yes" : "NO");
        std::fflush(stdout);
    }
    std::printf("other: until the other box painted the key's conversion (first: the first %s after the paste); "
                "own: until the box typed in painted\nthe key; stall: the longest gap of the event loop from the %s "
                "on; x/1K: p95 against 1 KiB. Goals at 100 MiB: other p95 <= 16 ms, both p95 <= 2x 1 KiB, no stall "
                "over 16 ms.\n",
                jumps ? "jump" : "switch", jumps ? "jump" : "Tab");
    return allMet;
}

} // namespace

int main(int argc, char *argv[])
{
    UseOffscreenUnlessTold();
    QApplication app(argc, argv);
    const std::vector<std::string> positional = Positional(argc, argv);
    const int keys = positional.size() > 0 ? std::max(5, std::atoi(positional[0].c_str())) : 60;
    const std::string only = positional.size() > 1 ? positional[1] : "";
    const bool withBaseline = !(positional.size() > 2 && positional[2] == "real");
    const int pausedKeys = std::max(0, std::atoi(Option(argc, argv, "pause-keys").value_or("5").c_str()));
    const int pauseMs = std::max(0, std::atoi(Option(argc, argv, "pause-ms").value_or("2000").c_str()));
    const bool ownOnly = std::any_of(argv + 1, argv + argc,
                                     [](const char *argument) { return std::strcmp(argument, "--own-only") == 0; });
    const bool withOwn = Option(argc, argv, "own").value_or("1") != "0";
    const int switchRounds = std::max(0, std::atoi(Option(argc, argv, "switches").value_or("20").c_str()));
    const int jumpRounds = std::max(0, std::atoi(Option(argc, argv, "jumps").value_or("20").c_str()));
    const double budgetSeconds = std::max(5.0, std::atof(Option(argc, argv, "budget").value_or("40").c_str()));
    std::optional<std::vector<std::size_t>> sizes =
        ParseSizes(Option(argc, argv, "sizes").value_or("32767,1M,10M,100M"));
    if (!sizes) {
        std::fputs("--sizes: a comma-separated list of 32767, 1M, 10M, 100M\n", stderr);
        return 2;
    }
    std::erase(*sizes, Short); // the baseline of the ratio, measured first
    sizes->insert(sizes->begin(), Short);
    // The baseline takes seconds a key at 10 MiB: a few keys, and a time budget per case.
    constexpr int BaselineKeysAt10MiB = 3;
    constexpr double BaselineBudgetSeconds = 60;
    const double wholeStart = WallSeconds();
    bool allMet = true;

    if (!ownOnly) {
        std::printf(
            "Key event (QTest::keyClick at the start of the focused box) until the other box has painted, ms\n");
        PrintSizeNote();
        std::printf("Baseline: two QPlainTextEdit with a whole write per tick (the whole other box set with "
                    "setPlainText every 10 ms).\n");
        std::printf("%-53s %5s %7s %7s %7s %7s %3s %7s %-6s | %5s %8s %8s %11s %-6s\n", "case", "keys", "p50", "p95",
                    "max", "p95/32K", "n", "paused", "<=16?", "keys", "base50", "base95", "base/Form2", ">=20x?");
    }
    std::map<std::string, double> shortP95; // by shape and box
    for (const std::size_t length : ownOnly ? std::vector<std::size_t>{} : *sizes) {
        for (const Shape shape : {Shape::Prose, Shape::OneLine}) {
            const std::u16string plain = MakeText(length, shape);
            std::vector<Case> cases{{length, shape, false}, {length, shape, true}};
            if (shape == Shape::OneLine && length >= MiB10)
                cases.push_back({length, shape, true, true});
            for (const Case &c : cases) {
                if (length != Short && c.name().find(only) == std::string::npos)
                    continue;
                const std::string key = std::string(ShapeName(shape)) + (c.editEncrypted ? "E" : "P");
                Latency real;
                {
                    RealWindow window;
                    real = Measure(window, c, plain, keys, budgetSeconds, pausedKeys, pauseMs);
                }
                if (length == Short)
                    shortP95[key] = real.p95;
                std::optional<Latency> baseline;
                if (withBaseline && length != MiB100 && !c.otherAtEnd) {
                    TwoPlainTextEditsWholeWrite wholeWrite;
                    baseline =
                        Measure(wholeWrite, c, plain, length == MiB10 ? std::min(keys, BaselineKeysAt10MiB) : keys,
                                BaselineBudgetSeconds, 0, 0);
                }
                const bool p95Met = real.p95 <= 16.0 && (real.pausedKeys == 0 || real.pausedMax <= 16.0) && real.ok;
                const double vsShort = shortP95.contains(key) ? real.p95 / std::max(shortP95[key], 1e-3) : 0;
                char head[200];
                if (real.timedOut && real.keys == 0)
                    std::snprintf(head, sizeof head, "%-53s %5d %31s %3s %7s %-6s", c.name().c_str(), 0,
                                  "over 30 s (a key, or the paste)", "", "", "MISSED");
                else
                    std::snprintf(head, sizeof head, "%-53s %4d%s %7.2f %7.2f %7.1f %6.1fx %3d %7.1f %-6s",
                                  c.name().c_str(), real.keys, real.capped ? "*" : " ", real.p50, real.p95, real.max,
                                  vsShort, real.pausedKeys, real.pausedMax,
                                  p95Met          ? "met"
                                  : real.timedOut ? "OVER30"
                                                  : "MISSED");
                if (!baseline) {
                    allMet = allMet && p95Met;
                    std::printf("%s |\n", head);
                    std::fflush(stdout);
                    continue;
                }
                const double ratio = baseline->p50 / real.p50;
                const bool ratioGoal = length == MiB1;
                const bool ratioMet = ratio >= 20.0;
                allMet = allMet && p95Met && (!ratioGoal || ratioMet);
                std::printf("%s | %4d%s %8.1f %8.1f %10.1fx %-6s\n", head, baseline->keys,
                            baseline->capped || length == MiB10 ? "*" : " ", baseline->p50, baseline->p95, ratio,
                            ratioGoal ? (ratioMet ? "met" : "MISSED") : "-");
                std::fflush(stdout);
            }
        }
    }
    if (!ownOnly) {
        std::printf("n and paused: keys that each came after %d ms of nothing, and the slowest of them; the goal "
                    "(<= 16 ms) is on p95 and on that slowest.\n",
                    pauseMs);
        std::printf("p95/32K: the p95 over the same shape and box at 32,767. \"other at end\": the plain box was "
                    "scrolled to its end first.\n");
        std::printf("* runs capped: Form2's keys stop after %.0f s of a case (and then no keys after a pause); the "
                    "baseline's at most %d keys at 10 MiB, %.0f s a case; none at 100 MiB.\n",
                    budgetSeconds, BaselineKeysAt10MiB, BaselineBudgetSeconds);
        std::printf("base/Form2 is the ratio of the p50s; its goal (>= 20x) is set at 1 MiB.\n");
    }
    if (withOwn && only.empty()) {
        std::printf("\nKey event at the start of the box until the box typed in has painted it itself, ms, prose; "
                    "baseline: a lone QPlainTextEdit (393 x 193, Arial 13 px) holding the same text\n");
        std::printf("%-42s %5s %7s %7s %7s | %9s %9s  %s\n", "box", "keys", "p50", "p95", "max", "stock/p50",
                    "stock/p95", "goal at 10 MiB: no slower (p50)");
        allMet = ReportOwnPaint(keys, KiB1, false) && allMet;
        allMet = ReportOwnPaint(keys, MiB10, true) && allMet;
        std::printf("stock/p50 and stock/p95 are the QPlainTextEdit's figure over Form2's: 1x or more is no slower.\n");
    }
    if (switchRounds > 0 && only.empty() && !ownOnly)
        allMet = ReportSwitch(switchRounds, *sizes, false) && allMet;
    if (jumpRounds > 0 && only.empty() && !ownOnly)
        allMet = ReportSwitch(jumpRounds, *sizes, true) && allMet;
    std::printf("The run took %.0f s.\n", WallSeconds() - wholeStart);
    if (only.empty() && withBaseline)
        std::printf("%s\n", allMet ? "All goals met." : "Some goals missed.");
    return 0;
}
