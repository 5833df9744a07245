// Pasting another program's X11 selection into the real window: an owner of our own
// (x11_selection_owner) answers slowly, stops, ends in the middle of an INCR transfer, offers
// only UTF8_STRING, or serves 100 MiB, and the window stays live throughout; a paste or a
// copy that finds no memory changes nothing.
// Run on a real X server with a window manager: tests/with_xvfb.sh --wm, QT_QPA_PLATFORM=xcb.
#include "event_loop_ticks.h"
#include "main_window/form2.h"
#include "text_view/input/clipboard.h"
#include "text_view/input/paste.h"
#include "text_view/input/x11_selection_reader.h"
#include "text_view/view/exact_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>

using namespace std::string_literals;

namespace {

// The owner, started with `arguments` and `input` on its stdin; it owns the selection when
// the constructor returns.
class Owner
{
public:
    explicit Owner(const QStringList &arguments, const QByteArray &input = {})
    {
        m_process.start(QStringLiteral(X11_SELECTION_OWNER), arguments);
        m_process.waitForStarted();
        m_process.write(input);
        m_process.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT((m_output += m_process.readAllStandardOutput()).contains("ready"), 10000);
    }
    ~Owner()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;

    // Stops it before it answers anything, as a program stopped in a debugger or by Ctrl+Z.
    void stop() { ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT); }

private:
    QProcess m_process;
    QByteArray m_output;
};

std::u16string Prose(std::size_t bytes, bool crlf)
{
    const std::u16string line = u"The quick brown fox jumps over the lazy dog.";
    std::u16string text;
    std::size_t made = 0;
    while (made < bytes) {
        const std::size_t n = std::min(line.size(), bytes - made);
        text.append(line, 0, n);
        made += n;
        if (made < bytes) {
            text += crlf ? u"\r\n" : u"\n";
            ++made;
        }
    }
    return text;
}

QByteArray Utf16le(std::u16string_view text)
{
    QByteArray bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

} // namespace

class X11SelectionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void piecesCutAnywhereDecodeAsTheWhole();
    void readerGivesTheWholeOrItsChunks();
    void chunksCutInsideCharactersAndLineBreaks_data();
    void chunksCutInsideCharactersAndLineBreaks();
    void theStartShowsWhileTheRestComes();
    void inputWhileItComesTakesItBack();
    void aPasteGivenUpLeavesTheOwnerFree_data();
    void aPasteGivenUpLeavesTheOwnerFree();
    void aBoxBehindStaysSaidAfterAPasteGivenUp();
    void ownerGoneAfterTheStartShowedLeavesTheBoxAsItWas();
    void longChunksGoInWhereTheyWereDecoded_data();
    void longChunksGoInWhereTheyWereDecoded();
    void longChunksOfEveryKindGoInExact_data();
    void longChunksOfEveryKindGoInExact();
    void aShortUnsizedPasteHoldsLittleMemory();
    void theOtherBoxWaitsForAPasteStillComing();
    void slowOwnerKeepsTheWindowLive_data();
    void slowOwnerKeepsTheWindowLive();
    void stoppedOwnerIsGivenUp_data();
    void stoppedOwnerIsGivenUp();
    void escOrAnEditDropsTheWait();
    void onlyUtf8StringKeepsTheMarkAndTheNul();
    void onlyStringIsReadAsLatin1();
    void middleClickReadsThePrimarySelection();
    void hundredMebibytesInIncr();
    void shortMemoryChangesNothing_data();
    void shortMemoryChangesNothing();
    void copyWithoutMemoryChangesNothing();
    void hundredMebibytesInAShortAddressSpace();

private:
    void pasteInto(ExactTextView &box);
    std::vector<ExactTextView::Transfer> m_seen;
    std::unique_ptr<Form2> m_form;
    ExactTextView *m_text1 = nullptr;
    ExactTextView *m_text2 = nullptr;
};

void X11SelectionTest::init()
{
    m_form = std::make_unique<Form2>();
    m_text1 = m_form->findChild<ExactTextView *>(QStringLiteral("Text1"));
    m_text2 = m_form->findChild<ExactTextView *>(QStringLiteral("Text2"));
    QVERIFY(m_text1 && m_text2);
    m_seen.clear();
    for (ExactTextView *box : {m_text1, m_text2})
        connect(box, &ExactTextView::transferChanged, this, [this](ExactTextView::Transfer t) { m_seen.push_back(t); });
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_text1->setFocus();
    QTest::keyClicks(m_text1, QStringLiteral("kept"));
    QTRY_COMPARE(m_text2->text().size(), std::size_t{4});
}

void X11SelectionTest::cleanup()
{
    m_form.reset();
}

