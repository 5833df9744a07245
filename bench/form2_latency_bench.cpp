// Keystroke-to-conversion latency and idle cost of the real main window, against a naive
// port (two plain QPlainTextEdit rewritten whole with setPlainText on every tick) measured
// in the same run. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
// Usage: form2_bench [keystrokes per case, default 60] [idle seconds, default 5]
//                    [only the cases whose name holds this text; "parts" for the parts of
//                     one tick, "idle" for the idle cost]
#include "cipher/shift_cipher.h"
#include "main_window/exact_text_box.h"
#include "main_window/form2.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

QString Q(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A plain text of exactly `length` units: lines of words with a few accented letters,
// every line ending in CR LF.
std::u16string MakePlainText(std::size_t length)
{
    static const std::u16string words[] = {u"the",   u"quick", u"brown",  u"fox",   u"jumps",
                                           u"over",  u"lazy",  u"dog",    u"caf\u00E9", u"na\u00EFve",
                                           u"42",    u"text,", u"window", u"box.",  u"Tevrin"};
    QRandomGenerator random(1234);
    std::u16string text;
    text.reserve(length + 16);
    std::size_t lineStart = 0;
    while (text.size() < length) {
        if (text.size() - lineStart > 60 + random.bounded(20u)) {
            text += u"\r\n";
            lineStart = text.size();
        } else {
            if (text.size() != lineStart)
                text += u' ';
            text += words[random.bounded(static_cast<int>(std::size(words)))];
        }
    }
    text.resize(length);
    if (text.back() == u'\r')
        text.back() = u'.';
    return text;
}

double Percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t index = std::min(samples.size() - 1,
                                       static_cast<std::size_t>(fraction * static_cast<double>(samples.size())));
    return samples[index];
}

