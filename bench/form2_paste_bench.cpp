// A 10 MiB paste into "Plain Text:" of the main window: the time until the other box has
// painted it and the program is quiet again, the longest stall of the event loop after
// the paste, and the peak memory above the same program empty; a lone QPlainTextEdit
// taking the same paste is the baseline. Then a 100 MiB paste into the main window against
// that 10 MiB one: the longest stall, the time until the box pasted into shows the text,
// the time until quiet, and the memory with 100 MiB in both boxes against the UTF-16 size
// of the two texts, once quiet and again after a key at both ends of each box. Each runs in a fresh process of its own (this program started again
// with "form2" or "stock", the source and the size), so their peaks do not mix; one still
// running after --cap seconds (180) is killed and shown as "over N s". Both tables are made
// for a copy out of a box (the exact units beside text/plain, as Tevrin's own copy leaves
// the clipboard) and for text/plain alone, which Qt converts whole to UTF-8 when a paste
// asks this process for it.
//
//   cmake --preset release
//   cmake --build --preset release -j4 --target form2_paste_bench
//   build/release/bench/form2_paste_bench                  # 10 MiB and 100 MiB, about 30 s
//   build/release/bench/form2_paste_bench --sizes=10M      # the 10 MiB table alone
//   build/release/bench/form2_paste_bench --cap=300
//
// On X11 the 10 MiB text is also pasted from another program, xclip, as a user pastes from
// an editor: it comes over the X server in pieces and through Qt's conversions, each a
// copy of its own. Run there on a private X server:
//
//   tests/with_xvfb.sh --wm env QT_QPA_PLATFORM=xcb build/release/bench/form2_paste_bench
//
// A 1 ms timer stamps the wall and CPU clocks from before the paste until 2 s after the
// other box has painted it, and then on until a whole second has gone by without a busy
// stretch: a stall is the gap between two stamps (the paste's key event makes one of its
// own); the program is quiet from the end of the last stretch of 10 ms or more between
// stamps in which it was busy more than half the time (so a caret blink's paint, a
// millisecond or two, is no work of the paste's).
#include "bench_support.h"
#include "cipher/shift_cipher.h"
#include "main_window/form2.h"
#include "text_view/input/clipboard.h"
#include "text_view/view/exact_text_view.h"

#include <QAccessible>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>
#include <memory>
#include <optional>

using namespace bench;

namespace {

struct Result {
    double pasteEvent = 0; // ms the paste's key event took
    double shown = 0; // ms from the key until the box pasted into painted the text
    double painted = 0; // ms from the key until the other box painted the text
    double quiet = 0; // ms from the key until the program was quiet
    double stallAfterPaste = 0; // longest gap after the paste's key event, ms
    double stallAfterPaint = 0; // longest gap after the other box painted, ms
    double stallWithKey = 0; // longest gap from the paste's key event on, the key event's own included, ms
    double bareMiB = 0; // VmRSS of the program shown and empty, before the bench made its text
    double emptyMiB = 0; // VmRSS of the program before the paste
    double peakAboveMiB = 0; // VmHWM above that
    double heldAboveMiB = 0; // VmRSS once quiet (2 s after the paste at least), above that
    // Form2 only: after Ctrl+Home and a key, then Ctrl+End and a key, in each box in turn,
    // each converted into the other box: VmRSS then, and VmHWM over the whole run, above
    // the empty reading.
    double heldAfterTypingMiB = 0;
    double peakAfterTypingMiB = 0;
    int ok = 0;
    int finished = 1; // 0: the wait for the paint or for quiet passed its time-out
    int accessible = 0; // a screen reader's interface was active: each edit's text is copied for it
};

struct Stamp {
    double wall;
    double cpu;
};

// Where the pasted text comes from.
enum class Source {
    Own, // this program's clipboard, as text/plain only
    Copied, // this program's clipboard as a copy out of a box leaves it: the exact units and text/plain
    Xclip, // another program's, xclip's, over the X server
};

const char *SourceArgument(Source source)
{
    return source == Source::Xclip ? "xclip" : source == Source::Copied ? "copied" : "own";
}

const char *SourceName(Source source)
{
    switch (source) {
    case Source::Xclip: return "xclip's clipboard, another program's, as text/plain (UTF-8) over X11";
    case Source::Copied:
        return "this program's own clipboard as a copy out of a box leaves it (exact units and text/plain)";
    default: return "this program's own clipboard, as text/plain";
    }
}

// xclip holding `text` on the clipboard, in the foreground so that it ends by its own id.
std::unique_ptr<QProcess> OfferByXclip(std::u16string_view text)
{
    auto xclip = std::make_unique<QProcess>();
    xclip->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                           QStringLiteral("clipboard"), QStringLiteral("-i")});
    if (!xclip->waitForStarted(10000))
        return nullptr;
    xclip->write(toQString(text).toUtf8());
    xclip->closeWriteChannel();
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (int i = 0; i < 1000 && (clipboard->ownsClipboard() || !clipboard->mimeData()->hasText()); ++i)
        Pause(10);
    return xclip;
}