// The bytes as the owner's chunks cut them, at any one or two places: their units joined are
// those of the whole, a character, a surrogate pair or a CR LF cut in two included.
void X11SelectionTest::piecesCutAnywhereDecodeAsTheWhole()
{
    const QByteArray utf8 = QByteArrayLiteral("\xEF\xBB\xBF"
                                              "caf\xC3\xA9\r\nna\xC3\xAF"
                                              "ve\rlone\nLF\r\r\n\xE6\x9D\xB1\xF0\x9F\x98\x80 \xFF\xE2\x82x\r");
    const QByteArray exact = Utf16le(u"\uFEFFa\r\nb\U0001F600c\r\r\n\xD800x\n\r");
    struct Row {
        const char *name;
        QByteArray bytes;
        bool exact;
        bool normalize;
    };
    const std::vector<Row> table = {
        {"UTF-8 as it is", utf8, false, false},
        {"UTF-8, line breaks made CR LF", utf8, false, true},
        {"our own units", exact, true, false},
    };
    for (const Row &row : table) {
        const std::u16string whole = exact_clipboard::Reader::Open(row.bytes, row.exact, row.normalize)
                                         ->next(std::numeric_limits<std::size_t>::max());
        const qsizetype size = row.bytes.size();
        for (qsizetype first = 0; first <= size; ++first) {
            for (qsizetype second = first; second <= size; ++second) {
                PasteDecoder decoder(row.exact, row.normalize);
                const QByteArrayView bytes(row.bytes);
                std::u16string joined = decoder.take(bytes.first(first));
                joined += decoder.take(bytes.sliced(first, second - first));
                joined += decoder.take(bytes.sliced(second));
                const std::optional<std::u16string> rest = decoder.finish();
                QVERIFY(rest.has_value());
                joined += *rest;
                QVERIFY2(
                    joined == whole,
                    qPrintable(
                        QStringLiteral("%1, cut at %2 and %3").arg(QLatin1String(row.name)).arg(first).arg(second)));
            }
        }
    }
    // Not whole units of our own format: no text, however it came.
    PasteDecoder odd(true, false);
    QVERIFY(odd.take(exact.first(5)).size() <= 2);
    QVERIFY(!odd.finish().has_value());
}

// Read whole, the reader gives the text at once; streamed, its chunks as they come, which
// join to the same bytes.
void X11SelectionTest::readerGivesTheWholeOrItsChunks()
{
    Owner owner({"--fill", "300000", "--chunk", "65536"});
    const std::unique_ptr<X11SelectionReader> reader = X11SelectionReader::Create();
    QVERIFY(reader);
    QByteArray whole;
    QByteArray joined;
    int chunks = 0;
    bool ended = false;
    connect(reader.get(), &X11SelectionReader::finished, this,
            [&](const QByteArray &bytes, x11_selection::Target) { whole = bytes; });
    connect(reader.get(), &X11SelectionReader::chunk, this, [&](const QByteArray &bytes, x11_selection::Target) {
        joined += bytes;
        ++chunks;
    });
    connect(reader.get(), &X11SelectionReader::ended, this, [&] { ended = true; });
    reader->read(X11SelectionReader::Selection::Clipboard);
    QTRY_VERIFY_WITH_TIMEOUT(!reader->isReading(), 10000);
    QCOMPARE(whole.size(), 300000);
    QVERIFY(whole.startsWith("The quick brown fox jumps over the lazy dog.\n"));
    QCOMPARE(chunks, 0);
    QVERIFY(!ended);

    reader->setStreaming(true);
    reader->read(X11SelectionReader::Selection::Clipboard);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QVERIFY(!reader->isReading());
    QCOMPARE(joined, whole);
    QVERIFY(chunks >= 5);
}

void X11SelectionTest::pasteInto(ExactTextView &box)
{
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
}

void X11SelectionTest::slowOwnerKeepsTheWindowLive_data()
{
    QTest::addColumn<QStringList>("targets");
    // Of the 200 ticks of the two answers' wait: a window that froze for the second answer
    // ticked about 100 times.
    QTest::addColumn<int>("leastTicks");
    QTest::newRow("UTF8_STRING") << QStringList{} << 100;
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("_TEVRIN_TEST_TARGET_%1").arg(i);
    many << QStringLiteral("UTF8_STRING");
    QTest::newRow("5000 other targets before it") << QStringList{"--targets", many.join(QLatin1Char(','))} << 150;
}

