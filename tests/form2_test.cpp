// Tests of the main window and the live conversion between its boxes, on the real Form2.
#include "cipher/shift_cipher.h"
#include "main_window/conversion_report.h"
#include "main_window/form2.h"
#include "text_view/document/qt_string.h"
#include "text_view/view/exact_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <climits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString Q(TextRef text)
{
    return toQString(text);
}

// Types text the way a keyboard does. QTest::keyClicks refuses non-ASCII text, so every
// character goes as a key event carrying it; "\n" is the Enter key, "\b" Backspace.
void Type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\n') {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (c == u'\b') {
            QTest::keyClick(widget, Qt::Key_Backspace);
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        }
    }
}

// A character as the report quotes it: isolated from the sentence's direction.
QString Quoted(const QString &character)
{
    return u"\u201C\u2068"_s + character + u"\u2069\u201D"_s;
}

void SelectAll(QWidget *box)
{
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
}

// A box as the QtTest table hands it around.
enum class Box { Plain, Encrypted };

QString Converted(Box source, const QString &text)
{
    const std::u16string units = text.toStdU16String();
    const cipher::ConversionResult result =
        source == Box::Plain ? cipher::EncryptText(units) : cipher::DecryptText(units);
    return result ? Q(*result) : u"(no converted form)"_s;
}

QString Converted(Box source, TextRef text)
{
    return Converted(source, Q(text));
}

// Lines of letters, each ended by CR LF, 5,000 units in all.
QString Prose()
{
    QString text;
    for (int line = 0; line < 100; ++line) {
        for (int i = 0; i < 48; ++i)
            text += QChar(u'a' + (line * 7 + i) % 26);
        text += u"\r\n"_s;
    }
    return text;
}

// Conversions of more than 1,000 units go in slices of 700, so that a paste of Prose()
// takes eight; the status waits for `statusDelay` milliseconds.
constexpr std::size_t LongConversion = 1000;
constexpr int SliceUnits = 700;
constexpr int NoStatus = INT_MAX;

void Fire(QTimer *timer)
{
    QMetaObject::invokeMethod(timer, "timeout");
}

enum class SourceEdit { Type, Undo, SelectAllAndType };

// What is still in flight when the user's keys come.
enum class InFlight {
    Paste, // a paste into Plain, in slices of 64 bytes, its first slice in
    Tick, // a key typed at the end of Plain, not yet converted
    Slices, // a long conversion of a paste into Plain, one slice done
};

struct FormParts {
    ExactTextView *text1;
    ExactTextView *text2;
    QTimer *timer1;
    QTimer *slices;
};

FormParts PartsOf(Form2 &form)
{
    return {form.findChild<ExactTextView *>(u"Text1"_s), form.findChild<ExactTextView *>(u"Text2"_s),
            form.findChild<QTimer *>(u"Timer1"_s), form.findChild<QTimer *>(u"sliceTimer"_s)};
}

// Plain holds "abc" and Encrypted "cde"; then what is in flight is started, and no event
// is processed until the keys come.
void StartInFlight(Form2 &form, InFlight what)
{
    const FormParts parts = PartsOf(form);
    form.setSlicing(LongConversion, SliceUnits, NoStatus);
    parts.text1->setPasteSliceBytes(64);
    parts.text1->setFocus();
    Type(parts.text1, u"abc"_s);
    Fire(parts.timer1);
    QGuiApplication::clipboard()->setText(Prose());
    switch (what) {
    case InFlight::Paste: QTest::keyClick(parts.text1, Qt::Key_V, Qt::ControlModifier); break;
    case InFlight::Tick: Type(parts.text1, u"X"_s); break;
    case InFlight::Slices:
        parts.text1->setPasteSliceBytes(std::size_t{1} << 20);
        QTest::keyClick(parts.text1, Qt::Key_V, Qt::ControlModifier);
        Fire(parts.timer1);
        Fire(parts.slices);
        break;
    }
}

// Lets everything in flight end: the paste all in, its conversion written.
bool Settle(Form2 &form)
{
    const FormParts parts = PartsOf(form);
    parts.text1->finishPaste();
    parts.text2->finishPaste();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        const bool plainSource = parts.timer1->isActive();
        const TextRef source = plainSource ? parts.text1->text() : parts.text2->text();
        const TextRef destination = plainSource ? parts.text2->text() : parts.text1->text();
        if (!parts.slices->isActive() && Converted(plainSource ? Box::Plain : Box::Encrypted, source) == Q(destination))
            return true;
        QTest::qWait(10);
    }
    return false;
}

// A key as the table names it: one character is typed, "=text" is an input method's
// commit, "click end" a click under the last line, anything else a key sequence.
void Press(ExactTextView *box, const QString &key)
{
    if (key.size() == 1) {
        Type(box, key);
    } else if (key.startsWith(u'=')) {
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(key.mid(1));
        QApplication::sendEvent(box, &commit);
    } else if (key == u"click end"_s) {
        const QPoint corner = box->viewport()->rect().bottomRight() - QPoint(2, 2);
        QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, corner);
    } else {
        const QKeyCombination combination = QKeySequence::fromString(key)[0];
        QTest::keyClick(box, combination.key(), combination.keyboardModifiers());
    }
}

} // namespace

class Form2Test : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstShow();
    void controlPlacement_data();
    void controlPlacement();
    void screenReaderNamesTheBoxes();
    void tabVisitsBoxesThenButtons();
    void aboutOnlyAsksForTheAboutWindow();

    void editIsConverted_data();
    void editIsConverted();
    void pasteAndCutAreConverted_data();
    void pasteAndCutAreConverted();
    void lastEditedBoxIsTheSource();
    void textThatDoesNotRoundTripIsNeverWrittenBack();
    void failureIsReportedAndGoes_data();
    void failureIsReportedAndGoes();
    void reportReadsInFullAtAnyPosition_data();
    void reportReadsInFullAtAnyPosition();
    void reportNamesEachCharacter_data();
    void reportNamesEachCharacter();
    void charactersOutsideTheCodePageAreReported();
    void task_emojiIsReportedAsOneCharacter();
    void task_overwrittenTextIsOneUndoAway();
    void task_pasteThenKeyInTheOtherBoxBothStand();
    void task_keyInTheOtherBoxDuringALongPasteBothStand();
    void task_keysTabKeysInOneBurstBothStand_data();
    void task_keysTabKeysInOneBurstBothStand();
    void editsAnywhereConvertAsTheWholeText();
    void hiddenWindowKeepsConverting();
    void editAfterIdleTimeIsConvertedAtFullRate();
    void aBoxLeftBehindForMemorySaysSoUntilInStep();
    void task_keysActOnTheTextAsItWillBe_data();
    void task_keysActOnTheTextAsItWillBe();
    void switchOfBoxConvertsOnlyTheNewKeys_data();
    void switchOfBoxConvertsOnlyTheNewKeys();

    void longConversionIsWrittenOnceWhenDone_data();
    void longConversionIsWrittenOnceWhenDone();
    void sourceEditsDuringALongConversionAreTakenIn_data();
    void sourceEditsDuringALongConversionAreTakenIn();
    void destinationEditWaitsForTheLongConversion();
    void longConversionWaitsForALongPaste();
    void failureInALateSliceLeavesTheDestination_data();
    void failureInALateSliceLeavesTheDestination();
    void statusShowsHowFarALongConversionIs();

    void exitEndsTheProgram_data();
    void exitEndsTheProgram();