// The end of the last stretch of stamps from `from` on, 10 ms long or more, in which the
// program was busy more than half the time; `from` when there is none.
double LastBusyEnd(const std::vector<Stamp> &stamps, double from)
{
    double last = from;
    const Stamp *start = nullptr;
    for (const Stamp &stamp : stamps) {
        if (stamp.wall < from)
            continue;
        if (!start) {
            start = &stamp;
            continue;
        }
        const double span = stamp.wall - start->wall;
        if (span < 0.010)
            continue;
        if (stamp.cpu - start->cpu > 0.5 * span)
            last = stamp.wall;
        start = &stamp;
    }
    return last;
}

// With `middle`, both boxes hold the text already, and the paste goes into the middle of it.
Result Run(bool stock, bool middle, Source source, std::size_t units, double capSeconds)
{
    const std::size_t expected = middle ? 2 * units : units;
    Result result;
    std::unique_ptr<Form2> form;
    std::unique_ptr<QPlainTextEdit> lone;
    QWidget *window = nullptr;
    QWidget *target = nullptr; // the box pasted into
    QWidget *shows = nullptr; // the viewport that must paint the result
    QWidget *showsPaste = nullptr; // the viewport of the box pasted into
    std::function<bool()> holdsResult; // the box that shows the result holds it
    std::function<bool()> holdsPaste; // the box pasted into holds the paste
    if (stock) {
        lone = std::make_unique<QPlainTextEdit>();
        lone->setFixedSize(393, 193);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(13);
        lone->setFont(font);
        window = target = lone.get();
        shows = showsPaste = lone->viewport();
        holdsResult = holdsPaste = [&] { return lone->document()->characterCount() > 1; };
    } else {
        form = std::make_unique<Form2>();
        window = form.get();
        auto *text1 = form->findChild<ExactTextView *>(QStringLiteral("Text1"));
        auto *text2 = form->findChild<ExactTextView *>(QStringLiteral("Text2"));
        target = text1;
        shows = text2->viewport();
        showsPaste = text1->viewport();
        // Each character converts to one unit: the converted text is as long as the paste.
        holdsResult = [text2, expected] { return text2->text().size() == expected; };
        holdsPaste = [text1, expected] { return text1->text().size() == expected; };
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        std::fputs("the window was not exposed\n", stderr);
    if (!FocusIn(window, target))
        std::fputs("the box has no focus\n", stderr);
    Pause(500);
    result.bareMiB = static_cast<double>(StatusKiB("VmRSS")) / 1024.0;

    const std::u16string prose = MakeText(units, Shape::Prose);
    std::unique_ptr<QProcess> xclip;
    if (source == Source::Xclip) {
        xclip = OfferByXclip(prose);
        if (!xclip)
            std::fputs("xclip did not start\n", stderr);
    } else if (source == Source::Copied) {
        QGuiApplication::clipboard()->setMimeData(exact_clipboard::toMime(prose));
    } else {
        SetClipboardText(prose);
    }
    std::vector<Stamp> stamps;
    stamps.reserve(static_cast<std::size_t>(capSeconds * 1000) + 4000);
    Pause(1000);
    std::size_t middleAt = 0;
    if (middle && form) {
        auto *text1 = form->findChild<ExactTextView *>(QStringLiteral("Text1"));
        auto *text2 = form->findChild<ExactTextView *>(QStringLiteral("Text2"));
        QTest::keyClick(text1, Qt::Key_V, Qt::ControlModifier);
        if (!WaitUntil([&] { return text1->text().size() == units && text2->text().size() == units; }, capSeconds / 4))
            std::fputs("the first paste did not arrive\n", stderr);
        Pause(1500);
        text1->setCaret(TextPos{units / 2});
        middleAt = text1->caret().at;
    }

    ResetPeakMemory();
    const long emptyKiB = StatusKiB("VmRSS");
    result.emptyMiB = static_cast<double>(emptyKiB) / 1024.0;

    PaintCounter paints(shows, [&] { return holdsResult() ? 1u : 0u; });
    PaintCounter ownPaints(showsPaste, [&] { return holdsPaste() ? 1u : 0u; });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        if (stamps.size() < stamps.capacity())
            stamps.push_back({WallSeconds(), CpuSeconds()});
    });
    probe.start();
    Pause(50);

    const double key = WallSeconds();
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    const double keyReturned = WallSeconds();
    stamps.push_back({keyReturned, CpuSeconds()});
    double shown = 0;
    double painted = 0;
    const bool arrived = WaitUntil(
        [&] {
            if (shown == 0 && ownPaints.lastStamp() == 1)
                shown = WallSeconds();
            if (painted == 0 && paints.lastStamp() == 1)
                painted = WallSeconds();
            return shown != 0 && painted != 0;
        },
        capSeconds / 2);
    if (!arrived) {
        result.finished = 0;
        painted = shown = WallSeconds();
    }

    // On for 2 s after the paint, and then until a whole second without a busy stretch.
    for (;;) {
        Pause(100);
        const double lastBusy = std::max(painted, LastBusyEnd(stamps, keyReturned));
        const double now = WallSeconds();
        if (now - painted >= 2.0 && now - lastBusy >= 1.0)
            break;
        if (now - key > capSeconds * 0.8 || stamps.size() >= stamps.capacity()) {
            result.finished = 0;
            break;
        }
    }
    probe.stop();

    result.pasteEvent = (keyReturned - key) * 1e3;
    result.shown = (shown - key) * 1e3;
    result.painted = (painted - key) * 1e3;
    const double quietAt = std::max(painted, LastBusyEnd(stamps, keyReturned));
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const Stamp &a = stamps[i - 1];
        const Stamp &b = stamps[i];
        if (b.wall < key)
            continue;
        const double gap = b.wall - a.wall;
        result.stallWithKey = std::max(result.stallWithKey, gap * 1e3);
        if (a.wall < keyReturned)
            continue;
        result.stallAfterPaste = std::max(result.stallAfterPaste, gap * 1e3);
        if (a.wall >= painted)
            result.stallAfterPaint = std::max(result.stallAfterPaint, gap * 1e3);
    }
    result.quiet = (quietAt - key) * 1e3;
    result.peakAboveMiB = static_cast<double>(StatusKiB("VmHWM") - emptyKiB) / 1024.0;
    result.heldAboveMiB = static_cast<double>(StatusKiB("VmRSS") - emptyKiB) / 1024.0;
    result.accessible = QAccessible::isActive() ? 1 : 0;
    if (stock) {
        result.ok = lone->toPlainText().size()
                    == static_cast<qsizetype>(prose.size()) - std::count(prose.begin(), prose.end(), u'\r');
    } else {
        auto *text2 = form->findChild<ExactTextView *>(QStringLiteral("Text2"));
        auto *text1 = form->findChild<ExactTextView *>(QStringLiteral("Text1"));
        // Typing at both ends of each box, which makes the second box the source: what
        // memory the two then hold. The texts are checked after
        // the readings, so that the copies the check makes count in neither.
        bool typed = true;
        for (ExactTextView *box : {text1, text2}) {
            FocusIn(window, box);
            for (const Qt::Key end : {Qt::Key_Home, Qt::Key_End}) {
                QTest::keyClick(box, end, Qt::ControlModifier);
                QTest::keyClick(box, 'x');
                typed =
                    WaitUntil([&] { return text1->text().size() == text2->text().size(); }, capSeconds / 8) && typed;
            }
        }
        Pause(1000);
        result.heldAfterTypingMiB = static_cast<double>(StatusKiB("VmRSS") - emptyKiB) / 1024.0;
        result.peakAfterTypingMiB = static_cast<double>(StatusKiB("VmHWM") - emptyKiB) / 1024.0;
        // The paste between the two units typed at each end, the encrypted box its conversion.
        std::u16string pasted = prose;
        if (middle)
            pasted = prose.substr(0, middleAt) + prose + prose.substr(middleAt);
        result.ok = text1->text().size() == expected + 4 && text1->text().sub(2, expected) == TextRef(pasted);
        const cipher::ConversionResult plain = cipher::DecryptText(text2->text().copy());
        result.ok = result.ok && typed && plain && text1->text() == TextRef(*plain);
    }
    if (xclip) {
        xclip->kill();
        xclip->waitForFinished(10000);
    }
    return result;
}

