// Tests of what screen readers get from the exact text view: the exact text, offsets that
// are its text positions, caret and selection both ways, edits, mark names and events.
#include "main_window/text_view/exact_text_view.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
// Accessibility is switched on by a screen reader through the platform; a test has to
// switch it on there itself, as Qt's own accessibility tests do.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::string_literals;

using ViewAction = std::function<void(ExactTextView &)>;
// QTest keeps column values in QVariant, so a type that Qt does not know needs this declaration
// before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(ViewAction)

namespace {

// Passes the units on as they stand: NULs, lone CRs and halves of surrogate pairs all reach the
// QString, so an expected value built here can be compared unit for unit.
QString Q(std::u16string_view text)
{
    // QChar and char16_t are both one 16-bit unit. The length is given, so the text does not end
    // at its first NUL: u"a\0b"s stays three units long.
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

// Control characters written out, so that a failing comparison shows them.
QString Visible(const QString &text)
{
    // Only CR and LF are rewritten; a NUL, a soft hyphen or an override goes through unchanged.
    // Callers put both sides of a comparison through this function, so the two stay comparable.
    QString shown;
    for (const QChar c : text) {
        if (c == u'\r')
            shown += u"\\r"_s;
        else if (c == u'\n')
            shown += u"\\n"_s;
        else
            shown += c;
    }
    return shown;
}

// The text events the view sends, as one line each, and the last caret place they carry:
// a caret event's, or a text event's (where the caret is once the text has changed). A
// selection event is kept only where the selection as a reader sees it changed: every
// empty selection is the same "none".
QStringList g_events;
// -1 stands for no caret announced since the last reset; no real position is negative.
int g_announcedCaret = -1;
// The range of the last selection event, whether that event was logged or not. The event test sets
// it by hand to the selection its action starts from.
std::pair<int, int> g_selection{0, 0};
// Turns false at the first event whose interface lacks text or editable text, and stays false
// until init() sets it again.
bool g_allFromOurInterface = true;

// Installed with QAccessible::installUpdateHandler, so Qt hands it the events of every object in
// the process. It turns the text events into lines of g_events that a test can compare in order,
// and lets the others pass unrecorded.
void CaptureEvent(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextCaretMoved: {
        const auto *moved = static_cast<QAccessibleTextCursorEvent *>(event);
        g_events << u"caret %1"_s.arg(moved->cursorPosition());
        g_announcedCaret = moved->cursorPosition();
        break;
    }
    case QAccessible::TextSelectionChanged: {
        const auto *selected = static_cast<QAccessibleTextSelectionEvent *>(event);
        const std::pair<int, int> range{selected->selectionStart(), selected->selectionEnd()};
        // Going from 5-5 to 8-8 counts as the same, since both are empty. Going from 1-6 to 2-2
        // does not, and is logged as "selection 2-2 at 2".
        const bool same =
            range == g_selection || (range.first == range.second && g_selection.first == g_selection.second);
        // Stored even when nothing is logged, so that the next event is compared with the newest
        // range.
        g_selection = range;
        if (!same)
            g_events << u"selection %1-%2 at %3"_s.arg(range.first).arg(range.second).arg(selected->cursorPosition());
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        // One event carries both sides of a change. The removed and inserted texts go through
        // Visible, which is why the expected lines spell a line break as \\r\\n.
        g_events << u"update %1 '%2' > '%3' at %4"_s.arg(update->changePosition())
                        .arg(Visible(update->textRemoved()), Visible(update->textInserted()))
                        .arg(update->cursorPosition());
        g_announcedCaret = update->cursorPosition();
        break;
    }
    // A change is expected as one TextUpdated. Separate insert or remove events leave a line that
    // matches no expected row, so the comparison fails and shows it.
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved: g_events << u"unexpected %1"_s.arg(event->type()); break;
    // Returns before the interface check below, so that events such as focus changes, which may
    // come from other objects, cannot turn g_allFromOurInterface false.
    default: return;
    }
    QAccessibleInterface *iface = event->accessibleInterface();
    g_allFromOurInterface = g_allFromOurInterface && iface && iface->textInterface() && iface->editableTextInterface();
}

// Rows shared by the caret walk and the boundary walk. The s suffix on the literals matters: it
// keeps the length, so the NUL row has six units with its closing NUL, where a plain literal
// converted to a string would stop after the "a".
void AddTexts()
{
    QTest::addColumn<std::u16string>("text");
    QTest::newRow("plain") << u"Plain text. Two sentences."s;
    QTest::newRow("CR LF") << u"one\r\ntwo\r\n\r\nthree"s;
    QTest::newRow("lone CR and LF") << u"a\rb\nc\n\r"s;
    QTest::newRow("NUL") << u"a\0b c\0"s;
    QTest::newRow("surrogate pair") << u"x\U0001F600y \U0001F600"s;
    QTest::newRow("soft hyphen") << u"con\u00ADtent"s;
    QTest::newRow("RLO") << u"\u202Eabc def\u202C."s;
}

// One answer of the text interface: the units from start up to but not including end. The tests
// read start -1 as "there is no such piece", while an equal start and end from 0 up is a piece
// that exists but is empty.
struct Piece {
    QString text;
    int start = -1;
    int end = -1;
};

} // namespace

