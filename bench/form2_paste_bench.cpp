// A 10 MiB paste into "Plain Text:" of the main window: the time until the other box has
// painted it and the program is quiet again, the longest stall of the event loop after
// the paste, and the peak memory above the same program empty; a lone QPlainTextEdit
// taking the same paste is the baseline. Each runs in a fresh process of its own (this
// program started again with "form2" or "stock"), so their peaks do not mix.
//
//   cmake --preset release
//   cmake --build --preset release -j4 --target form2_paste_bench
//   build/release/bench/form2_paste_bench
//
// On X11 the text is also pasted from another program, xclip, as a user pastes from an
// editor: it comes over the X server in pieces and through Qt's conversions, each a copy
// of its own. Run there on a private X server:
//
//   tests/with_xvfb.sh --wm env QT_QPA_PLATFORM=xcb build/release/bench/form2_paste_bench
//
// A 1 ms timer stamps the wall and CPU clocks for 2 s after the paste: a stall is the gap
// between two stamps; the program is quiet from the end of the last stretch between
// stamps in which it was busy more than half the time.
#include "bench_support.h"
#include "cipher/shift_cipher.h"
#include "main_window/form2.h"
#include "main_window/text_view/exact_text_view.h"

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
    double painted = 0; // ms from the key until the other box painted the text
    double quiet = 0; // ms from the key until the program was quiet
    double stallAfterPaste = 0; // longest gap after the paste's key event, ms
    double stallAfterPaint = 0; // longest gap after the other box painted, ms
    double emptyMiB = 0; // VmRSS of the program before the paste
    double peakAboveMiB = 0; // VmHWM above that
    double heldAboveMiB = 0; // VmRSS 2 s after the paste, above that
    int ok = 0;
    int accessible = 0; // a screen reader's interface was active: each edit's text is copied for it
};

struct Stamp {
    double wall;
    double cpu;
};

// Where the pasted text comes from.
enum class Source {
    Own, // this program's clipboard, set as a copy out of it would
    Xclip, // another program's, xclip's, over the X server
};

// xclip holding `text` on the clipboard, in the foreground so that it ends by its own id.
std::unique_ptr<QProcess> OfferByXclip(std::u16string_view text)
{
    auto xclip = std::make_unique<QProcess>();
    xclip->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                           QStringLiteral("clipboard"), QStringLiteral("-i")});
    if (!xclip->waitForStarted(10000))
        return nullptr;
    xclip->write(ToQString(text).toUtf8());
    xclip->closeWriteChannel();
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (int i = 0; i < 1000 && (clipboard->ownsClipboard() || !clipboard->mimeData()->hasText()); ++i)
        Pause(10);
    return xclip;
}

Result Run(bool stock, Source source)
{
    const std::u16string prose = MakeText(MiB10, Shape::Prose);
    const std::u16string expected = *cipher::EncryptText(prose);

    std::unique_ptr<Form2> form;
    std::unique_ptr<QPlainTextEdit> lone;
    QWidget *window = nullptr;
    QWidget *target = nullptr; // the box pasted into
    QWidget *shows = nullptr; // the viewport that must paint the result
    std::function<bool()> holdsResult;
    if (stock) {
        lone = std::make_unique<QPlainTextEdit>();
        lone->setFixedSize(393, 193);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(13);
        lone->setFont(font);
        window = target = lone.get();
        shows = lone->viewport();
        holdsResult = [&] { return lone->document()->characterCount() > 1; };
    } else {
        form = std::make_unique<Form2>();
        window = form.get();
        auto *text1 = form->findChild<ExactTextView *>(QStringLiteral("Text1"));
        auto *text2 = form->findChild<ExactTextView *>(QStringLiteral("Text2"));
        target = text1;
        shows = text2->viewport();
        holdsResult = [text2, &expected] { return text2->text().size() == expected.size(); };
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        std::fputs("the window was not exposed\n", stderr);
    if (!FocusIn(window, target))
        std::fputs("the box has no focus\n", stderr);
    std::unique_ptr<QProcess> xclip;
    if (source == Source::Xclip) {
        xclip = OfferByXclip(prose);
        if (!xclip)
            std::fputs("xclip did not start\n", stderr);
    } else {
        SetClipboardText(prose);
    }
    Pause(1000);

    Result result;
    ResetPeakMemory();
    const long emptyKiB = StatusKiB("VmRSS");
    result.emptyMiB = static_cast<double>(emptyKiB) / 1024.0;

    PaintCounter paints(shows, [&] { return holdsResult() ? 1u : 0u; });
    std::vector<Stamp> stamps;
    stamps.reserve(4000);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] { stamps.push_back({WallSeconds(), CpuSeconds()}); });
    probe.start();
    Pause(50);

    const double key = WallSeconds();
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    const double keyReturned = WallSeconds();
    stamps.push_back({keyReturned, CpuSeconds()});
    WaitUntil([&] { return paints.lastStamp() == 1; });
    const double painted = WallSeconds();
    Pause(2000);
    probe.stop();

    result.pasteEvent = (keyReturned - key) * 1e3;
    result.painted = (painted - key) * 1e3;
    double quietAt = painted;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const Stamp &a = stamps[i - 1];
        const Stamp &b = stamps[i];
        if (a.wall < keyReturned)
            continue;
        const double gap = b.wall - a.wall;
        result.stallAfterPaste = std::max(result.stallAfterPaste, gap * 1e3);
        if (a.wall >= painted)
            result.stallAfterPaint = std::max(result.stallAfterPaint, gap * 1e3);
        if (b.cpu - a.cpu > 0.5 * std::max(gap, 0.001))
            quietAt = std::max(quietAt, b.wall);
    }
    result.quiet = (quietAt - key) * 1e3;
    result.peakAboveMiB = static_cast<double>(StatusKiB("VmHWM") - emptyKiB) / 1024.0;
    result.heldAboveMiB = static_cast<double>(StatusKiB("VmRSS") - emptyKiB) / 1024.0;
    result.accessible = QAccessible::isActive() ? 1 : 0;
    if (stock) {
        result.ok = lone->toPlainText().size()
                    == static_cast<qsizetype>(prose.size() - std::count(prose.begin(), prose.end(), u'\r'));
    } else {
        const auto *text2 = form->findChild<ExactTextView *>(QStringLiteral("Text2"));
        const auto *text1 = form->findChild<ExactTextView *>(QStringLiteral("Text1"));
        result.ok = text1->text() == prose && text2->text() == expected;
    }
    if (xclip) {
        xclip->kill();
        xclip->waitForFinished(10000);
    }
    return result;
}