constexpr const char *Tag = "RESULT";

struct Child {
    std::optional<Result> result;
    bool timedOut = false;
};

Child RunChild(const char *program, const char *which, Source source, std::size_t units, double capSeconds)
{
    Child child;
    const std::optional<QByteArray> out =
        RunSelf(program,
                {QString::fromLatin1(which), QString::fromLatin1(SourceArgument(source)), QString::number(units),
                 QStringLiteral("--cap=%1").arg(capSeconds)},
                capSeconds, &child.timedOut);
    if (!out)
        return child;
    const qsizetype at = out->indexOf(Tag);
    if (at < 0)
        return child;
    Result r;
    if (std::sscanf(out->constData() + at + std::strlen(Tag),
                    "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %d %d %d", &r.pasteEvent, &r.shown, &r.painted,
                    &r.quiet, &r.stallAfterPaste, &r.stallAfterPaint, &r.stallWithKey, &r.bareMiB, &r.emptyMiB,
                    &r.peakAboveMiB, &r.heldAboveMiB, &r.heldAfterTypingMiB, &r.peakAfterTypingMiB, &r.ok,
                    &r.accessible, &r.finished)
        != 16)
        return child;
    child.result = r;
    return child;
}

void PrintResult(const Result &r)
{
    std::printf("%s %f %f %f %f %f %f %f %f %f %f %f %f %f %d %d %d\n", Tag, r.pasteEvent, r.shown, r.painted, r.quiet,
                r.stallAfterPaste, r.stallAfterPaint, r.stallWithKey, r.bareMiB, r.emptyMiB, r.peakAboveMiB,
                r.heldAboveMiB, r.heldAfterTypingMiB, r.peakAfterTypingMiB, r.ok, r.accessible, r.finished);
}