private:
    template <typename T> T *child(const char *name)
    {
        T *found = m_form->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("Form2 has no child %s", name);
        return found;
    }
    ExactTextView *box(Box which) { return which == Box::Plain ? m_text1 : m_text2; }
    ExactTextView *otherBox(Box which) { return which == Box::Plain ? m_text2 : m_text1; }
    QTimer *timerOf(Box source) { return source == Box::Plain ? m_timer1 : m_timer2; }
    // Pastes into the box at `at` and runs the tick that starts converting it.
    void pasteAndTick(Box into, qsizetype at, const QString &text);

    std::unique_ptr<Form2> m_form;
    ExactTextView *m_text1 = nullptr;
    ExactTextView *m_text2 = nullptr;
    QTimer *m_timer1 = nullptr;
    QTimer *m_timer2 = nullptr;
    QTimer *m_slices = nullptr;
    QLabel *m_report = nullptr;
};

// A conversion the destination has no room for leaves it as it was and says so, until the
// conversion that brings the boxes into step.
void Form2Test::aBoxLeftBehindForMemorySaysSoUntilInStep()
{
    auto *transfers = child<QLabel>("transferReport");
    m_text2->setMemoryBudget(2 * 100);
    Type(m_text1, QString(150, QLatin1Char('a')));
    QTRY_VERIFY(transfers->isVisible());
    QCOMPARE(transfers->text(), QStringLiteral("Not enough memory to convert: not up to date"));
    QVERIFY(m_text2->text().empty());
    QTest::keyClick(m_text1, Qt::Key_A);
    QTRY_COMPARE(m_text1->text().size(), std::size_t{151});
    QVERIFY(transfers->isVisible());
    QVERIFY(m_text2->text().empty());
    // Short enough again: in step, and the report goes.
    SelectAll(m_text1);
    QTest::keyClick(m_text1, Qt::Key_B);
    QTRY_COMPARE(m_text2->text().size(), std::size_t{1});
    QVERIFY(transfers->isHidden());
}

void Form2Test::init()
{
    m_form = std::make_unique<Form2>();
    m_text1 = child<ExactTextView>("Text1");
    m_text2 = child<ExactTextView>("Text2");
    m_timer1 = child<QTimer>("Timer1");
    m_timer2 = child<QTimer>("Timer2");
    m_slices = child<QTimer>("sliceTimer");
    m_report = child<QLabel>("conversionReport");
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void Form2Test::cleanup()
{
    m_form.reset();
    QGuiApplication::clipboard()->clear();
}

void Form2Test::firstShow()
{
    QCOMPARE(m_form->windowTitle(), u"Tevrin 1.0"_s);
    QCOMPARE(m_form->size(), QSize(409, 477));
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    const QList<QSize> iconSizes = m_form->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(32, 32)));

    const QPoint screenCentre = m_form->screen()->availableGeometry().center();
    QVERIFY2((m_form->frameGeometry().center() - screenCentre).manhattanLength() <= 1,
             qPrintable(u"window centre %1,%2"_s.arg(m_form->frameGeometry().center().x())
                            .arg(m_form->frameGeometry().center().y())));

    QCOMPARE(QApplication::focusWidget(), m_text1);
    QVERIFY(m_text1->text().empty());
    QVERIFY(m_text2->text().empty());
    QVERIFY(!m_timer1->isActive());
    QVERIFY(!m_timer2->isActive());
    QCOMPARE(m_timer1->interval(), 10);
    QCOMPARE(m_timer2->interval(), 10);
    // The window is black wherever no control covers it.
    QCOMPARE(m_form->grab().toImage().pixelColor(3, 3), QColor(Qt::black));
}

void Form2Test::controlPlacement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("fontPixels");

    // Twips of the window's layout divided by 15.
    QTest::newRow("Label1, plain caption") << u"Label1"_s << QRect(8, 8, 121, 17) << 15;
    QTest::newRow("Text1, plain box") << u"Text1"_s << QRect(8, 24, 393, 193) << 13;
    QTest::newRow("Label2, encrypted caption") << u"Label2"_s << QRect(8, 224, 137, 17) << 15;
    QTest::newRow("Text2, encrypted box") << u"Text2"_s << QRect(8, 240, 393, 193) << 13;
    QTest::newRow("Command3, About") << u"Command3"_s << QRect(8, 440, 193, 33) << 12;
    QTest::newRow("Command4, Exit") << u"Command4"_s << QRect(208, 440, 193, 33) << 12;
}

void Form2Test::controlPlacement()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(int, fontPixels);

    const QWidget *control = m_form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->font().family(), u"Arial"_s);
    QCOMPARE(control->font().pixelSize(), fontPixels);
    QCOMPARE(control->font().weight(), QFont::Normal);
    QVERIFY(!control->font().italic() && !control->font().underline());

    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::black));
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QVERIFY(label->alignment().testFlag(Qt::AlignLeft));
    }
    if (const auto *button = qobject_cast<const QPushButton *>(control)) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void Form2Test::screenReaderNamesTheBoxes()
{
    QCOMPARE(child<QLabel>("Label1")->text(), u"Plain Text:"_s);
    QCOMPARE(child<QLabel>("Label2")->text(), u"Encrypted Text:"_s);
    QCOMPARE(child<QLabel>("Label1")->buddy(), m_text1);
    QCOMPARE(child<QLabel>("Label2")->buddy(), m_text2);
    QCOMPARE(m_text1->accessibleName(), u"Plain Text"_s);
    QCOMPARE(m_text2->accessibleName(), u"Encrypted Text"_s);
    QCOMPARE(child<QPushButton>("Command3")->text(), u"About"_s);
    QCOMPARE(child<QPushButton>("Command4")->text(), u"Exit"_s);
}

void Form2Test::tabVisitsBoxesThenButtons()
{
    QCOMPARE(QApplication::focusWidget(), m_text1);
    const QList<QWidget *> order = {m_text2, child<QPushButton>("Command3"), child<QPushButton>("Command4"), m_text1};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), child<QPushButton>("Command4"));
    // Tab moved the focus and typed nothing.
    QVERIFY(m_text1->text().empty() && m_text2->text().empty());
}

void Form2Test::aboutOnlyAsksForTheAboutWindow()
{
    Type(m_text1, u"abc"_s);
    QSignalSpy requested(m_form.get(), &Form2::aboutRequested);
    QTest::mouseClick(child<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(requested.count(), 1);
    QVERIFY(m_form->isVisible());
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);
}

void Form2Test::editIsConverted_data()
{
    QTest::addColumn<Box>("edited");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("sourceText");
    QTest::addColumn<QString>("convertedText");

    QTest::newRow("three letters in the plain box") << Box::Plain << u"abc"_s << u"abc"_s << u"cde"_s;
    QTest::newRow("three letters in the encrypted box") << Box::Encrypted << u"cde"_s << u"cde"_s << u"abc"_s;
    QTest::newRow("Enter in the plain box is CR LF, shifted to two codes") << Box::Plain << u"a\nb"_s << u"a\r\nb"_s
                                                                           << u"c\x0F\x0C"
                                                                              "d"_s;
    QTest::newRow("Enter in the encrypted box is CR LF, shifted down") << Box::Encrypted << u"c\nd"_s << u"c\r\nd"_s
                                                                       << u"a\x0B\x08"
                                                                          "b"_s;
    QTest::newRow("deleting the last letters of the plain box") << Box::Plain << u"abcd\b\b"_s << u"ab"_s << u"cd"_s;
    QTest::newRow("space and accented letters in the plain box")
        << Box::Plain << u"\u00E9 \u00FC"_s << u"\u00E9 \u00FC"_s << u"\u00EB\"\u00FE"_s;
}

