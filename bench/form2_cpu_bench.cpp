// CPU time of the main window's process per keystroke with 1 KiB, 1 MiB and 10 MiB in the
// boxes, and at rest with the caret blinking in 1 MiB of encrypted text; each against a
// baseline in the same run (1 KiB for the keystrokes; the empty window and a lone
// QPlainTextEdit for the rest).
//
//   cmake --preset release -DTEVRIN_BUILD_BENCHMARKS=ON
//   cmake --build --preset release -j4 --target form2_cpu_bench
//   build/release/bench/form2_cpu_bench        # 50 keys a case, 6 s idle
//   build/release/bench/form2_cpu_bench 50 8   # keys a case, idle seconds
//   QT_QPA_PLATFORM=xcb tests/with_xvfb.sh --wm build/release/bench/form2_cpu_bench  # on a real X server
//
// The CPU time is the process's (CLOCK_PROCESS_CPUTIME_ID), taken from before the key
// until the other box has painted and the loop has gone quiet again (a 10 ms stretch with
// under 0.5 ms of CPU), so work left for later is counted too.
#include "bench_support.h"
#include "cipher/shift_cipher.h"
#include "main_window/form2.h"
#include "main_window/text_view/exact_text_view.h"

#include <QPlainTextEdit>
#include <QStyleHints>

#include <cstdlib>
#include <map>
#include <numeric>

using namespace bench;

namespace {

using Window = ShownForm<Form2, ExactTextView>;

// Pastes the plain text into the plain box and waits until the other box holds as much.
void Load(Window &window, const std::u16string &plain)
{
    ExactTextView &text1 = window.box(false);
    if (!FocusIn(&window.form(), &text1))
        std::fputs("the plain box has no focus\n", stderr);
    SetClipboardText(plain);
    QTest::keyClick(&text1, Qt::Key_V, Qt::ControlModifier);
    WaitUntil([&] { return window.box(true).text().size() == plain.size(); });
    Pause(300);
}

// Runs the loop in 10 ms stretches until one of them costs under 0.5 ms of CPU (2 s at most).
void WaitQuiet()
{
    for (int i = 0; i < 200; ++i) {
        const double before = CpuSeconds();
        Pause(10);
        if (CpuSeconds() - before < 0.0005)
            return;
    }
}

struct PerKey {
    double mean = 0; // ms
    double median = 0; // ms
};

PerKey MeasureKeys(std::size_t length, Shape shape, bool editEncrypted, int keys)
{
    Window window;
    Load(window, MakeText(length, shape));
    ExactTextView &edited = window.box(editEncrypted);
    if (!FocusIn(&window.form(), &edited))
        std::fputs("the edited box has no focus\n", stderr);
    QTest::keyClick(&edited, Qt::Key_Home, Qt::ControlModifier);
    WaitQuiet();

    std::vector<double> samples;
    for (int i = -2; i < keys; ++i) {
        const std::uint64_t before = window.paints(!editEncrypted);
        const double cpu = CpuSeconds();
        QTest::keyClick(&edited, static_cast<char>('c' + (i + 2) % 20));
        WaitUntil([&] { return window.paints(!editEncrypted) > before; });
        WaitQuiet();
        if (i >= 0)
            samples.push_back((CpuSeconds() - cpu) * 1e3);
    }
    return {std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size()),
            Percentile(samples, 0.5)};
}

struct Idle {
    double percent = 0;
    std::uint64_t paints = 0;
    bool focused = false;
};

// CPU of the process over `seconds` while the loop runs with nothing to do, and the paint
// events `viewport` received meanwhile (the caret's blink).
Idle MeasureIdle(QWidget *focused, QWidget *viewport, int seconds)
{
    Idle idle;
    idle.focused = focused->hasFocus();
    PaintCounter paints(viewport);
    const double wall = WallSeconds();
    const double cpu = CpuSeconds();
    Pause(seconds * 1000);
    idle.percent = 100.0 * (CpuSeconds() - cpu) / (WallSeconds() - wall);
    idle.paints = paints.count();
    return idle;
}