// Whether a paste from xclip can be measured: a real X server and xclip.
bool CanUseXclip()
{
    return qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsSet("DISPLAY")
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

void Failed(const char *what, const Child &child, double capSeconds)
{
    if (child.timedOut)
        std::printf("%s: over %.0f s (killed)\n", what, capSeconds);
    else
        std::printf("%s: the measuring run failed\n", what);
}

// The 10 MiB table, Form2 against the stock box; Form2's figures in `form2`, for the
// 100 MiB table's ratios.
bool Report(const char *program, Source source, double capSeconds, std::optional<Result> &form2)
{
    std::printf("\nCtrl+V of 10 MiB of prose (CR LF every ~70 characters) into the box, each in a fresh process; the "
                "text on %s\n",
                SourceName(source));
    const Child formChild = RunChild(program, "form2", source, MiB10, capSeconds);
    const Child stockChild = RunChild(program, "stock", source, MiB10, capSeconds);
    if (!formChild.result || !stockChild.result) {
        if (!formChild.result)
            Failed("Form2", formChild, capSeconds);
        if (!stockChild.result)
            Failed("QPlainTextEdit", stockChild, capSeconds);
        return false;
    }
    const Result &form = *formChild.result;
    const Result &stock = *stockChild.result;
    form2 = form;
    std::printf("%-58s %12s %14s %12s %s\n", "", "Form2", "QPlainTextEdit", "stock/Form2", "goal");
    auto row = [](const char *name, double a, double b, const char *goal, bool met) {
        std::printf("%-58s %12.1f %14.1f %11.1fx %s%s\n", name, a, b, b / std::max(a, 1e-3), goal,
                    *goal ? (met ? ": met" : ": MISSED") : "");
    };
    row("paste key event, ms", form.pasteEvent, stock.pasteEvent, "", true);
    row("key to the box pasted into painted it, ms", form.shown, stock.shown, "", true);
    row("key to the other box painted (the box itself for stock), ms", form.painted, stock.painted, "", true);
    row("key to the program quiet again, ms", form.quiet, stock.quiet, "<= 1000", form.quiet <= 1000);
    row("longest stall after the paste's key event, ms", form.stallAfterPaste, stock.stallAfterPaste, "<= 20",
        form.stallAfterPaste <= 20);
    row("longest stall after the box painted, ms", form.stallAfterPaint, stock.stallAfterPaint, "", true);
    row("longest stall, the key event's own included, ms", form.stallWithKey, stock.stallWithKey, "", true);
    row("the program empty (VmRSS before the paste), MiB", form.emptyMiB, stock.emptyMiB, "", true);
    row("peak memory above it (VmHWM), MiB", form.peakAboveMiB, stock.peakAboveMiB, "<= 100", form.peakAboveMiB <= 100);
    row("held once quiet (VmRSS) above it, MiB", form.heldAboveMiB, stock.heldAboveMiB, "", true);
    std::printf("Texts as expected: Form2 %s, stock %s. A screen reader's interface active: %s.%s\n",
                form.ok ? "yes" : "NO", stock.ok ? "yes" : "NO", form.accessible ? "yes" : "no",
                form.finished && stock.finished ? "" : " A wait passed its time-out.");
    return form.ok && stock.ok;
}

// The 100 MiB paste into Form2 against the 10 MiB one of the same run.
bool Report100(const char *program, Source source, double capSeconds, const std::optional<Result> &at10)
{
    const double units = static_cast<double>(MiB100);
    std::printf("\nCtrl+V of 100 MiB of prose into \"Plain Text:\" of Form2, in a fresh process, against the 10 MiB "
                "paste above; the text on %s\n",
                SourceName(source));
    const Child child = RunChild(program, "form2", source, MiB100, capSeconds);
    if (!child.result) {
        Failed("Form2, 100 MiB", child, capSeconds);
        return false;
    }
    const Result &r = *child.result;
    const double twoTexts = 2 * units * 2 / (1024.0 * 1024.0); // MiB: both boxes, 2 bytes a unit
    const double twoTexts10 = 2 * static_cast<double>(MiB10) * 2 / (1024.0 * 1024.0);
    std::printf("%-58s %12s %12s %12s %s\n", "", "10 MiB", "100 MiB", "ratio", "goal at 100 MiB");
    auto row = [&](const char *name, double a, double b, const char *ratioName, double ratio, const char *goal,
                   bool met) {
        if (*ratioName)
            std::printf("%-58s %12.1f %12.1f %11.2fx %-9s %s%s\n", name, a, b, ratio, ratioName, goal,
                        *goal ? (met ? ": met" : ": MISSED") : "");
        else
            std::printf("%-58s %12.1f %12.1f\n", name, a, b);
    };
    const Result ten = at10.value_or(Result{});
    const bool have10 = at10.has_value();
    auto vs10 = [&](double a, double b) { return have10 ? b / std::max(a, 1e-3) : 0.0; };
    bool allMet = r.ok && r.finished;
    auto judge = [&](bool met) {
        allMet = allMet && met;
        return met;
    };
    row("paste key event, ms", ten.pasteEvent, r.pasteEvent, "100M/10M", vs10(ten.pasteEvent, r.pasteEvent), "", true);
    row("longest stall, the key event's own included, ms", ten.stallWithKey, r.stallWithKey, "100M/10M",
        vs10(ten.stallWithKey, r.stallWithKey), "<= 50 ms", judge(r.stallWithKey <= 50));
    row("longest stall after the paste's key event, ms", ten.stallAfterPaste, r.stallAfterPaste, "100M/10M",
        vs10(ten.stallAfterPaste, r.stallAfterPaste), "", true);
    row("key to the box pasted into painted it, ms", ten.shown, r.shown, "100M/10M", vs10(ten.shown, r.shown),
        "<= 500 ms", judge(r.shown <= 500));
    row("key to the other box painted, ms", ten.painted, r.painted, "100M/10M", vs10(ten.painted, r.painted), "", true);
    row("key to the program quiet again, ms", ten.quiet, r.quiet, "100M/10M", vs10(ten.quiet, r.quiet), "<= 12x",
        judge(have10 && vs10(ten.quiet, r.quiet) <= 12));
    row("the program shown and empty, before any text (VmRSS), MiB", ten.bareMiB, r.bareMiB, "", 0, "", true);
    row("before the paste, the bench's text made (VmRSS), MiB", ten.emptyMiB, r.emptyMiB, "", 0, "", true);
    row("held once quiet (VmRSS) above that, MiB", ten.heldAboveMiB, r.heldAboveMiB, "/UTF-16",
        r.heldAboveMiB / twoTexts, "<= 2.5x", judge(r.heldAboveMiB / twoTexts <= 2.5));
    row("peak (VmHWM) above that, MiB", ten.peakAboveMiB, r.peakAboveMiB, "/UTF-16", r.peakAboveMiB / twoTexts,
        "<= 2.5x", judge(r.peakAboveMiB / twoTexts <= 2.5));
    row("after a key at both ends of each box: held (VmRSS), MiB", ten.heldAfterTypingMiB, r.heldAfterTypingMiB,
        "/UTF-16", r.heldAfterTypingMiB / twoTexts, "<= 1.5x", judge(r.heldAfterTypingMiB / twoTexts <= 1.5));
    row("after a key at both ends of each box: peak (VmHWM), MiB", ten.peakAfterTypingMiB, r.peakAfterTypingMiB,
        "/UTF-16", r.peakAfterTypingMiB / twoTexts, "<= 2.5x", judge(r.peakAfterTypingMiB / twoTexts <= 2.5));
    std::printf("%-58s %12.1f %12.1f\n", "UTF-16 size of the two texts, MiB", twoTexts10, twoTexts);
    if (have10) {
        std::printf("At 10 MiB: held %.2fx, peak %.2fx the UTF-16 size of the two texts; after the keys at both "
                    "ends, %.2fx and %.2fx.\n",
                    ten.heldAboveMiB / twoTexts10, ten.peakAboveMiB / twoTexts10, ten.heldAfterTypingMiB / twoTexts10,
                    ten.peakAfterTypingMiB / twoTexts10);
    }
    std::printf("The keys at both ends: Ctrl+Home and a key, Ctrl+End and a key, in Plain and then in Encrypted, "
                "each converted before the next.\n");
    std::printf("The bench's own copy of the text and the clipboard's are made before the \"before the paste\" "
                "reading.\nTexts as expected: %s.%s\n",
                r.ok ? "yes" : "NO", r.finished ? "" : " A wait passed its time-out: the figures stop there.");
    return allMet;
}

// A 100 MiB paste into the middle of 100 MiB in both boxes: the long conversion written
// into the middle of the other box, and what memory that costs against the UTF-16 size of
// the paste in both boxes.
bool ReportMiddle(const char *program, double capSeconds)
{
    const double units = static_cast<double>(MiB100);
    std::printf("\nCtrl+V of 100 MiB of prose into the middle of 100 MiB in both boxes of Form2 (a copy out of a box), "
                "in a fresh process\n");
    const Child child = RunChild(program, "middle", Source::Copied, MiB100, capSeconds);
    if (!child.result) {
        Failed("Form2, 100 MiB into the middle", child, capSeconds);
        return false;
    }
    const Result &r = *child.result;
    const double paste = 2 * units * 2 / (1024.0 * 1024.0); // MiB: the paste in both boxes
    std::printf("%-58s %12.1f\n", "longest stall, the key event's own included, ms", r.stallWithKey);
    std::printf("%-58s %12.1f\n", "key to the box pasted into painted it, ms", r.shown);
    std::printf("%-58s %12.1f\n", "key to the other box painted, ms", r.painted);
    std::printf("%-58s %12.1f\n", "key to the program quiet again, ms", r.quiet);
    std::printf("%-58s %12.1f %11.2fx /UTF-16 of the paste in both boxes\n", "held once quiet (VmRSS) above it, MiB",
                r.heldAboveMiB, r.heldAboveMiB / paste);
    std::printf("%-58s %12.1f %11.2fx\n", "peak (VmHWM) above it, MiB", r.peakAboveMiB, r.peakAboveMiB / paste);
    std::printf("%-58s %12.1f\n", "before the paste, both boxes full (VmRSS), MiB", r.emptyMiB);
    std::printf("Texts as expected: %s.%s\n", r.ok ? "yes" : "NO",
                r.finished ? "" : " A wait passed its time-out: the figures stop there.");
    return r.ok && r.finished;
}

} // namespace