constexpr const char *Tag = "RESULT";

std::optional<Result> RunChild(const char *program, const char *which, Source source)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(program),
                {QString::fromLatin1(which), QString::fromLatin1(source == Source::Xclip ? "xclip" : "own")});
    if (!child.waitForFinished(300000))
        return std::nullopt;
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf(Tag);
    if (at < 0)
        return std::nullopt;
    Result r;
    if (std::sscanf(out.constData() + at + std::strlen(Tag), "%lf %lf %lf %lf %lf %lf %lf %lf %d %d", &r.pasteEvent,
                    &r.painted, &r.quiet, &r.stallAfterPaste, &r.stallAfterPaint, &r.emptyMiB, &r.peakAboveMiB,
                    &r.heldAboveMiB, &r.ok, &r.accessible)
        != 10)
        return std::nullopt;
    return r;
}

// Whether a paste from xclip can be measured: a real X server and xclip.
bool CanUseXclip()
{
    return qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsSet("DISPLAY")
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

bool Report(const char *program, Source source)
{
    std::printf("\nCtrl+V of 10 MiB of prose (CR LF every ~70 characters) into the box, each in a fresh process; the "
                "text on %s\n",
                source == Source::Xclip ? "xclip's clipboard, another program's, as text/plain (UTF-8) over X11"
                                        : "this program's own clipboard, as text/plain");
    const std::optional<Result> form = RunChild(program, "form2", source);
    const std::optional<Result> stock = RunChild(program, "stock", source);
    if (!form || !stock) {
        std::fputs("a measuring run failed\n", stderr);
        return false;
    }
    std::printf("%-58s %12s %14s %12s %s\n", "", "Form2", "QPlainTextEdit", "stock/Form2", "goal");
    auto row = [](const char *name, double a, double b, const char *goal, bool met) {
        std::printf("%-58s %12.1f %14.1f %11.1fx %s%s\n", name, a, b, b / std::max(a, 1e-3), goal,
                    *goal ? (met ? ": met" : ": MISSED") : "");
    };
    row("paste key event, ms", form->pasteEvent, stock->pasteEvent, "", true);
    row("key to the other box painted (the box itself for stock), ms", form->painted, stock->painted, "", true);
    row("key to the program quiet again, ms", form->quiet, stock->quiet, "<= 1000", form->quiet <= 1000);
    row("longest stall after the paste's key event, ms", form->stallAfterPaste, stock->stallAfterPaste, "<= 20",
        form->stallAfterPaste <= 20);
    row("longest stall after the box painted, ms", form->stallAfterPaint, stock->stallAfterPaint, "", true);
    row("the program empty (VmRSS before the paste), MiB", form->emptyMiB, stock->emptyMiB, "", true);
    row("peak memory above it (VmHWM), MiB", form->peakAboveMiB, stock->peakAboveMiB, "<= 100",
        form->peakAboveMiB <= 100);
    row("held 2 s after the paste (VmRSS) above it, MiB", form->heldAboveMiB, stock->heldAboveMiB, "", true);
    std::printf("Texts as expected: Form2 %s, stock %s. A screen reader's interface active: %s.\n",
                form->ok ? "yes" : "NO", stock->ok ? "yes" : "NO", form->accessible ? "yes" : "no");
    return form->ok && stock->ok;
}

} // namespace

int main(int argc, char *argv[])
{
    UseOffscreenUnlessTold();
    if (argc > 2) {
        QApplication app(argc, argv);
        const bool stock = std::strcmp(argv[1], "stock") == 0;
        const Source source = std::strcmp(argv[2], "xclip") == 0 ? Source::Xclip : Source::Own;
        const Result r = Run(stock, source);
        std::printf("%s %f %f %f %f %f %f %f %f %d %d\n", Tag, r.pasteEvent, r.painted, r.quiet, r.stallAfterPaste,
                    r.stallAfterPaint, r.emptyMiB, r.peakAboveMiB, r.heldAboveMiB, r.ok, r.accessible);
        return 0;
    }

    PrintSizeNote();
    std::printf("Form2 holds 10 MiB in both boxes after the paste; the stock baseline is one box. The bench's own "
                "copies of the text\nand the clipboard's are made before the empty reading.\n");
    bool ok = Report(argv[0], Source::Own);
    if (CanUseXclip())
        ok = Report(argv[0], Source::Xclip) && ok;
    else
        std::printf("\n(The paste from another program is measured on X11 with xclip: QT_QPA_PLATFORM=xcb.)\n");
    return ok ? 0 : 1;
}