void Form2Test::editIsConverted()
{
    QFETCH(Box, edited);
    QFETCH(QString, keys);
    QFETCH(QString, sourceText);
    QFETCH(QString, convertedText);

    Type(box(edited), keys);
    QCOMPARE(Q(box(edited)->text()), sourceText);
    QTRY_COMPARE(Q(otherBox(edited)->text()), convertedText);
    QCOMPARE(Q(box(edited)->text()), sourceText);
    QVERIFY(m_report->isHidden());

    // Deleting everything empties the other box too.
    SelectAll(box(edited));
    QTest::keyClick(box(edited), Qt::Key_Delete);
    QVERIFY(box(edited)->text().empty());
    QTRY_VERIFY(otherBox(edited)->text().empty());
}

void Form2Test::pasteAndCutAreConverted_data()
{
    QTest::addColumn<Box>("edited");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("converted");

    QTest::newRow("plain paste makes every line break CR LF")
        << Box::Plain << u"one\ntwo\r\nthree"_s << u"one\r\ntwo\r\nthree"_s << u"qpg\x0F\x0Cvyq\x0F\x0Cvjtgg"_s;
    QTest::newRow("encrypted paste keeps every code unit")
        << Box::Encrypted << u"qpg\nvyq"_s << u"qpg\nvyq"_s << u"one\x08two"_s;
}

void Form2Test::pasteAndCutAreConverted()
{
    QFETCH(Box, edited);
    QFETCH(QString, clipboard);
    QFETCH(QString, pasted);
    QFETCH(QString, converted);

    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keyClick(box(edited), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Q(box(edited)->text()), pasted);
    QTRY_COMPARE(Q(otherBox(edited)->text()), converted);

    // Cut the first three characters: the other box loses their conversion.
    box(edited)->setSelection(TextPos{0}, TextPos{3});
    QTest::keyClick(box(edited), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted.left(3));
    QCOMPARE(Q(box(edited)->text()), pasted.mid(3));
    QTRY_COMPARE(Q(otherBox(edited)->text()), converted.mid(3));
}

void Form2Test::lastEditedBoxIsTheSource()
{
    Type(m_text1, u"abc"_s);
    QVERIFY(m_timer1->isActive() && !m_timer2->isActive());
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);

    // An edit of the encrypted box turns the direction round at once, before any tick.
    QTest::keyClick(m_text2, Qt::Key_End, Qt::ControlModifier);
    Type(m_text2, u"f"_s);
    QVERIFY(!m_timer1->isActive() && m_timer2->isActive());
    QTRY_COMPARE(Q(m_text1->text()), u"abcd"_s);

    QTest::keyClick(m_text1, Qt::Key_End, Qt::ControlModifier);
    Type(m_text1, u"!"_s);
    QVERIFY(m_timer1->isActive() && !m_timer2->isActive());
    QTRY_COMPARE(Q(m_text2->text()), u"cdef#"_s);
}

