// Tests of the exact text view: every code unit held, shown, copied and edited exactly.
#include "text_view/document/atoms.h"
#include "text_view/document/line_breaks.h"
#include "text_view/document/positions.h"
#include "text_view/document/qt_string.h"
#include "text_view/input/clipboard.h"
#include "text_view/layout/invisible_marks.h"
#include "text_view/layout/visual_lines.h"
#include "text_view/view/exact_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QToolTip>

#include <string>
#include <tuple>
#include <vector>

using namespace std::string_literals;

// The data tables below carry std::u16string columns, and QTest stores and fetches a column
// through its metatype.
Q_DECLARE_METATYPE(std::u16string)

namespace {

std::u16string U(const QString &text)
{
    // The length is passed along with the pointer, so a NUL inside the text does not end the copy.
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// Reads back what the view put on the clipboard under its own format, without a detour through
// text/plain, where line breaks or lone surrogates might change. If the format is absent the byte
// array is empty and so is the result.
std::u16string ClipboardExact()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    const QByteArray bytes = mime->data(ExactTextView::ExactMimeType);
    // Two bytes make one unit, and the division drops an odd last byte. The copy below takes its
    // length from the string, so it reads no more bytes than the array holds.
    std::u16string text(static_cast<std::size_t>(bytes.size()) / 2, u'\0');
    std::memcpy(text.data(), bytes.constData(), text.size() * 2);
    return text;
}

// The units go in as they lie in memory, in the machine's byte order and without a terminator,
// which is how ClipboardExact() reads them. The array owns its copy, so the text passed in may be
// a temporary.
QByteArray Bytes(std::u16string_view text)
{
    return QByteArray(reinterpret_cast<const char *>(text.data()), static_cast<qsizetype>(text.size() * 2));
}

// Code units drawn so that the awkward ones come often.
std::u16string RandomText(QRandomGenerator &random, int length)
{
    // The s suffix matters: the fourth unit is NUL, and a string built from the bare pointer would
    // end after CR, LF and tab.
    static const std::u16string awkward =
        u"\r\n\t\u0000\u001b\u007f\u0081\u008d\u008f\u0090\u009d\u00ad\u200b"
        u"\u202e\u2066\u2028\u2029\ufdd0\ufdd1\ufffc\u00a0\u240d\u2014\xd800\xdc00\ufeff \u0301-"s;
    std::u16string text;
    // The length counts draws, not units. A draw that gives CR LF adds two, so the result may be
    // up to twice as long as asked.
    for (int i = 0; i < length; ++i) {
        // Five equally likely draws. The last one takes a unit from the whole 16-bit range, so
        // unpaired surrogates and unassigned codes turn up as well.
        switch (random.bounded(5)) {
        case 0: text += awkward[static_cast<std::size_t>(random.bounded(static_cast<int>(awkward.size())))]; break;
        case 1: text += u"\r\n"; break;
        case 2: text += u' '; break;
        case 3: text += static_cast<char16_t>(u'a' + random.bounded(26)); break;
        default: text += static_cast<char16_t>(random.bounded(0x10000)); break;
        }
    }
    return text;
}

// The line starts that wrapping the whole text gives.
std::vector<std::size_t> FreshStarts(const ExactTextView &view)
{
    // A second VisualLines gets the view's font, width and text and wraps from nothing, with no
    // history of edits. It is the yardstick for lines the view reached step by step.
    VisualLines lines;
    lines.setFont(view.font());
    // This must be the width the view itself wraps at. If the view's margins change, this number
    // has to follow, or the starts differ though the editing is right.
    lines.setWidth(view.viewport()->width() - 9);
    lines.reset(view.text());
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lines.count().index; ++i)
        starts.push_back(lines.start(LineNo{i}).at);
    return starts;
}

// Counts the viewport's paint events and keeps their regions.
class PaintWatcher : public QObject
{
public:
    // The filter sees the widget's events before the widget does. Qt takes the filter off again
    // when the watcher is destroyed, so a watcher on the stack may die before the widget.
    explicit PaintWatcher(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Regions are united, so after several paints this covers each place touched since the
            // watcher was made.
            painted += static_cast<QPaintEvent *>(event)->region();
            ++count;
        }
        // False lets the event go on to the widget; true would swallow the paint and leave the
        // screen stale.
        return false;
    }
};

} // namespace

// QTest runs init() before and cleanup() after each test function and each row of its table, so
// paste mode, history and memory budget start fresh each time. The system clipboard is the
// exception: it outlives the box, and a test that pastes has to fill it first. A slot ending in
// _data fills the table for the slot of the same name.
class ExactTextViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void randomTextsRoundTrip();
    void incrementalWrapEqualsWholeWrap();
    void wrapInSlicesEqualsWholeWrap();
    void lineBreakShapes_data();
    void lineBreakShapes();
    void invisibleCharactersAreMarks_data();
    void invisibleCharactersAreMarks();
    void bidiControlsDoNotReorder();
    void typingNextToMark_data();
    void typingNextToMark();
    void enterInsertsCrLf();
    void deletionJoinsLoneCrAndLf();
    void keyboardMoves_data();
    void keyboardMoves();
    void mouseSelects();
    void task_clickPastAWrappedRowStaysOnIt();
    void task_downNeverSkipsAWrappedRow();
    void selectionScrollsWhileTheMouseIsHeldBelow();
    void copyPasteRoundTrip_data();
    void copyPasteRoundTrip();
    void cutGivesExactUnits();
    void pasteModes_data();
    void pasteModes();
    void task_ownFormatPastesExactlyInEitherMode();
    void task_oddLengthOwnFormatFallsBackToText();
    void dropInsertsExactUnits();
    void wholeTextPasteAndDrop_data();
    void wholeTextPasteAndDrop();
    void undoRedo();
    void task_programWriteIsOneUndoStepOfItsOwn();
    void changeOnlyForUserEdits();
    void task_emptyInputMethodEventChangesNothing();
    void inputMethodComposesOverSelection();
    void task_clickCommitsTheCompositionWhereItWasTyped();
    void task_pressCommitRepeatedByTheInputMethodIsDropped();
    void inputMethodReplacesOverASelectionAndSelects_data();
    void inputMethodReplacesOverASelectionAndSelects();
    void inputMethodSeesTheParagraph();
    void task_pingPong_noChangeOnProgramWrite();
    void equalWriteKeepsCaretSelectionScrollAndUndo();
    void differingWriteKeepsScroll();
    void differingWriteKeepsScrollInOneLongParagraph();
    void finishingTheEstimateKeepsTheViewOnItsText();
    void theEndOfALongTextShowsBeforeTheWrapReachesIt();
    void aLongPasteGoesInSlicesAndStaysOneEdit();
    void task_scrollLaysOutAndPaintOnlyReads();
    void differingWriteKeepsCaretAfterChange();
    void programWriteMovesTheCaretAsATextCursor_data();
    void programWriteMovesTheCaretAsATextCursor();
    void task_inputMethodSelectionFarIntoAParagraphLandsWhereAsked();
    void task_deleteAndRightStepOverALongCluster();
    void marksDrawDistinctly();
    void markTooltipNamesTheCodeUnit();
    void markLooksTheSameWhateverIsSelectedElsewhere();
    void flaggedUnitsAreCountedAndUnderlined();
    void caretBlinkRepaintsOnlyTheCaret();
    void contextMenuActsOnTheExactText();

private:
    // Owned by the fixture: a top-level widget without a parent, made in init() and deleted in
    // cleanup().
    ExactTextView *box = nullptr;
};

void ExactTextViewTest::init()
{
    box = new ExactTextView;
    // A size in pixels rather than points does not depend on the screen's resolution. Together
    // with the fixed box size it keeps the wrapping of the long texts below much the same from one
    // screen to another.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    box->setFont(font);
    box->resize(393, 193);
    box->show();
    // Key presses, the blinking caret and grabbed pictures need a window that is really on screen,
    // so the focus is asked for after the window system has shown it.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QApplication::setActiveWindow(box);
    box->setFocus();
}

void ExactTextViewTest::cleanup()
{
    delete box;
    box = nullptr;
}

void ExactTextViewTest::randomTextsRoundTrip()
{
    // A fixed seed makes a failing round come back on the next run.
    QRandomGenerator random(20261222);
    std::u16string previous;
    for (int round = 0; round < 300; ++round) {
        std::u16string text = RandomText(random, random.bounded(40));
        // Even rounds write an unrelated text; odd rounds change the text the box already holds.
        // Between them they cover a write that shares almost nothing with the old text and one
        // that shares nearly all of it.
        if (round % 2 == 1 && !previous.empty()) {
            // A program write that differs in one place only, as a tick's does.
            text = previous;
            // The upper bound of bounded() is excluded, so the + 1 lets the place be the very end
            // of the text. The cut of up to two units is then held to what is left, which is
            // nothing there.
            const auto at = static_cast<std::size_t>(random.bounded(static_cast<int>(previous.size()) + 1));
            const auto cut = std::min<std::size_t>(static_cast<std::size_t>(random.bounded(3)), text.size() - at);
            text.replace(at, cut, RandomText(random, random.bounded(3)));
        }
        box->setText(text);
        QCOMPARE(box->text(), text);
        // An empty text leaves nothing to select, so there would be no new clipboard content to
        // compare with.
        if (!text.empty()) {
            box->selectAll();
            box->copy();
            QCOMPARE(ClipboardExact(), text);
        }
        // A character typed at the end lands at the end.
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Z);
        QCOMPARE(box->text(), text + u'z');
        // This takes in the "z" just typed, so the next odd round starts from exactly what the box
        // shows and differs from it in one place.
        previous = box->text().copy();
    }
}