int main(int argc, char *argv[])
{
    UseOffscreenUnlessTold();
    const double capSeconds = std::max(20.0, std::atof(Option(argc, argv, "cap").value_or("180").c_str()));
    const std::vector<std::string> positional = Positional(argc, argv);
    if (positional.size() >= 2) {
        QApplication app(argc, argv);
        const bool stock = positional[0] == "stock";
        const bool middle = positional[0] == "middle";
        const Source source = positional[1] == "xclip"    ? Source::Xclip
                              : positional[1] == "copied" ? Source::Copied
                                                          : Source::Own;
        const std::size_t units =
            positional.size() > 2 ? static_cast<std::size_t>(std::atoll(positional[2].c_str())) : MiB10;
        PrintResult(Run(stock, middle, source, units, capSeconds));
        return 0;
    }
    const std::optional<std::vector<std::size_t>> sizes = ParseSizes(Option(argc, argv, "sizes").value_or("10M,100M"));
    if (!sizes) {
        std::fputs("--sizes: 10M, 100M or both\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const double start = WallSeconds();
    PrintSizeNote();
    std::printf("Form2 holds the text in both boxes after the paste; the stock baseline is one box. The bench's own "
                "copies of the text\nand the clipboard's are made before the empty reading.\n");
    const bool with100 = std::find(sizes->begin(), sizes->end(), MiB100) != sizes->end();
    bool ok = true;
    // A copy out of a box (the exact units beside text/plain), then text/plain alone, which
    // this process converts to UTF-8 whole when asked for it.
    for (const Source source : {Source::Copied, Source::Own}) {
        std::optional<Result> at10;
        ok = Report(argv[0], source, capSeconds, at10) && ok;
        if (with100)
            ok = Report100(argv[0], source, capSeconds, at10) && ok;
    }
    if (with100)
        ok = ReportMiddle(argv[0], capSeconds) && ok;
    if (CanUseXclip()) {
        std::optional<Result> unused;
        ok = Report(argv[0], Source::Xclip, capSeconds, unused) && ok;
    } else {
        std::printf("\n(The paste from another program is measured on X11 with xclip: QT_QPA_PLATFORM=xcb.)\n");
    }
    std::printf("The run took %.0f s.\n", WallSeconds() - start);
    return ok ? 0 : 1;
}
