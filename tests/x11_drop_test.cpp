// Dropping another program's drag into the real window: a drag source of our own
// (x11_drag_source) drops text onto a box by the XDND protocol and answers at once, late,
// never, or dies halfway; the text lands at the drop point, the window stays live while
// it waits, and the source hears whether the drop was taken only when the read is over.
// Run on a real X server with a window manager: tests/with_xvfb.sh --wm, QT_QPA_PLATFORM=xcb.
#include "event_loop_ticks.h"
#include "main_window/form2.h"
#include "text_view/view/exact_text_view.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

using namespace std::string_literals;

Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(ExactTextView::Transfer)

namespace {

// U+FEFF first and a NUL at the end, as terminals' UTF8_STRING may hold, and a lone LF.
const QByteArray Dropped("\xEF\xBB\xBF"
                         "drop\nped\0",
                         12);

// The drag's program: it drags `Dropped` onto the box's window at the caret place `at`.
class DragSource
{
public:
    DragSource(const ExactTextView &box, TextPos at, const QStringList &arguments)
    {
        const QRectF atom = box.atomRect(at);
        const QPoint point = box.viewport()->mapToGlobal(QPointF(atom.left() + 1, atom.center().y()).toPoint());
        m_process.start(
            QStringLiteral(X11_DRAG_SOURCE),
            QStringList{QString::number(box.window()->winId()), QString::number(point.x()), QString::number(point.y())}
                + arguments);
        m_process.waitForStarted();
        m_process.write(Dropped);
        m_process.closeWriteChannel();
    }
    ~DragSource()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    DragSource(const DragSource &) = delete;
    DragSource &operator=(const DragSource &) = delete;