// QTest runs init() and cleanup() around every data row, so each row has a new view with no text,
// undo steps or selection left from the one before. What outlives a row is the event globals and
// the accessibility set up once in initTestCase().
class ExactTextAccessibleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roleAndStates();
    void offsetsAreTheViewsCaretPlaces_data();
    void offsetsAreTheViewsCaretPlaces();
    void markIsReadByItsName_data();
    void markIsReadByItsName();
    void boundaries_data();
    void boundaries();
    void boundaryWalksCoverTheTextExactly_data();
    void boundaryWalksCoverTheTextExactly();
    void linesAreTheVisualLines();
    void caretAndSelectionRoundTrip();
    void editsAreTheUsersOwn_data();
    void editsAreTheUsersOwn();
    void readOnlyViewRefusesEdits();
    void geometryIsTheViews();
    void scrollToSubstringShowsIt();
    void attributesNameTheMarkedCharacters();
    void eventsCarryTextPositions_data();
    void eventsCarryTextPositions();

private:
    // Looked up at each call rather than kept, since the view, and its interface with it, is
    // replaced for each row.
    QAccessibleInterface *accessible() const { return QAccessible::queryAccessibleInterface(view); }
    QAccessibleTextInterface *textInterface() const { return accessible()->textInterface(); }
    Piece piece(QAccessible::TextBoundaryType boundary, int offset, int which) const;

    ExactTextView *view = nullptr;
};

void ExactTextAccessibleTest::initTestCase()
{
    // From here on the events come to CaptureEvent instead of going to the platform's screen
    // reader bridge.
    QAccessible::installUpdateHandler(&CaptureEvent);
    // A platform plugin may offer no accessibility object, hence the null check before it is
    // switched on.
    QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
}

// Builds the view in a known state: the fixed font and size decide where lines wrap and how many
// rows fit, which the line, geometry and scroll tests depend on.
void ExactTextAccessibleTest::init()
{
    view = new ExactTextView;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    view->setFont(font);
    view->resize(393, 193);
    view->show();
    // The tests below read screen coordinates, send keys and look at the focus state, so the
    // window has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QApplication::setActiveWindow(view);
    view->setFocus();
    // Showing and focusing the view may send events of their own; they are dropped here so that a
    // test sees only what it causes.
    g_events.clear();
    g_announcedCaret = -1;
    g_allFromOurInterface = true;
}

void ExactTextAccessibleTest::cleanup()
{
    // The view has no parent, so nothing else deletes it.
    delete view;
    view = nullptr;
}

// which: -1 before, 0 at, 1 after the offset.
Piece ExactTextAccessibleTest::piece(QAccessible::TextBoundaryType boundary, int offset, int which) const
{
    // Starts with both offsets at -1, and the interface writes the real ones through the pointers.
    Piece p;
    QAccessibleTextInterface *text = textInterface();
    if (which < 0)
        p.text = text->textBeforeOffset(offset, boundary, &p.start, &p.end);
    else if (which == 0)
        p.text = text->textAtOffset(offset, boundary, &p.start, &p.end);
    else
        p.text = text->textAfterOffset(offset, boundary, &p.start, &p.end);
    return p;
}

void ExactTextAccessibleTest::roleAndStates()
{
    QAccessibleInterface *iface = accessible();
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->textInterface());
    QVERIFY(iface->editableTextInterface());
    view->setAccessibleName(u"Plain Text"_s);
    QCOMPARE(iface->text(QAccessible::Name), u"Plain Text"_s);
    // Four units, the last of them a NUL: the value has to carry the whole text and not stop at
    // the NUL.
    view->setText(u"a\r\n\0"s);
    QCOMPARE(iface->text(QAccessible::Value), Q(u"a\r\n\0"s));

    const QAccessible::State state = iface->state();
    QVERIFY(state.multiLine);
    QVERIFY(state.editable);
    QVERIFY(!state.readOnly);
    QVERIFY(state.focusable);
    QVERIFY(state.focused);
    // The state above is a copy taken while the view had the focus, so the change shows only in a
    // newly asked one.
    view->clearFocus();
    QVERIFY(!iface->state().focused);
}

void ExactTextAccessibleTest::offsetsAreTheViewsCaretPlaces_data()
{
    AddTexts();
}

