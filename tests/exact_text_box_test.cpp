// Tests of the exact text box: every code unit held, shown, copied and edited exactly.
#include "main_window/exact_text_box.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include <string>

using namespace std::string_literals;

// Lets the data tables store std::u16string in a QVariant, which addColumn and QFETCH need. It has
// to stand at global scope, before the first use of the type there.
Q_DECLARE_METATYPE(std::u16string)

namespace {

// Passes the length on explicitly, so a NUL inside the text does not end it early.
std::u16string U(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// What the document should show, worked out apart from the box: a line break is a
// block separator, a control, separator or reserved character the stand-in.
QString ExpectedDisplay(std::u16string_view text)
{
    // The result has one character per document position, not per code unit: "a\r\nb" is four
    // units but gives three characters.
    QString display;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Covers tab, lone CR and lone LF as well, since all three lie below 0x20.
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        const bool reserved = c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            display += QChar::ParagraphSeparator;
            ++i;
        } else if (control || reserved) {
            display += QChar(ExactTextBox::StandIn);
        } else {
            display += QChar(c);
        }
    }
    return display;
}

// Reads the box's own clipboard format rather than plain text, taking the bytes as code units in
// the machine's byte order. If the format is absent, data() returns no bytes and the result is an
// empty string, so the comparison in the calling test fails.
std::u16string ClipboardExact()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    const QByteArray bytes = mime->data(ExactTextBox::ExactMimeType);
    // The size comes from the byte count, not from a terminator, so NULs in the text are kept. Two
    // bytes make one unit.
    std::u16string text(static_cast<std::size_t>(bytes.size()) / 2, u'\0');
    std::memcpy(text.data(), bytes.constData(), text.size() * 2);
    return text;
}

// Code units drawn so that the awkward ones come often.
std::u16string RandomText(QRandomGenerator &random, int length)
{
    // The s suffix is what keeps the whole list: built from a plain literal, the string would end
    // at the NUL in fourth place and only CR, LF and tab would be drawn.
    static const std::u16string awkward = u"\r\n\t\u0000\u001b\u007f\u0081\u008d\u008f\u0090\u009d"
                                          u"\u2028\u2029\ufdd0\ufdd1\ufffc\u00a0\u240d\u2014\xd800\xdc00\ufeff"s;
    std::u16string text;
    // The length counts draws, not units. A CR LF draw adds two units, so 39 draws can give up to
    // 78.
    for (int i = 0; i < length; ++i) {
        switch (random.bounded(4)) {
        case 0: text += awkward[random.bounded(static_cast<int>(awkward.size()))]; break;
        case 1: text += u"\r\n"; break;
        case 2: text += static_cast<char16_t>(u'a' + random.bounded(26)); break;
        // Any value of the 16 bits may come, unpaired surrogates included, so the text need not be
        // valid UTF-16.
        default: text += static_cast<char16_t>(random.bounded(0x10000)); break;
        }
    }
    return text;
}