// An edit re-wraps only from its own line on; the lines must be those of a whole wrap.
void ExactTextViewTest::incrementalWrapEqualsWholeWrap()
{
    QRandomGenerator random(7);
    std::u16string text;
    for (int i = 0; i < 60; ++i) {
        // A CR LF follows words 0, 9, 18 and so on, and a space follows the others. The text so
        // has short lines, lines that wrap between words and, with the run of "x", lines that must
        // break inside a word.
        text += u"word" + U(QString::number(i)) + (i % 9 == 0 ? u"\r\n"s : u" "s);
        if (i % 13 == 0)
            text += std::u16string(90, u'x'); // wider than a line: wraps anywhere
    }
    box->setText(text);
    // Each round starts from the result of the one before, so a wrong line start left behind by
    // one edit is carried along and shows up even if the next edit is far away.
    for (int round = 0; round < 400; ++round) {
        std::u16string next = box->text().copy();
        const auto at = static_cast<std::size_t>(random.bounded(static_cast<int>(next.size()) + 1));
        const auto cut = std::min<std::size_t>(static_cast<std::size_t>(random.bounded(6)), next.size() - at);
        next.replace(at, cut, RandomText(random, random.bounded(8)));
        // Every third round goes through the keyboard, the others through a program write, so both
        // ways into the wrap are tried. The place was drawn for the text the box still holds, so
        // it is a valid caret place or one the view moves out of an atom.
        if (round % 3 == 0) {
            box->setCaret(TextPos{at});
            QTest::keyClick(box, Qt::Key_Q);
            // The random change made above is dropped here: what was typed becomes the expected
            // text, and what these rounds put to the test is the line starts.
            next = box->text().copy();
        } else {
            box->setText(next);
        }
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < box->visualLineCount().index; ++i)
            starts.push_back(box->visualLineStart(LineNo{i}).at);
        QCOMPARE(box->text(), next);
        // The starts must match a wrap made from nothing. Comparing the starts rather than the
        // number of lines also catches two errors that cancel out in the count.
        QCOMPARE(starts, FreshStarts(*box));
    }
}

// In one long paragraph an edit wraps a few lines and estimates the rest; edits may
// come before the wrap catches up, anywhere. Once it has, the lines are those of a
// whole wrap, and meanwhile every estimated start is a place a caret can stand.
void ExactTextViewTest::wrapInSlicesEqualsWholeWrap()
{
    // Seeds that once found a start taken for proof of a wrap it did not belong to, and
    // a word broken across lines whose end decided the wrap two lines up.
    for (const quint32 seed : {99u, 2u, 5u, 8u, 57u}) {
        // Each seed gives its own text and its own chain of edits, repeatable on its own.
        QRandomGenerator random(seed);
        std::u16string text;
        for (int i = 0; i < 400; ++i)
            text += (i % 50 == 0 ? u"\r\n"s : u""s) + u"word" + U(QString::number(i % 17)) + u" ";
        // The wrap is driven directly here, without a view, so the test alone decides when the
        // remaining lines are worked out and can put several edits before that.
        VisualLines lines;
        lines.setFont(box->font());
        lines.setWidth(120);
        lines.reset(text);
        auto starts = [](const VisualLines &l) {
            std::vector<std::size_t> s;
            for (std::size_t i = 0; i < l.count().index; ++i)
                s.push_back(l.start(LineNo{i}).at);
            return s;
        };
        for (int round = 0; round < 300; ++round) {
            const auto at = static_cast<std::size_t>(random.bounded(static_cast<int>(text.size()) + 1));
            const auto cut = std::min<std::size_t>(static_cast<std::size_t>(random.bounded(4)), text.size() - at);
            // Rounds 0, 7, 14 and so on put in 200 letters without a space, far wider than a line,
            // so the wrap has to break inside the word. The other rounds put in at most four draws
            // of awkward text.
            const std::u16string with =
                round % 7 == 0 ? std::u16string(200, u'm') : RandomText(random, random.bounded(5));
            // The text is changed first, and edited() is then given the new text with the place,
            // the number of units removed and the number put in. A cut measured after the change
            // would be wrong.
            text.replace(at, cut, with);
            lines.edited(text, at, cut, with.size(), 2);
            const std::vector<std::size_t> now = starts(lines);
            // There is at least one line and it starts at 0, whatever the edit removed.
            QCOMPARE(now.front(), 0u);
            for (std::size_t i = 1; i < now.size(); ++i) {
                // Starts grow strictly, estimated ones too, so no line is empty except a last one.
                // That one may start at the very end of the text, after a closing CR LF, which is
                // why the next check allows equality.
                QVERIFY(now[i] > now[i - 1]);
                QVERIFY(now[i] <= text.size());
                // A start between CR and LF, for instance, would split one step of the caret over
                // two lines.
                QVERIFY(!exact_text::isInsideAtom(text, now[i]));
            }
            // Rounds 4, 9, 14 and so on up to 299 finish the wrap. In between, five edits pile up
            // on lines that may still be estimates, which is the state in which a stale start
            // could be mistaken for a proven one.
            if (round % 5 == 4 || round == 299) {
                // The limit turns a wrap that makes no progress into a failed check below instead
                // of a test that hangs.
                for (int slices = 0; !lines.isComplete() && slices < 10000; ++slices)
                    lines.continueWrap(text, 3);
                QVERIFY(lines.isComplete());
                VisualLines whole;
                whole.setFont(box->font());
                whole.setWidth(120);
                whole.reset(text);
                QCOMPARE(starts(lines), starts(whole));
            }
        }
    }
}

// The number of lines is the number of CR LF pairs plus one. CR, LF or a Unicode separator alone
// adds none. The texts are far narrower than the box, so wrapping adds no lines of its own.
void ExactTextViewTest::lineBreakShapes_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("CR LF is a line break") << u"a\r\nb"s << 2;
    QTest::newRow("lone CR is a mark") << u"a\rb"s << 1;
    QTest::newRow("lone LF is a mark") << u"a\nb"s << 1;
    QTest::newRow("LF CR is two marks") << u"a\n\rb"s << 1;
    // The first CR finds no LF behind it and stays a mark; the second one pairs up. That makes one
    // break and two lines.
    QTest::newRow("CR before CR LF") << u"\r\r\n"s << 2;
    // The pair is taken first, so the second LF is left alone and becomes a mark at the start of
    // line two.
    QTest::newRow("CR LF before LF") << u"\r\n\n"s << 2;
    QTest::newRow("two breaks") << u"\r\n\r\n"s << 3;
    QTest::newRow("line separator is a mark") << u"a\u2028b"s << 1;
    QTest::newRow("paragraph separator is a mark") << u"a\u2029b"s << 1;
    QTest::newRow("frame markers are marks") << u"\ufdd0\ufdd1"s << 1;
    QTest::newRow("no-break space stays") << u"a\u00a0b"s << 1;
}

void ExactTextViewTest::lineBreakShapes()
{
    QFETCH(std::u16string, text);
    QFETCH(int, lines);
    box->setText(text);
    QCOMPARE(box->text(), text);
    QCOMPARE(static_cast<int>(box->visualLineCount().index), lines);
}

// The label is the short text for the mark, the spoken name the long one. The unit travels as a
// plain int and is cast back to a code unit in the test.
void ExactTextViewTest::invisibleCharactersAreMarks_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("NUL") << 0x0000 << "NUL"
                         << "null";
    QTest::newRow("tab") << 0x0009 << "HT"
                         << "tab";
    QTest::newRow("lone CR") << 0x000D << "CR"
                             << "carriage return";
    QTest::newRow("DEL") << 0x007F << "DEL"
                         << "delete";
    QTest::newRow("unassigned code page code") << 0x0081 << "HOP"
                                               << "high octet preset";
    QTest::newRow("soft hyphen, the encrypted form of a guillemet") << 0x00AD << "SHY"
                                                                    << "soft hyphen";
    QTest::newRow("zero width space") << 0x200B << "ZWSP"
                                      << "zero width space";
    // The two columns name the same character from different sides: the label says what it is at
    // the start of a file, the spoken name is its Unicode name.
    QTest::newRow("byte order mark") << 0xFEFF << "BOM"
                                     << "zero width no-break space";
    QTest::newRow("line separator") << 0x2028 << "LS"
                                    << "line separator";
    QTest::newRow("paragraph separator") << 0x2029 << "PS"
                                         << "paragraph separator";
    QTest::newRow("right-to-left embedding") << 0x202B << "RLE"
                                             << "right-to-left embedding";
    QTest::newRow("right-to-left override") << 0x202E << "RLO"
                                            << "right-to-left override";
    QTest::newRow("first strong isolate") << 0x2068 << "FSI"
                                          << "first strong isolate";
    QTest::newRow("pop directional isolate") << 0x2069 << "PDI"
                                             << "pop directional isolate";
    // Without a name of its own the character falls back to its code, and the two forms differ:
    // the label drops the leading zero, the spoken name keeps four digits.
    QTest::newRow("unnamed format character shows its code") << 0x0600 << "600"
                                                             << "format character 0600";
}

// Every character that would show as nothing, or change how others show, is a mark.
void ExactTextViewTest::invisibleCharactersAreMarks()
{
    QFETCH(int, unit);
    QFETCH(QString, label);
    QFETCH(QString, spoken);
    const auto u = static_cast<char16_t>(unit);
    QVERIFY(ExactTextView::isMark(u));
    QCOMPARE(ExactTextView::markLabel(u), label);
    QCOMPARE(marks::spokenName(u), spoken);
    // Shown: the mark takes room, between the letters around it.
    const std::u16string text = u"a"s + u + u"b"s;
    box->setText(text);
    box->setCaret(TextPos{1});
    // The caret is measured on both sides of the mark, at 1 and at 2. The distance between the two
    // is the room the mark takes, and a character without width would leave the two places in one
    // spot.
    const int before = box->caretRect().x();
    box->setCaret(TextPos{2});
    QVERIFY(box->caretRect().x() > before + 4);
}

// Bidirectional controls show as marks and the text stays in its logical order.
void ExactTextViewTest::bidiControlsDoNotReorder()
{
    // An override, an embedding and two isolates: with ordinary bidirectional layout each of them
    // could turn or move the letters after it.
    for (const char16_t control : {u'\u202E', u'\u202B', u'\u2067', u'\u2068'}) {
        const std::u16string text = u"ab"s + control + u"cdef";
        box->setText(text);
        // Minus one lies left of any place in the view, so the first position passes even when the
        // caret stands at x 0.
        int previous = -1;
        // Seven units have eight caret places, the one after the last letter included. If x grows
        // from each to the next, nothing in the line was reordered.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            box->setCaret(TextPos{i});
            QVERIFY2(box->caretRect().x() > previous, qPrintable(QStringLiteral("at %1").arg(i)));
            previous = box->caretRect().x();
        }
    }
    // A run of right-to-left letters shows right to left, inside a line that runs left to right.
    box->setText(u"ab \u05d0\u05d1\u05d2 cd"s);
    // The three Hebrew letters are units 3 to 5, between "ab " and " cd". Each call moves the
    // caret, so the rectangle is that of the place asked for.
    auto caretX = [this](std::size_t at) {
        box->setCaret(TextPos{at});
        return box->caretRect().x();
    };
    // One unit further in the text, from 4 to 5, is one letter further left on screen: the run
    // reads right to left.
    QVERIFY(caretX(4) > caretX(5));
    // The Latin text on either side keeps its place, "ab" left of the run and "cd" right of it.
    QVERIFY(caretX(1) < caretX(4) && caretX(8) > caretX(4));
}