// Walking the text character by character through the interface stops exactly where the
// Right key stops the caret, and each character's plain text is its exact units.
void ExactTextAccessibleTest::offsetsAreTheViewsCaretPlaces()
{
    QFETCH(std::u16string, text);
    view->setText(text);
    QAccessibleTextInterface *iface = textInterface();
    // The count is in UTF-16 units, not characters: the row "x\U0001F600y \U0001F600" has seven.
    // The loop below then reads each unit by itself, halves of pairs included.
    QCOMPARE(iface->characterCount(), static_cast<int>(text.size()));
    QCOMPARE(iface->text(0, iface->characterCount()), Q(text));
    for (std::size_t i = 0; i < text.size(); ++i)
        QCOMPARE(iface->text(static_cast<int>(i), static_cast<int>(i + 1)), Q(text.substr(i, 1)));

    // Collects each place where the Right key stops, from 0 on. At the end of the text the key
    // leaves the caret where it is, and that repeated place ends the loop. For "x\U0001F600y
    // \U0001F600" the places are 0, 1, 3, 4, 5 and 7.
    std::vector<int> caretPlaces{0};
    view->setCaret(TextPos{0});
    for (;;) {
        QTest::keyClick(view, Qt::Key_Right);
        const int caret = static_cast<int>(view->caret().at);
        QCOMPARE(iface->cursorPosition(), caret);
        if (caret == caretPlaces.back())
            break;
        caretPlaces.push_back(caret);
    }

    // The same walk through the interface: each character's end is the next offset asked for. At
    // the text's length there is no character, so start is -1 and the walk ends.
    std::vector<int> starts;
    for (int offset = 0;;) {
        const Piece at = piece(QAccessible::CharBoundary, offset, 0);
        if (at.start < 0)
            break;
        QCOMPARE(at.start, offset);
        const Piece after = piece(QAccessible::CharBoundary, offset, 1);
        // The character after this one starts where this one ends; after the last there is none.
        QCOMPARE(after.start, at.end < iface->characterCount() ? at.end : -1);
        starts.push_back(at.start);
        offset = at.end;
    }
    // The caret can also stand behind the last character, where no character starts, so that place
    // is added before the two lists are compared.
    starts.push_back(static_cast<int>(text.size()));
    QCOMPARE(starts, caretPlaces);
}

// Each row asks for the character at `offset` and gives what is read out and the range it covers.
// The range can start before the offset: offset 2 in "a\r\nb" is the LF, yet the answer is the
// whole break, 1 to 3.
void ExactTextAccessibleTest::markIsReadByItsName_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("lone CR") << u"a\rb"s << 1 << u"carriage return"_s << 1 << 2;
    QTest::newRow("lone LF") << u"a\nb"s << 1 << u"line feed"_s << 1 << 2;
    // Only CR followed by LF makes one break. In the other order each is a mark of its own, so
    // offset 1 is the CR alone.
    QTest::newRow("LF before CR is two marks") << u"\n\r"s << 1 << u"carriage return"_s << 1 << 2;
    QTest::newRow("CR LF is a line break") << u"a\r\nb"s << 1 << u"\r\n"_s << 1 << 3;
    QTest::newRow("inside CR LF") << u"a\r\nb"s << 2 << u"\r\n"_s << 1 << 3;
    QTest::newRow("NUL") << u"a\0b"s << 1 << u"null"_s << 1 << 2;
    QTest::newRow("soft hyphen") << u"con\u00ADtent"s << 3 << u"soft hyphen"_s << 3 << 4;
    QTest::newRow("RLO") << u"\u202Eabc"s << 0 << u"right-to-left override"_s << 0 << 1;
    QTest::newRow("zero width space") << u"a\u200Bb"s << 1 << u"zero width space"_s << 1 << 2;
    QTest::newRow("surrogate pair is one character") << u"x\U0001F600y"s << 1 << u"\U0001F600"_s << 1 << 3;
    QTest::newRow("second half of a pair") << u"x\U0001F600y"s << 2 << u"\U0001F600"_s << 1 << 3;
    QTest::newRow("a letter is itself") << u"a\rb"s << 2 << u"b"_s << 2 << 3;
}