// Takes document positions, where a CR LF pair counts as one. The anchor goes to the first
// position and the caret to the second; equal values leave just a caret with no selection.
void SelectTextRange(ExactTextBox &box, int documentFrom, int documentTo)
{
    // textCursor() returns a copy, so moving it has no effect on the box until setTextCursor()
    // hands it back.
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(documentFrom);
    cursor.setPosition(documentTo, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each row of its data table, so
// every case gets a fresh box with an empty undo history. The clipboard is shared and not reset:
// each test that reads it must fill it first.
class ExactTextBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void randomTextsRoundTrip();
    void lineBreakShapes_data();
    void lineBreakShapes();
    void typingNextToMark_data();
    void typingNextToMark();
    void typingOverMarkWithItsStandIn();
    void enterInsertsCrLf();
    void deletionJoinsLoneCrAndLf();
    void copyPasteRoundTrip_data();
    void copyPasteRoundTrip();
    void cutGivesExactUnits();
    void pasteModes_data();
    void pasteModes();
    void dropInsertsExactUnits();
    void undoRedo();
    void changeOnlyForUserEdits();
    void task_pingPong_noChangeOnProgramWrite();
    void equalWriteKeepsCaretSelectionScrollAndUndo();
    void differingWriteKeepsScroll();
    void differingWriteKeepsScrollInOneLongParagraph();
    void differingWriteKeepsCaretAfterChange();
    void marksDrawDistinctly();
    void markTooltipNamesTheCodeUnit();
    void longRunWithoutBreaksWrapsAnywhere();
    void markLooksTheSameWhateverIsSelectedElsewhere();

private:
    // Has no parent widget, so cleanup() must delete it. Valid only between init() and cleanup().
    ExactTextBox *box = nullptr;
};

void ExactTextBoxTest::init()
{
    box = new ExactTextBox;
    // A small fixed size makes the long texts of the scroll tests overflow the view.
    box->resize(393, 193);
    box->show();
    // The tests read cursor rectangles, scroll values and grabbed pictures, so the window has to
    // be on screen before they start.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    box->setFocus();
}

void ExactTextBoxTest::cleanup()
{
    delete box;
    box = nullptr;
}

void ExactTextBoxTest::randomTextsRoundTrip()
{
    // A fixed seed draws the same texts on each run, so a failing round can be repeated.
    QRandomGenerator random(20261222);
    std::u16string previous;
    for (int round = 0; round < 300; ++round) {
        std::u16string text = RandomText(random, random.bounded(40));
        if (round % 2 == 1 && !previous.empty()) {
            // A program write that differs in one place only, as a tick's does.
            text = previous;
            // The upper bound is size + 1, so the change may also fall behind the last unit and
            // append.
            const auto at = static_cast<std::size_t>(random.bounded(static_cast<int>(previous.size()) + 1));
            // Removes zero to two units, clamped to what is left: with ten units and a start at 9,
            // a cut of 2 becomes 1. The cut may fall inside a CR LF pair and leave half of it as a
            // mark.
            const auto cut = std::min<std::size_t>(random.bounded(3), text.size() - at);
            text.replace(at, cut, RandomText(random, random.bounded(3)));
        }
        box->setText(text);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->document()->toRawText(), ExpectedDisplay(text));
        // An empty text gives no selection to copy, and the clipboard could still hold the text of
        // an earlier round.
        if (!text.empty()) {
            box->selectAll();
            box->copy();
            QCOMPARE(ClipboardExact(), text);
        }
        // The positions still map: a character typed at the end lands at the end.
        box->moveCursor(QTextCursor::End);
        QTest::keyClick(box, Qt::Key_Z);
        QCOMPARE(box->text(), text + u'z');
        // Taken from the box after the typed "z", so the next odd round writes a text that differs
        // from the box's present content only at the replaced place.
        previous = box->text();
    }
}

// The line count is the number of CR LF pairs plus one. Pairs are found from left to right: in
// "\r\n\n" the first two units make the break and the last LF stays a mark, giving two lines.
void ExactTextBoxTest::lineBreakShapes_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("CR LF is a line break") << u"a\r\nb"s << 2;
    QTest::newRow("lone CR is a mark") << u"a\rb"s << 1;
    QTest::newRow("lone LF is a mark") << u"a\nb"s << 1;
    QTest::newRow("LF CR is two marks") << u"a\n\rb"s << 1;
    QTest::newRow("CR before CR LF") << u"\r\r\n"s << 2;
    QTest::newRow("CR LF before LF") << u"\r\n\n"s << 2;
    QTest::newRow("two breaks") << u"\r\n\r\n"s << 3;
    QTest::newRow("line separator is a mark") << u"a\u2028b"s << 1;
    QTest::newRow("paragraph separator is a mark") << u"a\u2029b"s << 1;
    QTest::newRow("frame markers are marks") << u"\ufdd0\ufdd1"s << 1;
    QTest::newRow("no-break space stays") << u"a\u00a0b"s << 1;
}

