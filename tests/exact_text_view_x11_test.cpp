// The exact text box and the real X11 clipboard: another program (xclip) reads what the
// box copied and offers what the box pastes, so every byte crosses the X server.
// Run on a real X server: tests/with_xvfb.sh with QT_QPA_PLATFORM=xcb.
#include "text_view/view/exact_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <string>

using namespace std::string_literals;

Q_DECLARE_METATYPE(std::u16string)

namespace {

// Waits for another program while this process's event loop runs (the box answers it, or a
// drag follows its pointer). Once the loop has seen the program end, waitForFinished()
// says false at once, so the state is what tells.
void FinishWhileServing(QProcess &process)
{
    QDeadlineTimer deadline(60000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    QVERIFY2(process.state() == QProcess::NotRunning, qPrintable(process.program() + QStringLiteral(" hangs")));
}

QByteArray Utf16Bytes(std::u16string_view text)
{
    return {reinterpret_cast<const char *>(text.data()), static_cast<qsizetype>(text.size() * 2)};
}

// What another program reads from the clipboard as the given target.
QByteArray ReadClipboard(const QString &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard"), QStringLiteral("-t"), target});
    // The box answers the request from this process's event loop while xclip waits.
    FinishWhileServing(xclip);
    return xclip.readAllStandardOutput();
}

// Another program owns the clipboard and offers `data` as `target`, until stopped.
class ForeignClipboard
{
public:
    ForeignClipboard(const QString &target, const QByteArray &data)
    {
        m_xclip.start(QStringLiteral("xclip"),
                      {QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                       QStringLiteral("clipboard"), QStringLiteral("-t"), target});
        m_xclip.waitForStarted();
        m_xclip.write(data);
        m_xclip.closeWriteChannel();
    }
    ~ForeignClipboard()
    {
        m_xclip.kill();
        m_xclip.waitForFinished();
    }
    ForeignClipboard(const ForeignClipboard &) = delete;
    ForeignClipboard &operator=(const ForeignClipboard &) = delete;

private:
    QProcess m_xclip;
};

// Drags with the real pointer from one point to another (global coordinates), slowly
// enough for the X server's drag protocol, as a user would.
void DragWithPointer(QPoint from, QPoint to)
{
    auto n = [](int v) { return QString::number(v); };
    const QPoint mid = (from + to) / 2;
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                              n(from.x()),
                                              n(from.y()),
                                              QStringLiteral("sleep"),
                                              QStringLiteral("0.1"),
                                              QStringLiteral("mousedown"),
                                              QStringLiteral("1"),
                                              QStringLiteral("sleep"),
                                              QStringLiteral("0.1"),
                                              QStringLiteral("mousemove"),
                                              n(from.x() + 12),
                                              n(from.y()),
                                              QStringLiteral("sleep"),
                                              QStringLiteral("0.2"),
                                              QStringLiteral("mousemove"),
                                              n(mid.x()),
                                              n(mid.y()),
                                              QStringLiteral("sleep"),
                                              QStringLiteral("0.2"),
                                              QStringLiteral("mousemove"),
                                              n(to.x()),
                                              n(to.y()),
                                              QStringLiteral("sleep"),
                                              QStringLiteral("0.3"),
                                              QStringLiteral("mouseup"),
                                              QStringLiteral("1")});
    // The drag runs in this process's event loop while xdotool moves the pointer.
    FinishWhileServing(xdotool);
}

QPoint GlobalAt(const ExactTextView &box, TextPos position)
{
    return box.viewport()->mapToGlobal(box.atomRect(position).center().toPoint());
}

bool ForeignOwnsClipboard()
{
    return !QGuiApplication::clipboard()->ownsClipboard() && QGuiApplication::clipboard()->mimeData() != nullptr
           && !QGuiApplication::clipboard()->mimeData()->formats().isEmpty();
}

} // namespace