// Each row gives a text, a caret place and the text after typing "x" there. The marks hold exactly
// one unit each, so the expected text differs from the old one by the "x" alone.
void ExactTextViewTest::typingNextToMark_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<std::u16string>("expected");
    QTest::newRow("after NUL") << u"a\u0000b"s << 2 << u"a\u0000xb"s;
    QTest::newRow("before NUL") << u"a\u0000b"s << 1 << u"ax\u0000b"s;
    QTest::newRow("between ESC and lone CR") << u"\u001b\r"s << 1 << u"\u001bx\r"s;
    QTest::newRow("after lone LF") << u"\n"s << 1 << u"\nx"s;
    QTest::newRow("after a line break") << u"a\r\nb"s << 3 << u"a\r\nxb"s;
    // Place 2 lies between CR and LF, where no caret can stand. The "x" must land at 3, since
    // splitting the pair would turn one line break into two lone marks.
    QTest::newRow("inside a line break goes after it") << u"a\r\nb"s << 2 << u"a\r\nxb"s;
    QTest::newRow("literal control picture stays itself") << u"\u240d"s << 1 << u"\u240dx"s;
    // The dash is ordinary text and the NUL beside it is a mark. Typing between them has to tell
    // the two apart by the unit held, not by what is drawn.
    QTest::newRow("after literal stand-in character") << u"\u2014\u0000"s << 1 << u"\u2014x\u0000"s;
}

void ExactTextViewTest::typingNextToMark()
{
    QFETCH(std::u16string, text);
    QFETCH(int, at);
    QFETCH(std::u16string, expected);
    box->setText(text);
    box->setCaret(TextPos{static_cast<std::size_t>(at)});
    QTest::keyClick(box, Qt::Key_X);
    QCOMPARE(box->text(), expected);
}

// Return, Enter and Shift+Return put in the same CR LF. Qt's own text boxes put in a line
// separator for Shift+Return, which would be a mark here.
void ExactTextViewTest::enterInsertsCrLf()
{
    QTest::keyClicks(box, "ab");
    QTest::keyClick(box, Qt::Key_Left);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(box->text(), u"a\r\n\r\n\r\nb"s);
    // Three breaks give four lines, the two in the middle empty.
    QCOMPARE(box->visualLineCount().index, 4u);
    // The caret stands after the third break, and Backspace takes both of its units. Taking the LF
    // alone would leave a lone CR behind.
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), u"a\r\n\r\nb"s);
}

// Taking out what stood between a lone CR and a lone LF makes a real line break of them, so the
// number of lines goes up from one to two although a character was removed.
void ExactTextViewTest::deletionJoinsLoneCrAndLf()
{
    box->setText(u"\rx\n");
    box->setCaret(TextPos{2});
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), u"\r\n"s);
    QCOMPARE(box->visualLineCount().index, 2u);
    // The deletion leaves the caret at 1, now the middle of the new pair. The typed "y" shows that
    // it was moved on to 2.
    QTest::keyClicks(box, "y");
    QCOMPARE(box->text(), u"\r\ny"s);
}

// The sample has "one two" at 0 to 7, "one tw" at 9 to 15 and "four" at 17 to 21, with a two-unit
// break before 9 and before 17. Anchor and caret end up equal except in the rows with Shift, where
// the anchor stays where the move began.
void ExactTextViewTest::keyboardMoves_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("anchor");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    // Columns that line up in any font: the lines start with the same letters.
    const std::u16string lines = u"one two\r\none tw\r\nfour"s;
    QTest::newRow("right steps over a line break") << lines << 7 << int(Qt::Key_Right) << none << 9 << 9;
    QTest::newRow("left steps over a line break") << lines << 9 << int(Qt::Key_Left) << none << 7 << 7;
    // The pair fills units 1 and 2, so one step goes from 1 to 3 and never rests at 2.
    QTest::newRow("right steps over a surrogate pair") << u"a\U0001F600b"s << 1 << int(Qt::Key_Right) << none << 3 << 3;
    QTest::newRow("right steps over a mark") << u"a\u0000b"s << 1 << int(Qt::Key_Right) << none << 2 << 2;
    QTest::newRow("shift right selects") << lines << 0 << int(Qt::Key_Right) << shift << 1 << 0;
    QTest::newRow("home goes to the line's start") << lines << 12 << int(Qt::Key_Home) << none << 9 << 9;
    QTest::newRow("end goes to the line's end") << lines << 10 << int(Qt::Key_End) << none << 15 << 15;
    QTest::newRow("shift end selects to the end") << lines << 10 << int(Qt::Key_End) << shift << 15 << 10;
    QTest::newRow("ctrl home") << lines << 12 << int(Qt::Key_Home) << ctrl << 0 << 0;
    QTest::newRow("ctrl end") << lines << 2 << int(Qt::Key_End) << ctrl << 21 << 21;
    QTest::newRow("ctrl shift end") << lines << 2 << int(Qt::Key_End) << (ctrl | shift) << 21 << 2;
    QTest::newRow("ctrl right goes to the next word") << lines << 0 << int(Qt::Key_Right) << ctrl << 4 << 4;
    QTest::newRow("ctrl left goes to the word's start") << lines << 6 << int(Qt::Key_Left) << ctrl << 4 << 4;
    // The break stops the word move: from 4 the caret goes to 7, the end of the line, and not on
    // to the word at 9.
    QTest::newRow("ctrl right stops at a line break") << lines << 4 << int(Qt::Key_Right) << ctrl << 7 << 7;
    // Column 2 of the first line is place 2, and the second line starts at 9, so the caret goes to
    // 11. The same letters "on" stand before both places, so x is equal in a proportional font as
    // well.
    QTest::newRow("down keeps the column") << lines << 2 << int(Qt::Key_Down) << none << 11 << 11;
    QTest::newRow("up keeps the column") << lines << 11 << int(Qt::Key_Up) << none << 2 << 2;
    QTest::newRow("shift down selects") << lines << 2 << int(Qt::Key_Down) << shift << 11 << 2;
    // Down and Page Down part ways at the end: Down on the last line stays where it is, while Page
    // Down in a text shorter than a page goes to the end of the text, 21.
    QTest::newRow("down on the last line stays") << lines << 19 << int(Qt::Key_Down) << none << 19 << 19;
    QTest::newRow("page down goes to the last line") << lines << 0 << int(Qt::Key_PageDown) << none << 21 << 21;
}

void ExactTextViewTest::keyboardMoves()
{
    QFETCH(std::u16string, text);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, to);
    QFETCH(int, anchor);
    box->setText(text);
    box->setCaret(TextPos{static_cast<std::size_t>(from)});
    QTest::keyClick(box, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(static_cast<int>(box->caret().at), to);
    QCOMPARE(static_cast<int>(box->anchor().at), anchor);
    // Moving the caret must leave the text alone.
    QCOMPARE(box->text(), text);
}

// "alpha" is 0 to 5, "beta" 6 to 10, the break 10 to 12 and "gamma" 12 to 17. Atom rectangles are
// used as viewport coordinates, so the mouse events go to the viewport and not to the box.
void ExactTextViewTest::mouseSelects()
{
    box->setText(u"alpha beta\r\ngamma"s);
    auto pointAt = [this](std::size_t position) { return box->atomRect(TextPos{position}).center().toPoint(); };
    // A click puts the caret at the nearer edge of the character under it.
    const QRectF b = box->atomRect(TextPos{6});
    // One pixel inside the left edge of "b" is nearer to place 6 than to 7.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(b.left()) + 1, pointAt(6).y()));
    QCOMPARE(box->caret().at, 6u);
    QVERIFY(!box->hasSelection());
    // Shift+click extends.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::ShiftModifier, pointAt(14));
    QCOMPARE(box->anchor().at, 6u);
    // The click goes to the middle of the letter, where rounding decides which edge is nearer, so
    // both are accepted.
    QVERIFY(box->caret().at == 14u || box->caret().at == 15u);
    // A drag selects.
    QTest::mousePress(box->viewport(), Qt::LeftButton, {},
                      QPoint(static_cast<int>(box->atomRect(TextPos{0}).left()), pointAt(0).y()));
    QTest::mouseMove(box->viewport(), QPoint(static_cast<int>(box->atomRect(TextPos{3}).left()), pointAt(3).y()));
    // This move says outright that the left button is held, so the drag does not depend on what
    // the move above reports about buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(box->atomRect(TextPos{3}).left(), pointAt(3).y()),
                     box->viewport()->mapToGlobal(QPointF(box->atomRect(TextPos{3}).left(), pointAt(3).y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &move);
    QTest::mouseRelease(box->viewport(), Qt::LeftButton, {},
                        QPoint(static_cast<int>(box->atomRect(TextPos{3}).left()), pointAt(3).y()));
    // From the left edge of unit 0 to the left edge of unit 3: the selection takes in units 0 to 2
    // and leaves out the one the mouse stopped at.
    QCOMPARE(box->selectedText(), u"alp"s);
    // A double click selects the word, a third click the line.
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, pointAt(8));
    QCOMPARE(box->selectedText(), u"beta"s);
    // A single click right after a double click at the same spot counts as the third. It takes the
    // line without its CR LF.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, pointAt(8));
    QCOMPARE(box->selectedText(), u"alpha beta"s);
}

void ExactTextViewTest::copyPasteRoundTrip_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<std::u16string>("copied");
    // Fifteen units, with CR LF at 3 and 4, a lone CR at 6, a lone LF at 8 and the lone surrogate
    // at 13. The literal is split before "F" because a hex escape takes in every hex digit that
    // follows it.
    const std::u16string mixed = u"A\u0000B\r\nC\rD\nE\u0001\u007f\u0081\xd800"
                                 u"F"s;
    QTest::newRow("whole text") << mixed << 0 << 15 << mixed;
    QTest::newRow("NUL alone") << mixed << 1 << 2 << u"\u0000"s;
    QTest::newRow("across a line break") << mixed << 2 << 6 << u"B\r\nC"s;
    QTest::newRow("line break alone") << mixed << 3 << 5 << u"\r\n"s;
    QTest::newRow("lone CR and LF") << mixed << 6 << 9 << u"\rD\n"s;
    // A lone surrogate has no valid UTF-8 form, so this row passes only if the units travel in the
    // view's own format.
    QTest::newRow("lone surrogate and controls") << mixed << 11 << 15
                                                 << u"\u007f\u0081\xd800"
                                                    u"F"s;
}

