// CPU time of the main window's process per keystroke with 1 KiB, 1 MiB, 10 MiB and 100 MiB
// in the boxes, and at rest with the caret blinking in 1 MiB of encrypted text; each against
// a baseline in the same run (1 KiB for the keystrokes; the empty window and a lone
// QPlainTextEdit for the rest).
//
//   cmake --preset release
//   cmake --build --preset release -j4 --target form2_cpu_bench
//   build/release/bench/form2_cpu_bench        # 50 keys a case (20 at 100 MiB), 6 s idle
//   build/release/bench/form2_cpu_bench 50 8   # keys a case, idle seconds (0: no idle part)
//   build/release/bench/form2_cpu_bench --sizes=1K,1M,10M      # without 100 MiB
//   build/release/bench/form2_cpu_bench 20 0 --sizes=1K,100M --keys100=10 --cap=120
//   QT_QPA_PLATFORM=xcb tests/with_xvfb.sh --wm build/release/bench/form2_cpu_bench  # on a real X server
//
// Each case (size, shape, box typed in) runs in a fresh process of its own, this program
// started again with --case=...; a case still running after --cap seconds (120) is killed
// and shown as "over N s", and one whose keys pass half of that stops early and says how
// many it timed. The whole run takes about a minute; the four 100 MiB cases take a few
// seconds each (each pastes its 100 MiB first).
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
#include <cstring>
#include <map>
#include <numeric>
#include <optional>

using namespace bench;