class ExactTextViewX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copyReachesOtherPrograms_data();
    void copyReachesOtherPrograms();
    void pasteFromAnotherProgramIsExact_data();
    void pasteFromAnotherProgramIsExact();
    void pasteOfPlainTextFromAnotherProgram_data();
    void pasteOfPlainTextFromAnotherProgram();
    void primarySelectionBothWays();
    void dragWithinABoxMovesTheText();
    void task_dragIntoTheOtherBoxIsACopy();

private:
    void cases();
};

void ExactTextViewX11Test::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QProcess which;
    which.start(QStringLiteral("xclip"), {QStringLiteral("-version")});
    QVERIFY2(which.waitForFinished(), "xclip is needed");
}

// Each text, and the UTF-8 that other programs should read for it.
void ExactTextViewX11Test::cases()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("NUL inside") << u"a\u0000b"s << QByteArray("a\0b", 3);
    QTest::newRow("NUL at the end") << u"ab\u0000"s << QByteArray("ab\0", 3);
    QTest::newRow("NUL alone") << u"\u0000"s << QByteArray("\0", 1);
    QTest::newRow("controls and line breaks")
        << u"\u0001\u001b\u007f\r\n\r\u0081\n\t"s << QByteArray("\x01\x1b\x7f\r\n\r\xc2\x81\n\t");
    QTest::newRow("separators and reserved characters")
        << u"\u2028\u2029\ufdd0\ufdd1\ufffc\u00a0"s
        << QByteArray("\xe2\x80\xa8\xe2\x80\xa9\xef\xb7\x90\xef\xb7\x91\xef\xbf\xbc\xc2\xa0");
    QTest::newRow("byte order mark at the start") << u"\ufeffa"s
                                                  << QByteArray("\xef\xbb\xbf"
                                                                "a");
    QTest::newRow("lone surrogates and a pair") << u"\xd800"
                                                   u"x\xdc00\xd83d\xde00"s
                                                << QByteArray("\xef\xbf\xbdx\xef\xbf\xbd\xf0\x9f\x98\x80");
}

void ExactTextViewX11Test::copyReachesOtherPrograms_data()
{
    cases();
}

// The box's copy crosses the X server exactly, and other programs get readable text.
void ExactTextViewX11Test::copyReachesOtherPrograms()
{
    QFETCH(std::u16string, text);
    QFETCH(QByteArray, utf8);
    ExactTextView box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(text);
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());

    QCOMPARE(ReadClipboard(ExactTextView::ExactMimeType), Utf16Bytes(text));
    // Plain text for everyone else: UTF-8, nothing cut off at a NUL, a lone
    // surrogate (which UTF-8 cannot carry) as the replacement character.
    QCOMPARE(ReadClipboard(QStringLiteral("UTF8_STRING")), utf8);
    QCOMPARE(ReadClipboard(QStringLiteral("text/plain")), utf8);
}

void ExactTextViewX11Test::pasteFromAnotherProgramIsExact_data()
{
    cases();
}

// Whatever another program offers in the exact type goes in unchanged, also into the
// box that normalises line breaks (none of these is a line break but the CR LF).
void ExactTextViewX11Test::pasteFromAnotherProgramIsExact()
{
    QFETCH(std::u16string, text);
    ForeignClipboard foreign(ExactTextView::ExactMimeType, Utf16Bytes(text));
    QTRY_VERIFY(ForeignOwnsClipboard());
    ExactTextView box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(box.text(), text);
}

void ExactTextViewX11Test::pasteOfPlainTextFromAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<std::u16string>("exact");
    QTest::addColumn<std::u16string>("normalized");
    QTest::newRow("lines broken with LF") << QByteArray("one\ntwo\n") << u"one\ntwo\n"s << u"one\r\ntwo\r\n"s;
    QTest::newRow("NUL and ESC inside") << QByteArray("a\0b\x1b", 4) << u"a\u0000b\u001b"s << u"a\u0000b\u001b"s;
    // Raw bytes, not Qt's conversion (which takes a NUL at the end for a C string's
    // terminator and a leading U+FEFF for a byte order mark): both stay.
    QTest::newRow("NUL that ends the text") << QByteArray("ab\0", 3) << u"ab\u0000"s << u"ab\u0000"s;
    QTest::newRow("U+FEFF at the start") << QByteArray("\xef\xbb\xbfx") << u"\uFEFFx"s << u"\uFEFFx"s;
    QTest::newRow("accented letters") << QByteArray("caf\xc3\xa9\r\n") << u"caf\u00e9\r\n"s << u"caf\u00e9\r\n"s;
}

