// Form2, the main window, and the live conversion between its two boxes.
#include "main_window/form2.h"

#include "cipher/code_page.h"
#include "cipher/shift_cipher.h"
#include "main_window/conversion_report.h"
#include "main_window/text_view/exact_text.h"
#include "main_window/text_view/exact_text_view.h"
#include "window_placement/window_style.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

using WindowStyle::TwipsRect;

constexpr int ClientWidth = WindowStyle::Pixels(6135);
constexpr int ClientHeight = WindowStyle::Pixels(7155);
constexpr int TimerInterval = 10; // milliseconds
// After this many ticks in a row with nothing to convert (half a second), the running
// timer ticks less often; the next edit brings it back to TimerInterval at once.
constexpr int IdleTicksBeforeSlowing = 50;
constexpr int SlowInterval = 100;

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
constexpr Control Label1Design{"Label1", TwipsRect(120, 120, 1815, 255), QT_TRANSLATE_NOOP("Form2", "Plain Text:"),
                               LabelPixels};
constexpr Control Text1Design{"Text1", TwipsRect(120, 360, 5895, 2895), QT_TRANSLATE_NOOP("Form2", "Plain Text"),
                              BoxPixels};
constexpr Control Label2Design{"Label2", TwipsRect(120, 3360, 2055, 255), QT_TRANSLATE_NOOP("Form2", "Encrypted Text:"),
                               LabelPixels};
constexpr Control Text2Design{"Text2", TwipsRect(120, 3600, 5895, 2895), QT_TRANSLATE_NOOP("Form2", "Encrypted Text"),
                              BoxPixels};
constexpr Control Command3Design{"Command3", TwipsRect(120, 6600, 2895, 495), QT_TRANSLATE_NOOP("Form2", "About"),
                                 ButtonPixels};
constexpr Control Command4Design{"Command4", TwipsRect(3120, 6600, 2895, 495), QT_TRANSLATE_NOOP("Form2", "Exit"),
                                 ButtonPixels};

template <typename W> W *Make(QWidget *parent, const Control &design)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(design.name));
    widget->setGeometry(design.place);
    widget->setFont(WindowStyle::Arial(design.fontPixels));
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

char32_t CodePointAt(TextRef text, std::size_t i)
{
    if (i + 1 < text.size() && QChar::isHighSurrogate(text[i]) && QChar::isLowSurrogate(text[i + 1]))
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i];
}

} // namespace

Form2::Form2(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Tevrin 1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/tevrin.ico")));
    setFixedSize(ClientWidth, ClientHeight);
    WindowStyle::CentreOnFirstShow(*this);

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

    connect(Text1, &ExactTextView::aboutToChange, this, [this] { convertPendingInto(*Text1); });
    connect(Text2, &ExactTextView::aboutToChange, this, [this] { convertPendingInto(*Text2); });
    connect(Text1, &ExactTextView::Change, this, &Form2::Text1_Change);
    connect(Text2, &ExactTextView::Change, this, &Form2::Text2_Change);
    connect(Timer1, &QTimer::timeout, this, &Form2::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &Form2::Timer2_Timer);
    connect(Command3, &QPushButton::clicked, this, &Form2::aboutRequested);
    connect(Command4, &QPushButton::clicked, this, &Form2::Command4_Click);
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
    if (!convert(*Text1, *Text2, cipher::Direction::Encrypt))
        slowDownWhenIdle(*Timer1);
}

void Form2::Timer2_Timer()
{
    if (!convert(*Text2, *Text1, cipher::Direction::Decrypt))
        slowDownWhenIdle(*Timer2);
}

