// Form2, the main window, and the live conversion between its two boxes.
#include "main_window/form2.h"

#include "cipher/code_page.h"
#include "cipher/shift_cipher.h"
#include "main_window/box_text.h"
#include "main_window/conversion_report.h"
#include "main_window/sliced_conversion.h"
#include "text_view/document/line_breaks.h"
#include "text_view/document/positions.h"
#include "text_view/view/exact_text_view.h"
#include "window_placement/window_style.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

using box_text::convertText;
using box_text::unitCount;
using box_text::units;
using window_style::twipsRect;

constexpr int ClientWidth = window_style::pixels(6135);
constexpr int ClientHeight = window_style::pixels(7155);
constexpr int TimerInterval = 10; // milliseconds
// After this many ticks in a row with nothing to convert (half a second), the running
// timer ticks less often; the next edit brings it back to TimerInterval at once.
constexpr int IdleTicksBeforeSlowing = 50;
constexpr int SlowInterval = 100;

// A conversion of more units than this (a few milliseconds' work) runs in slices.
constexpr std::size_t LongConversion = std::size_t{1} << 20;

// 11.25, 9.75 and 9 points at 96 dots per inch.
constexpr int LabelPixels = 15;
constexpr int BoxPixels = 13;
constexpr int ButtonPixels = 12;

// The window's controls, in tab order for those that take the focus.
struct Control {
    const char *name;
    QRect place;
    const char *caption;
    int fontPixels;
};
constexpr Control Label1Design{"Label1", twipsRect(120, 120, 1815, 255), QT_TRANSLATE_NOOP("Form2", "Plain Text:"),
                               LabelPixels};
constexpr Control Text1Design{"Text1", twipsRect(120, 360, 5895, 2895), QT_TRANSLATE_NOOP("Form2", "Plain Text"),
                              BoxPixels};
constexpr Control Label2Design{"Label2", twipsRect(120, 3360, 2055, 255), QT_TRANSLATE_NOOP("Form2", "Encrypted Text:"),
                               LabelPixels};
constexpr Control Text2Design{"Text2", twipsRect(120, 3600, 5895, 2895), QT_TRANSLATE_NOOP("Form2", "Encrypted Text"),
                              BoxPixels};
constexpr Control Command3Design{"Command3", twipsRect(120, 6600, 2895, 495), QT_TRANSLATE_NOOP("Form2", "About"),
                                 ButtonPixels};
constexpr Control Command4Design{"Command4", twipsRect(3120, 6600, 2895, 495), QT_TRANSLATE_NOOP("Form2", "Exit"),
                                 ButtonPixels};

template <typename W> W *Make(QWidget *parent, const Control &design)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(design.name));
    widget->setGeometry(design.place);
    widget->setFont(window_style::arial(design.fontPixels));
    const QString caption = QCoreApplication::translate("Form2", design.caption);
    if constexpr (std::is_same_v<W, ExactTextView>)
        widget->setAccessibleName(caption); // a box has no caption of its own
    else
        widget->setText(caption);
    return widget;
}

void PaintWhiteOnBlack(QWidget &widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

bool OutsideCodePage(char16_t unit)
{
    return !cipher::IsHeld(unit);
}

// A conversion's result holds characters of the code page alone: its write into the other
// box leaves nothing there to underline, and no count to make again.
constexpr bool ClearOfWarnings = true;

} // namespace

Form2::Form2(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Tevrin 1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/tevrin.ico")));
    setFixedSize(ClientWidth, ClientHeight);
    window_style::centreOnFirstShow(*this);

    Label1 = Make<QLabel>(this, Label1Design);
    Text1 = Make<ExactTextView>(this, Text1Design);
    Label2 = Make<QLabel>(this, Label2Design);
    Text2 = Make<ExactTextView>(this, Text2Design);
    Command3 = Make<QPushButton>(this, Command3Design);
    Command4 = Make<QPushButton>(this, Command4Design);

    Text1->setPasteMode(ExactTextView::PasteMode::NormalizeLineBreaks);
    Text2->setPasteMode(ExactTextView::PasteMode::Exact);
    for (ExactTextView *box : {Text1, Text2})
        box->setWarningTest(OutsideCodePage);
    for (QLabel *label : {Label1, Label2}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        PaintWhiteOnBlack(*label);
    }
    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);
    for (QPushButton *button : {Command3, Command4}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_conversionReport = new ConversionReport(this);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Command3);
    setTabOrder(Command3, Command4);
    Text1->setFocus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TimerInterval);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(TimerInterval);
    m_conversion = new SlicedConversion(this);
    m_longConversion = LongConversion;

    connect(Text1, &ExactTextView::aboutToAct, this, [this] { convertPendingInto(*Text1); });
    connect(Text2, &ExactTextView::aboutToAct, this, [this] { convertPendingInto(*Text2); });
    connect(Text1, &ExactTextView::textEdited, this, &Form2::Text1_Change);
    connect(Text2, &ExactTextView::textEdited, this, &Form2::Text2_Change);
    connect(Timer1, &QTimer::timeout, this, &Form2::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &Form2::Timer2_Timer);
    connect(m_conversion, &SlicedConversion::progressed, this, [this](int percent) {
        m_conversionReport->showProgress(percent, reportRow(*m_conversion->destination()));
    });
    connect(m_conversion, &SlicedConversion::finished, this, &Form2::endConversion);
    watchTransfers();
    connect(Command3, &QPushButton::clicked, this, &Form2::aboutRequested);
    connect(Command4, &QPushButton::clicked, this, &Form2::Command4_Click);
}