// Each answer comes a second late: the window goes on ticking, says it waits, and the text
// then arrives whole in both boxes.
void X11SelectionTest::slowOwnerKeepsTheWindowLive()
{
    QFETCH(QStringList, targets);
    QFETCH(int, leastTicks);
    Owner owner(QStringList{"--delay", "1000", "--fill", "3000"} + targets);
    Ticks ticks;
    pasteInto(*m_text1);
    QVERIFY(m_text1->isWaitingForOtherProgram());
    QTRY_VERIFY(m_form->findChild<QLabel *>(QStringLiteral("transferReport"))->isVisible());
    QCOMPARE(m_form->findChild<QLabel *>(QStringLiteral("transferReport"))->text(),
             QStringLiteral("Waiting for the other program\u2026"));
    QTRY_COMPARE_WITH_TIMEOUT(m_text1->text(), u"kept"s + Prose(3000, true), 10000);
    // Two answers of a second each: a window that froze would have ticked a few times.
    QVERIFY2(ticks.count() > leastTicks, qPrintable(QString::number(ticks.count())));
    QVERIFY(!m_form->findChild<QLabel *>(QStringLiteral("transferReport"))->isVisible());
    QTRY_COMPARE(m_text2->text().size(), m_text1->text().size());
}

void X11SelectionTest::stoppedOwnerIsGivenUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("stopped before it answers") << QStringList{"--fill", "1000"} << true;
    QTest::newRow("gone in the middle of INCR")
        << QStringList{"--fill", "4000000", "--chunk", "65536", "--die-after", "3"} << false;
    QTest::newRow("stopped in the middle of INCR")
        << QStringList{"--fill", "4000000", "--chunk", "65536", "--delay", "10000"} << false;
}

// An owner that stops answering is given up after the timeout: both boxes stay as they were,
// the window ticks meanwhile, and the report line says so.
void X11SelectionTest::stoppedOwnerIsGivenUp()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, stopped);
    Owner owner(arguments);
    if (stopped)
        owner.stop();
    m_text1->setOtherProgramTimeout(1000);
    Ticks ticks;
    pasteInto(*m_text1);
    QTRY_COMPARE_WITH_TIMEOUT(m_text1->transfer(), ExactTextView::Transfer::GaveUp, 30000);
    QVERIFY(ticks.count() > 50);
    QCOMPARE(m_text1->text(), u"kept"s);
    // What of the text came went into the other box too, and goes with the usual conversion.
    QTRY_COMPARE(m_text2->text().size(), std::size_t{4});
    QVERIFY(!m_text1->isWaitingForOtherProgram());
    auto *report = m_form->findChild<QLabel *>(QStringLiteral("transferReport"));
    QVERIFY(report->isVisible());
    QVERIFY(report->text().contains(QStringLiteral("did not answer")));
    // The next edit takes the report away.
    QTest::keyClick(m_text1, Qt::Key_X);
    QVERIFY(!report->isVisible());
    QCOMPARE(m_text1->text(), u"keptx"s);
}

void X11SelectionTest::escOrAnEditDropsTheWait()
{
    Owner owner({"--fill", "1000"});
    owner.stop();
    pasteInto(*m_text1);
    QVERIFY(m_text1->isWaitingForOtherProgram());
    QTest::keyClick(m_text1, Qt::Key_Escape);
    QVERIFY(!m_text1->isWaitingForOtherProgram());
    QCOMPARE(m_text1->text(), u"kept"s);

    pasteInto(*m_text1);
    QVERIFY(m_text1->isWaitingForOtherProgram());
    QTest::keyClick(m_text1, Qt::Key_Y);
    QVERIFY(!m_text1->isWaitingForOtherProgram());
    QCOMPARE(m_text1->text(), u"kepty"s);

    // An edit of the other box drops it too.
    pasteInto(*m_text1);
    QTest::keyClick(m_text2, Qt::Key_End);
    QTest::keyClick(m_text2, Qt::Key_Z);
    QVERIFY(!m_text1->isWaitingForOtherProgram());
    QTest::qWait(200);
    QCOMPARE(m_text1->text().size(), std::size_t{6});
}

// Terminals and xclip offer only UTF8_STRING: its raw bytes go in, a leading U+FEFF and a
// NUL at the end kept.
void X11SelectionTest::onlyUtf8StringKeepsTheMarkAndTheNul()
{
    Owner owner({"--targets", "UTF8_STRING,STRING"}, QByteArray("\xEF\xBB\xBFz\0", 5));
    m_text2->setText(u"");
    pasteInto(*m_text2);
    QTRY_COMPARE(m_text2->text(), u"\uFEFFz\0"s);
}