void ExactTextBoxTest::lineBreakShapes()
{
    QFETCH(std::u16string, text);
    QFETCH(int, lines);
    box->setText(text);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->document()->blockCount(), lines);
    QCOMPARE(box->document()->toRawText(), ExpectedDisplay(text));
}

// The column "at" is a document position. In "a\r\nb" position 2 is just before "b", though "b" is
// the fourth code unit, because the break takes one position.
void ExactTextBoxTest::typingNextToMark_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<std::u16string>("expected");
    QTest::newRow("after NUL") << u"a\u0000b"s << 2 << u"a\u0000xb"s;
    QTest::newRow("before NUL") << u"a\u0000b"s << 1 << u"ax\u0000b"s;
    QTest::newRow("between ESC and lone CR") << u"\u001b\r"s << 1 << u"\u001bx\r"s;
    QTest::newRow("after lone LF") << u"\n"s << 1 << u"\nx"s;
    QTest::newRow("after a line break") << u"a\r\nb"s << 2 << u"a\r\nxb"s;
    QTest::newRow("literal control picture stays itself") << u"\u240d"s << 1 << u"\u240dx"s;
    QTest::newRow("after literal stand-in character") << u"\u2014\u0000"s << 1 << u"\u2014x\u0000"s;
}

void ExactTextBoxTest::typingNextToMark()
{
    QFETCH(std::u16string, text);
    QFETCH(int, at);
    QFETCH(std::u16string, expected);
    box->setText(text);
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(at);
    box->setTextCursor(cursor);
    QTest::keyClick(box, Qt::Key_X);
    QCOMPARE(box->text(), expected);
    // Comparing the display too catches a mark that stayed at its old position while the stored
    // text came out right.
    QCOMPARE(box->document()->toRawText(), ExpectedDisplay(expected));
}

// The character the document holds under a mark, typed or committed over that mark,
// is the character itself.
void ExactTextBoxTest::typingOverMarkWithItsStandIn()
{
    const QString standIn(QChar(ExactTextBox::StandIn));
    // The NUL is at document position 1 and the ESC at position 3; the document shows U+2014 for
    // both.
    box->setText(u"a\u0000b\u001bc"s);
    SelectTextRange(*box, 1, 2);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, standIn);
    QApplication::sendEvent(box, &press);
    QCOMPARE(box->text(), u"a\u2014b\u001bc"s);

    // The first replacement kept the length, so the ESC is still between positions 3 and 4. This
    // time the character arrives as an input method commit instead of a key press.
    SelectTextRange(*box, 3, 4);
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(standIn);
    QApplication::sendEvent(box, &commit);
    QCOMPARE(box->text(), u"a\u2014b\u2014c"s);
    // Undo has to bring back the ESC under an unchanged document character, and must leave the
    // earlier typed U+2014 alone.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u"a\u2014b\u001bc"s);
}

void ExactTextBoxTest::enterInsertsCrLf()
{
    QTest::keyClicks(box, "ab");
    QTest::keyClick(box, Qt::Key_Left);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    // Qt's text widgets normally insert a line separator, U+2028, for Shift+Return. Here it has to
    // give the same CR LF as the other two keys.
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(box->text(), u"a\r\n\r\n\r\nb"s);
    QCOMPARE(box->document()->blockCount(), 4);
    // One Backspace must take both units of the break; removing only the LF would leave a lone CR
    // as a mark.
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), u"a\r\n\r\nb"s);
}

void ExactTextBoxTest::deletionJoinsLoneCrAndLf()
{
    // The document positions are CR at 0, "x" at 1 and LF at 2, so the caret at 2 stands just
    // behind the "x".
    box->setText(u"\rx\n");
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(2);
    box->setTextCursor(cursor);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), u"\r\n"s);
    // The text is exact at once, but the two marks may become one block separator only after the
    // event loop has run, hence the retrying compare.
    QTRY_COMPARE(box->document()->blockCount(), 2);
    // After the deletion the caret was between CR and LF. Once they form a break it has to be
    // behind both, or "y" would split them again.
    QTest::keyClicks(box, "y");
    QCOMPARE(box->text(), u"\r\ny"s);
}