void ExactTextAccessibleTest::markIsReadByItsName()
{
    QFETCH(std::u16string, text);
    QFETCH(int, offset);
    QFETCH(QString, spoken);
    QFETCH(int, start);
    QFETCH(int, end);
    view->setText(text);
    const Piece at = piece(QAccessible::CharBoundary, offset, 0);
    QCOMPARE(Visible(at.text), Visible(spoken));
    QCOMPARE(at.start, start);
    QCOMPARE(at.end, end);
    // The same name when the character is reached from either side; the plain text of
    // its range stays the exact units.
    if (start > 0)
        QCOMPARE(Visible(piece(QAccessible::CharBoundary, start - 1, 1).text), Visible(spoken));
    // Skipped where the character ends the text, as in the row with LF before CR; the
    // right-to-left override row, at offset 0, has only this side to ask from.
    if (end < static_cast<int>(text.size()))
        QCOMPARE(Visible(piece(QAccessible::CharBoundary, end, -1).text), Visible(spoken));
    // A name is given only when reading by character. For the NUL row that reads "null", while the
    // plain text from 1 to 2 is still the single NUL unit.
    QCOMPARE(textInterface()->text(start, end),
             Q(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
}

void ExactTextAccessibleTest::boundaries_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // The values piece() takes as `which`.
    const int before = -1;
    const int at = 0;
    const int after = 1;
    // Kept as int, which QTest can store without a metatype declaration; boundaries() casts it
    // back.
    const auto word = int(QAccessible::WordBoundary);
    const auto sentence = int(QAccessible::SentenceBoundary);
    const auto line = int(QAccessible::LineBoundary);
    const auto paragraph = int(QAccessible::ParagraphBoundary);
    const auto character = int(QAccessible::CharBoundary);
    const auto none = int(QAccessible::NoBoundary);
    const std::u16string words = u"one two"s;
    // The offsets below follow from this layout: "one" 0-3, break 3-5, "two" 5-8, break 8-10,
    // "three" 10-15.
    const std::u16string lines = u"one\r\ntwo\r\nthree"s;

    QTest::newRow("word at its middle") << words << word << at << 1 << u"one"_s << 0 << 3;
    QTest::newRow("space between words") << words << word << at << 3 << u" "_s << 3 << 4;
    // The space between two words is a piece of its own, so what follows "one" is the space at 3
    // and not "two".
    QTest::newRow("word after") << words << word << after << 1 << u" "_s << 3 << 4;
    QTest::newRow("word before") << words << word << before << 5 << u" "_s << 3 << 4;
    // The text's length is a valid offset and stands for the last word; one further, at 8, gives
    // nothing. The character boundary differs: at the length it has no answer, as a row below
    // shows.
    QTest::newRow("word at the end of the text") << words << word << at << 7 << u"two"_s << 4 << 7;
    QTest::newRow("no word after the last") << words << word << after << 5 << QString() << -1 << -1;
    QTest::newRow("no word before the first") << words << word << before << 2 << QString() << -1 << -1;
    QTest::newRow("-1 is the end of the text") << words << word << at << -1 << u"two"_s << 4 << 7;
    QTest::newRow("offset past the end") << words << word << at << 8 << QString() << -1 << -1;
    QTest::newRow("soft hyphen stays in its word")
        << u"con\u00ADtent now"s << word << at << 1 << u"con\u00ADtent"_s << 0 << 8;
    // Offset 4 is the LF, which belongs to the break piece 3-5, so the piece after it is "two".
    QTest::newRow("word after a line break") << lines << word << after << 4 << u"two"_s << 5 << 8;
    QTest::newRow("sentence") << u"One. Two."s << sentence << at << 1 << u"One. "_s << 0 << 5;
    QTest::newRow("sentence after") << u"One. Two."s << sentence << after << 1 << u"Two."_s << 5 << 9;
    QTest::newRow("paragraph with its line break") << lines << paragraph << at << 6 << u"two\r\n"_s << 5 << 10;
    QTest::newRow("paragraph at its CR") << lines << paragraph << at << 3 << u"one\r\n"_s << 0 << 5;
    QTest::newRow("paragraph at its LF") << lines << paragraph << at << 4 << u"one\r\n"_s << 0 << 5;
    QTest::newRow("paragraph before") << lines << paragraph << before << 6 << u"one\r\n"_s << 0 << 5;
    QTest::newRow("paragraph after") << lines << paragraph << after << 6 << u"three"_s << 10 << 15;
    QTest::newRow("last paragraph at the end") << lines << paragraph << at << 15 << u"three"_s << 10 << 15;
    // Only CR LF ends a paragraph. The lone CR and LF stay inside it, which makes seven units with
    // the closing break.
    QTest::newRow("lone CR and LF break no paragraph")
        << u"a\rb\nc\r\nd"s << paragraph << at << 0 << u"a\rb\nc\r\n"_s << 0 << 7;
    // A closing break is followed by one more paragraph without text. It is reported as 5-5, which
    // tells it apart from the -1 of a missing one.
    QTest::newRow("empty paragraph after a closing break")
        << u"one\r\n"s << paragraph << after << 0 << QString() << 5 << 5;
    QTest::newRow("line with its line break") << lines << line << at << 1 << u"one\r\n"_s << 0 << 5;
    QTest::newRow("line at its LF") << lines << line << at << 4 << u"one\r\n"_s << 0 << 5;
    QTest::newRow("line after") << lines << line << after << 0 << u"two\r\n"_s << 5 << 10;
    QTest::newRow("line before") << lines << line << before << 10 << u"two\r\n"_s << 5 << 10;
    QTest::newRow("no line before the first") << lines << line << before << 3 << QString() << -1 << -1;
    QTest::newRow("no line after the last") << lines << line << after << 12 << QString() << -1 << -1;
    QTest::newRow("empty line after a closing break") << u"one\r\n"s << line << after << 2 << QString() << 5 << 5;
    QTest::newRow("line at the end of the text") << lines << line << at << 15 << u"three"_s << 10 << 15;
    QTest::newRow("character after") << words << character << after << 0 << u"n"_s << 1 << 2;
    QTest::newRow("no character at the end") << words << character << at << 7 << QString() << -1 << -1;
    QTest::newRow("no character before the first") << words << character << before << 0 << QString() << -1 << -1;
    QTest::newRow("character before the end") << words << character << before << 7 << u"o"_s << 6 << 7;
    // Without a boundary the offset makes no difference to the range: asking at 3 gives all 15
    // units.
    QTest::newRow("no boundary is the whole text") << lines << none << at << 3 << Q(lines) << 0 << 15;
}

void ExactTextAccessibleTest::boundaries()
{
    QFETCH(std::u16string, text);
    QFETCH(int, boundary);
    QFETCH(int, which);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    QFETCH(int, start);
    QFETCH(int, end);
    view->setText(text);
    const Piece p = piece(static_cast<QAccessible::TextBoundaryType>(boundary), offset, which);
    QCOMPARE(Visible(p.text), Visible(expected));
    QCOMPARE(p.start, start);
    QCOMPARE(p.end, end);
}

void ExactTextAccessibleTest::boundaryWalksCoverTheTextExactly_data()
{
    AddTexts();
    // Long words and sentences are read in pieces, which must still meet; a shorter one
    // is read whole, from wherever it is found.
    QTest::newRow("word longer than is looked at") << u"x " + std::u16string(20000, u'w') + u" y.";
    QTest::newRow("word a little longer than is looked at") << u"x " + std::u16string(9000, u'w') + u" y.";
    std::u16string words;
    // 2000 times three units, so the long word starts at 6000, far from the start of the text, and
    // ends at 11000.
    for (int i = 0; i < 2000; ++i)
        words += u"ab ";
    QTest::newRow("long word among short ones") << words + std::u16string(5000, u'w') + u" end";
}

// Reading on by word, sentence, line or paragraph gives every unit once, in order, with
// offsets that meet.
void ExactTextAccessibleTest::boundaryWalksCoverTheTextExactly()
{
    QFETCH(std::u16string, text);
    view->setText(text);
    for (const auto boundary : {QAccessible::WordBoundary, QAccessible::SentenceBoundary, QAccessible::LineBoundary,
                                QAccessible::ParagraphBoundary}) {
        QString joined;
        Piece p = piece(boundary, 0, 0);
        QCOMPARE(p.start, 0);
        // Stops when there is no further piece, and also at an empty one, such as the line after a
        // closing break, which covers no more units.
        while (p.start >= 0 && p.end > p.start) {
            // The joined length is the number of units read so far, so a gap or an overlap between
            // two pieces fails here.
            QCOMPARE(p.start, joined.size());
            QCOMPARE(p.text,
                     Q(text.substr(static_cast<std::size_t>(p.start), static_cast<std::size_t>(p.end - p.start))));
            joined += p.text;
            // Looking back from a piece's end has to find that same piece. This is not asked at
            // the end of the text, because that offset stands for the last piece itself: before 7
            // in "one two" comes the space, not "two".
            const Piece back = piece(boundary, p.end, -1);
            if (p.end < static_cast<int>(text.size()))
                QCOMPARE(back.start, p.start);
            p = piece(boundary, p.start, 1);
        }
        QCOMPARE(Visible(joined), Visible(Q(text)));
    }
}

// A line is what the view shows on one row, also inside one long paragraph.
void ExactTextAccessibleTest::linesAreTheVisualLines()
{
    // A paragraph of 1480 units that has to wrap, an empty one, a short one, and a long one
    // holding overrides, NULs, lone CRs and soft hyphens.
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"a fairly ordinary sentence of prose, ";
    text += u"\r\n\r\nshort\r\n";
    for (int i = 0; i < 40; ++i)
        text += u"\u202Eencrypted\0\r\u00AD"s;
    view->setText(text);
    // The text has four paragraphs, so more than 20 rows can come only from wrapping; without
    // that, the test would show no more than the paragraph boundary does.
    QVERIFY(view->visualLineCount().index > 20);

    QAccessibleTextInterface *iface = textInterface();
    std::size_t lines = 0;
    int previousTop = -1;
    QString joined;
    for (Piece p = piece(QAccessible::LineBoundary, 0, 0); p.start >= 0;
         p = piece(QAccessible::LineBoundary, p.start, 1)) {
        ++lines;
        QCOMPARE(p.start, joined.size());
        joined += p.text;
        // The row is told by the top of its characters: each new line has to lie lower than the
        // one before, and every unit of it, its line break included, has to share that top.
        const int top = iface->characterRect(p.start).top();
        QVERIFY2(top > previousTop, qPrintable(u"line at %1"_s.arg(p.start)));
        for (int i = p.start; i < p.end; ++i)
            QCOMPARE(iface->characterRect(i).top(), top);
        previousTop = top;
        if (p.end == p.start)
            break;
    }
    // Together with the joined text below, this shows that the interface neither merges nor splits
    // the rows the view counts.
    QCOMPARE(lines, view->visualLineCount().index);
    QCOMPARE(joined, Q(text));
}

void ExactTextAccessibleTest::caretAndSelectionRoundTrip()
{
    // o n e CR LF t w o space high low: 11 units
    view->setText(u"one\r\ntwo \U0001F600"s);
    QAccessibleTextInterface *iface = textInterface();

    iface->setCursorPosition(2);
    QCOMPARE(view->caret().at, 2u);
    view->setCaret(TextPos{7});
    QCOMPARE(iface->cursorPosition(), 7);
    // Inside a line break or a surrogate pair the view puts the caret after it, and says so.
    iface->setCursorPosition(4);
    QCOMPARE(view->caret().at, 5u);
    QCOMPARE(iface->cursorPosition(), 5);
    iface->setCursorPosition(10);
    // Offset 10 lies between the halves of the pair at 9 and 10, so the caret goes to 11, which is
    // also the end of the text. The 99 below is brought back to that same end.
    QCOMPARE(iface->cursorPosition(), 11);
    iface->setCursorPosition(99);
    QCOMPARE(iface->cursorPosition(), 11);

    QCOMPARE(iface->selectionCount(), 0);
    iface->setSelection(0, 1, 7);
    // The first offset becomes the anchor and the second the caret, so their order sets the
    // direction of the selection.
    QCOMPARE(view->anchor().at, 1u);
    QCOMPARE(view->caret().at, 7u);
    int start = -1;
    int end = -1;
    QCOMPARE(iface->selectionCount(), 1);
    iface->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 7);

    // Backwards: the caret at the start.
    iface->setSelection(0, 7, 1);
    QCOMPARE(view->caret().at, 1u);
    QCOMPARE(iface->cursorPosition(), 1);
    iface->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 7);

    // Set in the view with the anchor at 9 and the caret at 3. The interface gives the range in
    // rising order, so only the cursor position tells that it runs backwards.
    view->setSelection(TextPos{9}, TextPos{3});
    iface->selection(0, &start, &end);
    QCOMPARE(start, 3);
    QCOMPARE(end, 9);
    QCOMPARE(iface->cursorPosition(), 3);

    // One selection only: an added one takes its place.
    iface->addSelection(0, 3);
    QCOMPARE(iface->selectionCount(), 1);
    QCOMPARE(Q(view->selectedText()), u"one"_s);
    // There is no second selection. The variables still hold 3 and 9 from above, so zeros here
    // show that the call writes to them even for an index that does not exist.
    iface->selection(1, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, 0);
    // Only the selection goes; the caret stays at its end, 3.
    iface->removeSelection(0);
    QCOMPARE(iface->selectionCount(), 0);
    QCOMPARE(view->caret().at, 3u);
}