// Older programs offer only STRING, ISO Latin-1: read here too, whole or in INCR chunks,
// each byte one character (a lone LF and a NUL at the end kept in "Encrypted Text:").
void X11SelectionTest::onlyStringIsReadAsLatin1()
{
    const QByteArray latin1("caf\xE9 \xA9\xFF\n\0", 9);
    for (const QStringList &chunked : {QStringList{}, QStringList{"--chunk", "2"}}) {
        Owner owner(QStringList{"--targets", "STRING,TEXT"} + chunked, latin1);
        m_text2->setText(u"");
        pasteInto(*m_text2);
        QTRY_COMPARE(m_text2->text(), u"caf\u00E9 \u00A9\u00FF\n\0"s);
    }
}

void X11SelectionTest::middleClickReadsThePrimarySelection()
{
    Owner owner({"--primary", "--targets", "text/plain;charset=utf-8,UTF8_STRING"}, QByteArray("mid\n"));
    const QPoint start = m_text1->atomRect(TextPos{0}).topLeft().toPoint() + QPoint(0, 3);
    QTest::mouseClick(m_text1->viewport(), Qt::MiddleButton, {}, start);
    QTRY_COMPARE(m_text1->text(), u"mid\r\nkept"s);
}

// 100 MiB in INCR chunks: the window ticks while it comes, the box showing more of it at
// each tick, and it goes in exact.
void X11SelectionTest::hundredMebibytesInIncr()
{
    constexpr std::size_t Size = 100u << 20;
    Owner owner({"--fill", QString::number(Size)});
    m_text2->setFocus();
    QTest::keyClick(m_text2, Qt::Key_A, Qt::ControlModifier);
    int ticksWithPart = 0;
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, this, [&] {
        const std::size_t size = m_text2->text().size();
        ticksWithPart += size > 4 && size < Size;
    });
    ticks.start(10);
    pasteInto(*m_text2);
    QTRY_VERIFY_WITH_TIMEOUT(!m_text2->isWaitingForOtherProgram() && !m_text2->isPasting(), 120000);
    QCOMPARE(m_text2->transfer(), ExactTextView::Transfer::Idle);
    QCOMPARE(m_text2->text().size(), Size);
    const std::u16string start = Prose(4096, false);
    QVERIFY(m_text2->text().sub(0, start.size()) == TextRef(start));
    // The last whole line and the start of the one the size cuts.
    const std::size_t lastLine = Size - Size % 45;
    QVERIFY(m_text2->text().sub(lastLine - 45, 45 + Size % 45) == TextRef(Prose(45 + Size % 45, false)));
    QVERIFY2(ticksWithPart >= 3, qPrintable(QString::number(ticksWithPart)));
    QTRY_COMPARE_WITH_TIMEOUT(m_text1->text().size(), Size, 120000);
}

void X11SelectionTest::shortMemoryChangesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("in INCR chunks") << QStringList{"--fill", "4000000", "--chunk", "65536"};
    // Found only once some of it is in the box, which is then taken back.
    QTest::newRow("in INCR chunks of a size not told")
        << QStringList{"--fill", "4000000", "--chunk", "65536", "--unsized"};
    QTest::newRow("in one property") << QStringList{"--fill", "4000000", "--chunk", "8000000"};
}

// A paste the memory cannot hold changes neither box, says so, and the program goes on.
void X11SelectionTest::shortMemoryChangesNothing()
{
    QFETCH(QStringList, arguments);
    Owner owner(arguments);
    m_text1->setMemoryBudget(1 << 20);
    pasteInto(*m_text1);
    QTRY_COMPARE_WITH_TIMEOUT(m_text1->transfer(), ExactTextView::Transfer::OutOfMemory, 30000);
    QCOMPARE(m_text1->text(), u"kept"s);
    // What of it went in may have been converted meanwhile: the other box follows the
    // take-back as it follows any edit.
    QTRY_COMPARE(m_text2->text().size(), std::size_t{4});
    QVERIFY(m_form->findChild<QLabel *>(QStringLiteral("transferReport"))->text().contains(QStringLiteral("memory")));
    QTest::keyClick(m_text1, Qt::Key_X);
    QCOMPARE(m_text1->text(), u"keptx"s);
    // Within the budget the same paste goes in.
    m_text1->setMemoryBudget(64 << 20);
    pasteInto(*m_text1);
    QTRY_COMPARE_WITH_TIMEOUT(m_text1->text().size(), std::size_t{5 + 4000000 + 4000000 / 45}, 30000);
}