Form2::~Form2() = default;

void Form2::setSlicing(std::size_t longConversion, std::size_t sliceUnits, int statusDelay)
{
    m_longConversion = longConversion;
    m_conversion->setSlicing(sliceUnits, statusDelay);
}

void Form2::closeEvent(QCloseEvent *event)
{
    event->accept();
    QCoreApplication::exit(0);
}

void Form2::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void Form2::Text1_Change()
{
    ++m_text1Version;
    Timer2->stop();
    startConverting(*Timer1);
}

void Form2::Text2_Change()
{
    ++m_text2Version;
    Timer1->stop();
    startConverting(*Timer2);
}

void Form2::startConverting(QTimer &timer)
{
    // A timer that already ticks at full rate is left alone: restarting it on every
    // keystroke would hold the conversion back while the user types fast.
    m_idleTicks = 0;
    if (!timer.isActive() || timer.interval() != TimerInterval)
        timer.start(TimerInterval);
}

void Form2::Timer1_Timer()
{
    if (!convert(*Text1, *Text2, cipher::Direction::Encrypt, Pace::Sliced))
        slowDownWhenIdle(*Timer1);
}

void Form2::Timer2_Timer()
{
    if (!convert(*Text2, *Text1, cipher::Direction::Decrypt, Pace::Sliced))
        slowDownWhenIdle(*Timer2);
}

void Form2::convertPendingInto(const ExactTextView &box)
{
    // A long paste still going into the other box goes in whole first (its Change starts
    // that box's timer), so that all of it is converted before this box's edit.
    (&box == Text1 ? Text2 : Text1)->finishPaste();
    // The running timer names the source; a source already converted has nothing pending.
    // A conversion in flight into the box is finished here, in one go.
    if (&box == Text2 && Timer1->isActive())
        convert(*Text1, *Text2, cipher::Direction::Encrypt, Pace::AtOnce);
    else if (&box == Text1 && Timer2->isActive())
        convert(*Text2, *Text1, cipher::Direction::Decrypt, Pace::AtOnce);
}

void Form2::slowDownWhenIdle(QTimer &timer)
{
    if (++m_idleTicks == IdleTicksBeforeSlowing)
        timer.setInterval(SlowInterval);
}

void Form2::Command4_Click()
{
    QCoreApplication::exit(0);
}

std::uint64_t Form2::versionOf(const ExactTextView &box) const
{
    return &box == Text1 ? m_text1Version : m_text2Version;
}