void ExactTextViewX11Test::pasteOfPlainTextFromAnotherProgram()
{
    QFETCH(QByteArray, utf8);
    QFETCH(std::u16string, exact);
    QFETCH(std::u16string, normalized);
    ForeignClipboard foreign(QStringLiteral("UTF8_STRING"), utf8);
    QTRY_VERIFY(ForeignOwnsClipboard());
    ExactTextView box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(box.text(), exact);
    box.setText(u"");
    box.setPasteMode(ExactTextView::PasteMode::NormalizeLineBreaks);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(box.text(), normalized);
}

// Selecting with the mouse offers the exact text as the PRIMARY selection; a middle click
// pastes another program's PRIMARY selection where it clicks.
void ExactTextViewX11Test::primarySelectionBothWays()
{
    ExactTextView box;
    box.resize(300, 120);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(u"one \u0000two three"s);
    const QPoint word = box.atomRect(TextPos{5}).center().toPoint();
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, word);
    QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, word);
    QCOMPARE(box.selectedText(), u"two"s);
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsSelection());
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary"),
                                          QStringLiteral("-t"), ExactTextView::ExactMimeType});
    FinishWhileServing(xclip);
    QCOMPARE(xclip.readAllStandardOutput(), Utf16Bytes(u"two"));

    QProcess offer;
    offer.start(QStringLiteral("xclip"),
                {QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                 QStringLiteral("primary"), QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    offer.waitForStarted();
    offer.write("NEW");
    offer.closeWriteChannel();
    QTRY_VERIFY(!QGuiApplication::clipboard()->ownsSelection());
    const QPoint start = box.atomRect(TextPos{0}).topLeft().toPoint() + QPoint(0, 3);
    QTest::mouseClick(box.viewport(), Qt::MiddleButton, {}, start);
    QTRY_COMPARE(box.text(), u"NEWone \u0000two three"s);
    offer.kill();
    offer.waitForFinished();
}

void ExactTextViewX11Test::dragWithinABoxMovesTheText()
{
    ExactTextView box;
    box.resize(300, 120);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(u"one two three"s);
    box.setSelection(TextPos{4}, TextPos{8}); // "two "
    DragWithPointer(GlobalAt(box, TextPos{5}), GlobalAt(box, TextPos{12}) + QPoint(8, 0));
    QTRY_COMPARE(box.text(), u"one threetwo "s);
    QCOMPARE(box.selectedText(), u"two "s);
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box.text(), u"one two three"s);
}

// A selection dragged from one box into the other was moved: the first box lost it,
// became the source, and overwrote the drop.
void ExactTextViewX11Test::task_dragIntoTheOtherBoxIsACopy()
{
    QWidget window;
    window.resize(620, 140);
    ExactTextView from(&window);
    ExactTextView into(&window);
    from.setGeometry(0, 0, 300, 140);
    into.setGeometry(320, 0, 300, 140);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    from.setText(u"moved\u0000?"s);
    into.setText(u"ab"s);
    from.setSelection(TextPos{0}, TextPos{6});
    DragWithPointer(GlobalAt(from, TextPos{2}), GlobalAt(into, TextPos{1}));
    QTRY_COMPARE(into.text(), u"amoved\u0000b"s);
    QCOMPARE(from.text(), u"moved\u0000?"s);
}

QTEST_MAIN(ExactTextViewX11Test)
#include "exact_text_view_x11_test.moc"
