// Benchmark of the exact text box against a plain QPlainTextEdit holding the same text:
// a whole set, a read, and a one-character differing write, layout and paint included.
// Run on the offscreen platform: QT_QPA_PLATFORM=offscreen exact_text_box_bench
#include "cipher/shift_cipher.h"
#include "main_window/exact_text_box.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Median of `runs` timings of `step`, in microseconds; `prepare` runs untimed before each.
double Median(int runs, const std::function<void()> &prepare, const std::function<void()> &step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

// Prose: words of ordinary letters, a line break about every 70 characters.
std::u16string Prose(std::size_t length)
{
    static const char16_t *words[] = {u"the", u"quick", u"brown", u"fox", u"jumps", u"over", u"a",
                                      u"lazy", u"dog", u"while", u"seven", u"wizards", u"box", u"jugs"};
    std::u16string text;
    std::size_t line = 0;
    for (std::size_t i = 0; text.size() < length; ++i) {
        const std::u16string_view word = words[(i * 7 + i / 3) % std::size(words)];
        if (line + word.size() + 1 > 70) {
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

QString ToQString(const std::u16string &text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

// The same text with one character in the middle changed.
std::u16string OneChanged(std::u16string text)
{
    std::size_t at = text.size() / 2;
    while (text[at] == u'\r' || text[at] == u'\n' || text[at] == u'\u000f' || text[at] == u'\u000c')
        ++at;
    text[at] = text[at] == u'x' ? u'y' : u'x';
    return text;
}

void Settle(QWidget &box, QWidget &viewport)
{
    viewport.repaint();
    QCoreApplication::processEvents();
    (void)box;
}

void Measure(const char *shape, const std::u16string &text)
{
    const int runs = text.size() > 100000 ? 9 : 41;
    const std::u16string changed = OneChanged(text);
    const QString qtext = ToQString(text);
    const QString qchanged = ToQString(changed);

    ExactTextBox box;
    QPlainTextEdit plain;
    for (QPlainTextEdit *edit : {static_cast<QPlainTextEdit *>(&box), &plain}) {
        edit->setFont(box.font());
        edit->resize(393, 193);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->show();
    }
    QCoreApplication::processEvents();

    const double boxSet = Median(runs, [&] { box.setText(u""); Settle(box, *box.viewport()); },
                                 [&] { box.setText(text); Settle(box, *box.viewport()); });
    const double plainSet = Median(runs, [&] { plain.setPlainText(QString()); Settle(plain, *plain.viewport()); },
                                   [&] { plain.setPlainText(qtext); Settle(plain, *plain.viewport()); });

    // A read is far below the clock's grain: time many and divide.
    constexpr int Reads = 100000;
    std::size_t sink = 0;
    const double boxRead = Median(runs, [] {}, [&] {
        for (int i = 0; i < Reads; ++i) {
            sink += box.text().size();
            asm volatile("" ::: "memory");
        }
    }) / Reads;
    const double plainRead = Median(runs, [] {}, [&] { sink += static_cast<std::size_t>(plain.toPlainText().size()); });

    bool flip = false;
    const double boxWrite = Median(runs, [] {}, [&] {
        box.setText((flip = !flip) ? changed : text);
        Settle(box, *box.viewport());
    });
    const double plainWrite = Median(runs, [] {}, [&] {
        plain.setPlainText((flip = !flip) ? qchanged : qtext);
        Settle(plain, *plain.viewport());
    });
    if (box.text() != text && box.text() != changed)
        std::fprintf(stderr, "box lost its text\n");

    std::printf("%-10s %8zu | set %9.1f us (plain %9.1f, ratio %5.2f) | read %8.4f us (plain %9.1f) "
                "| one-char write %8.1f us (plain setPlainText %9.1f, ratio %5.3f)\n",
                shape, text.size(), boxSet, plainSet, boxSet / plainSet, boxRead, plainRead, boxWrite,
                plainWrite, boxWrite / plainWrite);
    if (sink == 42)
        std::puts("");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("medians, microseconds; layout and paint of the shown box included\n");
    for (const std::size_t length : {std::size_t{32767}, std::size_t{1} << 20}) {
        const std::u16string prose = Prose(length);
        const auto encrypted = cipher::EncryptText(prose);
        if (!encrypted) {
            std::fprintf(stderr, "prose does not encrypt\n");
            return 1;
        }
        Measure("prose", prose);
        Measure("encrypted", *encrypted);
        if (length < 100000) {
            // A pasted block with no place to wrap, as base64 is.
            std::u16string unbroken(length, u'A');
            for (std::size_t i = 0; i < length; ++i)
                unbroken[i] = static_cast<char16_t>(u'A' + (i * 7) % 26);
            Measure("unbroken", unbroken);
        }
    }
    return 0;
}