bool Form2::convert(ExactTextView &source, ExactTextView &destination, cipher::Direction direction, Pace pace)
{
    if (m_conversion->isRunning()) {
        if (m_conversion->source() == &source) {
            if (pace == Pace::AtOnce)
                m_conversion->finish();
            else
                m_conversion->resume();
            return true;
        }
        // Only an edit of the destination makes it the source, and that edit waited for
        // the conversion to finish; nothing of it is left to keep.
        Q_ASSERT(false);
        m_conversion->cancel();
    }
    const std::uint64_t sourceVersion = versionOf(source);
    if (m_lastSource == &source && m_lastSourceVersion == sourceVersion)
        return false;
    const bool inStep = inStepWith(source, destination);
    m_lastSource = &source;
    m_lastSourceVersion = sourceVersion;

    // Each character converts on its own, so while the destination holds the conversion
    // of the source as it was, converting what changed since is the whole conversion.
    const std::optional<ExactTextView::ChangedRange> changed = source.takeChangedRange();
    try {
        if (inStep && (!changed || unitCount(destination) == changed->oldSize)) {
            if (!changed)
                return true;
            // Another program's paste still coming is converted once it is all in, by a
            // sliced conversion that waits for it: its pieces, which may yet be taken back,
            // are not converted one by one.
            if (pace == Pace::Sliced
                && (changed->end - changed->begin > m_longConversion || source.isWaitingForOtherProgram())) {
                startConversion(source, destination, direction, changed->begin, changed->oldSize - changed->oldEnd,
                                false);
                return true;
            }
            box_text::checkRoom(destination, changed->end - changed->begin);
            cipher::ConversionResult part = convertText(direction, units(source, changed->begin, changed->end));
            if (part) {
                destination.writeRangeTaking(TextPos{changed->begin}, TextPos{changed->oldEnd}, std::move(*part),
                                             ClearOfWarnings);
                tookConversion(destination);
                showConverted(source);
                return true;
            }
        }
        if (pace == Pace::Sliced && (unitCount(source) > m_longConversion || source.isWaitingForOtherProgram()))
            startConversion(source, destination, direction, 0, 0, true);
        else
            convertWhole(source, destination, direction);
    } catch (const std::bad_alloc &) {
        // A conversion at once (an edit of the destination waits for it) that finds no
        // memory: the destination keeps its text and says so, and the next conversion is
        // a whole one.
        m_inSync = false;
        reportOutOfMemory(destination);
    }
    return true;
}

void Form2::convertWhole(ExactTextView &source, ExactTextView &destination, cipher::Direction direction)
{
    box_text::checkRoom(destination, unitCount(source));
    cipher::ConversionResult converted = convertText(direction, units(source, 0, unitCount(source)));
    m_inSync = converted.has_value();
    if (!converted) {
        reportFailure(source, destination, direction,
                      box_text::unconvertiblePositions(units(source, 0, unitCount(source)), direction));
        return;
    }
    // An equal text leaves the box untouched; a tick's write needs no version of its own,
    // since the box becomes a source only through the user's Change, which bumps it.
    destination.setTextTaking(std::move(*converted), ClearOfWarnings);
    tookConversion(destination);
    showConverted(source);
}

bool Form2::inStepWith(const ExactTextView &source, const ExactTextView &destination) const
{
    // Each conversion takes the destination's changed range; one it holds now was written
    // since by something else, so the boxes may no longer agree.
    if (!m_inSync || destination.hasChangedRange())
        return false;
    if (m_lastSource == &source)
        return true;
    // A switch of box: the destination was the source, all of it converted into this box,
    // and converts back to exactly the text it was converted from, unless it holds a
    // character outside the code page (which comes back as "?"). Then this box's edits
    // since are all there is to convert, and its changed range holds those alone.
    return m_lastSource == &destination && m_lastSourceVersion == versionOf(destination)
           && destination.warningCount() == 0;
}

void Form2::tookConversion(ExactTextView &destination)
{
    // The boxes are in step again.
    if (std::exchange(m_notUpToDate, nullptr) && !m_showsTransfer)
        m_transferReport->hide();
    // What the write changed is known: the destination's changed range starts afresh, so
    // that once the user edits it, it names those edits alone.
    destination.takeChangedRange();
}

void Form2::startConversion(ExactTextView &source, ExactTextView &destination, cipher::Direction direction,
                            std::size_t begin, std::size_t unchangedEnd, bool whole)
{
    m_inSync = false;
    m_conversion->start(source, destination, direction, begin, unchangedEnd, whole);
}

void Form2::endConversion()
{
    SlicedConversion::Result job = m_conversion->take();
    ExactTextView &source = *job.source;
    ExactTextView &destination = *job.destination;
    // Everything the source holds now is taken in.
    m_lastSourceVersion = versionOf(source);
    if (!job.failures.empty()) {
        reportFailure(source, destination, job.direction, job.failures, job.pairs);
        return;
    }
    try {
        if (unitCount(destination) != job.destinationSize) {
            // Written meanwhile by someone else: the range no longer names the same text.
            convertWhole(source, destination, job.direction);
            return;
        }
        if (job.whole) {
            destination.setTextTaking(std::move(job.converted), ClearOfWarnings);
        } else {
            destination.writeRangeTaking(TextPos{job.begin}, TextPos{unitCount(destination) - job.unchangedEnd},
                                         std::move(job.converted), ClearOfWarnings);
        }
    } catch (const std::bad_alloc &) {
        // The result did not fit beside the text it replaces: as for a conversion at once.
        m_inSync = false;
        reportOutOfMemory(destination);
        return;
    }
    m_inSync = true;
    tookConversion(destination);
    showConverted(source, job.pairs);
}