// Lets the event loop run for a while, as the pause between two keystrokes does.
void Pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void WaitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of this process while the event loop runs idle, as a percentage of one core.
double IdlePercent(int seconds)
{
    Pause(500);
    QElapsedTimer wall;
    wall.start();
    const double before = CpuSeconds();
    Pause(seconds * 1000);
    return 100.0 * (CpuSeconds() - before) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

void Paste(QWidget *box, const std::u16string &text)
{
    QGuiApplication::clipboard()->setText(Q(text));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

void PlaceCaret(QPlainTextEdit *box, bool middle)
{
    QTextCursor cursor = box->textCursor();
    if (middle)
        cursor.setPosition(box->document()->characterCount() / 2);
    else
        cursor.movePosition(QTextCursor::End);
    box->setTextCursor(cursor);
}

struct Case {
    const char *name;
    std::size_t length;
    bool editEncrypted; // else the plain box
    bool middle;        // else at the end
};

struct Latency {
    double p50 = 0;
    double p95 = 0;
};

// The window under test and the naive port share this interface.
class Subject
{
public:
    virtual ~Subject() = default;
    virtual QPlainTextEdit *plainBox() = 0;
    virtual QPlainTextEdit *encryptedBox() = 0;
    // Units in a box's text as the conversion sees it.
    virtual std::size_t units(bool encrypted) = 0;
    // True when the other box holds the conversion of the edited one.
    virtual bool converted(bool editedEncrypted) = 0;
};

class RealWindow : public Subject
{
public:
    RealWindow()
    {
        m_form.show();
        if (!QTest::qWaitForWindowExposed(&m_form))
            std::fputs("the window was not exposed\n", stderr);
        m_text1 = m_form.findChild<ExactTextBox *>(QStringLiteral("Text1"));
        m_text2 = m_form.findChild<ExactTextBox *>(QStringLiteral("Text2"));
    }
    QPlainTextEdit *plainBox() override { return m_text1; }
    QPlainTextEdit *encryptedBox() override { return m_text2; }
    std::size_t units(bool encrypted) override { return (encrypted ? m_text2 : m_text1)->text().size(); }
    bool converted(bool editedEncrypted) override
    {
        const auto result = editedEncrypted ? cipher::DecryptText(m_text2->text())
                                            : cipher::EncryptText(m_text1->text());
        return result && *result == (editedEncrypted ? m_text1 : m_text2)->text();
    }

private:
    Form2 m_form;
    ExactTextBox *m_text1 = nullptr;
    ExactTextBox *m_text2 = nullptr;
};

// What a line-by-line port would do: read the whole source, convert, setPlainText the
// whole destination on every tick.
class NaivePort : public QWidget, public Subject
{
public:
    NaivePort()
    {
        resize(409, 477);
        m_text1.setParent(this);
        m_text2.setParent(this);
        m_text1.setGeometry(8, 24, 393, 193);
        m_text2.setGeometry(8, 240, 393, 193);
        for (QTimer *timer : {&m_timer1, &m_timer2})
            timer->setInterval(10);
        connect(&m_text1, &QPlainTextEdit::textChanged, this, [this] {
            if (m_writing)
                return;
            m_timer2.stop();
            m_timer1.start();
        });
        connect(&m_text2, &QPlainTextEdit::textChanged, this, [this] {
            if (m_writing)
                return;
            m_timer1.stop();
            m_timer2.start();
        });
        connect(&m_timer1, &QTimer::timeout, this, [this] { tick(m_text1, m_text2, true); });
        connect(&m_timer2, &QTimer::timeout, this, [this] { tick(m_text2, m_text1, false); });
        show();
        if (!QTest::qWaitForWindowExposed(this))
            std::fputs("the naive window was not exposed\n", stderr);
    }
    QPlainTextEdit *plainBox() override { return &m_text1; }
    QPlainTextEdit *encryptedBox() override { return &m_text2; }
    // Each paragraph break stands for CR LF; counted without copying the text out.
    std::size_t units(bool encrypted) override
    {
        const QTextDocument *document = (encrypted ? m_text2 : m_text1).document();
        return static_cast<std::size_t>(document->characterCount() - 1 + document->blockCount() - 1);
    }
    bool converted(bool editedEncrypted) override
    {
        const std::u16string source = held(editedEncrypted ? m_text2 : m_text1);
        const auto result = editedEncrypted ? cipher::DecryptText(source) : cipher::EncryptText(source);
        return result && *result == held(editedEncrypted ? m_text1 : m_text2);
    }
    void stop()
    {
        m_timer1.stop();
        m_timer2.stop();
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
        QString shown = Q(*result);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_writing = true;
        destination.setPlainText(shown);
        m_writing = false;
    }

    QPlainTextEdit m_text1;
    QPlainTextEdit m_text2;
    QTimer m_timer1;
    QTimer m_timer2;
    bool m_writing = false;
};

// Loads the plain text by paste, then times `keystrokes` typed letters, each from the
// key event until the other box holds the conversion.
Latency Measure(Subject &subject, const Case &c, const std::u16string &plain, int keystrokes)
{
    Paste(subject.plainBox(), plain);
    WaitUntil([&] { return subject.units(true) == plain.size(); });

    QPlainTextEdit *edited = c.editEncrypted ? subject.encryptedBox() : subject.plainBox();
    PlaceCaret(edited, c.middle);
    QRandomGenerator random(99);
    std::vector<double> samples;
    for (int i = -1; i < keystrokes; ++i) { // the first keystroke warms up
        const std::size_t target = subject.units(!c.editEncrypted) + 1;
        Pause(static_cast<int>(random.bounded(5, 25)));
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(edited, static_cast<char>('a' + i % 20 + 2));
        WaitUntil([&] { return subject.units(!c.editEncrypted) == target; });
        const double milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (i >= 0)
            samples.push_back(milliseconds);
    }
    if (!subject.converted(c.editEncrypted))
        std::fprintf(stderr, "%s: the other box does not hold the conversion\n", c.name);
    return {Percentile(samples, 0.50), Percentile(samples, 0.95)};
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int keystrokes = argc > 1 ? std::max(50, std::atoi(argv[1])) : 60;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    constexpr std::size_t Small = 32767;
    constexpr std::size_t Large = 1 << 20;
    const Case cases[] = {
        {"32,767 plain, end", Small, false, false},
        {"32,767 plain, middle", Small, false, true},
        {"32,767 encrypted, end", Small, true, false},
        {"32,767 encrypted, middle", Small, true, true},
        {"1 MiB plain, end", Large, false, false},
        {"1 MiB plain, middle", Large, false, true},
        {"1 MiB encrypted, end", Large, true, false},
        {"1 MiB encrypted, middle", Large, true, true},
    };
    const std::u16string smallText = MakePlainText(Small);
    const std::u16string largeText = MakePlainText(Large);

    std::printf("Keystroke until the other box holds the conversion, %d keystrokes per case (ms)\n",
                keystrokes);
    std::printf("%-26s %9s %9s %10s %10s %12s %12s\n", "case", "Form2 p50", "Form2 p95", "naive p50",
                "naive p95", "naive/Form2", "goal");
    bool met = true;
    for (const Case &c : cases) {
        if (!QString::fromLatin1(c.name).contains(only))
            continue;
        const std::u16string &plain = c.length == Small ? smallText : largeText;
        Latency real;
        {
            RealWindow window;
            real = Measure(window, c, plain, keystrokes);
        }
        Latency naive;
        {
            NaivePort port;
            naive = Measure(port, c, plain, keystrokes);
            port.stop();
        }
        const double ratio = naive.p50 / real.p50;
        const bool small = c.length == Small;
        const bool ok = small ? real.p95 <= 15.0 : ratio >= 20.0;
        met = met && ok;
        std::printf("%-26s %9.2f %9.2f %10.2f %10.2f %11.1fx %8s %s\n", c.name, real.p50, real.p95,
                    naive.p50, naive.p95, ratio, small ? "p95<=15" : ">=20x", ok ? "met" : "MISSED");
        std::fflush(stdout);
    }

    // Where a tick's time goes: the conversion (Form2's own work) and the write into the
    // destination box, each for one letter added at the end of the source.
    if (only.isEmpty() || only == u"parts") {
        std::printf("\nParts of one tick, median of 21 (ms)\n%-26s %11s %11s\n", "destination",
                    "conversion", "box write");
        for (const std::u16string *plain : {&smallText, &largeText}) {
            for (const bool toEncrypted : {true, false}) {
                const std::u16string source = toEncrypted ? *plain : *cipher::EncryptText(*plain);
                ExactTextBox destination;
                destination.resize(393, 193);
                destination.show();
                if (!QTest::qWaitForWindowExposed(&destination))
                    std::fputs("the box was not exposed\n", stderr);
                std::vector<double> convert;
                std::vector<double> write;
                std::u16string typed = source;
                for (int i = 0; i < 21; ++i) {
                    typed += static_cast<char16_t>(u'c' + i % 20);
                    QElapsedTimer timer;
                    timer.start();
                    const auto converted = toEncrypted ? cipher::EncryptText(typed) : cipher::DecryptText(typed);
                    convert.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                    timer.restart();
                    destination.setText(*converted);
                    write.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                    QCoreApplication::processEvents();
                }
                const QString name = QStringLiteral("%1 %2").arg(plain == &smallText ? u"32,767"_qs : u"1 MiB"_qs,
                                                               toEncrypted ? u"encrypted"_qs : u"plain"_qs);
                std::printf("%-26s %11.3f %11.2f\n", qPrintable(name), Percentile(convert, 0.5),
                            Percentile(write, 0.5));
            }
        }
        std::fflush(stdout);
    }

    if (!only.isEmpty() && only != u"idle")
        return 0;
    double idleReal = 0;
    double idleNaive = 0;
    {
        RealWindow window;
        Paste(window.plainBox(), largeText);
        WaitUntil([&] { return window.units(true) == largeText.size(); });
        idleReal = IdlePercent(idleSeconds);
    }
    {
        NaivePort port;
        Paste(port.plainBox(), largeText);
        WaitUntil([&] { return port.units(true) == largeText.size(); });
        idleNaive = IdlePercent(idleSeconds);
        port.stop();
    }
    const bool idleOk = idleReal <= 0.5;
    met = met && idleOk;
    std::printf("\nIdle, 1 MiB in the plain box, timer running, %d s: Form2 %.3f %% of one core, "
                "naive %.1f %% (naive/Form2 %.0fx); goal <= 0.5 %%: %s\n",
                idleSeconds, idleReal, idleNaive, idleNaive / std::max(idleReal, 1e-3),
                idleOk ? "met" : "MISSED");
    if (only.isEmpty())
        std::printf("%s\n", met ? "All goals met." : "Some goals missed.");
    return 0;
}