void ExactTextViewTest::copyPasteRoundTrip()
{
    QFETCH(std::u16string, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(std::u16string, copied);
    box->setText(text);
    box->setSelection(TextPos{static_cast<std::size_t>(from)}, TextPos{static_cast<std::size_t>(to)});
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(ClipboardExact(), copied);
    // Ctrl+End drops the selection, so the paste adds to the text instead of replacing the part
    // that was copied.
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), text + copied);

    // Into a view that makes other programs' line breaks CR LF: still exact.
    ExactTextView other;
    // The mode is about text from other programs. The clipboard still holds the view's own format,
    // which goes in unchanged: the row with a lone CR and LF would otherwise come out with two
    // breaks.
    other.setPasteMode(ExactTextView::PasteMode::NormalizeLineBreaks);
    other.show();
    other.setFocus();
    QTest::keyClick(&other, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(other.text(), copied);
}

// The selection from 1 to 4 holds NUL and the line break. After the cut the caret is left at 1,
// between "x" and "y", so pasting there must rebuild the first text exactly.
void ExactTextViewTest::cutGivesExactUnits()
{
    box->setText(u"x\u0000\r\ny"s);
    box->setSelection(TextPos{1}, TextPos{4});
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(ClipboardExact(), u"\u0000\r\n"s);
    QCOMPARE(box->text(), u"xy"s);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), u"x\u0000\r\ny"s);
}

// One clipboard text and what each mode makes of it. The exact column repeats the clipboard unit
// for unit; the normalized one turns each CR LF, lone CR and lone LF into one CR LF.
void ExactTextViewTest::pasteModes_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<std::u16string>("exact");
    QTest::addColumn<std::u16string>("normalized");
    QTest::newRow("LF from another program") << QStringLiteral("a\nb") << u"a\nb"s << u"a\r\nb"s;
    QTest::newRow("lone CR") << QStringLiteral("a\rb") << u"a\rb"s << u"a\r\nb"s;
    QTest::newRow("CR LF stays one break") << QStringLiteral("a\r\nb") << u"a\r\nb"s << u"a\r\nb"s;
    // The order matters: LF followed by CR is no pair, so each becomes a break of its own.
    QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << u"a\n\rb"s << u"a\r\n\r\nb"s;
    // The first CR stands alone and the second pairs with the LF, which makes two breaks, not
    // three.
    QTest::newRow("CR CR LF") << QStringLiteral("\r\r\n") << u"\r\r\n"s << u"\r\n\r\n"s;
    // The length 3 is given because the first unit is NUL. Tab and line separator stay as they are
    // in both modes, since normalizing touches CR and LF alone.
    QTest::newRow("other controls go in as they are")
        << QString(reinterpret_cast<const QChar *>(u"\u0000\t\u2028"), 3) << u"\u0000\t\u2028"s << u"\u0000\t\u2028"s;
}

void ExactTextViewTest::pasteModes()
{
    QFETCH(QString, clipboard);
    QFETCH(std::u16string, exact);
    QFETCH(std::u16string, normalized);
    QGuiApplication::clipboard()->setText(clipboard);
    // No mode has been set on the new box, so this paste shows the default, which keeps line
    // breaks as they came.
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), exact);
    // Emptied, so that the second result is the second paste and nothing else.
    box->setText(u"");
    box->setPasteMode(ExactTextView::PasteMode::NormalizeLineBreaks);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), normalized);
}

// Select all, copy and paste in the plain box turned a lone CR or LF into CR LF.
void ExactTextViewTest::task_ownFormatPastesExactlyInEitherMode()
{
    // The stricter of the two modes for this text: it holds four lone CR or LF units, and
    // normalizing would make 14 units out of 10.
    box->setPasteMode(ExactTextView::PasteMode::NormalizeLineBreaks);
    const std::u16string text = u"a\rb\nc\r\nd\n\r"s;
    box->setText(text);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), text);
}

// An odd number of bytes is not our format: the text/plain beside it goes in, whole.
void ExactTextViewTest::task_oddLengthOwnFormatFallsBackToText()
{
    // Made on the heap because the clipboard takes ownership of it and deletes it later.
    auto *mime = new QMimeData;
    // Six bytes for "abc" and one more make seven. Reading three units and dropping the rest would
    // paste "abc"; the test wants the whole format passed over.
    mime->setData(ExactTextView::ExactMimeType, Bytes(u"abc") + QByteArray(1, 'x'));
    mime->setText(QStringLiteral("plain"));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), u"plain"s);
}

void ExactTextViewTest::dropInsertsExactUnits()
{
    box->setText(u"ab");
    box->setCaret(TextPos{0});
    // Set up after the program write, so it counts what the drop does.
    QSignalSpy changes(box, &ExactTextView::textEdited);
    // A drag event merely refers to its data, unlike the clipboard, so this one may live on the
    // stack. It has to outlast both events.
    QMimeData mime;
    const std::u16string dropped = u"\u0000\r\n\u001b"s;
    mime.setData(ExactTextView::ExactMimeType, Bytes(dropped));
    // Both formats are on offer, and the view has to prefer its own. This text would show in the
    // box if it did not.
    mime.setText(QStringLiteral("ignored"));
    const QPoint at = box->caretRect().center(); // before "a"
    // The enter event comes first, as in a real drag, and offers the formats to the view before
    // the drop arrives.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &drop);
    QCOMPARE(box->text(), dropped + u"ab");
    // One drop is one edit and gives one signal, however many units and line breaks it brings.
    QCOMPARE(changes.count(), 1);
}

// A paste or drop that replaces the whole text hands the box its decoded string: the
// text, the caret or selection after it, and undo and redo are those of any other edit.
void ExactTextViewTest::wholeTextPasteAndDrop_data()
{
    QTest::addColumn<std::u16string>("before");
    QTest::addColumn<bool>("drop");
    QTest::newRow("paste into the empty box") << u""s << false;
    QTest::newRow("paste over all of the text") << u"old\r\ntext"s << false;
    QTest::newRow("drop into the empty box") << u""s << true;
}

void ExactTextViewTest::wholeTextPasteAndDrop()
{
    QFETCH(std::u16string, before);
    QFETCH(bool, drop);
    box->setPasteMode(ExactTextView::PasteMode::NormalizeLineBreaks);
    box->setText(before);
    box->selectAll();
    // Eleven units: U+FEFF, "one", a break, "two" and a break. It is what the bytes below must
    // become after decoding and normalizing.
    const std::u16string pasted = u"\uFEFFone\r\ntwo\r\n"s;
    QMimeData mime;
    // The first three bytes are U+FEFF in UTF-8. A decoder that takes them for a byte order mark
    // would drop them, and the text would be one unit short. The lone LF and the lone CR both have
    // to come out as CR LF.
    mime.setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray("\xEF\xBB\xBF"
                                                                        "one\ntwo\r"));
    if (drop) {
        const QPoint at = box->caretRect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &dropped);
        // A drop leaves what it brought selected, from 0 to 11, while a paste leaves a bare caret
        // behind it.
        QCOMPARE(box->selectionStart(), TextPos{0});
        QCOMPARE(box->selectionEnd(), TextPos{pasted.size()});
    } else {
        // The clipboard deletes what it is given, so it gets an object of its own with the same
        // bytes, not the one on the stack.
        auto *offered = new QMimeData;
        offered->setData(QStringLiteral("text/plain;charset=utf-8"),
                         mime.data(QStringLiteral("text/plain;charset=utf-8")));
        QGuiApplication::clipboard()->setMimeData(offered);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->caret(), TextPos{pasted.size()});
        QVERIFY(!box->hasSelection());
    }
    QCOMPARE(box->text(), pasted);
    // A single undo brings the old text back, so taking out the old text and putting in the new
    // one make up one step.
    box->undoEdit();
    QCOMPARE(box->text(), before);
    box->redoEdit();
    QCOMPARE(box->text(), pasted);
}

void ExactTextViewTest::undoRedo()
{
    // Three keys in a row join into one undo step. The paste and the Delete that follow are steps
    // of their own, so the history holds three steps for five user actions that change the text.
    QTest::keyClicks(box, "abc");
    QGuiApplication::clipboard()->setText(QString(reinterpret_cast<const QChar *>(u"\u0000\r\n"), 3));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), u"bc\u0000\r\n"s);

    // Made after the edits above, so it counts the undo and redo steps alone.
    QSignalSpy changes(box, &ExactTextView::textEdited);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u"abc\u0000\r\n"s);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u"abc"s);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u""s);
    // An undo by the user is an edit like any other to those listening, so each of the three gives
    // a signal.
    QCOMPARE(changes.count(), 3);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(changes.count(), 3); // nothing left to undo

    // Ctrl+Shift+Z and Ctrl+Y do the same thing, and steps come back in the order in which they
    // were made.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(box->text(), u"abc"s);
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(box->text(), u"abc\u0000\r\n"s);
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(box->text(), u"bc\u0000\r\n"s);
    // A new edit drops what could have been redone.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClicks(box, "x");
    // The last undo took back the Delete and made it available for redo. Typing "x" starts a new
    // branch, and redoing the Delete on top of it would act on a text it was not made for.
    QVERIFY(!box->isRedoAvailable());
}

// A program write cleared the history, so what the user had typed could not come back.
void ExactTextViewTest::task_programWriteIsOneUndoStepOfItsOwn()
{
    QSignalSpy undo(box, &ExactTextView::undoAvailable);
    QTest::keyClicks(box, "abc");
    // The signal tells of a change in whether undo is possible, so three typed letters give one
    // signal, not three.
    QCOMPARE(undo.count(), 1);
    box->setText(u"xyz");
    box->setText(u"xyzw");
    // The next write looks like this one to the history: two writes with no edit between them
    // share a step, which keeps a box rewritten on each tick from filling the history.
    QVERIFY(box->history().lastIsProgramWrite());
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(box, "q"); // typing after the write is a step of its own
    QCOMPARE(box->text(), u"xyzwq"s);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u"xyzw"s);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier); // both writes: one step
    // The single undo passes over "xyz", a state between the two writes, and lands on what the
    // user had typed.
    QCOMPARE(box->text(), u"abc"s);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), u""s);
    QVERIFY(!box->isUndoAvailable());
    QCOMPARE(undo.last().at(0).toBool(), false);
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    // Two redos bring back the typing and then the joined write. The "q" is a third step and has
    // not been redone yet.
    QCOMPARE(box->text(), u"xyzw"s);
}