void Form2Test::textThatDoesNotRoundTripIsNeverWrittenBack()
{
    // "→" is not in the code page: it encrypts as "?" would, and "A" decrypts to "?".
    Type(m_text1, u"a\u2192b"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cAd"_s);

    QSignalSpy ticks(m_timer1, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 5);
    QCOMPARE(Q(m_text1->text()), u"a\u2192b"_s);
    QCOMPARE(Q(m_text2->text()), u"cAd"_s);
    QVERIFY(m_timer1->isActive() && !m_timer2->isActive());
}

void Form2Test::failureIsReportedAndGoes_data()
{
    QTest::addColumn<Box>("edited");
    QTest::addColumn<QString>("convertible");
    QTest::addColumn<QString>("converted");
    QTest::addColumn<QString>("unconvertible");
    QTest::addColumn<QList<qsizetype>>("marked");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<QString>("fixedConverted");

    QTest::newRow("y with diaeresis and thorn have no encrypted form")
        << Box::Plain << u"ab"_s << u"cd"_s << u"\u00FFc\u00FE"_s << QList<qsizetype>{3, 5}
        << Quoted(u"\u00FF"_s) + u" at 3 and 1 more cannot be encrypted"_s << u"z"_s << u"|"_s;
    QTest::newRow("an emoji before is one character")
        << Box::Plain << u"ab"_s << u"cd"_s << u"\U0001F600\u00FF"_s << QList<qsizetype>{5}
        << Quoted(u"\u00FF"_s) + u" at 4 cannot be encrypted"_s << u"z"_s << u"|"_s;
    QTest::newRow("NUL and SOH have no plain form")
        << Box::Encrypted << u"cd"_s << u"ab"_s << u"\x01\x02\x00"_s << QList<qsizetype>{3, 5}
        << u"SOH at 3 and 1 more cannot be decrypted"_s << u"|"_s << u"z"_s;
}

void Form2Test::failureIsReportedAndGoes()
{
    QFETCH(Box, edited);
    QFETCH(QString, convertible);
    QFETCH(QString, converted);
    QFETCH(QString, unconvertible);
    QFETCH(QList<qsizetype>, marked);
    QFETCH(QString, named);
    QFETCH(QString, fixed);
    QFETCH(QString, fixedConverted);

    ExactTextView *source = box(edited);
    ExactTextView *destination = otherBox(edited);
    source->setFocus();
    Type(source, convertible);
    QTRY_COMPARE(Q(destination->text()), converted);

    // Control characters cannot be typed; they come in by paste.
    QGuiApplication::clipboard()->setText(unconvertible);
    QTest::keyClick(source, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Q(source->text()), convertible + unconvertible);
    QTRY_VERIFY(m_report->isVisible());

    QCOMPARE(Q(destination->text()), converted);
    std::vector<std::size_t> expectedMarks(marked.begin(), marked.end());
    QCOMPARE(source->errorPositions(), expectedMarks);
    QVERIFY(destination->errorPositions().empty());
    QCOMPARE(m_report->toolTip(), u"Not up to date: "_s + named);
    QCOMPARE(m_report->accessibleName(), m_report->toolTip());
    QVERIFY(m_report->fontMetrics().horizontalAdvance(m_report->text()) <= m_report->width());
    // It says so quietly: no dialog, and the focus stays where the user types.
    QCOMPARE(QApplication::focusWidget(), source);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(QApplication::activeWindow(), m_form.get());
    // It stands on the caption row of the stale box and covers no control.
    QVERIFY(m_form->rect().contains(m_report->geometry()));
    const QLabel *staleCaption = child<QLabel>(edited == Box::Plain ? "Label2" : "Label1");
    QCOMPARE(m_report->y(), staleCaption->y());
    for (const char *name : {"Label1", "Text1", "Label2", "Text2", "Command3", "Command4"})
        QVERIFY2(!child<QWidget>(name)->geometry().intersects(m_report->geometry()), name);

    // Nothing changes while the source stays as it is: the conversion is not retried
    // into a different outcome.
    QSignalSpy ticks(edited == Box::Plain ? m_timer1 : m_timer2, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 3);
    QVERIFY(m_report->isVisible());
    QCOMPARE(Q(destination->text()), converted);

    SelectAll(source);
    Type(source, fixed);
    QTRY_COMPARE(Q(destination->text()), fixedConverted);
    QVERIFY(m_report->isHidden());
    QVERIFY(source->errorPositions().empty());
}

void Form2Test::reportReadsInFullAtAnyPosition_data()
{
    QTest::addColumn<int>("problem");
    QTest::addColumn<uint>("character");
    QTest::addColumn<qulonglong>("position");
    QTest::addColumn<qulonglong>("more");
    QTest::addColumn<qulonglong>("questionMarks"); // 0: one for each character
    QTest::addColumn<QString>("full");
    using P = ConversionReport::Problem;
    QTest::newRow("thorn deep in a 10 MiB text, and 41 more")
        << int(P::CannotEncrypt) << 0xFEu << 10485761ull << 41ull << 0ull
        << u"Not up to date: "_s + Quoted(u"\u00FE"_s) + u" at 10485761 and 41 more cannot be encrypted"_s;
    QTest::newRow("SOH named as its mark")
        << int(P::CannotDecrypt) << 0x01u << 3ull << 0ull << 0ull << u"Not up to date: SOH at 3 cannot be decrypted"_s;
    QTest::newRow("NUL deep in the text") << int(P::CannotDecrypt) << 0x00u << 5242880ull << 1000000ull << 0ull
                                          << u"Not up to date: NUL at 5242880 and 1000000 more cannot be decrypted"_s;
    QTest::newRow("an ideograph comes back as a question mark")
        << int(P::ComesBackAsQuestionMark) << 0x6771u << 12345678ull << 99999ull << 0ull
        << Quoted(u"\u6771"_s) + u" at 12345678 and 99999 more will come back as \u201C?\u201D"_s;
    QTest::newRow("a Hebrew letter leaves the sentence left to right")
        << int(P::ComesBackAsQuestionMark) << 0x05D0u << 5ull << 0ull << 0ull
        << Quoted(u"\u05D0"_s) + u" at 5 will come back as \u201C?\u201D"_s;
    QTest::newRow("an Arabic letter leaves the sentence left to right")
        << int(P::ComesBackAsQuestionMark) << 0x0628u << 7ull << 2ull << 0ull
        << Quoted(u"\u0628"_s) + u" at 7 and 2 more will come back as \u201C?\u201D"_s;
    QTest::newRow("an emoji is shown whole") << int(P::ComesBackAsQuestionMark) << 0x1F600u << 2ull << 0ull << 2ull
                                             << Quoted(u"\U0001F600"_s) + u" at 2 will come back as \u201C??\u201D"_s;
    // Man, zero width joiner, woman, zero width joiner, girl: three pairs, two single units.
    QTest::newRow("a family emoji comes back as eight question marks")
        << int(P::ComesBackAsQuestionMark) << 0x1F468u << 1ull << 4ull << 8ull
        << Quoted(u"\U0001F468"_s) + u" at 1 and 4 more will come back as 8 question marks"_s;
}

// With a character at position 10,485,761 the report read "... at 1…5761".
void Form2Test::reportReadsInFullAtAnyPosition()
{
    QFETCH(int, problem);
    QFETCH(uint, character);
    QFETCH(qulonglong, position);
    QFETCH(qulonglong, more);
    QFETCH(qulonglong, questionMarks);
    QFETCH(QString, full);
    const QStringList words = ConversionReport::wordings(ConversionReport::Problem(problem), char32_t(character),
                                                         position, more, questionMarks);
    QCOMPARE(words.first(), full);
    // The shortest form still names the character, the whole position and the count, and
    // reads left to right whatever the character's direction.
    for (const QString &wording : words) {
        QVERIFY(!wording.isRightToLeft());
        QVERIFY(wording.contains(ConversionReport::nameOf(char32_t(character))));
        QVERIFY(wording.contains(QString::number(position)));
        if (more > 0)
            QVERIFY(wording.contains(QString::number(more)));
        if (more > 0 && questionMarks > 0)
            QVERIFY(wording.contains(QString::number(questionMarks)));
    }
    // Placed on the narrower caption row, it fits whole.
    ConversionReport report(m_form.get());
    const QRect row(child<QLabel>("Label2")->geometry().right() + 5, 0,
                    m_text2->geometry().right() - child<QLabel>("Label2")->geometry().right() - 4, 17);
    report.report(ConversionReport::Problem(problem), char32_t(character), position, more, row, questionMarks);
    QVERIFY2(report.fontMetrics().horizontalAdvance(report.text()) <= row.width(), qPrintable(report.text()));
    QVERIFY(!report.text().contains(QChar(0x2026)));
}

void Form2Test::reportNamesEachCharacter_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<QString>("name");
    QTest::newRow("letter quoted") << 0x03A9u << Quoted(u"\u03A9"_s);
    QTest::newRow("right-to-left letter quoted in isolation") << 0x05D0u << Quoted(u"\u05D0"_s);
    QTest::newRow("emoji whole") << 0x1F600u << Quoted(u"\U0001F600"_s);
    QTest::newRow("combining accent on a dotted circle") << 0x0301u << Quoted(u"\u25CC\u0301"_s);
    QTest::newRow("format character by its mark") << 0x202Eu << u"RLO"_s;
    QTest::newRow("control by its mark") << 0x00u << u"NUL"_s;
    QTest::newRow("space by its code") << 0x2003u << u"U+2003"_s;
    QTest::newRow("lone surrogate by its code") << 0xD800u << u"U+D800"_s;
}

void Form2Test::reportNamesEachCharacter()
{
    QFETCH(uint, character);
    QFETCH(QString, name);
    QCOMPARE(ConversionReport::nameOf(char32_t(character)), name);
}