// The range is given in text units and taken exactly as given, apart from limits past the end and
// a reversed order. `end` plays no part in an insert, nor `with` in a delete.
void ExactTextAccessibleTest::editsAreTheUsersOwn_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("with");
    QTest::addColumn<std::u16string>("expected");
    QTest::newRow("insert a line break") << u"ab"s << u"insert"_s << 1 << 1 << u"\r\n"_s << u"a\r\nb"s;
    QTest::newRow("insert a lone CR stays lone") << u"ab"s << u"insert"_s << 2 << 2 << u"\r"_s << u"ab\r"s;
    QTest::newRow("insert past the end goes at the end") << u"ab"s << u"insert"_s << 9 << 9 << u"c"_s << u"abc"s;
    // The caret cannot stand inside a CR LF, yet a deletion from 2 to 3 may split it: only the LF
    // goes, and the lone CR is kept.
    QTest::newRow("delete half a line break leaves a lone CR")
        << u"a\r\nb"s << u"delete"_s << 2 << 3 << QString() << u"a\rb"s;
    QTest::newRow("delete a surrogate pair") << u"x\U0001F600y"s << u"delete"_s << 1 << 3 << QString() << u"xy"s;
    // From 3 to 1 is taken as 1 to 3, so "bc" goes.
    QTest::newRow("delete a backwards range") << u"abcd"s << u"delete"_s << 3 << 1 << QString() << u"ad"s;
    // Takes out "e", CR, LF and "t" and puts in a NUL and "-"; the NUL must not cut the inserted
    // text short.
    QTest::newRow("replace across a line break") << u"one\r\ntwo"s << u"replace"_s << 2 << 6 << u"\0-"_s << u"on\0-wo"s;
    QTest::newRow("replace up to past the end") << u"ab"s << u"replace"_s << 1 << 99 << u"Z"_s << u"aZ"s;
}