void ExactTextViewTest::changeOnlyForUserEdits()
{
    QSignalSpy changes(box, &ExactTextView::textEdited);
    QTest::keyClicks(box, "ab");
    QCOMPARE(changes.count(), 2);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(changes.count(), 3);
    box->selectAll();
    // A cut counts once, although it both fills the clipboard and removes text; the paste after it
    // brings back the same "a" and counts again.
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(changes.count(), 4);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(changes.count(), 5);
    QInputMethodEvent commit(QString(), {});
    // The string is given with its length and ends in a lone CR. An input method's commit goes in
    // unit for unit, without normalizing.
    commit.setCommitString(QString(reinterpret_cast<const QChar *>(u"\u00e9\r"), 2));
    QApplication::sendEvent(box, &commit);
    QCOMPARE(changes.count(), 6);
    QCOMPARE(box->text(), u"a\u00e9\r"s);
}

// An input method event with neither preedit nor commit (a cancelled composition, a
// focus change) emptied a box whose text was selected.
void ExactTextViewTest::task_emptyInputMethodEventChangesNothing()
{
    QInputMethodEvent compose(QStringLiteral("xy"), {});
    QApplication::sendEvent(box, &compose);
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QString(reinterpret_cast<const QChar *>(u"\r\r\n"), 3));
    QApplication::sendEvent(box, &commit);
    // The composed "xy" is not in the text: a composition is shown but not held, and the commit
    // takes its place.
    QCOMPARE(box->text(), u"\r\r\n"s);
    box->selectAll();
    QSignalSpy changes(box, &ExactTextView::textEdited);
    // An event with no preedit, no commit and no attributes. Handling it as a commit of an empty
    // string over the selection would delete all three units.
    QInputMethodEvent nothing(QString(), {});
    QApplication::sendEvent(box, &nothing);
    QCOMPARE(box->text(), u"\r\r\n"s);
    QCOMPARE(box->selectedText(), u"\r\r\n"s);
    QCOMPARE(changes.count(), 0);
}

// Rows of one wrapped paragraph, each shorter than the box; and the line each position shows on.
namespace {
std::u16string WrappedParagraph()
{
    // Fourteen long pieces of 11 units and 26 short ones of 3 make 232 units without a line break.
    // Each row so comes from wrapping alone and, but for the last, ends in the space after a word.
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += i % 3 == 0 ? u"wide words " : u"ab ";
    return text;
}
} // namespace

// Clicked past its end, a wrapped row put the caret at the next row's start, which shows
// on the next row.
void ExactTextViewTest::task_clickPastAWrappedRowStaysOnIt()
{
    box->setText(WrappedParagraph());
    // Makes sure there are rows to try: if the text fitted on one, the loop below would pass
    // without a single click.
    QVERIFY(box->visualLineCount().index > 3);
    for (std::size_t row = 0; row + 1 < box->visualLineCount().index; ++row) {
        // A wrapped row has no break of its own, so its end and the next row's start are the same
        // place, and that place shows on the next row. The last place that shows on this row is
        // one unit earlier.
        const TextPos next = box->visualLineStart(LineNo{row + 1});
        const QRectF last = box->atomRect(TextPos{next.at - 1});
        // Three pixels from the right edge lies past the text of the row, at the height of its
        // last unit.
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {},
                          QPoint(box->viewport()->width() - 3, static_cast<int>(last.center().y())));
        QCOMPARE(box->visualLineOf(box->caret()).index, row);
        QCOMPARE(box->caret().at, next.at - 1); // before the space the row ends in, as End puts it
        QCOMPARE(box->caretRect().top(), static_cast<int>(last.top()));
    }
}

// Down from a column past the end of the next row landed one row too far, and repeated
// Down skipped every other row.
void ExactTextViewTest::task_downNeverSkipsAWrappedRow()
{
    box->setText(WrappedParagraph());
    box->setCaret(TextPos{0});
    std::size_t widest = 0; // the caret starts at the end of the widest row
    for (std::size_t row = 0; row + 1 < box->visualLineCount().index; ++row) {
        // Rows are compared by the left edge of the space they end in, which is where the caret
        // stands at a row's end. The last row has no such space and is left out.
        const qreal right = box->atomRect(TextPos{box->visualLineStart(LineNo{row + 1}).at - 1}).left();
        if (right > box->atomRect(TextPos{box->visualLineStart(LineNo{widest + 1}).at - 1}).left())
            widest = row;
    }
    box->setCaret(TextPos{box->visualLineStart(LineNo{widest + 1}).at - 1});
    QTest::keyClick(box, Qt::Key_Up, Qt::NoModifier); // from the widest row's end: x past most rows
    QTest::keyClick(box, Qt::Key_Down, Qt::NoModifier);
    std::size_t row = box->visualLineOf(box->caret()).index;
    // Up may land on a shorter row, and Down must still come back to where it started. From here
    // on the wanted x is that of the widest row, so on shorter rows it lies past the end of the
    // text.
    QCOMPARE(row, widest);
    while (row + 1 < box->visualLineCount().index) {
        QTest::keyClick(box, Qt::Key_Down, Qt::NoModifier);
        const std::size_t now = box->visualLineOf(box->caret()).index;
        // Exactly one row further with each key. Looking only at the end of the walk would not
        // show a row that was passed over.
        QCOMPARE(now, row + 1);
        row = now;
    }
}

// Held below the box, the mouse goes on selecting and scrolling without moving, as in
// Qt's own boxes.
void ExactTextViewTest::selectionScrollsWhileTheMouseIsHeldBelow()
{
    // Two hundred lines are many times the height of the box, so there is plenty left to scroll.
    std::u16string text;
    for (int i = 0; i < 200; ++i)
        text += u"line\r\n";
    box->setText(text);
    const QPoint start = box->atomRect(TextPos{0}).topLeft().toPoint() + QPoint(0, 3);
    QTest::mousePress(box->viewport(), Qt::LeftButton, {}, start);
    // Twenty pixels below the viewport, where no line is shown. The event is made by hand so that
    // it can lie outside and still report the left button as held.
    const QPointF below(start.x(), box->viewport()->height() + 20);
    QMouseEvent move(QEvent::MouseMove, below, box->viewport()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &move);
    // The move may itself have scrolled already. Measuring from here shows what happens with the
    // mouse at rest.
    const int first = box->verticalScrollBar()->value();
    // No more mouse events are sent, so the view has to scroll by itself while the event loop
    // runs, at least three steps further.
    QTRY_VERIFY(box->verticalScrollBar()->value() >= first + 3);
    QVERIFY2(box->caret().at > 0 && box->anchor().at == 0,
             qPrintable(QStringLiteral("selection %1-%2").arg(box->anchor().at).arg(box->caret().at)));
    // The moving end of the selection keeps up with the scrolling and is not left behind above the
    // view.
    QVERIFY(box->visualLineOf(box->caret()).index >= box->firstVisibleLine().index);
    QTest::mouseRelease(box->viewport(), Qt::LeftButton, {}, below.toPoint());
    const int released = box->verticalScrollBar()->value();
    // Long enough for a scroll that goes on after the release to show itself.
    QTest::qWait(350);
    QCOMPARE(box->verticalScrollBar()->value(), released);
}

void ExactTextViewTest::inputMethodComposesOverSelection()
{
    box->setText(u"hello world");
    box->setSelection(TextPos{6}, TextPos{11});
    QInputMethodEvent compose(QStringLiteral("w\u00f6"), {});
    QApplication::sendEvent(box, &compose);
    // Starting to compose removes the selected "world" at once. The preedit is drawn by the view
    // but is no part of the text, nor of the surrounding text reported next.
    QCOMPARE(box->text(), u"hello "s); // the composition replaces the selection
    QCOMPARE(box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("hello "));
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("w\u00f6rld"));
    QApplication::sendEvent(box, &commit);
    QCOMPARE(box->text(), u"hello w\u00f6rld"s);
    // Six units of "hello " and five committed ones put the caret at 11.
    QCOMPARE(box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 11);
    // A commit that replaces the character before the caret.
    QInputMethodEvent replace(QString(), {});
    // The range is relative to the caret: from one unit before it, one unit long, which is the
    // final "d".
    replace.setCommitString(QStringLiteral("D"), -1, 1);
    QApplication::sendEvent(box, &replace);
    QCOMPARE(box->text(), u"hello w\u00f6rlD"s);
}

// A click while composing moved the composition to the click and committed it there.
void ExactTextViewTest::task_clickCommitsTheCompositionWhereItWasTyped()
{
    box->setText(u"abc def");
    box->setCaret(TextPos{1});
    QInputMethodEvent compose(QStringLiteral("\u00e9t"), {});
    QApplication::sendEvent(box, &compose);
    // The press comes while the composition is still open. It has to be committed at 1, where it
    // was typed, before the caret moves.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->atomRect(TextPos{6}).center().toPoint());
    QCOMPARE(box->text(), u"a\u00e9tbc def"s);
    // The two new units push "d" from 4 to 6, so a caret at 7 or later lies beyond both the commit
    // and the "d".
    QVERIFY(box->caret().at >= 7); // the click's place, after the committed text
    // An empty event after the click is what an input method may send when it is reset. The
    // composition is already in the text and must not go in again.
    QInputMethodEvent nothing(QString(), {});
    QApplication::sendEvent(box, &nothing);
    QCOMPARE(box->text(), u"a\u00e9tbc def"s);
}

// ibus with an m17n engine, reset after the commit a press asks for, committed the
// composition a second time at the click, or in the other box when the click went there.
void ExactTextViewTest::task_pressCommitRepeatedByTheInputMethodIsDropped()
{
    // A second view shows that the watch for a repeated commit reaches across views: the repeat
    // may arrive at a box that never held the composition.
    ExactTextView other;
    box->setText(u"abc def");
    box->setCaret(TextPos{1});
    QInputMethodEvent compose(QStringLiteral("\u00e0o"), {});
    QApplication::sendEvent(box, &compose);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->atomRect(TextPos{6}).center().toPoint());
    QCOMPARE(box->text(), u"a\u00e0obc def"s);
    QInputMethodEvent repeat(QString(), {});
    repeat.setCommitString(QStringLiteral("\u00e0o"));
    // The same text as the commit just made, with nothing typed in between, so it is dropped even
    // here.
    QApplication::sendEvent(&other, &repeat); // the click went to the other box
    QCOMPARE(other.text(), u""s);
    // One repeat is dropped and no more. This second one counts as new input and goes in at the
    // click.
    QApplication::sendEvent(box, &repeat); // the watch ended with the repeat
    // The first copy fills units 1 and 2, so a search from 3 finds nothing but a second one.
    QCOMPARE(box->text().copy().find(u"\u00e0o", 3) != std::u16string::npos, true);

    // Typed again after a key, the same text goes in.
    QInputMethodEvent again(QStringLiteral("\u00e0o"), {});
    QApplication::sendEvent(box, &again);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->atomRect(TextPos{0}).center().toPoint());
    const std::u16string before = box->text().copy();
    // A key press ends the watch without a repeat having come. The commit that follows is real
    // typing, even though its text equals the last composition.
    QTest::keyClick(box, Qt::Key_End);
    QApplication::sendEvent(box, &repeat);
    QCOMPARE(box->text(), before + u"\u00e0o");
}