void ExactTextBoxTest::copyPasteRoundTrip_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("from"); // document positions
    QTest::addColumn<int>("to");
    QTest::addColumn<std::u16string>("copied");
    // The literal is split before "F" because F is a hexadecimal digit and would be read as part
    // of the \xd800 escape. The text has 15 code units but 14 document positions, as its CR LF
    // counts once.
    const std::u16string mixed = u"A\u0000B\r\nC\rD\nE\u0001\u007f\u0081\xd800" u"F"s;
    QTest::newRow("whole text") << mixed << 0 << 14 << mixed;
    QTest::newRow("NUL alone") << mixed << 1 << 2 << u"\u0000"s;
    QTest::newRow("across a line break") << mixed << 2 << 5 << u"B\r\nC"s;
    QTest::newRow("line break alone") << mixed << 3 << 4 << u"\r\n"s;
    QTest::newRow("lone CR and LF") << mixed << 5 << 8 << u"\rD\n"s;
    QTest::newRow("lone surrogate and controls") << mixed << 10 << 14 << u"\u007f\u0081\xd800" u"F"s;
}

void ExactTextBoxTest::copyPasteRoundTrip()
{
    QFETCH(std::u16string, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(std::u16string, copied);
    box->setText(text);
    SelectTextRange(*box, from, to);
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(ClipboardExact(), copied);
    // Drops the selection too, so the paste appends to the text instead of replacing the copied
    // part.
    box->moveCursor(QTextCursor::End);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), text + copied);

    // Into a box of the other mode, CR LF and exact units still go in as they are
    // apart from line breaks.
    ExactTextBox other;
    // The second box shares only the clipboard with the first, so the units must have travelled
    // through it.
    other.show();
    other.setFocus();
    QTest::keyClick(&other, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(other.text(), copied);
}

void ExactTextBoxTest::cutGivesExactUnits()
{
    box->setText(u"x\u0000\r\ny"s);
    // Positions 1 to 3 cover the NUL and the break, which are three code units.
    SelectTextRange(*box, 1, 3);
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(ClipboardExact(), u"\u0000\r\n"s);
    QCOMPARE(box->text(), u"xy"s);
    // The cut leaves the caret between "x" and "y", so pasting there must restore the original
    // text.
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), u"x\u0000\r\ny"s);
}

// These rows put only plain text on the clipboard, without the exact format. When normalizing, a
// CR LF pair, a lone CR and a lone LF each become one CR LF, so "\r\r\n" gives two breaks. Other
// controls, U+2028 among them, stay unchanged in both modes.
void ExactTextBoxTest::pasteModes_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<std::u16string>("exact");
    QTest::addColumn<std::u16string>("normalized");
    QTest::newRow("LF from another program") << QStringLiteral("a\nb") << u"a\nb"s << u"a\r\nb"s;
    QTest::newRow("lone CR") << QStringLiteral("a\rb") << u"a\rb"s << u"a\r\nb"s;
    QTest::newRow("CR LF stays one break") << QStringLiteral("a\r\nb") << u"a\r\nb"s << u"a\r\nb"s;
    QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << u"a\n\rb"s << u"a\r\n\r\nb"s;
    QTest::newRow("CR CR LF") << QStringLiteral("\r\r\n") << u"\r\r\n"s << u"\r\n\r\n"s;
    QTest::newRow("other controls go in as they are")
        << QString(reinterpret_cast<const QChar *>(u"\u0000\t\u2028"), 3) << u"\u0000\t\u2028"s << u"\u0000\t\u2028"s;
}

void ExactTextBoxTest::pasteModes()
{
    QFETCH(QString, clipboard);
    QFETCH(std::u16string, exact);
    QFETCH(std::u16string, normalized);
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), exact);
    // Empties the box but not the clipboard, so the second paste takes the same text in the other
    // mode.
    box->setText(u"");
    box->setPasteMode(ExactTextBox::PasteMode::NormalizeLineBreaks);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), normalized);
    QCOMPARE(box->document()->toRawText(), ExpectedDisplay(normalized));
}