// Edits through the interface are the user's: they raise Change, are undone and redone.
void ExactTextAccessibleTest::editsAreTheUsersOwn()
{
    QFETCH(std::u16string, text);
    QFETCH(QString, operation);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, with);
    QFETCH(std::u16string, expected);
    view->setText(text);
    // Made after setText, so that only the edit and its undo are counted.
    QSignalSpy changes(view, &ExactTextView::Change);
    QAccessibleEditableTextInterface *edit = accessible()->editableTextInterface();
    if (operation == u"insert")
        edit->insertText(start, with);
    else if (operation == u"delete")
        edit->deleteText(start, end);
    else
        edit->replaceText(start, end, with);
    QCOMPARE(view->text(), expected);
    // A replacement too raises Change once, not once for the removal and once for the insertion.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(textInterface()->characterCount(), static_cast<int>(expected.size()));

    // One undo has to give back the text as setText left it, so the edit is a single step,
    // separate from the program's write. The undo raises Change as well, which makes two.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(view->text(), text);
    QCOMPARE(changes.count(), 2);
    view->redoEdit();
    QCOMPARE(view->text(), expected);
}

void ExactTextAccessibleTest::readOnlyViewRefusesEdits()
{
    view->setText(u"ab"s);
    view->setReadOnly(true);
    // Refused edits have to leave both the text and the signal count as they were.
    QSignalSpy changes(view, &ExactTextView::Change);
    const QAccessible::State state = accessible()->state();
    QVERIFY(state.readOnly);
    QVERIFY(!state.editable);
    accessible()->editableTextInterface()->insertText(1, u"x"_s);
    accessible()->editableTextInterface()->deleteText(0, 2);
    QCOMPARE(view->text(), u"ab"s);
    QCOMPARE(changes.count(), 0);
}