// The replaced range counts from where the selection began, once the selection is gone. The rows
// cover ranges before and after that place and ranges whose ends fall inside an atom.
void ExactTextViewTest::inputMethodReplacesOverASelectionAndSelects_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replaceFrom");
    QTest::addColumn<int>("replaceLength");
    QTest::addColumn<std::u16string>("expected");
    QTest::newRow("selection goes, then the commit")
        << u"hello world"s << 6 << 11 << QStringLiteral("W") << 0 << 0 << u"hello W"s;
    // Without "world" the text is "hello " and the origin is 6. Six units back is 0, so "h" gives
    // way to "J".
    QTest::newRow("replacement before the selection's start")
        << u"hello world"s << 11 << 6 << QStringLiteral("J") << -6 << 1 << u"Jello "s;
    // Removing "bc" leaves "adef" with the origin at 1. One unit on is "e", which becomes "X".
    QTest::newRow("replacement after the selection")
        << u"abcdef"s << 1 << 3 << QStringLiteral("X") << 1 << 1 << u"adXf"s;
    // One back from 4 is 3, between CR and LF. Nothing is replaced there, so the insertion moves
    // past the pair.
    QTest::newRow("an insertion inside a line break goes after it")
        << u"ab\r\n"s << 4 << 4 << QStringLiteral("X") << -1 << 0 << u"ab\r\nX"s;
    // One unit from 1 covers half of the emoji. Taking just that half would leave a lone
    // surrogate, so the range grows to both units.
    QTest::newRow("a range ending inside a surrogate pair takes all of it")
        << u"a\U0001F600b"s << 1 << 1 << QStringLiteral("Y") << 0 << 1 << u"aYb"s;
    QTest::newRow("no selection: the unit before the caret")
        << u"ab\r\ncd"s << 6 << 6 << QStringLiteral("D") << -1 << 1 << u"ab\r\ncD"s;
}

// As Qt's text control: the selection is removed, then the range relative to where it began
// is replaced; one undo step brings everything back.
void ExactTextViewTest::inputMethodReplacesOverASelectionAndSelects()
{
    QFETCH(std::u16string, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, commit);
    QFETCH(int, replaceFrom);
    QFETCH(int, replaceLength);
    QFETCH(std::u16string, expected);
    box->setText(text);
    box->setSelection(TextPos{std::size_t(anchor)}, TextPos{std::size_t(caret)});
    QInputMethodEvent event(QString(), {});
    event.setCommitString(commit, replaceFrom, replaceLength);
    QApplication::sendEvent(box, &event);
    QCOMPARE(box->text(), expected);
    // One undo has to restore the removed selection and the replaced range together.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), text);
}

// The surrounding text is the caret's paragraph (not its visual line), positions in it;
// the Selection attribute selects in it.
void ExactTextViewTest::inputMethodSeesTheParagraph()
{
    const std::u16string paragraph = WrappedParagraph();
    box->setText(u"first\r\n"s + paragraph + u"\r\nlast"s);
    QVERIFY(box->visualLineCount().index > 4);
    // "first" and its break fill 7 units, so the paragraph starts at 7 and the caret goes to its
    // middle, 116 units in.
    const std::size_t at = 7 + paragraph.size() / 2;
    box->setCaret(TextPos{at});
    // All 232 units come back, although they show on several rows, and neither the break before
    // nor the one after belongs to them.
    QCOMPARE(box->inputMethodQuery(Qt::ImSurroundingText).toString(), toQString(paragraph));
    QCOMPARE(box->inputMethodQuery(Qt::ImCursorPosition).toInt(), int(at - 7));
    // Start 2 and length 3 count from the paragraph's start, so the selection runs from 7 + 2 = 9
    // to 12. The event carries no text, and the text must stay as it is.
    QList<QInputMethodEvent::Attribute> select{{QInputMethodEvent::Selection, 2, 3, QVariant()}};
    QInputMethodEvent event(QString(), select);
    QApplication::sendEvent(box, &event);
    QCOMPARE(box->anchor().at, 9u);
    QCOMPARE(box->caret().at, 12u);
    QCOMPARE(box->text(), u"first\r\n"s + paragraph + u"\r\nlast"s);
}

// With a textEdited on the program's write the two boxes would rewrite each other on
// every tick, and a character the code page lacks would turn into "?" under the
// user's caret.
void ExactTextViewTest::task_pingPong_noChangeOnProgramWrite()
{
    // Listens from before the first write, so the write into the empty box counts as well. The
    // writes cover a changed text, an equal one and an empty one.
    QSignalSpy changes(box, &ExactTextView::textEdited);
    box->setText(u"first");
    box->setText(u"fir\u0000st"s);
    box->setText(u"fir\u0000st"s);
    box->setText(u"");
    QCOMPARE(changes.count(), 0);
}

void ExactTextViewTest::equalWriteKeepsCaretSelectionScrollAndUndo()
{
    std::u16string text;
    for (int i = 0; i < 200; ++i)
        text += u"line " + U(QString::number(i)) + u"\r\n";
    box->setText(text);
    box->setCaret(TextPos{0});
    QTest::keyClicks(box, "q");
    // The expected text follows the typed "q", so that the write below equals what the box holds,
    // unit for unit.
    text = u"q" + text;
    box->verticalScrollBar()->setValue(50);
    box->setSelection(TextPos{300}, TextPos{340});
    // Read after the selection is set, since making a selection may scroll it into view.
    const int scroll = box->verticalScrollBar()->value();
    box->setText(text);
    QCOMPARE(box->anchor().at, 300u);
    QCOMPARE(box->caret().at, 340u);
    QCOMPARE(box->verticalScrollBar()->value(), scroll);
    QVERIFY(box->isUndoAvailable());
    // The last step is still the typed "q". An equal write that added a step of its own would make
    // the first Ctrl+Z appear to do nothing.
    QVERIFY(!box->history().lastIsProgramWrite());
}

void ExactTextViewTest::differingWriteKeepsScroll()
{
    std::u16string text;
    for (int i = 0; i < 300; ++i)
        text += u"line " + U(QString::number(i)) + u"\r\n";
    box->setText(text);
    box->verticalScrollBar()->setValue(120);
    auto topLine = [this] {
        // One pixel into the viewport is the first unit of the top line. The text from there to
        // the next CR names the line, which tells more than the scroll value when lines are added
        // above.
        const std::size_t start = box->positionAt(QPointF(1, 1)).at;
        return box->text().copy(start, box->text().copy().find(u'\r', start) - start);
    };
    const std::u16string top = topLine();
    // The bar counts lines: at 120 the top line is number 120.
    QCOMPARE(top, u"line 120"s);

    // Below the view.
    std::u16string below = text;
    below.replace(below.size() - 5, 1, u"X\r\nextra");
    box->setText(below);
    QCOMPARE(box->verticalScrollBar()->value(), 120);
    QCOMPARE(topLine(), top);

    // Above the view, with lines added: the same text stays at the top.
    std::u16string above = below;
    above.insert(2, u"\r\nnew\r\nlines\r\n");
    box->setText(above);
    QCOMPARE(topLine(), top);

    // Inside the view.
    std::u16string inside = above;
    // Five lines below the top, so the change is on screen. It keeps the length and the number of
    // lines.
    const std::size_t at = inside.find(u"line 125");
    inside.replace(at, 4, u"LINE");
    box->setText(inside);
    QCOMPARE(topLine(), top);
}

// After a long paste the lines past the first few are estimates. A thumb dragged half way
// shows text about half way in, and finishing the estimate keeps the view on that text.
void ExactTextViewTest::finishingTheEstimateKeepsTheViewOnItsText()
{
    // About 160,000 units without a line break, too much to wrap at once, so the greater part of
    // the lines starts out as estimates.
    std::u16string paragraph;
    for (int i = 0; i < 40000; ++i)
        paragraph += i % 7 == 0 ? u"encrypted " : u"ab ";
    box->setText(paragraph);
    QScrollBar *scroll = box->verticalScrollBar();
    // The slider is held down while it moves, as when a user drags the thumb.
    scroll->setSliderDown(true);
    scroll->setSliderPosition(scroll->maximum() / 2);
    box->viewport()->repaint();
    scroll->setSliderDown(false);
    // The text at the top is remembered by its place, because line numbers change when estimated
    // lines are replaced by wrapped ones.
    const std::size_t top = box->positionAt(QPointF(1, 1)).at;
    const double fraction = double(top) / double(paragraph.size());
    // Estimated lines hold about as much text as real ones, not exactly as much, so half way down
    // the bar may be a tenth off in the text.
    QVERIFY2(fraction > 0.4 && fraction < 0.6, qPrintable(QString::number(fraction)));
    box->finishLayout();
    const LineNo first = box->firstVisibleLine();
    // The remembered place must lie within the first visible line: at or after its start and
    // before the next one's. It need not be the start itself, as the final wrap may break
    // elsewhere.
    QVERIFY(box->visualLineStart(first).at <= top);
    QVERIFY(top < box->visualLineStart(LineNo{first.index + 1}).at);
}

// The end of a long paragraph, with the caret, shows right while the lines above it are
// still estimates: they are wrapped on their own, not after every line above them.
void ExactTextViewTest::theEndOfALongTextShowsBeforeTheWrapReachesIt()
{
    // Some 800,000 units in one paragraph, five times the text of the test before.
    std::u16string paragraph;
    for (int i = 0; i < 200000; ++i)
        paragraph += i % 7 == 0 ? u"encrypted " : u"ab ";
    box->setText(paragraph);
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    box->viewport()->repaint();
    const VisualLines &lines = box->visualLines();
    // The premise of the test: if the wrap had finished by now, the checks below would prove
    // nothing.
    QVERIFY(!lines.isComplete());
    // Fewer than half of the lines have been wrapped from the top, so the end cannot look right
    // because the wrap simply got there.
    QVERIFY(lines.exactLines().index < lines.count().index / 2);
    const LineNo first = box->firstVisibleLine();
    for (std::size_t i = first.index; i < lines.count().index; ++i)
        QVERIFY2(lines.showsRight(LineNo{i}), qPrintable(QString::number(i)));
    QCOMPARE(box->visualLineOf(box->caret()).index, lines.count().index - 1);
    // Asking for the place under the caret leads back to the caret, so the drawing and the hit
    // test agree on these lines.
    QCOMPARE(box->positionAt(box->caretRect().center()), TextPos{paragraph.size()});
    // Up from the end goes a line up, onto the line wrapped on its own above it.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->visualLineOf(box->caret()).index, lines.count().index - 2);
    // The check is not a const method, hence the cast. An empty string means that it found nothing
    // to complain about.
    QCOMPARE(const_cast<VisualLines &>(lines).checkInvariant(paragraph), std::string());
    box->finishLayout();
    QCOMPARE(box->visualLineOf(TextPos{paragraph.size()}).index, lines.count().index - 1);
}