namespace {

using Window = ShownForm<Form2, ExactTextView>;

// Pastes the plain text into the plain box and waits until the other box holds as much;
// the seconds that took.
double Load(Window &window, const std::u16string &plain)
{
    ExactTextView &text1 = window.box(false);
    if (!FocusIn(&window.form(), &text1))
        std::fputs("the plain box has no focus\n", stderr);
    SetClipboardText(plain);
    const double start = WallSeconds();
    QTest::keyClick(&text1, Qt::Key_V, Qt::ControlModifier);
    WaitUntil([&] { return window.box(true).text().size() == plain.size(); });
    const double seconds = WallSeconds() - start;
    Pause(300);
    return seconds;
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
    int keys = 0; // timed
    double loadSeconds = 0; // the paste until the other box held it
};

// Times up to `keys` keys, fewer when they pass `budgetSeconds`.
PerKey MeasureKeys(std::size_t length, Shape shape, bool editEncrypted, int keys, double budgetSeconds)
{
    Window window;
    PerKey result;
    result.loadSeconds = Load(window, MakeText(length, shape));
    ExactTextView &edited = window.box(editEncrypted);
    if (!FocusIn(&window.form(), &edited))
        std::fputs("the edited box has no focus\n", stderr);
    QTest::keyClick(&edited, Qt::Key_Home, Qt::ControlModifier);
    WaitQuiet();

    std::vector<double> samples;
    const double start = WallSeconds();
    for (int i = -2; i < keys; ++i) {
        const std::uint64_t before = window.paints(!editEncrypted);
        const double cpu = CpuSeconds();
        QTest::keyClick(&edited, static_cast<char>('c' + (i + 2) % 20));
        WaitUntil([&] { return window.paints(!editEncrypted) > before; });
        WaitQuiet();
        if (i >= 0)
            samples.push_back((CpuSeconds() - cpu) * 1e3);
        if (WallSeconds() - start > budgetSeconds && i >= 4)
            break;
    }
    result.keys = static_cast<int>(samples.size());
    result.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    result.median = Percentile(samples, 0.5);
    return result;
}

constexpr const char *Tag = "RESULT";

struct Case {
    std::size_t length;
    Shape shape;
    bool editEncrypted;
    QString argument() const
    {
        return QStringLiteral("--case=%1,%2,%3")
            .arg(length)
            .arg(shape == Shape::Prose ? "prose" : "line")
            .arg(editEncrypted ? "encrypted" : "plain");
    }
};

std::optional<Case> ParseCase(const std::string &argument)
{
    unsigned long long length = 0;
    char shape[16] = {};
    char box[16] = {};
    if (std::sscanf(argument.c_str(), "%llu,%15[a-z],%15[a-z]", &length, shape, box) != 3)
        return std::nullopt;
    return Case{static_cast<std::size_t>(length), std::strcmp(shape, "prose") == 0 ? Shape::Prose : Shape::OneLine,
                std::strcmp(box, "encrypted") == 0};
}

// One case in a fresh process; nullopt when it failed or was killed (`timedOut` then set).
std::optional<PerKey> RunCase(const char *program, const Case &c, int keys, double capSeconds, bool &timedOut)
{
    const std::optional<QByteArray> out = RunSelf(
        program,
        {c.argument(), QStringLiteral("--keys=%1").arg(keys), QStringLiteral("--budget=%1").arg(capSeconds / 2)},
        capSeconds, &timedOut);
    if (!out)
        return std::nullopt;
    const qsizetype at = out->indexOf(Tag);
    PerKey r;
    if (at < 0
        || std::sscanf(out->constData() + at + std::strlen(Tag), "%lf %lf %d %lf", &r.mean, &r.median, &r.keys,
                       &r.loadSeconds)
               != 4)
        return std::nullopt;
    return r;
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
    box.setPlainText(toQString(text));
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
    if (const std::optional<std::string> one = Option(argc, argv, "case")) {
        const std::optional<Case> c = ParseCase(*one);
        if (!c)
            return 2;
        const int keys = std::max(5, std::atoi(Option(argc, argv, "keys").value_or("50").c_str()));
        const double budget = std::atof(Option(argc, argv, "budget").value_or("60").c_str());
        const PerKey r = MeasureKeys(c->length, c->shape, c->editEncrypted, keys, budget);
        std::printf("%s %f %f %d %f\n", Tag, r.mean, r.median, r.keys, r.loadSeconds);
        return 0;
    }

    const std::vector<std::string> positional = Positional(argc, argv);
    const int keys = positional.size() > 0 ? std::max(5, std::atoi(positional[0].c_str())) : 50;
    const int idleSeconds = positional.size() > 1 ? std::atoi(positional[1].c_str()) : 6;
    const int keysAt100 = std::max(5, std::atoi(Option(argc, argv, "keys100").value_or("20").c_str()));
    const double capSeconds = std::max(10.0, std::atof(Option(argc, argv, "cap").value_or("120").c_str()));
    std::optional<std::vector<std::size_t>> sizes = ParseSizes(Option(argc, argv, "sizes").value_or("1K,1M,10M,100M"));
    if (!sizes) {
        std::fputs("--sizes: a comma-separated list of 1K, 1M, 10M, 100M\n", stderr);
        return 2;
    }
    std::erase(*sizes, KiB1); // the baseline, always measured first
    sizes->insert(sizes->begin(), KiB1);
    PrintSizeNote();

    std::printf("\nCPU time of the process per keystroke at the start of the box, ms (%d keys a case, %d at 100 MiB; "
                "each case a fresh process, killed after %.0f s)\n",
                keys, keysAt100, capSeconds);
    std::printf("%-34s", "box, shape");
    for (const std::size_t length : *sizes)
        std::printf(" %9s", SizeName(length));
    for (std::size_t i = 1; i < sizes->size(); ++i) {
        const std::string size = SizeName((*sizes)[i]); // "10 MiB": "10M/1K"
        std::printf(" %8s", (size.substr(0, size.find(' ')) + "M/1K").c_str());
    }
    std::printf("  goal: 1M, 10M <= 3x; 100M <= 2x\n");
    bool allMet = true;
    const double wholeStart = WallSeconds();
    for (const bool editEncrypted : {false, true}) {
        for (const Shape shape : {Shape::Prose, Shape::OneLine}) {
            std::map<std::size_t, std::optional<PerKey>> figures;
            std::map<std::size_t, bool> timedOut;
            for (const std::size_t length : *sizes) {
                const int caseKeys = length == MiB100 ? std::min(keys, keysAt100) : keys;
                figures[length] =
                    RunCase(argv[0], Case{length, shape, editEncrypted}, caseKeys, capSeconds, timedOut[length]);
            }
            const std::string name =
                std::string(editEncrypted ? "typing in Encrypted" : "typing in Plain") + ", " + ShapeName(shape);
            auto line = [&](const char *label, double PerKey::*field, bool judge) {
                std::printf("%-34s", label);
                for (const std::size_t length : *sizes) {
                    if (figures[length])
                        std::printf(" %9.3f", (*figures[length]).*field);
                    else if (timedOut[length])
                        std::printf(" over%3.0f s", capSeconds);
                    else
                        std::printf(" %9s", "failed");
                }
                bool met = true;
                for (std::size_t i = 1; i < sizes->size(); ++i) {
                    const std::size_t length = (*sizes)[i];
                    const double goal = length == MiB100 ? 2.0 : 3.0;
                    if (figures[length] && figures[KiB1]) {
                        const double ratio = (*figures[length]).*field / ((*figures[KiB1]).*field);
                        met = met && ratio <= goal;
                        std::printf(" %7.1fx", ratio);
                    } else {
                        met = false;
                        std::printf(" %8s", "-");
                    }
                }
                if (judge) {
                    allMet = allMet && met;
                    std::printf("  %s", met ? "met" : "MISSED");
                }
                std::printf("\n");
            };
            line(name.c_str(), &PerKey::mean, true);
            line("  (medians)", &PerKey::median, false);
            std::printf("%-34s", "  (keys timed; paste s)");
            for (const std::size_t length : *sizes) {
                if (figures[length])
                    std::printf(" %3d;%5.1f", figures[length]->keys, figures[length]->loadSeconds);
                else
                    std::printf(" %9s", "-");
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    std::printf("Figures are means over the keys, then medians; ratios are against 1 KiB (of the means on the first "
                "line, the medians on the second; the goal is judged on the means).\n");
    std::printf("The keystroke part took %.0f s.\n", WallSeconds() - wholeStart);

    if (idleSeconds <= 0) {
        std::printf("%s\n", allMet ? "All goals met." : "Some goals missed.");
        return 0;
    }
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