// Each character's rectangle is the view's, on the screen; a point finds the character
// under it, and nothing where there is none.
void ExactTextAccessibleTest::geometryIsTheViews()
{
    const std::u16string text = u"one\r\ntwo \U0001F600 \u00AD\0 end\r\n"s;
    view->setText(text);
    QAccessibleTextInterface *iface = textInterface();
    // The view's rectangles are relative to its viewport, while the interface works in screen
    // coordinates; this is the shift between them.
    const QPoint origin = view->viewport()->mapToGlobal(QPoint(0, 0));
    // Goes up to and including the length, since the place behind the last character has a
    // rectangle too.
    for (int i = 0; i <= static_cast<int>(text.size()); ++i) {
        const Piece unit = piece(QAccessible::CharBoundary, i, 0);
        // A position inside a character takes the rectangle of that character's start: 4 takes
        // that of the CR at 3, and 10 that of the pair at 9. At the end of the text there is no
        // character, so the position stands for itself.
        const int start = unit.start < 0 ? i : unit.start;
        const QRect expected =
            view->atomRect(TextPos{static_cast<std::size_t>(start)}).toAlignedRect().translated(origin);
        QCOMPARE(iface->characterRect(i), expected);
        // A point gives the start of a character, so only starts are checked: the middle of the
        // pair gives 9, never 10.
        if (i == start && i < static_cast<int>(text.size()))
            QCOMPARE(iface->offsetAtPoint(expected.center()), i);
    }
    QCOMPARE(iface->characterRect(-1), QRect());
    QCOMPARE(iface->characterRect(static_cast<int>(text.size()) + 1), QRect());
    // Offset 3 is the first line's CR LF, so 40 pixels to its right, on the same row, nothing is
    // drawn.
    const QRect firstBreak = iface->characterRect(3);
    QCOMPARE(iface->offsetAtPoint(QPoint(firstBreak.right() + 40, firstBreak.center().y())), -1);
    QCOMPARE(iface->offsetAtPoint(origin - QPoint(5, 5)), -1);
}