void ExactTextBoxTest::dropInsertsExactUnits()
{
    box->setText(u"ab");
    box->moveCursor(QTextCursor::Start);
    QSignalSpy changes(box, &ExactTextBox::Change);
    QMimeData mime;
    const std::u16string dropped = u"\u0000\r\n\u001b"s;
    // Four code units of two bytes each make the 8 bytes.
    mime.setData(ExactTextBox::ExactMimeType, QByteArray(reinterpret_cast<const char *>(dropped.data()), 8));
    // Both formats are offered at once; the exact one has to win over the plain text.
    mime.setText(QStringLiteral("ignored"));
    const QPoint at = box->cursorRect(box->textCursor()).center(); // before "a"
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Drag and drop events of a scroll area arrive at its viewport, so they are sent there and not
    // to the box.
    QApplication::sendEvent(box->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &drop);
    QCOMPARE(box->text(), dropped + u"ab");
    // The drop is one edit and reports one Change, however many units it inserts.
    QCOMPARE(changes.count(), 1);
}

void ExactTextBoxTest::undoRedo()
{
    // The three typed letters have to merge into one undo step. With the paste and the deletion
    // below, that makes three steps to undo.
    QTest::keyClicks(box, "abc");
    QGuiApplication::clipboard()->setText(QString(reinterpret_cast<const QChar *>(u"\u0000\r\n"), 3));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), u"bc\u0000\r\n"s);

    // Created after the edits, so it counts only the Changes that undoing causes.
    QSignalSpy changes(box, &ExactTextBox::Change);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u"abc\u0000\r\n"s);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u"abc"s);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u""s);
    QCOMPARE(changes.count(), 3);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(changes.count(), 3); // nothing left to undo

    // Both redo shortcuts are tried: Ctrl+Shift+Z brings back the typing, then Ctrl+Y the paste
    // and the deletion.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(box->text(), u"abc"s);
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(box->text(), u"abc\u0000\r\n"s);
    QCOMPARE(box->document()->toRawText(), ExpectedDisplay(u"abc\u0000\r\n"s));
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(box->text(), u"bc\u0000\r\n"s);
    // A new edit drops what could have been redone.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClicks(box, "x");
    QVERIFY(!box->isRedoAvailable());
}

void ExactTextBoxTest::changeOnlyForUserEdits()
{
    QSignalSpy changes(box, &ExactTextBox::Change);
    QTest::keyClicks(box, "ab");
    // Each key reports its own Change, even though typed letters may share an undo step.
    QCOMPARE(changes.count(), 2);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(changes.count(), 3);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(changes.count(), 4);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(changes.count(), 5);
    QInputMethodEvent commit(QString(), {});
    // A commit of two units is still one Change, and its lone CR goes in as a mark, not as a line
    // break.
    commit.setCommitString(QString(reinterpret_cast<const QChar *>(u"\u00e9\r"), 2));
    QApplication::sendEvent(box, &commit);
    QCOMPARE(changes.count(), 6);
    QCOMPARE(box->text(), u"a\u00e9\r"s);
}

// With a Change on the program's write the two boxes would rewrite each other on
// every tick, and a character the code page lacks would turn into "?" under the
// user's caret.
void ExactTextBoxTest::task_pingPong_noChangeOnProgramWrite()
{
    QSignalSpy changes(box, &ExactTextBox::Change);
    box->setText(u"first");
    box->setText(u"fir\u0000st"s);
    // Writes the same text again, so the equal write is covered as well as the differing ones.
    box->setText(u"fir\u0000st"s);
    box->setText(u"");
    QCOMPARE(changes.count(), 0);
}

