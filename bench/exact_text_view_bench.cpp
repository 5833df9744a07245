// The exact text view alone against a QPlainTextEdit holding the same text: a whole set
// into an empty box, and a program write that adds one unit at the start, each until the
// box has painted.
//
//   cmake --preset release -DTEVRIN_BUILD_BENCHMARKS=ON
//   cmake --build --preset release -j4 --target exact_text_view_bench
//   build/release/bench/exact_text_view_bench
#include "bench_support.h"
#include "cipher/shift_cipher.h"
#include "main_window/text_view/exact_text_view.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <memory>

using namespace bench;

namespace {

// Median of `runs` timings of `step`, in ms; `prepare` runs untimed before each.
double Median(int runs, const std::function<void()> &prepare, const std::function<void()> &step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const double start = WallSeconds();
        step();
        times.push_back((WallSeconds() - start) * 1e3);
    }
    return Percentile(times, 0.5);
}

template <typename Box> std::unique_ptr<Box> Shown()
{
    auto box = std::make_unique<Box>();
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    box->setFont(font);
    box->setFixedSize(393, 193);
    box->show();
    if (!QTest::qWaitForWindowExposed(box.get()))
        std::fputs("the box was not exposed\n", stderr);
    return box;
}

void Painted(QAbstractScrollArea &box)
{
    box.viewport()->repaint();
    QCoreApplication::processEvents();
}

void Measure(const char *name, const std::u16string &text, int runs)
{
    const QString qtext = toQString(text);

    std::unique_ptr<ExactTextView> view;
    const double viewSet = Median(
        runs, [&] { view = Shown<ExactTextView>(); },
        [&] {
            view->setText(text);
            Painted(*view);
        });
    std::unique_ptr<QPlainTextEdit> stock;
    const double stockSet = Median(
        runs, [&] { stock = Shown<QPlainTextEdit>(); },
        [&] {
            stock->setPlainText(qtext);
            Painted(*stock);
        });

    // A program write of one more unit at the start, as the conversion's tick makes after a
    // key typed at the start of the other box; the stock box inserts it through a cursor,
    // the cheapest edit it has, and by a whole write, its whole text set again.
    std::u16string written = text;
    const double viewWrite = Median(
        runs * 3, [] {},
        [&] {
            written.insert(written.begin(), u'x');
            view->setText(written);
            Painted(*view);
        });
    const double stockInsert = Median(
        runs * 3, [] {},
        [&] {
            QTextCursor cursor(stock->document());
            cursor.insertText(QStringLiteral("x"));
            Painted(*stock);
        });
    QString wholeText = qtext;
    const double stockSetAgain = Median(
        std::max(3, runs / 2), [] {},
        [&] {
            wholeText.prepend(QLatin1Char('x'));
            stock->setPlainText(wholeText);
            Painted(*stock);
        });
    if (view->text() != written)
        std::fprintf(stderr, "%s: the view does not hold what was written\n", name);

    std::printf("%-22s | %9.1f %9.1f %6.1fx | %8.3f %8.3f %6.1fx | %9.1f %7.0fx\n", name, viewSet, stockSet,
                stockSet / viewSet, viewWrite, stockInsert, stockInsert / viewWrite, stockSetAgain,
                stockSetAgain / viewWrite);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    UseOffscreenUnlessTold();
    QApplication app(argc, argv);
    PrintSizeNote();
    std::printf("Medians, ms, until the box has painted; box 393 x 193, Arial 13 px\n");
    std::printf("%-22s | %9s %9s %7s | %8s %8s %7s | %9s %8s\n", "text", "view set", "stock set", "ratio", "view +1",
                "stock +1", "ratio", "stock set", "ratio");
    std::printf("%-22s | %9s %9s %7s | %8s %8s %7s | %9s %8s\n", "", "(empty)", "(empty)", "", "(write)", "(cursor)",
                "", "(again)", "");
    for (const std::size_t length : {MiB1, MiB10}) {
        const int runs = length == MiB10 ? 3 : 7;
        const std::u16string prose = MakeText(length, Shape::Prose);
        const std::string size = SizeName(length);
        Measure((size + " prose").c_str(), prose, runs);
        Measure((size + " one line").c_str(), MakeText(length, Shape::OneLine), runs);
        Measure((size + " encrypted").c_str(), *cipher::EncryptText(prose), runs);
    }
    std::printf("Ratios are the stock QPlainTextEdit's time over the view's.\n");
    return 0;
}