void ExactTextAccessibleTest::scrollToSubstringShowsIt()
{
    std::u16string text;
    for (int i = 0; i < 200; ++i)
        text += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\r\n";
    view->setText(text);
    view->setCaret(TextPos{0});
    QAccessibleTextInterface *iface = textInterface();
    // The viewport in screen coordinates, like the rectangles it is compared with. contains() asks
    // for the whole character to be inside, not a part of it.
    const QRect shown(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
    const auto visible = [&](int offset) { return shown.contains(iface->characterRect(offset)); };

    // 200 lines of eight units make 1600, so this is 1580, on the third line from the end.
    const int nearEnd = static_cast<int>(text.size()) - 20;
    // The place has to be out of sight at first, or the scrolling below would prove nothing.
    QVERIFY(!visible(nearEnd));
    iface->scrollToSubstring(nearEnd, nearEnd + 3);
    QVERIFY(visible(nearEnd));
    QVERIFY(visible(nearEnd + 2));
    // Scrolling for a reader leaves the caret where the user had it.
    QCOMPARE(view->caret().at, 0u);

    // A range taller than the view: its start is shown.
    iface->scrollToSubstring(7, nearEnd);
    QVERIFY(visible(7));
    QVERIFY(!visible(nearEnd));
    iface->scrollToSubstring(0, 1);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
}

void ExactTextAccessibleTest::attributesNameTheMarkedCharacters()
{
    view->setText(u"ab\u00FE\u00FEcd"s);
    // Error positions count from 1 and text offsets from 0, so 3 and 4 mark the two units at
    // offsets 2 and 3. Being neighbours they form one run, 2 to 4, and the unmarked text on each
    // side forms runs of its own.
    view->setErrorPositions({3, 4});
    QAccessibleTextInterface *iface = textInterface();
    int start = -1;
    int end = -1;
    QCOMPARE(iface->attributes(1, &start, &end), QString());
    QCOMPARE(start, 0);
    QCOMPARE(end, 2);
    QCOMPARE(iface->attributes(3, &start, &end), u"invalid:true;"_s);
    QCOMPARE(start, 2);
    QCOMPARE(end, 4);
    QCOMPARE(iface->attributes(5, &start, &end), QString());
    QCOMPARE(start, 4);
    QCOMPARE(end, 6);

    // Takes the place of the earlier marks: offsets 0 and 5 are now marked, and everything between
    // them, 2 and 3 included, is one unmarked run from 1 to 5.
    view->setErrorPositions({1, 6});
    QCOMPARE(iface->attributes(0, &start, &end), u"invalid:true;"_s);
    QCOMPARE(start, 0);
    QCOMPARE(end, 1);
    QCOMPARE(iface->attributes(2, &start, &end), QString());
    QCOMPARE(start, 1);
    QCOMPARE(end, 5);
    QCOMPARE(iface->attributes(5, &start, &end), u"invalid:true;"_s);
    QCOMPARE(start, 5);
    QCOMPARE(end, 6);
}

void ExactTextAccessibleTest::eventsCarryTextPositions_data()
{
    QTest::addColumn<int>("caret");
    // The action is given the view when it runs, because the rows are made before init() has
    // created one.
    QTest::addColumn<ViewAction>("action");
    QTest::addColumn<QStringList>("expected");
    // Each row starts from "one\r\ntwo" (8 units) with the caret at `caret`.
    QTest::newRow("typing a letter") << 8 << ViewAction([](ExactTextView &v) { QTest::keyClick(&v, Qt::Key_X); })
                                     << QStringList{u"update 8 '' > 'x' at 9"_s, u"caret 9"_s};
    // From 5, behind the break, one Backspace removes both units, so the change starts at 3.
    QTest::newRow("backspace takes the whole line break")
        << 5 << ViewAction([](ExactTextView &v) { QTest::keyClick(&v, Qt::Key_Backspace); })
        << QStringList{u"update 3 '\\r\\n' > '' at 3"_s, u"caret 3"_s};
    QTest::newRow("left over a line break")
        << 5 << ViewAction([](ExactTextView &v) { QTest::keyClick(&v, Qt::Key_Left); }) << QStringList{u"caret 3"_s};
    QTest::newRow("shift+left selects backwards")
        << 8 << ViewAction([](ExactTextView &v) { QTest::keyClick(&v, Qt::Key_Left, Qt::ShiftModifier); })
        << QStringList{u"caret 7"_s, u"selection 7-8 at 7"_s};
    QTest::newRow("select all") << 0 << ViewAction([](ExactTextView &v) { v.selectAll(); })
                                << QStringList{u"caret 8"_s, u"selection 0-8 at 8"_s};
    // The selection made here sends events of its own. They are cleared and g_selection is set to
    // it, so that what remains is the typing: "ne\r\nt" becomes "y", the caret lands on 2, and the
    // selection falls from 1-6 to none.
    QTest::newRow("typing over a selection") << 8 << ViewAction([](ExactTextView &v) {
        v.setSelection(TextPos{1}, TextPos{6});
        g_events.clear();
        g_selection = {1, 6};
        QTest::keyClick(&v, Qt::Key_Y);
    }) << QStringList{u"update 1 'ne\\r\\nt' > 'y' at 2"_s, u"caret 2"_s, u"selection 2-2 at 2"_s};
    // Typing the letter only prepares the undo, so its events are dropped.
    QTest::newRow("undo") << 8 << ViewAction([](ExactTextView &v) {
        QTest::keyClick(&v, Qt::Key_X);
        g_events.clear();
        QTest::keyClick(&v, Qt::Key_Z, Qt::ControlModifier);
    }) << QStringList{u"update 8 'x' > '' at 8"_s, u"caret 8"_s};
    QTest::newRow("insert through the interface") << 0 << ViewAction([](ExactTextView &v) {
        QAccessible::queryAccessibleInterface(&v)->editableTextInterface()->insertText(3, u"!"_s);
    }) << QStringList{u"update 3 '' > '!' at 4"_s, u"caret 4"_s};
    // setText writes the whole text, but the event names only the part that differs, the "!" at 8.
    // The caret at 2 is not moved, so no caret event follows.
    QTest::newRow("program write after the caret")
        << 2 << ViewAction([](ExactTextView &v) { v.setText(u"one\r\ntwo!"); })
        << QStringList{u"update 8 '' > '!' at 2"_s};
    // The old text is the end of the new one, so only the five units "ONE, " count as inserted,
    // and the caret moves along with its text from 8 to 13.
    QTest::newRow("program write before the caret")
        << 8 << ViewAction([](ExactTextView &v) { v.setText(u"ONE, one\r\ntwo"); })
        << QStringList{u"update 0 '' > 'ONE, ' at 13"_s, u"caret 13"_s};
}

// The caret, selection and text events carry text positions, and the caret they leave
// a screen reader with is the view's.
void ExactTextAccessibleTest::eventsCarryTextPositions()
{
    QFETCH(int, caret);
    QFETCH(ViewAction, action);
    QFETCH(QStringList, expected);
    view->setText(u"one\r\ntwo");
    view->setCaret(TextPos{static_cast<std::size_t>(caret)});
    g_events.clear();
    g_announcedCaret = -1;
    // Setting the caret above has collapsed the selection; starting from that empty range, only a
    // selection the action itself changes is logged.
    g_selection = {caret, caret};
    action(*view);
    QVERIFY(g_allFromOurInterface);
    QCOMPARE(g_events.join(u" | "), expected.join(u" | "));
    // Holds as well where no caret event came, as in the program write after the caret, because
    // the text event carries the caret's place too.
    QCOMPARE(g_announcedCaret, static_cast<int>(view->caret().at));
}

// The tests use widgets, so this main() creates a QApplication. The class with Q_OBJECT is defined
// in this .cpp file, which is why moc's output is included below it.
QTEST_MAIN(ExactTextAccessibleTest)
#include "exact_text_accessible_test.moc"