// A copy that cannot keep its text leaves the clipboard to its owner, and a cut deletes nothing.
void X11SelectionTest::copyWithoutMemoryChangesNothing()
{
    Owner owner({"--fill", "100"});
    QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());
    m_text1->setText(Prose(1 << 20, true));
    const std::size_t size = m_text1->text().size();
    m_text1->setMemoryBudget(1 << 20);
    QTest::keyClick(m_text1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_text1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(m_text1->transfer(), ExactTextView::Transfer::OutOfMemory);
    QTest::qWait(100);
    QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
    QTest::keyClick(m_text1, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(m_text1->text().size(), size);
    QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
    m_text1->setMemoryBudget(static_cast<std::size_t>(-1));
    QTest::keyClick(m_text1, Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
}

// Run by its own test under `prlimit --as` (TEVRIN_SHORT_ADDRESS_SPACE set): a paste of
// 100 MiB and a copy of it either work or say that memory ran out; the program goes on
// with what was typed.
void X11SelectionTest::hundredMebibytesInAShortAddressSpace()
{
    if (!qEnvironmentVariableIsSet("TEVRIN_SHORT_ADDRESS_SPACE"))
        QSKIP("run under prlimit --as by x11_selection_short_memory_test");
    constexpr std::size_t Size = 100u << 20;
    Owner owner({"--fill", QString::number(Size)});
    QTest::keyClick(m_text2, Qt::Key_A, Qt::ControlModifier);
    pasteInto(*m_text2);
    QTRY_VERIFY_WITH_TIMEOUT(!m_text2->isWaitingForOtherProgram() && !m_text2->isPasting(), 120000);
    if (m_text2->transfer() == ExactTextView::Transfer::OutOfMemory) {
        QCOMPARE(m_text1->text(), u"kept"s);
        QCOMPARE(m_text2->text().size(), std::size_t{4});
    } else {
        QCOMPARE(m_text2->transfer(), ExactTextView::Transfer::Idle);
        QCOMPARE(m_text2->text().size(), Size);
        QTest::keyClick(m_text2, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_text2, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->ownsClipboard()
                || m_text2->transfer() == ExactTextView::Transfer::OutOfMemory);
    }
    m_text1->setFocus();
    QTest::keyClick(m_text1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(m_text1, Qt::Key_Q);
    QCOMPARE(m_text1->text()[m_text1->text().size() - 1], u'q');
}

void X11SelectionTest::chunksCutInsideCharactersAndLineBreaks_data()
{
    QTest::addColumn<QString>("chunk");
    for (const char *bytes : {"1", "2", "3", "5"})
        QTest::newRow(bytes) << QString::fromLatin1(bytes);
}

// An owner's INCR chunks cut UTF-8 sequences and CR LF pairs: "Plain Text:" gets every
// character, a CR at the end of one chunk and an LF at the start of the next one line break.
void X11SelectionTest::chunksCutInsideCharactersAndLineBreaks()
{
    QFETCH(QString, chunk);
    static const char bytes[] = "a\xC3\xA9\r\nb\xE2\x82\xAC\r\xF0\x9F\x98\x80\nc\r\n\r"
                                "\xEF\xBB\xBF";
    Owner owner({"--chunk", chunk}, QByteArray(bytes, sizeof bytes)); // with the NUL at its end
    m_text1->setText(u"");
    pasteInto(*m_text1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_text1->isWaitingForOtherProgram() && !m_text1->isPasting(), 10000);
    QCOMPARE(m_text1->text(), u"a\u00E9\r\nb\u20AC\r\n\U0001F600\r\nc\r\n\r\n\uFEFF\0"s);
    QTRY_COMPARE(m_text2->text().size(), m_text1->text().size());
}

// An owner that pauses between its chunks: the start is in the box, at the caret, while the
// rest is on its way, and the window ticks meanwhile.
void X11SelectionTest::theStartShowsWhileTheRestComes()
{
    Owner owner({"--fill", "4000", "--chunk", "1000", "--delay", "700"});
    m_text1->setCaret(TextPos{2});
    Ticks ticks;
    pasteInto(*m_text1);
    QTRY_VERIFY_WITH_TIMEOUT(m_text1->text().size() > 4, 10000);
    QVERIFY(m_text1->isWaitingForOtherProgram());
    // A pause between chunks is waited for as the first answer was.
    auto *report = m_form->findChild<QLabel *>(QStringLiteral("transferReport"));
    QTRY_VERIFY(report->isVisible());
    QCOMPARE(report->text(), QStringLiteral("Waiting for the other program\u2026"));
    QVERIFY(m_text1->text().size() < 4 + 4000);
    const std::u16string start = Prose(1000, true);
    QVERIFY(m_text1->text().sub(2, 44) == TextRef(start).sub(0, 44));
    QVERIFY(m_text1->text().sub(m_text1->text().size() - 2, 2) == TextRef(u"pt"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_text1->isWaitingForOtherProgram() && !m_text1->isPasting(), 10000);
    QCOMPARE(m_text1->text(), u"ke"s + Prose(4000, true) + u"pt");
    QVERIFY(!report->isVisible());
    QCOMPARE(m_text1->caret(), TextPos{m_text1->text().size() - 2});
    QVERIFY2(ticks.count() > 50, qPrintable(QString::number(ticks.count())));
    // One undo step takes it all back.
    QTest::keyClick(m_text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_text1->text(), u"kept"s);
}

// Until the owner has sent it all, Esc or any edit takes back what of the paste came, as it
// drops a paste that waits for its first answer; the edit then acts on the box as it was.
void X11SelectionTest::inputWhileItComesTakesItBack()
{
    Owner owner({"--fill", "4000", "--chunk", "1000", "--delay", "300"});
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Y)}) {
        m_text1->setSelection(TextPos{1}, TextPos{3});
        pasteInto(*m_text1);
        QTRY_VERIFY_WITH_TIMEOUT(m_text1->text().size() > 4, 10000);
        QVERIFY(m_text1->isWaitingForOtherProgram());
        QTest::keyClick(m_text1, Qt::Key(key));
        QVERIFY(!m_text1->isWaitingForOtherProgram());
        QVERIFY(!m_text1->isPasting());
        if (key == Qt::Key_Escape) {
            QCOMPARE(m_text1->text(), u"kept"s);
            QCOMPARE(m_text1->anchor(), TextPos{1});
            QCOMPARE(m_text1->caret(), TextPos{3});
        } else {
            QCOMPARE(m_text1->text(), u"kyt"s);
        }
    }
    QTRY_COMPARE(m_text2->text().size(), std::size_t{3});
    QTest::qWait(1000);
    QCOMPARE(m_text1->text(), u"kyt"s);
}

void X11SelectionTest::aPasteGivenUpLeavesTheOwnerFree_data()
{
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("Esc") << false;
    QTest::newRow("a timeout, the owner going on later") << true;
}

// An owner that serves one INCR transfer at a time, as xclip does, waits for each chunk to be
// taken: a paste given up part-way takes the rest, unread, so that the owner serves the next
// paste (and every other program) again.
void X11SelectionTest::aPasteGivenUpLeavesTheOwnerFree()
{
    QFETCH(bool, timedOut);
    Owner owner({"--one-at-a-time", "--fill", "8000", "--chunk", "1000", "--delay", "100"});
    m_text2->setText(u"");
    pasteInto(*m_text2);
    QTRY_VERIFY_WITH_TIMEOUT(!m_text2->text().empty(), 10000);
    if (timedOut) {
        m_text2->setOtherProgramTimeout(500);
        owner.stop();
        QTRY_COMPARE_WITH_TIMEOUT(m_text2->transfer(), ExactTextView::Transfer::GaveUp, 10000);
        owner.resume();
        m_text2->setOtherProgramTimeout(5000);
    } else {
        QTest::keyClick(m_text2, Qt::Key_Escape);
    }
    QVERIFY(!m_text2->isPasting());
    QCOMPARE(m_text2->text(), u""s);
    pasteInto(*m_text2);
    QTRY_COMPARE_WITH_TIMEOUT(m_text2->text(), Prose(8000, false), 15000);
}

// "Encrypted Text:" has no room for the conversion, and says so; a paste into "Plain Text:"
// that waits and is then given up says so meanwhile, and the box behind is said again after.
void X11SelectionTest::aBoxBehindStaysSaidAfterAPasteGivenUp()
{
    auto *report = m_form->findChild<QLabel *>(QStringLiteral("transferReport"));
    const QString behind = QStringLiteral("Not enough memory to convert: not up to date");
    m_text2->setMemoryBudget(2 * 100);
    QTest::keyClicks(m_text1, QString(150, QLatin1Char('a')));
    QTRY_COMPARE(report->text(), behind);
    Owner owner({"--fill", "1000"});
    owner.stop();
    pasteInto(*m_text1);
    QTRY_COMPARE(report->text(), QStringLiteral("Waiting for the other program\u2026"));
    QTest::keyClick(m_text1, Qt::Key_Escape);
    QVERIFY(report->isVisible());
    QCOMPARE(report->text(), behind);
    QCOMPARE(m_text2->text().size(), std::size_t{4});
}

// The owner ends after some of its text showed: the paste gives up, and the box is as it
// was before it, its text, selection and undo steps; the other box follows.
void X11SelectionTest::ownerGoneAfterTheStartShowedLeavesTheBoxAsItWas()
{
    QTest::keyClick(m_text1, Qt::Key_Return);
    m_text1->setSelection(TextPos{4}, TextPos{1});
    Owner owner({"--fill", "400000", "--chunk", "65536", "--die-after", "3"});
    m_text1->setOtherProgramTimeout(1000);
    Ticks ticks;
    pasteInto(*m_text1);
    QTRY_VERIFY_WITH_TIMEOUT(m_text1->text().size() > 6, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_text1->transfer(), ExactTextView::Transfer::GaveUp, 10000);
    QCOMPARE(m_text1->text(), u"kept\r\n"s);
    QCOMPARE(m_text1->anchor(), TextPos{4});
    QCOMPARE(m_text1->caret(), TextPos{1});
    QVERIFY(!m_text1->isPasting());
    QTRY_COMPARE(m_text2->text().size(), std::size_t{6});
    QVERIFY(ticks.count() > 50);
    // No redo brings the part of the paste back.
    QVERIFY(!m_text1->isRedoAvailable());
    QTest::keyClick(m_text1, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(m_text1->text(), u"kept\r\n"s);
    // The undo steps are those before the paste: the line break, then the typing.
    QTest::keyClick(m_text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_text1->text(), u"kept"s);
    QTest::keyClick(m_text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_text1->text(), u""s);
}

// Chunks long enough to stay in the buffers they were decoded into: the text is exact, an
// edit inside it lands there alone, the paste is one undo step whose redo is exact, and an
// owner gone part-way leaves the box as it was.
void X11SelectionTest::longChunksGoInWhereTheyWereDecoded_data()
{
    QTest::addColumn<bool>("plain");
    QTest::newRow("Plain Text: (CR LF)") << true;
    QTest::newRow("Encrypted Text:") << false;
}

void X11SelectionTest::longChunksGoInWhereTheyWereDecoded()
{
    QFETCH(bool, plain);
    ExactTextView &box = plain ? *m_text1 : *m_text2;
    ExactTextView &other = plain ? *m_text2 : *m_text1;
    constexpr std::size_t Size = 3000000;
    constexpr std::size_t Chunk = 262144;
    const std::u16string before = box.text().copy(0, 4);
    box.setFocus();
    box.setSelection(TextPos{2}, TextPos{2});
    {
        Owner owner({"--fill", QString::number(Size), "--chunk", QString::number(Chunk)});
        pasteInto(box);
        QTRY_VERIFY_WITH_TIMEOUT(!box.isWaitingForOtherProgram() && !box.isPasting(), 30000);
    }
    const std::u16string pasted = before.substr(0, 2) + Prose(Size, plain) + before.substr(2);
    QVERIFY(box.text() == TextRef(pasted));
    QTRY_COMPARE_WITH_TIMEOUT(other.text().size(), pasted.size(), 30000);
    // Into the middle of the fourth chunk, and back out.
    constexpr std::size_t Inside = 3 * Chunk + 1000;
    box.setSelection(TextPos{Inside}, TextPos{Inside});
    QTest::keyClick(&box, Qt::Key_X);
    std::u16string typed = pasted;
    typed.insert(Inside, u"x");
    QVERIFY(box.text() == TextRef(typed));
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(box.text() == TextRef(pasted));
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(box.text() == TextRef(before));
    QTest::keyClick(&box, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(box.text() == TextRef(pasted));
    QTRY_COMPARE_WITH_TIMEOUT(other.text().size(), pasted.size(), 30000);

    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(box.text() == TextRef(before));
    Owner dying({"--fill", QString::number(Size), "--chunk", QString::number(Chunk), "--die-after", "5"});
    box.setOtherProgramTimeout(1000);
    pasteInto(box);
    QTRY_VERIFY_WITH_TIMEOUT(box.text().size() > Chunk, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(box.transfer(), ExactTextView::Transfer::GaveUp, 10000);
    QVERIFY(box.text() == TextRef(before));
    QTRY_COMPARE(other.text().size(), std::size_t{4});
}

void X11SelectionTest::longChunksOfEveryKindGoInExact_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<int>("chunk");
    // Slices of 200000 units: a few chunks fill one, and go in whole.
    QTest::newRow("Plain Text: UTF-8, chunks cut inside characters") << true << false << 40001;
    QTest::newRow("Encrypted Text: UTF-8, chunks cut inside characters") << false << false << 65537;
    QTest::newRow("Plain Text: our UTF-16, odd chunks") << true << true << 131075;
    QTest::newRow("Encrypted Text: our UTF-16") << false << true << 131072;
}

// Long chunks of characters of every length, line breaks of every kind and runs of short
// lines (which grow the most made CR LF) go in as the whole decoded at once; an edit across
// pieces that went in whole, its undo, and the paste's undo and redo are exact; an owner
// gone part-way leaves the box as it was.
void X11SelectionTest::longChunksOfEveryKindGoInExact()
{
    QFETCH(bool, plain);
    QFETCH(bool, exact);
    QFETCH(int, chunk);
    ExactTextView &box = plain ? *m_text1 : *m_text2;
    const std::u16string before = box.text().copy(0, 4);
    const QString pattern = QStringLiteral("Caf\u00E9 \u20AC5 \U0001F600 line\r\nnext\n\n\n\n\n\n\n\nlone\rcr\r\n")
                            + QString(300, u'a') + QStringLiteral("\r\n\r\n\r\n\n\u00E9\u00E9\u00E9\U0001F601\n");
    QString text;
    while (text.size() < 3000000)
        text += pattern;
    QString expected = text;
    if (plain && !exact)
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(u'\r', u'\n')
            .replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const std::u16string units(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()));
    const QByteArray bytes = exact ? Utf16le(units) : text.toUtf8();
    box.setPasteSliceBytes(200000);
    box.setFocus();
    box.setSelection(TextPos{2}, TextPos{2});
    {
        Owner owner({"--chunk", QString::number(chunk), "--targets",
                     exact ? QStringLiteral("application/x-tevrin-text-utf16le") : QStringLiteral("UTF8_STRING")},
                    bytes);
        pasteInto(box);
        QTRY_VERIFY_WITH_TIMEOUT(!box.isWaitingForOtherProgram() && !box.isPasting(), 30000);
    }
    const std::u16string in(reinterpret_cast<const char16_t *>(expected.utf16()),
                            static_cast<std::size_t>(expected.size()));
    const std::u16string pasted = before.substr(0, 2) + in + before.substr(2);
    QCOMPARE(box.text().size(), pasted.size());
    QVERIFY(box.text() == TextRef(pasted));
    // Half a mebibyte cut from across the pieces, and put back.
    box.setSelection(TextPos{1000001}, TextPos{1500001});
    QTest::keyClick(&box, Qt::Key_Delete);
    std::u16string cut = pasted;
    cut.erase(1000001, 500000);
    QVERIFY(box.text() == TextRef(cut));
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(box.text() == TextRef(pasted));
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(box.text() == TextRef(before));
    QTest::keyClick(&box, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(box.text() == TextRef(pasted));
    // An owner gone after some of it went in whole: the box is as it was.
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    Owner dying({"--chunk", QString::number(chunk), "--die-after", "12", "--targets",
                 exact ? QStringLiteral("application/x-tevrin-text-utf16le") : QStringLiteral("UTF8_STRING")},
                bytes);
    box.setOtherProgramTimeout(1000);
    pasteInto(box);
    QTRY_COMPARE_WITH_TIMEOUT(box.transfer(), ExactTextView::Transfer::GaveUp, 10000);
    QVERIFY(box.text() == TextRef(before));
}

// An owner that does not say how long its text is gets room made for a long one; a short
// text that came so holds little more memory than it takes (the room is address space that
// nothing wrote).
void X11SelectionTest::aShortUnsizedPasteHoldsLittleMemory()
{
    auto residentKiB = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1L;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("RssAnon:"))
                return line.mid(8).trimmed().split(' ').front().toLong();
        }
        return -1L;
    };
    const long before = residentKiB();
    QVERIFY(before >= 0);
    {
        Owner owner({"--fill", "4000", "--chunk", "1000", "--unsized"});
        pasteInto(*m_text1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_text1->isWaitingForOtherProgram() && !m_text1->isPasting(), 10000);
    }
    QCOMPARE(m_text1->text().size(), std::size_t{4 + 4000 + 4000 / 45});
    const long after = residentKiB();
    QVERIFY2(after < before + 4096, qPrintable(QStringLiteral("%1 KiB more").arg(after - before)));
}

// Another program's paste is converted into the other box once all of it has come, not a
// piece at a time: its pieces could still be taken back, and under a short memory the other
// box would be left holding part of it.
void X11SelectionTest::theOtherBoxWaitsForAPasteStillComing()
{
    Owner owner({"--fill", "400000", "--chunk", "65536", "--delay", "60"});
    std::vector<std::size_t> whileComing;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        if (m_text2->isWaitingForOtherProgram())
            whileComing.push_back(m_text1->text().size());
    });
    look.start(5);
    m_text2->setFocus();
    QTest::keyClick(m_text2, Qt::Key_A, Qt::ControlModifier);
    pasteInto(*m_text2);
    QTRY_VERIFY_WITH_TIMEOUT(!m_text2->isWaitingForOtherProgram() && !m_text2->isPasting(), 10000);
    QTRY_COMPARE(m_text1->text().size(), std::size_t{400000});
    QVERIFY(whileComing.size() > 20);
    for (const std::size_t size : whileComing)
        QCOMPARE(size, std::size_t{4});
}

QTEST_MAIN(X11SelectionTest)
#include "x11_selection_test.moc"