// Characters outside the code page convert as the code of "?": underlined in the source
// and said in the report, and the report goes when they do.
void Form2Test::charactersOutsideTheCodePageAreReported()
{
    m_text1->setFocus();
    Type(m_text1, u"a\u03A9b\u6771"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cAdA"_s);
    QCOMPARE(m_text1->warningCount(), 2u);
    QTRY_VERIFY(m_report->isVisible());
    QCOMPARE(m_report->toolTip(), Quoted(u"\u03A9"_s) + u" at 2 and 1 more will come back as \u201C?\u201D"_s);
    QCOMPARE(m_report->y(), child<QLabel>("Label1")->y());
    QTest::keyClick(m_text1, Qt::Key_Backspace);
    QTest::keyClick(m_text1, Qt::Key_Left);
    QTest::keyClick(m_text1, Qt::Key_Backspace);
    QCOMPARE(Q(m_text1->text()), u"ab"_s);
    QTRY_VERIFY(!m_report->isVisible());
    QCOMPARE(Q(m_text2->text()), u"cd"_s);
}

// An emoji was quoted as "\uFFFD" and counted as two characters.
void Form2Test::task_emojiIsReportedAsOneCharacter()
{
    QGuiApplication::clipboard()->setText(Q(u"a\U0001F600b\u03A9"));
    m_text1->setFocus();
    QTest::keyClick(m_text1, Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(m_report->isVisible());
    // Each of the emoji's two UTF-16 units converts as "?".
    QCOMPARE(m_report->toolTip(), Quoted(u"\U0001F600"_s) + u" at 2 and 1 more will come back as 3 question marks"_s);
    // After it, a character is counted as the reader counts it.
    QGuiApplication::clipboard()->setText(Q(u"\U0001F600"));
    QTest::keyClick(m_text1, Qt::Key_Home);
    QTest::keyClick(m_text1, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(m_report->toolTip(),
                 Quoted(u"\U0001F600"_s) + u" at 1 and 2 more will come back as 5 question marks"_s);
}

// With "þ" in Plain the conversion fails and Encrypted keeps its text; a key typed in
// Encrypted then overwrote all of Plain, and no Ctrl+Z could bring it back.
void Form2Test::task_overwrittenTextIsOneUndoAway()
{
    m_text1->setFocus();
    Type(m_text1, u"abc"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);
    Type(m_text1, u"\u00FE"_s);
    QTRY_VERIFY(m_report->isVisible());
    QCOMPARE(Q(m_text2->text()), u"cde"_s);
    m_text2->setFocus();
    QTest::keyClick(m_text2, Qt::Key_End, Qt::ControlModifier);
    Type(m_text2, u"f"_s);
    QTRY_COMPARE(Q(m_text1->text()), u"abcd"_s);
    // In Plain, one Ctrl+Z brings back what the user typed there.
    m_text1->setFocus();
    QTest::keyClick(m_text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Q(m_text1->text()), u"abc\u00FE"_s);
    QTRY_VERIFY(m_report->isVisible()); // Plain is the source again, and still has no encrypted form
    QCOMPARE(Q(m_text2->text()), u"cdef"_s);
    // And in Encrypted, one Ctrl+Z takes back the key typed there.
    m_text2->setFocus();
    QTest::keyClick(m_text2, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Q(m_text2->text()), u"cde"_s);
    // That makes Encrypted the source, whose write into Plain is again one Ctrl+Z away.
    QTRY_COMPARE(Q(m_text1->text()), u"abc"_s);
    m_text1->setFocus();
    QTest::keyClick(m_text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Q(m_text1->text()), u"abc\u00FE"_s);
}

// A paste into Plain and, before the next tick, a key in Encrypted: the tick of Encrypted
// wrote its text over Plain, and the paste was gone from both boxes.
void Form2Test::task_pasteThenKeyInTheOtherBoxBothStand()
{
    m_text1->setFocus();
    Type(m_text1, u"abc"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);
    QGuiApplication::clipboard()->setText(u"XY"_s);
    // From here on no event is processed until both edits are made: no tick comes between.
    QTest::keyClick(m_text1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Q(m_text1->text()), u"abcXY"_s);
    m_text2->setFocus();
    QTest::keyClick(m_text2, Qt::Key_End, Qt::ControlModifier);
    Type(m_text2, u"f"_s);
    // The paste was converted into Encrypted before Ctrl+End: the key lands at the end.
    QCOMPARE(Q(m_text2->text()), u"cdeZ[f"_s);
    QVERIFY(!m_timer1->isActive() && m_timer2->isActive());
    QTRY_COMPARE(Q(m_text1->text()), u"abcXYd"_s);
    QCOMPARE(Q(m_text2->text()), u"cdeZ[f"_s);
}

// A long paste goes in a slice at a time. A key in the other box before it is all in puts
// the rest in and converts it first, so neither the paste nor the key is lost.
void Form2Test::task_keyInTheOtherBoxDuringALongPasteBothStand()
{
    std::u16string pasted;
    for (int i = 0; i < 20000; ++i)
        pasted += u"word" + QString::number(i).toStdU16String() + u' ';
    m_text1->setPasteSliceBytes(16);
    m_text1->setFocus();
    QGuiApplication::clipboard()->setText(Q(pasted));
    QTest::keyClick(m_text1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(m_text1->isPasting());
    // Let a few slices go in and be converted.
    QTRY_VERIFY(m_text2->text().size() > 40);
    QVERIFY(m_text1->isPasting());
    m_text2->setFocus();
    QTest::keyClick(m_text2, Qt::Key_End, Qt::ControlModifier);
    const std::size_t at = m_text2->caret().at;
    Type(m_text2, u"f"_s);
    QVERIFY(!m_text1->isPasting());
    std::u16string plain = pasted;
    plain.insert(at, u"d");
    const cipher::ConversionResult encrypted = cipher::EncryptText(plain);
    QVERIFY(encrypted.has_value());
    QCOMPARE(Q(m_text2->text()), Q(*encrypted));
    QTRY_COMPARE(Q(m_text1->text()), Q(plain));
    QCOMPARE(Q(m_text2->text()), Q(*encrypted));
}

void Form2Test::task_keysTabKeysInOneBurstBothStand_data()
{
    QTest::addColumn<Box>("first");
    QTest::addColumn<QString>("firstKeys");
    QTest::addColumn<QString>("secondKeys");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("encrypted");
    // The second box's caret stood where the conversion put its text in, and moved after
    // it, as a QTextCursor does.
    QTest::newRow("plain, Tab, encrypted") << Box::Plain << u"abc"_s << u"xyz"_s << u"abcvwx"_s << u"cdexyz"_s;
    QTest::newRow("encrypted, Shift+Tab, plain")
        << Box::Encrypted << u"cde"_s << u"xyz"_s << u"abcxyz"_s << u"cdez{|"_s;
}

// A tool sending keys, Tab and keys at once: the keys in the first box were overwritten.
void Form2Test::task_keysTabKeysInOneBurstBothStand()
{
    QFETCH(Box, first);
    QFETCH(QString, firstKeys);
    QFETCH(QString, secondKeys);
    QFETCH(QString, plain);
    QFETCH(QString, encrypted);
    box(first)->setFocus();
    QTest::keyClicks(box(first), firstKeys);
    if (first == Box::Plain)
        QTest::keyClick(box(first), Qt::Key_Tab);
    else
        QTest::keyClick(box(first), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), otherBox(first));
    QTest::keyClicks(otherBox(first), secondKeys);
    QCOMPARE(Q(box(first)->text()),
             first == Box::Plain ? plain.left(firstKeys.size()) : encrypted.left(firstKeys.size()));
    QTRY_COMPARE(Q(m_text1->text()), plain);
    QTRY_COMPARE(Q(m_text2->text()), encrypted);
}

// A tick converts only what changed since the last one; the result must be the
// conversion of the whole text, wherever and however the user edits.
void Form2Test::editsAnywhereConvertAsTheWholeText()
{
    QRandomGenerator random(1252);
    for (int round = 0; round < 120; ++round) {
        const Box edited = round % 40 < 30 ? Box::Plain : Box::Encrypted;
        ExactTextView *source = box(edited);
        source->setFocus();
        const std::size_t size = source->text().size();
        const auto a = static_cast<std::size_t>(random.bounded(static_cast<int>(size) + 1));
        const auto b = static_cast<std::size_t>(random.bounded(static_cast<int>(size) + 1));
        source->setSelection(TextPos{a}, TextPos{random.bounded(3) == 0 ? b : a});
        switch (random.bounded(5)) {
        case 0: Type(source, u"xy"_s); break;
        case 1: QTest::keyClick(source, Qt::Key_Backspace); break;
        case 2: QTest::keyClick(source, Qt::Key_Delete); break;
        case 3: QTest::keyClick(source, Qt::Key_Return); break;
        default:
            QGuiApplication::clipboard()->setText(u"pasted\nline"_s);
            QTest::keyClick(source, Qt::Key_V, Qt::ControlModifier);
            break;
        }
        if (random.bounded(4) == 0)
            QTest::keyClick(source, Qt::Key_Z, Qt::ControlModifier);
        const cipher::ConversionResult whole = edited == Box::Plain ? cipher::EncryptText(source->text().copy())
                                                                    : cipher::DecryptText(source->text().copy());
        QVERIFY(whole.has_value());
        QTRY_COMPARE(Q(otherBox(edited)->text()), Q(*whole));
    }
}

void Form2Test::hiddenWindowKeepsConverting()
{
    Type(m_text1, u"abc"_s);
    m_form->hide();
    // No tick has run yet; the conversion happens while the window is hidden.
    QVERIFY(m_text2->text().empty());
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);
    QVERIFY(m_timer1->isActive());

    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(Q(m_text1->text()), u"abc"_s);
    QCOMPARE(Q(m_text2->text()), u"cde"_s);
    QVERIFY(m_timer1->isActive() && !m_timer2->isActive());
    Type(m_text1, u"d"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cdef"_s);
}

void Form2Test::editAfterIdleTimeIsConvertedAtFullRate()
{
    Type(m_text1, u"abc"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);
    // With nothing to convert the running timer slows down, and keeps running.
    QTRY_VERIFY(m_timer1->interval() > 10);
    QVERIFY(m_timer1->isActive());

    Type(m_text1, u"d"_s);
    QCOMPARE(m_timer1->interval(), 10);
    QTRY_COMPARE(Q(m_text2->text()), u"cdef"_s);

    // The same for the other direction, whose timer starts at full rate too.
    QTRY_VERIFY(m_timer1->interval() > 10);
    QTest::keyClick(m_text2, Qt::Key_End, Qt::ControlModifier);
    Type(m_text2, u"g"_s);
    QVERIFY(!m_timer1->isActive());
    QCOMPARE(m_timer2->interval(), 10);
    QTRY_COMPARE(Q(m_text1->text()), u"abcde"_s);
}

void Form2Test::task_keysActOnTheTextAsItWillBe_data()
{
    QTest::addColumn<InFlight>("inFlight");
    QTest::addColumn<Box>("into");
    QTest::addColumn<QStringList>("keys");

    const auto row = [](const char *name, InFlight inFlight, Box into, const QStringList &keys) {
        QTest::newRow(name) << inFlight << into << keys;
    };
    row("paste, select all and Delete", InFlight::Paste, Box::Plain, {u"Ctrl+A"_s, u"Del"_s});
    row("paste, select all and a key", InFlight::Paste, Box::Plain, {u"Ctrl+A"_s, u"y"_s});
    row("paste, select to the start and Delete", InFlight::Paste, Box::Plain, {u"Shift+Ctrl+Home"_s, u"Del"_s});
    row("paste, Left and a key", InFlight::Paste, Box::Plain, {u"Left"_s, u"y"_s});
    row("paste, Up and a key", InFlight::Paste, Box::Plain, {u"Up"_s, u"y"_s});
    row("paste, a click under the text and a key", InFlight::Paste, Box::Plain, {u"click end"_s, u"y"_s});
    row("paste, in the other box select all and Delete", InFlight::Paste, Box::Encrypted, {u"Ctrl+A"_s, u"Del"_s});
    row("paste, in the other box Ctrl+End and a key", InFlight::Paste, Box::Encrypted, {u"Ctrl+End"_s, u"y"_s});
    row("tick, select all and Delete", InFlight::Tick, Box::Encrypted, {u"Ctrl+A"_s, u"Del"_s});
    row("tick, select all and a key", InFlight::Tick, Box::Encrypted, {u"Ctrl+A"_s, u"y"_s});
    row("tick, Ctrl+End and a key", InFlight::Tick, Box::Encrypted, {u"Ctrl+End"_s, u"y"_s});
    row("tick, Ctrl+End and a composition", InFlight::Tick, Box::Encrypted, {u"Ctrl+End"_s, u"=vi\u1EC7t"_s});
    row("tick, a click under the text and a key", InFlight::Tick, Box::Encrypted, {u"click end"_s, u"y"_s});
    row("slices, select all and Delete", InFlight::Slices, Box::Encrypted, {u"Ctrl+A"_s, u"Del"_s});
    row("slices, Ctrl+End, Shift+Left and a key", InFlight::Slices, Box::Encrypted,
        {u"Ctrl+End"_s, u"Shift+Left"_s, u"y"_s});
    row("slices, select all, Shift+Left and Delete", InFlight::Slices, Box::Encrypted,
        {u"Ctrl+A"_s, u"Shift+Left"_s, u"Del"_s});
}

// Keys pressed while a paste still went in, or before a conversion into the box was
// written, acted on the part already there: Ctrl+A, Delete left the rest of the paste.
// Each sequence must leave both boxes as it does once all is in.
void Form2Test::task_keysActOnTheTextAsItWillBe()
{
    QFETCH(InFlight, inFlight);
    QFETCH(Box, into);
    QFETCH(QStringList, keys);

    Form2 reference;
    reference.show();
    QVERIFY(QTest::qWaitForWindowActive(&reference));
    StartInFlight(reference, inFlight);
    QVERIFY(Settle(reference));
    ExactTextView *referenceBox = into == Box::Plain ? PartsOf(reference).text1 : PartsOf(reference).text2;
    referenceBox->setFocus();
    for (const QString &key : keys)
        Press(referenceBox, key);
    QVERIFY(Settle(reference));

    reference.hide();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    StartInFlight(*m_form, inFlight);
    QVERIFY(inFlight != InFlight::Paste || m_text1->isPasting());
    QVERIFY(inFlight != InFlight::Slices || m_slices->isActive());
    box(into)->setFocus();
    for (const QString &key : keys)
        Press(box(into), key);
    QVERIFY(Settle(*m_form));
    QCOMPARE(Q(m_text1->text()), Q(PartsOf(reference).text1->text()));
    QCOMPARE(Q(m_text2->text()), Q(PartsOf(reference).text2->text()));
}

void Form2Test::switchOfBoxConvertsOnlyTheNewKeys_data()
{
    QTest::addColumn<QString>("plain"); // typed after Prose() into Plain
    QTest::addColumn<QString>("move"); // into Encrypted: "Tab" or a click
    QTest::addColumn<bool>("inStep"); // Encrypted converts back to all of Plain

    QTest::newRow("in step, Tab") << QString() << u"Tab"_s << true;
    QTest::newRow("in step, a click") << QString() << u"click end"_s << true;
    QTest::newRow("in step, a pending key first") << u"k"_s << u"Tab"_s << true;
    QTest::newRow("an ideograph comes back as a question mark") << u"\u6771"_s << u"Tab"_s << false;
    QTest::newRow("thorn left Encrypted not up to date") << u"\u00FE"_s << u"click end"_s << false;
}

// Both boxes held the same text, converted, and a Tab to the other box and a key there
// converted the whole text back and compared it whole with what the box held.
void Form2Test::switchOfBoxConvertsOnlyTheNewKeys()
{
    QFETCH(QString, plain);
    QFETCH(QString, move);
    QFETCH(bool, inStep);
    m_form->setSlicing(LongConversion, SliceUnits, NoStatus);
    m_text1->setFocus();
    QGuiApplication::clipboard()->setText(Prose());
    QTest::keyClick(m_text1, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(Q(m_text2->text()), Converted(Box::Plain, Prose()));
    // A key typed last stays pending until the key in the other box converts it first.
    Type(m_text1, plain);

    QSignalSpy slices(m_slices, &QTimer::timeout);
    if (move == u"Tab"_s)
        QTest::keyClick(m_text1, Qt::Key_Tab);
    else
        Press(m_text2, move);
    QCOMPARE(QApplication::focusWidget(), m_text2);
    Type(m_text2, u"x"_s);
    QTRY_COMPARE(Q(m_text1->text()), Converted(Box::Encrypted, m_text2->text()));
    QVERIFY(m_report->isHidden());
    QCOMPARE(slices.isEmpty(), inStep);
    if (!inStep)
        return;
    // Both edits stand: "x" decrypts to "v", where it was typed.
    QCOMPARE(Q(m_text1->text()),
             QString(Prose() + plain).insert(static_cast<qsizetype>(m_text2->caret().at) - 1, u'v'));

    // And back: a key in Plain converts that key alone too.
    slices.clear();
    Press(m_text1, u"click end"_s);
    Type(m_text1, u"y"_s);
    QTRY_COMPARE(Q(m_text2->text()), Converted(Box::Plain, m_text1->text()));
    QVERIFY(slices.isEmpty());
}

void Form2Test::pasteAndTick(Box into, qsizetype at, const QString &text)
{
    box(into)->setFocus();
    box(into)->setCaret(TextPos{static_cast<std::size_t>(at)});
    QGuiApplication::clipboard()->setText(text);
    // No event is processed from here on: the test runs the ticks and the slices itself.
    QTest::keyClick(box(into), Qt::Key_V, Qt::ControlModifier);
    Fire(timerOf(into));
}

void Form2Test::longConversionIsWrittenOnceWhenDone_data()
{
    QTest::addColumn<Box>("source");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("at");

    QTest::newRow("into an empty plain box") << Box::Plain << QString() << 0;
    QTest::newRow("into the middle of a converted plain text") << Box::Plain << u"abcdef"_s << 3;
    QTest::newRow("into the encrypted box, after its text") << Box::Encrypted << u"cde"_s << 3;
}

void Form2Test::longConversionIsWrittenOnceWhenDone()
{
    QFETCH(Box, source);
    QFETCH(QString, before);
    QFETCH(int, at);
    m_form->setSlicing(LongConversion, SliceUnits, NoStatus);
    box(source)->setFocus();
    Type(box(source), before);
    QTRY_COMPARE(Q(otherBox(source)->text()), Converted(source, before));

    const QString pasted = source == Box::Plain ? Prose() : Converted(Box::Plain, Prose());
    pasteAndTick(source, at, pasted);
    const QString whole = Converted(source, box(source)->text());
    int slices = 1;
    while (m_slices->isActive() && slices < 100) {
        QCOMPARE(Q(otherBox(source)->text()), before.isEmpty() ? QString() : Converted(source, before));
        QVERIFY(m_report->isHidden());
        Fire(m_slices);
        ++slices;
    }
    QCOMPARE(slices, 8);
    QCOMPARE(Q(otherBox(source)->text()), whole);
    QVERIFY(m_report->isHidden());
}

void Form2Test::sourceEditsDuringALongConversionAreTakenIn_data()
{
    QTest::addColumn<int>("after"); // slices run before the edit, the tick's included
    QTest::addColumn<int>("at"); // where the caret is put; INT_MAX: the end
    QTest::addColumn<SourceEdit>("edit");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("everySlice"); // and again after every slice until the end
    QTest::addColumn<int>("slices"); // in all, when what was converted before the edit stands

    // "abcdef" with the 5,000 units pasted at 3: the tick converts [3, 703), each slice the
    // next 700 units.
    QTest::newRow("a key before what is converted") << 2 << 1 << SourceEdit::Type << u"x"_s << false << 10;
    QTest::newRow("keys inside what is converted") << 3 << 1003 << SourceEdit::Type << u"xy"_s << false << 9;
    QTest::newRow("a key after what is converted") << 2 << 4003 << SourceEdit::Type << u"x"_s << false << 8;
    QTest::newRow("Backspace in the unchanged end") << 2 << 5008 << SourceEdit::Type << u"\b"_s << false << 8;
    QTest::newRow("Enter after what is converted") << 4 << 4500 << SourceEdit::Type << u"\n"_s << false << 8;
    QTest::newRow("a key at the end after every slice") << 1 << INT_MAX << SourceEdit::Type << u"z"_s << true << 8;
    QTest::newRow("Ctrl+Z takes the paste back") << 2 << 0 << SourceEdit::Undo << QString() << false << 3;
    QTest::newRow("Select All and a key") << 5 << 0 << SourceEdit::SelectAllAndType << u"q"_s << false << 6;
}

// Typing during a long conversion restarted it from scratch at every key.
void Form2Test::sourceEditsDuringALongConversionAreTakenIn()
{
    QFETCH(int, after);
    QFETCH(int, at);
    QFETCH(SourceEdit, edit);
    QFETCH(QString, keys);
    QFETCH(bool, everySlice);
    QFETCH(int, slices);
    m_form->setSlicing(LongConversion, SliceUnits, NoStatus);
    Type(m_text1, u"abcdef"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cdefgh"_s);

    pasteAndTick(Box::Plain, 3, Prose());
    QString expected = u"abc"_s + Prose() + u"def"_s;
    auto makeEdit = [&] {
        const qsizetype place =
            std::min<qsizetype>(static_cast<qsizetype>(at), static_cast<qsizetype>(m_text1->text().size()));
        m_text1->setCaret(TextPos{static_cast<std::size_t>(place)});
        switch (edit) {
        case SourceEdit::Type:
            Type(m_text1, keys);
            if (keys == u"\b"_s)
                expected.remove(place - 1, 1);
            else
                expected.insert(place, keys == u"\n"_s ? u"\r\n"_s : keys);
            break;
        case SourceEdit::Undo:
            QTest::keyClick(m_text1, Qt::Key_Z, Qt::ControlModifier);
            expected = u"abcdef"_s;
            break;
        case SourceEdit::SelectAllAndType:
            SelectAll(m_text1);
            Type(m_text1, keys);
            expected = keys;
            break;
        }
        QCOMPARE(Q(m_text1->text()), expected);
    };
    int run = 1;
    for (; run < after; ++run)
        Fire(m_slices);
    makeEdit();
    while (m_slices->isActive() && run < 100) {
        QCOMPARE(Q(m_text2->text()), u"cdefgh"_s);
        Fire(m_slices);
        ++run;
        if (everySlice && m_slices->isActive())
            makeEdit();
    }
    QCOMPARE(Q(m_text1->text()), expected);
    QCOMPARE(Q(m_text2->text()), Converted(Box::Plain, expected));
    QCOMPARE(run, slices);
    // Nothing is left over for the ticks to do.
    QSignalSpy ticks(m_timer1, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 3);
    QCOMPARE(Q(m_text2->text()), Converted(Box::Plain, expected));
}

// A key in the destination while a long conversion into it is in flight: the conversion
// is finished first, the key lands on it, and the key's conversion goes back.
void Form2Test::destinationEditWaitsForTheLongConversion()
{
    m_form->setSlicing(LongConversion, SliceUnits, NoStatus);
    Type(m_text1, u"abc"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);
    pasteAndTick(Box::Plain, 3, Prose());
    Fire(m_slices);
    QCOMPARE(Q(m_text2->text()), u"cde"_s);

    m_text2->setFocus();
    QTest::keyClick(m_text2, Qt::Key_End, Qt::ControlModifier);
    Type(m_text2, u"Q"_s);
    QVERIFY(!m_slices->isActive());
    // Ctrl+End found the conversion in.
    QCOMPARE(Q(m_text2->text()), u"cde"_s + Converted(Box::Plain, Prose()) + u"Q"_s);
    QVERIFY(!m_timer1->isActive() && m_timer2->isActive());
    QTRY_COMPARE(Q(m_text1->text()), u"abc"_s + Prose() + u"O"_s);
    QCOMPARE(Q(m_text2->text()), u"cde"_s + Converted(Box::Plain, Prose()) + u"Q"_s);
    QVERIFY(m_report->isHidden());
}

// A long conversion of a paste still going in a slice at a time waits for the rest; a key
// in the other box meanwhile puts the rest in, finishes the conversion, and lands on it.
void Form2Test::longConversionWaitsForALongPaste()
{
    m_form->setSlicing(500, SliceUnits, NoStatus);
    m_text1->setPasteSliceBytes(1000);
    Type(m_text1, u"abc"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);
    QGuiApplication::clipboard()->setText(Prose());
    QTest::keyClick(m_text1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(m_text1->isPasting());
    // Its first 1,000 units are a long conversion, which waits.
    Fire(m_timer1);
    Fire(m_timer1);
    QVERIFY(!m_slices->isActive());
    QCOMPARE(Q(m_text2->text()), u"cde"_s);

    m_text2->setFocus();
    QTest::keyClick(m_text2, Qt::Key_End, Qt::ControlModifier);
    Type(m_text2, u"Q"_s);
    QVERIFY(!m_text1->isPasting());
    QCOMPARE(Q(m_text1->text()), u"abc"_s + Prose());
    QCOMPARE(Q(m_text2->text()), u"cde"_s + Converted(Box::Plain, Prose()) + u"Q"_s);
    QTRY_COMPARE(Q(m_text1->text()), u"abc"_s + Prose() + u"O"_s);
    QCOMPARE(Q(m_text2->text()), u"cde"_s + Converted(Box::Plain, Prose()) + u"Q"_s);
}

void Form2Test::failureInALateSliceLeavesTheDestination_data()
{
    QTest::addColumn<int>("after"); // slices run before the edit
    QTest::addColumn<QList<int>>("deleted"); // the positions deleted then, last first
    QTest::addColumn<QList<qsizetype>>("marked");
    QTest::addColumn<QString>("report"); // its full words, on the destination's row
    QTest::addColumn<QString>("foreign"); // or, when the text converts, on the source's row

    // "abc" with the 5,000 units pasted at 3: an emoji at 599, "þ" at 4503 and "ÿ" at 4953.
    // The seventh slice finds the first, the eighth the second; then slices count the
    // characters before the first, 600 units in the eighth, so that the emoji's two units
    // are counted in two slices.
    QTest::newRow("both found") << 0 << QList<int>{} << QList<qsizetype>{4504, 4954}
                                << u"Not up to date: "_s + Quoted(u"\u00FE"_s)
                                       + u" at 4503 and 1 more cannot be encrypted"_s
                                << QString();
    QTest::newRow("the first deleted once found")
        << 7 << QList<int>{4503} << QList<qsizetype>{4953}
        << u"Not up to date: "_s + Quoted(u"\u00FF"_s) + u" at 4952 cannot be encrypted"_s << QString();
    QTest::newRow("both deleted once the first is found")
        << 7 << QList<int>{4953, 4503} << QList<qsizetype>{} << QString()
        << Quoted(u"\U0001F600"_s) + u" at 600 will come back as \u201C??\u201D"_s;
}

void Form2Test::failureInALateSliceLeavesTheDestination()
{
    QFETCH(int, after);
    QFETCH(QList<int>, deleted);
    QFETCH(QList<qsizetype>, marked);
    QFETCH(QString, report);
    QFETCH(QString, foreign);
    m_form->setSlicing(LongConversion, SliceUnits, 0);
    Type(m_text1, u"abc"_s);
    QTRY_COMPARE(Q(m_text2->text()), u"cde"_s);

    QString pasted = Prose();
    pasted.replace(596, 2, u"\U0001F600"_s);
    pasted[4500] = QChar(0xFE);
    pasted[4950] = QChar(0xFF);
    pasteAndTick(Box::Plain, 3, pasted);
    int run = 1;
    while (m_slices->isActive() && run < 100) {
        QCOMPARE(Q(m_text2->text()), u"cde"_s);
        QVERIFY(m_report->text().startsWith(u"Converting"_s));
        if (run == after) {
            for (const int at : deleted) {
                m_text1->setSelection(TextPos{static_cast<std::size_t>(at)}, TextPos{static_cast<std::size_t>(at) + 1});
                QTest::keyClick(m_text1, Qt::Key_Delete);
            }
        }
        Fire(m_slices);
        ++run;
    }
    QVERIFY(!m_slices->isActive());
    if (report.isEmpty()) {
        QCOMPARE(Q(m_text2->text()), Converted(Box::Plain, m_text1->text()));
        QVERIFY(m_text1->errorPositions().empty());
        QVERIFY(m_report->isVisible());
        QCOMPARE(m_report->toolTip(), foreign);
        QCOMPARE(m_report->y(), child<QLabel>("Label1")->y());
        return;
    }
    QCOMPARE(Q(m_text2->text()), u"cde"_s);
    QVERIFY(m_report->isVisible());
    QCOMPARE(m_report->toolTip(), report);
    QCOMPARE(m_report->y(), child<QLabel>("Label2")->y());
    QCOMPARE(m_text1->errorPositions(), std::vector<std::size_t>(marked.begin(), marked.end()));
    // The user takes them out: the text converts again.
    for (auto position = marked.rbegin(); position != marked.rend(); ++position) {
        const auto at = static_cast<std::size_t>(*position - 1);
        m_text1->setSelection(TextPos{at}, TextPos{at + 1});
        QTest::keyClick(m_text1, Qt::Key_Delete);
    }
    QTRY_COMPARE(Q(m_text2->text()), Converted(Box::Plain, m_text1->text()));
    QTRY_VERIFY(!m_report->toolTip().startsWith(u"Not up to date"_s));
    QVERIFY(m_text1->errorPositions().empty());
}

void Form2Test::statusShowsHowFarALongConversionIs()
{
    m_form->setSlicing(LongConversion, SliceUnits, 0);
    pasteAndTick(Box::Plain, 0, Prose());
    QVERIFY(m_report->isVisible());
    QCOMPARE(m_report->text(), u"Converting\u2026 14 %"_s);
    // On the destination's caption row; quiet: the focus stays where the user types.
    QCOMPARE(m_report->y(), child<QLabel>("Label2")->y());
    QCOMPARE(QApplication::focusWidget(), m_text1);
    QVERIFY(!QApplication::activeModalWidget());
    for (int run = 1; run < 4; ++run)
        Fire(m_slices);
    QCOMPARE(m_report->text(), u"Converting\u2026 56 %"_s);
    QVERIFY(m_text2->text().empty());
    while (m_slices->isActive())
        Fire(m_slices);
    QVERIFY(m_report->isHidden());
    QCOMPARE(Q(m_text2->text()), Converted(Box::Plain, Prose()));
}

void Form2Test::exitEndsTheProgram_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Exit with text in the boxes and the timer running") << u"exit"_s;
    QTest::newRow("Exit while the window is hidden") << u"exit-hidden"_s;
    QTest::newRow("Exit while a failure is reported") << u"exit-failing"_s;
    QTest::newRow("the title bar's close box") << u"close"_s;
}

void Form2Test::exitEndsTheProgram()
{
    QFETCH(QString, how);

    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(FORM2_EXIT_PROBE), {how});
    QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        QFAIL("the program is still running");
    }
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("converted"));
}

QTEST_MAIN(Form2Test)
#include "form2_test.moc"