    // What it printed so far.
    QByteArray output() { return m_output += m_process.readAllStandardOutput(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class X11DropTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dropLandsAtTheDropPoint_data();
    void dropLandsAtTheDropPoint();
    void refusedDropChangesNothing_data();
    void refusedDropChangesNothing();
    void escOrAnEditDropsTheDrop();

private:
    ExactTextView *box(int number) const { return number == 1 ? m_text1 : m_text2; }
    QLabel *report() const { return m_form->findChild<QLabel *>(QStringLiteral("transferReport")); }
    std::unique_ptr<Form2> m_form;
    ExactTextView *m_text1 = nullptr;
    ExactTextView *m_text2 = nullptr;
};

void X11DropTest::init()
{
    m_form = std::make_unique<Form2>();
    m_text1 = m_form->findChild<ExactTextView *>(QStringLiteral("Text1"));
    m_text2 = m_form->findChild<ExactTextView *>(QStringLiteral("Text2"));
    QVERIFY(m_text1 && m_text2);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_text1->setFocus();
    QTest::keyClicks(m_text1, QStringLiteral("kept"));
    QTRY_COMPARE(m_text2->text().size(), std::size_t{4});
}

void X11DropTest::cleanup()
{
    m_form.reset();
}

void X11DropTest::dropLandsAtTheDropPoint_data()
{
    QTest::addColumn<int>("into");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::u16string>("landed");
    const std::u16string normalized = u"\uFEFFdrop\r\nped\0"s;
    QTest::newRow("answered at once, into Plain Text") << 1 << QStringList{} << normalized;
    QTest::newRow("answered a second late, into Plain Text")
        << 1 << QStringList{"--answer", "slow", "--delay", "1000"} << normalized;
    QTest::newRow("answered at once, into Encrypted Text") << 2 << QStringList{} << u"\uFEFFdrop\nped\0"s;
    QTest::newRow("more types than XdndEnter holds")
        << 1 << QStringList{"--types", "text/x-moz-url,STRING,TEXT,UTF8_STRING"} << normalized;
}

// The text goes in where it was dropped, every byte of it as a paste there would take it
// (the Plain Text box's line breaks made CR LF), one undo step; a late answer leaves the
// window live and says it waits; the source hears the drop was taken, as a copy.
void X11DropTest::dropLandsAtTheDropPoint()
{
    QFETCH(int, into);
    QFETCH(QStringList, arguments);
    QFETCH(std::u16string, landed);
    ExactTextView &target = *box(into);
    const std::u16string before = target.text().copy(0, target.text().size());
    const bool slow = arguments.contains(QStringLiteral("slow"));
    Ticks ticks;
    DragSource source(target, TextPos{2}, arguments);
    QTRY_VERIFY(source.output().contains("dropped"));
    if (slow) {
        QVERIFY(target.isWaitingForOtherProgram());
        QTRY_VERIFY(report()->isVisible());
        QCOMPARE(report()->text(), QStringLiteral("Waiting for the other program\u2026"));
        QCOMPARE(target.text().copy(0, target.text().size()), before);
    }
    QTRY_COMPARE_WITH_TIMEOUT(target.text().copy(0, target.text().size()),
                              before.substr(0, 2) + landed + before.substr(2), 10000);
    QTRY_VERIFY(source.output().contains("finished accepted=1 action=XdndActionCopy"));
    QVERIFY(!target.isWaitingForOtherProgram());
    QVERIFY(!report()->isVisible());
    if (slow)
        QVERIFY2(ticks.count() > 50, qPrintable(QString::number(ticks.count())));
    // A user's edit: the other box follows (a NUL has no plain form, so only this way).
    if (into == 1)
        QTRY_COMPARE(m_text2->text().size(), m_text1->text().size());
    target.setFocus();
    QTest::keyClick(&target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(target.text().copy(0, target.text().size()), before);
}

void X11DropTest::refusedDropChangesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::size_t>("budget");
    QTest::addColumn<ExactTextView::Transfer>("reported");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("tellable");
    const auto all = static_cast<std::size_t>(-1);
    QTest::newRow("never answers") << QStringList{"--answer", "never"} << all << ExactTextView::Transfer::GaveUp
                                   << QStringLiteral("did not answer") << true;
    QTest::newRow("gone halfway through its answer")
        << QStringList{"--answer", "die"} << all << ExactTextView::Transfer::GaveUp << QStringLiteral("did not answer")
        << false;
    QTest::newRow("more text than memory holds")
        << QStringList{} << std::size_t{8} << ExactTextView::Transfer::OutOfMemory << QStringLiteral("memory") << true;
}

// A source that stops answering is given up after the timeout, and a text the memory cannot
// hold is not taken: both boxes stay as they were, the window ticks meanwhile, the report
// line says why, and a source still there hears the drop was refused.
void X11DropTest::refusedDropChangesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(std::size_t, budget);
    QFETCH(ExactTextView::Transfer, reported);
    QFETCH(QString, said);
    QFETCH(bool, tellable);
    m_text1->setOtherProgramTimeout(1000);
    m_text1->setMemoryBudget(budget);
    Ticks ticks;
    DragSource source(*m_text1, TextPos{2}, arguments);
    QTRY_VERIFY(source.output().contains("dropped"));
    QTRY_COMPARE_WITH_TIMEOUT(m_text1->transfer(), reported, 30000);
    if (reported == ExactTextView::Transfer::GaveUp)
        QVERIFY2(ticks.count() > 50, qPrintable(QString::number(ticks.count())));
    QCOMPARE(m_text1->text(), u"kept"s);
    QCOMPARE(m_text2->text().size(), std::size_t{4});
    QVERIFY(!m_text1->isWaitingForOtherProgram());
    QVERIFY(report()->text().contains(said));
    if (tellable)
        QTRY_VERIFY(source.output().contains("finished accepted=0 action=None"));
    QTest::keyClick(m_text1, Qt::Key_X);
    QCOMPARE(m_text1->text(), u"keptx"s);
}

// Esc, or any edit, drops a drop that waits, as a paste's wait: nothing of it goes in,
// and the source hears at once that it was refused.
void X11DropTest::escOrAnEditDropsTheDrop()
{
    {
        DragSource source(*m_text1, TextPos{2}, {"--answer", "never"});
        QTRY_VERIFY(source.output().contains("dropped"));
        QVERIFY(m_text1->isWaitingForOtherProgram());
        QTest::keyClick(m_text1, Qt::Key_Escape);
        QVERIFY(!m_text1->isWaitingForOtherProgram());
        QTRY_VERIFY(source.output().contains("finished accepted=0"));
        QCOMPARE(m_text1->text(), u"kept"s);
    }
    {
        DragSource source(*m_text1, TextPos{2}, {"--answer", "never"});
        QTRY_VERIFY(source.output().contains("dropped"));
        QVERIFY(m_text1->isWaitingForOtherProgram());
        QTest::keyClick(m_text1, Qt::Key_Y);
        QVERIFY(!m_text1->isWaitingForOtherProgram());
        QTRY_VERIFY(source.output().contains("finished accepted=0"));
        QCOMPARE(m_text1->text(), u"kepty"s);
    }
}

QTEST_MAIN(X11DropTest)
#include "x11_drop_test.moc"