// A scroll lays out the lines it brings on screen before anything paints them; painting
// and the view's questions then change no line (they used to wrap as they went).
void ExactTextViewTest::task_scrollLaysOutAndPaintOnlyReads()
{
    std::u16string paragraph;
    for (int i = 0; i < 200000; ++i)
        paragraph += i % 7 == 0 ? u"encrypted " : u"ab ";
    box->setText(paragraph);
    const VisualLines &lines = box->visualLines();
    QVERIFY(!lines.isComplete());
    QScrollBar *scroll = box->verticalScrollBar();
    // No repaint follows, so the lines checked next were laid out by the scroll alone.
    scroll->setValue(scroll->maximum() / 2);
    const LineNo first = box->firstVisibleLine();
    const auto rows = static_cast<std::size_t>(box->viewport()->height() / box->lineHeight());
    // One row more than fit in full, since the bottom of the viewport may show part of another.
    for (std::size_t i = first.index; i <= first.index + rows; ++i)
        QVERIFY2(lines.showsRight(LineNo{i}), qPrintable(QString::number(i)));

    // Takes in each line start, how far the exact lines reach and both scroll figures. Wrapping a
    // single line in passing would change at least one of them.
    auto state = [&] {
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < lines.count().index; ++i)
            starts.push_back(lines.start(LineNo{i}).at);
        return std::tuple{starts, lines.exactLines().index, scroll->value(), scroll->maximum()};
    };
    const auto before = state();
    box->viewport()->repaint();
    // Through a const reference these calls can reach const methods alone. Places at three
    // quarters and at the end lie outside the view, on lines that may be estimates, and answering
    // must not wrap them.
    const ExactTextView &asked = *box;
    (void)asked.caretRect();
    (void)asked.positionAt(QPointF(5, 5));
    (void)asked.atomRect(TextPos{paragraph.size() * 3 / 4});
    (void)asked.visualLineOf(TextPos{paragraph.size() - 1});
    QVERIFY(before == state());
}

// A long paste shows its start at once and goes on a slice at a time. Whatever comes
// meanwhile lands as if the paste had gone in whole: a key after all of it, a selection on
// its own text; and one Ctrl+Z takes it all back.
void ExactTextViewTest::aLongPasteGoesInSlicesAndStaysOneEdit()
{
    std::u16string pasted;
    for (int i = 0; i < 300; ++i)
        pasted += u"line " + U(QString::number(i)) + u" \u00e9\U0001F600\r\n";
    const std::u16string before = u"[selected]";
    // At 64 bytes a slice, 32 units, the paste of 300 lines needs many turns of the event loop,
    // which leaves time to interfere.
    box->setPasteSliceBytes(64);
    QGuiApplication::clipboard()->setMimeData(exact_clipboard::toMime(pasted));

    enum class Meanwhile { Nothing, Key, Selection, Undo, MemoryRunsOut };
    // The same paste is made once for each thing that may happen before it is finished. The box is
    // written anew each time, so the cases do not build on one another.
    for (const Meanwhile meanwhile :
         {Meanwhile::Nothing, Meanwhile::Key, Meanwhile::Selection, Meanwhile::Undo, Meanwhile::MemoryRunsOut}) {
        box->setText(before);
        box->setSelection(TextPos{1}, TextPos{before.size() - 1});
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(box->isPasting());
        // The lower bound is 2, the two brackets left once the selection is gone: something has
        // gone in, but not the whole paste.
        QVERIFY(box->text().size() > before.size() - 8 && box->text().size() < pasted.size());
        QCOMPARE(box->caret().at, box->text().size() - 1); // at the end of what went in
        std::u16string expected = u"[" + pasted + u"]";
        switch (meanwhile) {
        case Meanwhile::Nothing: break;
        case Meanwhile::Key:
            // The key has to wait for the rest of the paste, so the "x" lands behind all of it, in
            // front of the bracket, and not behind the first slice.
            QTest::keyClick(box, Qt::Key_X);
            expected = u"[" + pasted + u"x]";
            break;
        // Places 2 to 5 lie in the part already pasted. Later slices go in behind them and must
        // not move the selection.
        case Meanwhile::Selection: box->setSelection(TextPos{2}, TextPos{5}); break;
        case Meanwhile::Undo:
            // Undo in the middle of a paste takes out what went in, brings back the selected text
            // and ends the paste.
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            expected = before;
            break;
        case Meanwhile::MemoryRunsOut:
            // A slice that cannot get its memory takes back what went in, with no redo.
            box->setMemoryBudget(2 * box->text().size());
            // The budget is two bytes for each unit the box holds at this moment, so there is no
            // room for the next slice. The old text has to come back whole instead of staying half
            // replaced.
            expected = before;
            break;
        }
        // Waiting here runs the event loop, which is what carries the paste on slice by slice.
        QTRY_VERIFY(!box->isPasting());
        QCOMPARE(box->text().copy(), expected);
        if (meanwhile == Meanwhile::Selection) {
            QCOMPARE(box->selectionStart(), TextPos{2});
            QCOMPARE(box->selectionEnd(), TextPos{5});
        }
        if (meanwhile == Meanwhile::MemoryRunsOut) {
            // Back to the largest value, since a budget this small would go on refusing edits in
            // the same box.
            box->setMemoryBudget(static_cast<std::size_t>(-1));
            QCOMPARE(box->transfer(), ExactTextView::Transfer::OutOfMemory);
            // The selection comes back too, so the user can try the paste again in the same place.
            QCOMPARE(box->anchor(), TextPos{1});
            QCOMPARE(box->caret(), TextPos{before.size() - 1});
            QVERIFY(!box->isRedoAvailable());
        }
        if (meanwhile != Meanwhile::Undo && meanwhile != Meanwhile::MemoryRunsOut) {
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            // The typed "x" is a step of its own on top of the paste, so this case needs a second
            // undo.
            if (meanwhile == Meanwhile::Key)
                QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(box->text().copy(), before);
        }
    }
}

void ExactTextViewTest::differingWriteKeepsScrollInOneLongParagraph()
{
    // The encrypted form of many lines is one paragraph with a mark pair for each line break.
    std::u16string encrypted;
    for (int i = 0; i < 200; ++i)
        encrypted += u"ncpg" + U(QString::number(i)) + u" vjg ncbk fqi\u000f\u000c";
    box->setText(encrypted);
    // Half way down leaves lines on both sides of the view, so the text can change below it and
    // above it.
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum() / 2);
    const int scroll = box->verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    const std::size_t topText = box->positionAt(QPointF(1, 1)).at;
    std::u16string changed = encrypted;
    // Ten units from the end, far below the view: the bar must not move at all.
    changed.insert(changed.size() - 10, u"z");
    box->setText(changed);
    QCOMPARE(box->verticalScrollBar()->value(), scroll);
    changed.insert(3, u"z");
    box->setText(changed);
    // One unit went in near the start, so the text at the top of the view is the same one when its
    // place has grown by one. The rows above may wrap differently, which is why the place and not
    // the scroll value is checked.
    QCOMPARE(box->positionAt(QPointF(1, 1)).at, topText + 1);
}

void ExactTextViewTest::differingWriteKeepsCaretAfterChange()
{
    box->setText(u"abc\r\ndef");
    box->setCaret(TextPos{6}); // between "e" and "f"
    // One unit goes in at 1, before the caret, so 6 becomes 7 and the caret keeps its neighbours.
    box->setText(u"aXbc\r\ndef");
    QCOMPARE(box->caret().at, 7u);
    // The last unit, at 8, is the one that differs. It lies behind the caret, which stays at 7.
    box->setText(u"aXbc\r\ndeF");
    QCOMPARE(box->caret().at, 7u);
}

// Each row replaces the range from begin to end. A place before the range stays, one behind it
// moves by the change in length, and one inside it or at an insertion goes after the new text. A
// selection of the whole text is the exception and stays one.
void ExactTextViewTest::programWriteMovesTheCaretAsATextCursor_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<std::u16string>("with");
    QTest::addColumn<int>("newAnchor");
    QTest::addColumn<int>("newCaret");
    QTest::newRow("a select-all stays one when the whole text is replaced")
        << u"abc"s << 0 << 3 << 0 << 3 << u"wxyz"s << 0 << 4;
    // By the general rule the anchor at 0 would move behind the "xy" to 2. It stays at 0 because
    // the whole text was selected.
    QTest::newRow("a select-all stays one when text goes in at its start")
        << u"abc"s << 0 << 3 << 0 << 0 << u"xy"s << 0 << 5;
    QTest::newRow("a select-all made backwards stays one") << u"abc"s << 3 << 0 << 3 << 3 << u"d"s << 4 << 0;
    QTest::newRow("a caret at the end stays at the end") << u"abc"s << 3 << 3 << 3 << 3 << u"de"s << 5 << 5;
    QTest::newRow("a caret where text goes in moves after it") << u"abcdef"s << 2 << 2 << 2 << 2 << u"XY"s << 4 << 4;
    QTest::newRow("a caret before the range stays") << u"abcdef"s << 1 << 1 << 2 << 4 << u"X"s << 1 << 1;
    // Two units leave and one comes in before the caret: 5 - 2 + 1 = 4.
    QTest::newRow("a caret after the range moves with its text") << u"abcdef"s << 5 << 5 << 2 << 4 << u"X"s << 4 << 4;
    // The caret's own text is gone, so it goes to the end of what replaced it: 2 + 3 = 5.
    QTest::newRow("a caret in a replaced range goes after what comes in")
        << u"abcdef"s << 3 << 3 << 2 << 4 << u"XYZ"s << 5 << 5;
    QTest::newRow("a selection ending where text goes in takes it in")
        << u"abcdef"s << 1 << 3 << 3 << 3 << u"XY"s << 1 << 5;
}