void Form2::convertPendingInto(const ExactTextView &box)
{
    // A long paste still going into the other box goes in whole first (its Change starts
    // that box's timer), so that all of it is converted before this box's edit.
    (&box == Text1 ? Text2 : Text1)->finishPaste();
    // The running timer names the source; a source already converted has nothing pending.
    if (&box == Text2 && Timer1->isActive())
        convert(*Text1, *Text2, cipher::Direction::Encrypt);
    else if (&box == Text1 && Timer2->isActive())
        convert(*Text2, *Text1, cipher::Direction::Decrypt);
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

bool Form2::convert(ExactTextView &source, ExactTextView &destination, cipher::Direction direction)
{
    const std::uint64_t sourceVersion = versionOf(source);
    if (m_lastSource == &source && m_lastSourceVersion == sourceVersion)
        return false;
    const bool sameSource = m_lastSource == &source;
    m_lastSource = &source;
    m_lastSourceVersion = sourceVersion;
    auto convertText = [direction](cipher::TextView text) {
        return direction == cipher::Direction::Encrypt ? cipher::EncryptText(text) : cipher::DecryptText(text);
    };

    // Each character converts on its own, so while the destination holds the conversion
    // of the source as it was, converting what changed since is the whole conversion.
    const std::optional<ExactTextView::ChangedRange> changed = source.takeChangedRange();
    if (sameSource && m_inSync && (!changed || destination.text().size() == changed->oldSize)) {
        if (!changed)
            return true;
        cipher::ConversionResult part =
            convertText(source.text().copy(changed->begin, changed->end - changed->begin));
        if (part) {
            destination.writeRangeTaking(TextPos{changed->begin}, TextPos{changed->oldEnd}, std::move(*part));
            showConverted(source);
            return true;
        }
    }

    cipher::ConversionResult converted = convertText(source.text().copy());
    m_inSync = converted.has_value();
    if (!converted) {
        reportFailure(source, destination, converted.error());
        return true;
    }
    // An equal text leaves the box untouched; a tick's write needs no version of its own,
    // since the box becomes a source only through the user's Change, which bumps it.
    destination.setTextTaking(std::move(*converted));
    showConverted(source);
    return true;
}

void Form2::showConverted(const ExactTextView &source)
{
    clearFailure();
    if (source.warningCount() > 0)
        reportForeign(source);
}

QRect Form2::reportRow(const ExactTextView &box) const
{
    // The box's caption row, right of the caption, down to the top of the box (the caption
    // itself reaches one pixel into the box).
    const QLabel &caption = &box == Text1 ? *Label1 : *Label2;
    const int left = caption.geometry().right() + 5;
    return QRect(left, caption.y(), box.geometry().right() + 1 - left, box.y() - caption.y());
}

void Form2::reportFailure(ExactTextView &source, ExactTextView &destination, const cipher::ConversionError &error)
{
    const std::vector<std::size_t> positions = cipher::UnconvertiblePositions(source.text().copy(), error.direction);
    source.setErrorPositions(positions);
    if (!destination.errorPositions().empty())
        destination.setErrorPositions({});
    const auto problem = error.direction == cipher::Direction::Encrypt ? ConversionReport::Problem::CannotEncrypt
                                                                       : ConversionReport::Problem::CannotDecrypt;
    // Only characters of the code page fail to convert, each a single unit; the units
    // before the first may hold surrogate pairs.
    const std::size_t position =
        exact_text::CodePoints(source.text().sub(0, error.position - 1)) + 1;
    m_conversionReport->report(problem, error.character, position, positions.size() - 1, reportRow(destination));
}

void Form2::reportForeign(const ExactTextView &source)
{
    const std::optional<TextPos> first = source.firstWarning();
    if (!first)
        return;
    const TextRef text = source.text();
    // Both units of a surrogate pair are outside the code page, and flagged: the pair is
    // one character.
    const std::size_t pairs = source.surrogatePairCount();
    m_conversionReport->report(ConversionReport::Problem::ComesBackAsQuestionMark, CodePointAt(text, first->at),
                               exact_text::CodePoints(text.sub(0, first->at)) + 1, source.warningCount() - pairs - 1,
                               reportRow(source));
}

void Form2::clearFailure()
{
    for (ExactTextView *box : {Text1, Text2}) {
        if (!box->errorPositions().empty())
            box->setErrorPositions({});
    }
    if (!m_conversionReport->isHidden())
        m_conversionReport->hide();
}