void ExactTextBoxTest::equalWriteKeepsCaretSelectionScrollAndUndo()
{
    std::u16string text;
    for (int i = 0; i < 200; ++i)
        text += u"line " + U(QString::number(i)) + u"\r\n";
    box->setText(text);
    box->moveCursor(QTextCursor::Start);
    // Typing gives the box an undo step that a careless rewrite would lose.
    QTest::keyClicks(box, "q");
    text = u"q" + text;
    box->verticalScrollBar()->setValue(50);
    SelectTextRange(*box, 300, 340);
    // Read after the selection is set, because placing the caret may itself scroll the view.
    const int scroll = box->verticalScrollBar()->value();
    box->setText(text);
    QCOMPARE(box->textCursor().anchor(), 300);
    QCOMPARE(box->textCursor().position(), 340);
    QCOMPARE(box->verticalScrollBar()->value(), scroll);
    QVERIFY(box->isUndoAvailable());
}

void ExactTextBoxTest::differingWriteKeepsScroll()
{
    std::u16string text;
    for (int i = 0; i < 300; ++i)
        text += u"line " + U(QString::number(i)) + u"\r\n";
    box->setText(text);
    // Lets the layout finish, so that the scroll bar has its full range before a value is set.
    QApplication::processEvents();
    box->verticalScrollBar()->setValue(120);
    const QString topLine = box->cursorForPosition(QPoint(1, 1)).block().text();

    // Below the view.
    std::u16string below = text;
    below.replace(below.size() - 5, 1, u"X\r\nextra");
    box->setText(below);
    QCOMPARE(box->verticalScrollBar()->value(), 120);
    QCOMPARE(box->cursorForPosition(QPoint(1, 1)).block().text(), topLine);

    // Above the view, with lines added: the same text stays at the top.
    std::u16string above = below;
    above.insert(2, u"\r\nnew\r\nlines\r\n");
    box->setText(above);
    QCOMPARE(box->cursorForPosition(QPoint(1, 1)).block().text(), topLine);

    // Inside the view.
    std::u16string inside = above;
    const std::size_t at = inside.find(u"line 125");
    // The replacement is as long as what it replaces, so no line moves.
    inside.replace(at, 4, u"LINE");
    box->setText(inside);
    QCOMPARE(box->cursorForPosition(QPoint(1, 1)).block().text(), topLine);
}

void ExactTextBoxTest::differingWriteKeepsScrollInOneLongParagraph()
{
    // The encrypted form of many lines is one paragraph with a mark pair for each line break.
    std::u16string encrypted;
    for (int i = 0; i < 200; ++i)
        encrypted += u"ncpg" + U(QString::number(i)) + u" vjg ncbk fqi\u000f\u000c";
    box->setText(encrypted);
    QApplication::processEvents();
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum() / 2);
    const int scroll = box->verticalScrollBar()->value();
    // At a scroll value of zero the final comparison would prove nothing.
    QVERIFY(scroll > 0);
    std::u16string changed = encrypted;
    changed.insert(changed.size() - 10, u"z");
    box->setText(changed);
    QApplication::processEvents();
    QCOMPARE(box->verticalScrollBar()->value(), scroll);
}

void ExactTextBoxTest::differingWriteKeepsCaretAfterChange()
{
    box->setText(u"abc\r\ndef");
    QTextCursor cursor = box->textCursor();
    // Before the caret are "abc", the break as one position, and "de": six in all.
    cursor.setPosition(6); // between "e" and "f"
    box->setTextCursor(cursor);
    // The "X" goes in before the caret and moves it from 6 to 7. The next write changes only the
    // letter behind the caret, so it stays at 7.
    box->setText(u"aXbc\r\ndef");
    QCOMPARE(box->textCursor().position(), 7);
    box->setText(u"aXbc\r\ndeF");
    QCOMPARE(box->textCursor().position(), 7);
}