// A tick's write left a caret at its place before what it put in: Ctrl+End then a key in
// the other box landed before the conversion of the last edit, and a select-all lost it.
void ExactTextViewTest::programWriteMovesTheCaretAsATextCursor()
{
    QFETCH(std::u16string, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(std::u16string, with);
    QFETCH(int, newAnchor);
    QFETCH(int, newCaret);
    box->setText(text);
    box->setSelection(TextPos{std::size_t(anchor)}, TextPos{std::size_t(caret)});
    // Unlike setText(), this call names the changed range itself, so the row decides where the
    // change lies and nothing has to be found by comparing texts.
    box->writeRange(TextPos{std::size_t(begin)}, TextPos{std::size_t(end)}, with);
    QCOMPARE(int(box->anchor().at), newAnchor);
    QCOMPARE(int(box->caret().at), newCaret);
}

// Far into a paragraph the surrounding text starts 1,000 units before the caret; a commit
// moved that start, and the Selection attribute landed as many units after where it should.
void ExactTextViewTest::task_inputMethodSelectionFarIntoAParagraphLandsWhereAsked()
{
    box->setText(std::u16string(1500, u'a'));
    box->setCaret(TextPos{1500});
    const QString surrounding = box->inputMethodQuery(Qt::ImSurroundingText).toString();
    // The window is units 500 to 1500, so a position in it counts from 500.
    QCOMPARE(surrounding.size(), 1000);
    QList<QInputMethodEvent::Attribute> select{{QInputMethodEvent::Selection, 990, 5, QVariant()}};
    QInputMethodEvent event(QString(), select);
    // The commit moves the caret to 1502. A window start worked out again from there would be 502
    // and put the selection at 1492; the attribute was meant for the window the input method had
    // seen, so 500 + 990 = 1490.
    event.setCommitString(QStringLiteral("xy"));
    QApplication::sendEvent(box, &event);
    QCOMPARE(box->text().size(), 1502u);
    QCOMPARE(box->anchor().at, 1490u);
    QCOMPARE(box->caret().at, 1495u);
}

// Delete and Right stopped 256 units into "x" and 300 accents: the cluster was cut where
// the search for its end stopped looking.
void ExactTextViewTest::task_deleteAndRightStepOverALongCluster()
{
    // One letter and 300 combining accents, 301 units that show as a single character. Behind the
    // "a" it fills units 1 to 302, and the caret may rest at neither place in between.
    const std::u16string cluster = u"x" + std::u16string(300, u'\u0301');
    box->setText(u"a" + cluster + u"b");
    box->setCaret(TextPos{1});
    QTest::keyClick(box, Qt::Key_Right);
    QCOMPARE(box->caret().at, 302u);
    QTest::keyClick(box, Qt::Key_Left);
    QCOMPARE(box->caret().at, 1u);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), u"ab"s);
}

void ExactTextViewTest::marksDrawDistinctly()
{
    // The font's own glyphs for controls are identical empty boxes; the marks differ.
    auto picture = [this](std::u16string_view text) {
        box->setText(text);
        // Painted at once, before the picture is taken, so the picture shows this text and not the
        // one before.
        box->viewport()->repaint();
        return box->viewport()->grab().toImage();
    };
    box->clearFocus(); // no caret in the pictures
    // The suffix keeps the NUL: a view made from the bare literal would stop at it and hold an
    // empty text.
    const QImage nul = picture(u"\u0000"s);
    const QImage esc = picture(u"\u001b");
    const QImage soh = picture(u"\u0001");
    const QImage empty = picture(u"");
    QVERIFY(nul != esc);
    QVERIFY(nul != soh);
    QVERIFY(esc != soh);
    // Rules out that the NUL draws nothing at all, which the comparisons between marks would not
    // show.
    QVERIFY(nul != empty);
    // A literal stand-in character is no mark.
    QVERIFY(picture(u"\u2014") != picture(u"\u0000"s));
}

void ExactTextViewTest::markTooltipNamesTheCodeUnit()
{
    box->setText(u"ab\u001bcd"s);
    const QRectF cell = box->atomRect(TextPos{2});
    const QPoint centre = cell.center().toPoint();
    // The tooltip event is sent directly, so the test need not rest the mouse and wait for the
    // hover delay.
    QHelpEvent onMark(QEvent::ToolTip, centre, box->viewport()->mapToGlobal(centre));
    QApplication::sendEvent(box->viewport(), &onMark);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("ESC (U+001B)"));

    // Three pixels left of the mark's cell lies on the "b", an ordinary letter with nothing to
    // explain.
    const QPoint onLetter(static_cast<int>(cell.left()) - 3, centre.y());
    QHelpEvent elsewhere(QEvent::ToolTip, onLetter, box->viewport()->mapToGlobal(onLetter));
    QApplication::sendEvent(box->viewport(), &elsewhere);
    // Qt may take a moment to hide a tooltip, so the check is repeated until the text is gone.
    QTRY_VERIFY(QToolTip::text().isEmpty());
}

// A selection is drawn on the marks it covers and on no other.
void ExactTextViewTest::markLooksTheSameWhateverIsSelectedElsewhere()
{
    box->setText(u"first line\r\nsecond \u0000\u001b\u000f\u000c line"s);
    const QRect line2(0, box->caretRect().top() + box->lineHeight(), box->viewport()->width(), box->lineHeight());
    auto picture = [&] {
        box->viewport()->repaint();
        return box->viewport()->grab(line2).toImage();
    };
    box->setCaret(TextPos{1}); // the caret out of the second line in both pictures
    const QImage unselected = picture();
    // Selects in the first line alone. The strip grabbed is one line high, so the highlight itself
    // is not in the picture, and a difference there would come from the marks.
    box->setSelection(TextPos{0}, TextPos{5});
    QCOMPARE(picture(), unselected);
}

// Characters outside the code page come back as "?": they are flagged, not silently.
void ExactTextViewTest::flaggedUnitsAreCountedAndUnderlined()
{
    box->clearFocus();
    box->setText(u"abc");
    const QImage plain = box->viewport()->grab().toImage();
    box->setText(u"a\u03a9c");
    // The same text before a test is set, so the later difference comes from the flag and not from
    // the letter.
    const QImage unflagged = box->viewport()->grab().toImage();
    box->setWarningTest([](char16_t u) { return u > 0xFF; });
    // Setting the test counts the text already in the box, without waiting for the next edit.
    QCOMPARE(box->warningCount(), 1u);
    QCOMPARE(box->firstWarning()->at, 1u);
    box->viewport()->repaint();
    QVERIFY(box->viewport()->grab().toImage() != unflagged);
    // The first character, the omega and both halves of the emoji lie above 0xFF, while "a" and
    // "c" do not: 1 + 1 + 2 = 4.
    box->setText(u"\u6771a\u03a9c\U0001F600"s);
    QCOMPARE(box->warningCount(), 4u); // an emoji is two units
    box->setFocus();
    box->setCaret(TextPos{0});
    QTest::keyClick(box, Qt::Key_Delete);
    // The count follows an edit by the user as well as a program write: the deleted first
    // character was one of the four.
    QCOMPARE(box->warningCount(), 3u);
    box->setText(u"abc");
    QCOMPARE(box->warningCount(), 0u);
    QVERIFY(!box->firstWarning());
    box->clearFocus();
    box->viewport()->repaint();
    // Once nothing is flagged, the picture equals the very first one, though the test is still
    // set: no underline is left behind.
    QCOMPARE(box->viewport()->grab().toImage(), plain);
}

// At rest the only thing that changes is the caret: each blink repaints its rectangle.
void ExactTextViewTest::caretBlinkRepaintsOnlyTheCaret()
{
    // A flash time is one full cycle, on and off. Below 2 milliseconds there is no half to wait
    // for, and the check further down would time out.
    if (QGuiApplication::styleHints()->cursorFlashTime() < 2)
        QSKIP("The platform does not blink the caret");
    // A long text full of marks is where repainting the whole view with each blink would cost the
    // most.
    std::u16string text;
    for (int i = 0; i < 2000; ++i)
        text += u"vjg swkem dtqyp hqz\u000f\u000c";
    box->setText(text);
    box->setCaret(TextPos{10});
    QTRY_VERIFY(box->hasFocus());
    // Lets the paints left over from the new text and the focus go through first; the watcher
    // would otherwise take them for blinks.
    QApplication::processEvents();
    PaintWatcher watcher(box->viewport());
    // Two paints cover both halves of a blink, the caret going and the caret coming back.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.count >= 2, 3000);
    const QRect caret = box->caretRect().adjusted(-1, 0, 1, 0);
    // The painted regions are united over the blinks, so one wide repaint among them is enough to
    // fail. One pixel on either side is allowed for rounding.
    QVERIFY2(caret.contains(watcher.painted.boundingRect()),
             qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                            .arg(watcher.painted.boundingRect().x())
                            .arg(watcher.painted.boundingRect().y())
                            .arg(watcher.painted.boundingRect().width())
                            .arg(watcher.painted.boundingRect().height())));
}

void ExactTextViewTest::contextMenuActsOnTheExactText()
{
    box->setText(u"a\u0000b"s);
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    // An edit by the user, so that the menu has something to undo. Nothing has been undone yet, so
    // redo must be disabled.
    QTest::keyClicks(box, "c");
    box->setSelection(TextPos{1}, TextPos{2});
    QContextMenuEvent event(QContextMenuEvent::Mouse, box->caretRect().center(),
                            box->viewport()->mapToGlobal(box->caretRect().center()));
    QApplication::sendEvent(box->viewport(), &event);
    // The menu hangs below the box as a child object, and sending the event returned while it was
    // open, so the test can look up its actions and trigger them itself.
    QMenu *menu = box->findChild<QMenu *>();
    QVERIFY(menu);
    auto action = [menu](const char *name) { return menu->findChild<QAction *>(QLatin1String(name)); };
    QVERIFY(action("edit-undo")->isEnabled());
    QVERIFY(!action("edit-redo")->isEnabled());
    // The selection is the NUL alone. Copying must leave it in place, since the cut that follows
    // acts on the same selection.
    action("edit-copy")->trigger();
    QCOMPARE(ClipboardExact(), u"\u0000"s);
    action("edit-cut")->trigger();
    QCOMPARE(box->text(), u"abc"s);
    action("edit-undo")->trigger();
    // Takes back the cut and not the typed "c": each action of the menu is an undo step of its
    // own, as with the keys.
    QCOMPARE(box->text(), u"a\u0000bc"s);
    menu->close();
}

// Makes the QApplication that widgets and clipboard need and runs the private slots. The class is
// declared in a source file and not in a header, so its moc output has to be included here as
// well.
QTEST_MAIN(ExactTextViewTest)
#include "exact_text_view_test.moc"