Idle IdleWindow(const std::u16string *plain, bool caretAtEnd, int seconds)
{
    Window window;
    if (plain)
        Load(window, *plain);
    ExactTextView &box = window.box(true);
    FocusIn(&window.form(), &box);
    QTest::keyClick(&box, caretAtEnd ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
    Pause(1500); // past the conversion timer's slow-down
    return MeasureIdle(&box, box.viewport(), seconds);
}

// A lone QPlainTextEdit holding the same one paragraph, focused: what a stock box costs.
Idle IdlePlainTextEdit(const std::u16string &text, int seconds)
{
    QWidget window;
    window.setFixedSize(409, 477);
    QPlainTextEdit box(&window);
    box.setGeometry(8, 240, 393, 193);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    box.setFont(font);
    box.setPlainText(ToQString(text));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fputs("the window was not exposed\n", stderr);
    FocusIn(&window, &box);
    Pause(1500);
    return MeasureIdle(&box, box.viewport(), seconds);
}

} // namespace

int main(int argc, char *argv[])
{
    UseOffscreenUnlessTold();
    QApplication app(argc, argv);
    const int keys = argc > 1 ? std::max(5, std::atoi(argv[1])) : 50;
    const int idleSeconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 6;
    PrintSizeNote();

    std::printf("\nCPU time of the process per keystroke at the start of the box, ms (%d keys a case)\n", keys);
    std::printf("%-34s %8s %8s %8s %8s %8s  %s\n", "box, shape", "1 KiB", "1 MiB", "10 MiB", "1M/1K", "10M/1K",
                "goal <= 3x");
    bool allMet = true;
    for (const bool editEncrypted : {false, true}) {
        for (const Shape shape : {Shape::Prose, Shape::OneLine}) {
            std::map<std::size_t, PerKey> figures;
            for (const std::size_t length : {KiB1, MiB1, MiB10})
                figures[length] = MeasureKeys(length, shape, editEncrypted, keys);
            const double base = figures[KiB1].mean;
            const double r1 = figures[MiB1].mean / base;
            const double r10 = figures[MiB10].mean / base;
            const bool met = r1 <= 3.0 && r10 <= 3.0;
            allMet = allMet && met;
            const std::string name =
                std::string(editEncrypted ? "typing in Encrypted" : "typing in Plain") + ", " + ShapeName(shape);
            std::printf("%-34s %8.3f %8.3f %8.3f %7.1fx %7.1fx  %s\n", name.c_str(), base, figures[MiB1].mean,
                        figures[MiB10].mean, r1, r10, met ? "met" : "MISSED");
            std::printf("%-34s %8.3f %8.3f %8.3f\n", "  (medians)", figures[KiB1].median, figures[MiB1].median,
                        figures[MiB10].median);
            std::fflush(stdout);
        }
    }
    std::printf("Figures are means over the keys; ratios are of the means.\n");

    std::printf("\nAt rest, focus in the encrypted box (caret blink every %d ms), %d s, %% of one core\n",
                QGuiApplication::styleHints()->cursorFlashTime() / 2, idleSeconds);
    const std::u16string prose = MakeText(MiB1, Shape::Prose);
    const std::u16string encrypted = *cipher::EncryptText(prose);
    const Idle empty = IdleWindow(nullptr, false, idleSeconds);
    const Idle atStart = IdleWindow(&prose, false, idleSeconds);
    const Idle atEnd = IdleWindow(&prose, true, idleSeconds);
    const Idle stock = IdlePlainTextEdit(encrypted, idleSeconds);
    auto row = [&](const char *name, const Idle &idle, bool goal) {
        const bool met = idle.percent <= 0.5;
        if (goal)
            allMet = allMet && met;
        std::printf("%-52s %7.3f %% %6.1fx empty  paints %3llu%s  %s\n", name, idle.percent,
                    idle.percent / std::max(empty.percent, 1e-6), static_cast<unsigned long long>(idle.paints),
                    idle.focused ? "" : " (NO FOCUS)",
                    goal ? (met ? "goal <= 0.5 %: met" : "goal <= 0.5 %: MISSED") : "");
    };
    row("Form2, both boxes empty", empty, false);
    row("Form2, 1 MiB encrypted one paragraph, caret at start", atStart, true);
    row("Form2, 1 MiB encrypted one paragraph, caret at end", atEnd, true);
    row("lone QPlainTextEdit, the same paragraph", stock, false);
    std::printf("%s\n", allMet ? "All goals met." : "Some goals missed.");
    return 0;
}