void ExactTextBoxTest::marksDrawDistinctly()
{
    // The font's own glyphs for controls are identical empty boxes; the marks differ.
    auto picture = [this](std::u16string_view text) {
        box->setText(text);
        box->viewport()->repaint();
        return box->viewport()->grab().toImage();
    };
    // Needs the s suffix: a view made from the plain literal would stop at the NUL and be empty.
    const QImage nul = picture(u"\u0000"s);
    const QImage esc = picture(u"\u001b");
    const QImage soh = picture(u"\u0001");
    const QImage empty = picture(u"");
    QVERIFY(nul != esc);
    QVERIFY(nul != soh);
    QVERIFY(esc != soh);
    QVERIFY(nul != empty);
    // A literal stand-in character is no mark.
    QVERIFY(picture(u"\u2014") != picture(u"\u0000"s));
}

void ExactTextBoxTest::markTooltipNamesTheCodeUnit()
{
    box->setText(u"ab\u001bcd"s);
    QTextCursor before = box->textCursor();
    before.setPosition(2);
    QTextCursor after = box->textCursor();
    after.setPosition(3);
    // The ESC lies between document positions 2 and 3, so the two caret rectangles give the left
    // and right edges of its cell. The cursors are copies and do not move the box's own caret.
    const QRect cell(box->cursorRect(before).topLeft(), box->cursorRect(after).bottomLeft());
    QHelpEvent onMark(QEvent::ToolTip, cell.center(), box->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(box->viewport(), &onMark);
    // The tooltip is shown and hidden with some delay, so both checks retry.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("ESC (U+001B)"));

    // Three pixels left of the mark is on the letter "b", where no tooltip may appear.
    const QPoint onLetter(box->cursorRect(before).left() - 3, cell.center().y());
    QHelpEvent elsewhere(QEvent::ToolTip, onLetter, box->viewport()->mapToGlobal(onLetter));
    QApplication::sendEvent(box->viewport(), &elsewhere);
    QTRY_VERIFY(QToolTip::text().isEmpty());
}

// Word wrapping a long run with no place to wrap takes time that grows with the
// square of its length (seconds for a pasted block of base64); such a text wraps
// anywhere, and word wrapping comes back when the run is gone.
void ExactTextBoxTest::longRunWithoutBreaksWrapsAnywhere()
{
    box->setText(u"short words here");
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    const std::u16string run(5000, u'A');
    QGuiApplication::clipboard()->setText(QString(reinterpret_cast<const QChar *>(run.data()), 5000));
    // The run arrives by a user's paste and leaves by undo, so the wrap mode has to follow edits
    // as well as program writes.
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAnywhere);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u"short words here"s);
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Marks are places to wrap: encrypted text with a line break every 70 characters
    // wraps at words.
    std::u16string encrypted;
    for (int i = 0; i < 100; ++i)
        encrypted += std::u16string(68, u'q') + u"\u000f\u000c";
    box->setText(encrypted);
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// A selection is drawn on the marks it covers and on no other.
void ExactTextBoxTest::markLooksTheSameWhateverIsSelectedElsewhere()
{
    box->setText(u"first line\r\nsecond \u0000\u001b\u000f\u000c line"s);
    box->moveCursor(QTextCursor::End);
    QTextCursor second = box->textCursor();
    second.movePosition(QTextCursor::StartOfBlock);
    // A strip as wide as the viewport and one line high, so that changes drawn on the first line
    // stay out of the picture.
    const QRect line2(0, box->cursorRect(second).top(), box->viewport()->width(), box->cursorRect(second).height());
    auto picture = [&] {
        box->viewport()->repaint();
        return box->viewport()->grab(line2).toImage();
    };
    SelectTextRange(*box, 1, 1); // the caret out of the second line in both pictures
    const QImage unselected = picture();
    // Selects "first" on the first line only; the strip with the marks must come out identical,
    // pixel for pixel.
    SelectTextRange(*box, 0, 5);
    QCOMPARE(picture(), unselected);
}

// Supplies main() with a QApplication, which the widgets and the clipboard need, and runs the test
// slots.
QTEST_MAIN(ExactTextBoxTest)
#include "exact_text_box_test.moc"
