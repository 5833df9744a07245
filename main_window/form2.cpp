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
#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using WindowStyle::TwipsRect;

constexpr int ClientWidth = WindowStyle::Pixels(6135);
constexpr int ClientHeight = WindowStyle::Pixels(7155);
constexpr int TimerInterval = 10; // milliseconds
// After this many ticks in a row with nothing to convert (half a second), the running
// timer ticks less often; the next edit brings it back to TimerInterval at once.
constexpr int IdleTicksBeforeSlowing = 50;
constexpr int SlowInterval = 100;

// A conversion of more units than this (a few milliseconds' work) runs in slices, each
// converting for SliceTime, with the events that came meanwhile handled between them.
constexpr std::size_t LongConversion = std::size_t{1} << 20;
constexpr qint64 SliceTime = 8; // milliseconds
// Converted between two looks at the clock: a tenth of a millisecond or so.
constexpr std::size_t ChunkUnits = std::size_t{1} << 16;
// A conversion that has run this long says so, and how far it is.
constexpr int StatusDelay = 500; // milliseconds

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

// Every read of a box's text goes through these two.
std::size_t Size(const ExactTextView &box)
{
    return box.text().size();
}

TextRef Units(const ExactTextView &box, std::size_t begin, std::size_t end)
{
    return box.text().sub(begin, end - begin);
}

// The text's pieces converted one after the other, into one string: no copy of the text.
cipher::ConversionResult ConvertText(cipher::Direction direction, TextRef text)
{
    auto convert = [direction](cipher::TextView piece) {
        return direction == cipher::Direction::Encrypt ? cipher::EncryptText(piece) : cipher::DecryptText(piece);
    };
    cipher::ConversionResult head = convert(text.head());
    if (!head || text.tail().empty())
        return head;
    head->reserve(text.size());
    cipher::ConversionResult tail = convert(text.tail());
    if (!tail) {
        tail.error().position += text.head().size();
        return tail;
    }
    head->append(*tail);
    return head;
}

std::vector<std::size_t> UnconvertiblePositions(TextRef text, cipher::Direction direction)
{
    std::vector<std::size_t> positions = cipher::UnconvertiblePositions(text.head(), direction);
    for (const std::size_t position : cipher::UnconvertiblePositions(text.tail(), direction))
        positions.push_back(text.head().size() + position);
    return positions;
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

// The source's units [begin, end) at the time of its last changed range are converted
// into the destination's [begin, its size - unchangedEnd); the units after end are the
// source's last unchangedEnd ones, and the destination's. Of the range, [begin, done) has
// been looked at: `converted` holds the conversion of it up to its first unit without a
// converted form, and `failures` the 1-based positions of all such units in it. Once all
// of it is looked at, the surrogate pairs before the character the report will name are
// counted, in slices too: of [0, named), [0, counted) holds `pairs` of them.
struct Form2::Conversion {
    ExactTextView *source = nullptr;
    ExactTextView *destination = nullptr;
    cipher::Direction direction = cipher::Direction::Encrypt;
    bool whole = false; // the destination is replaced whole, not a range of it
    std::size_t begin = 0;
    std::size_t unchangedEnd = 0;
    std::size_t destinationSize = 0; // as it was when the conversion started
    std::size_t done = 0;
    std::u16string converted;
    std::vector<std::size_t> failures;
    std::optional<std::size_t> named;
    std::size_t counted = 0;
    std::size_t pairs = 0;
    QElapsedTimer running;

    std::size_t end() const { return Size(*source) - unchangedEnd; }

    // An edit of the source: what was looked at before the edit's start stands, and the
    // range widens to take the edit in (the unchanged ends are the shorter of the two).
    void absorb(const ExactTextView::ChangedRange &edit)
    {
        unchangedEnd = std::min(unchangedEnd, edit.oldSize - edit.oldEnd);
        begin = std::min(begin, edit.begin);
        done = std::clamp(edit.begin, begin, done);
        converted.resize(std::min(converted.size(), done - begin));
        std::erase_if(failures, [this](std::size_t position) { return position > done; });
        named.reset();
        counted = pairs = 0;
        // Room for what is still to come, and more: each growth copies all it holds.
        if (const std::size_t length = end() - begin; length > converted.capacity())
            converted.reserve(length + length / 16);
    }

    void step(std::size_t units)
    {
        const TextRef chunk = Units(*source, done, done + units);
        if (failures.empty()) {
            cipher::ConversionResult part = ConvertText(direction, chunk);
            if (part) {
                converted += *part;
                done += units;
                return;
            }
            converted += *ConvertText(direction, chunk.sub(0, part.error().position - 1));
        }
        for (const std::size_t position : UnconvertiblePositions(chunk, direction))
            failures.push_back(done + position);
        done += units;
    }

    void count(std::size_t units)
    {
        // From the unit before, so that a pair across the boundary is counted, once.
        const std::size_t from = counted > 0 ? counted - 1 : 0;
        const std::size_t to = counted + units;
        pairs += to - from - exact_text::CodePoints(Units(*source, from, to));
        counted = to;
    }
};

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
    m_sliceTimer = new QTimer(this);
    m_sliceTimer->setObjectName(QStringLiteral("sliceTimer"));
    m_sliceTimer->setInterval(0);
    m_longConversion = LongConversion;
    m_statusDelay = StatusDelay;

    connect(Text1, &ExactTextView::aboutToChange, this, [this] { convertPendingInto(*Text1); });
    connect(Text2, &ExactTextView::aboutToChange, this, [this] { convertPendingInto(*Text2); });
    connect(Text1, &ExactTextView::Change, this, &Form2::Text1_Change);
    connect(Text2, &ExactTextView::Change, this, &Form2::Text2_Change);
    connect(Timer1, &QTimer::timeout, this, &Form2::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &Form2::Timer2_Timer);
    connect(m_sliceTimer, &QTimer::timeout, this, &Form2::convertSlice);
    connect(Command3, &QPushButton::clicked, this, &Form2::aboutRequested);
    connect(Command4, &QPushButton::clicked, this, &Form2::Command4_Click);
}

Form2::~Form2() = default;

void Form2::setSlicing(std::size_t longConversion, std::size_t sliceUnits, int statusDelay)
{
    m_longConversion = longConversion;
    m_sliceUnits = sliceUnits;
    m_statusDelay = statusDelay;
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
    if (m_conversion) {
        if (m_conversion->source == &source) {
            // The slices take in the source's edits as they go; they wait for a long
            // paste into it to be all in.
            if (pace == Pace::AtOnce)
                advanceConversion(Pace::AtOnce);
            else if (!m_sliceTimer->isActive() && !source.isPasting())
                m_sliceTimer->start();
            return true;
        }
        // Only an edit of the destination makes it the source, and that edit waited for
        // the conversion to finish; nothing of it is left to keep.
        Q_ASSERT(false);
        m_conversion.reset();
        m_sliceTimer->stop();
    }
    const std::uint64_t sourceVersion = versionOf(source);
    if (m_lastSource == &source && m_lastSourceVersion == sourceVersion)
        return false;
    const bool sameSource = m_lastSource == &source;
    m_lastSource = &source;
    m_lastSourceVersion = sourceVersion;

    // Each character converts on its own, so while the destination holds the conversion
    // of the source as it was, converting what changed since is the whole conversion.
    const std::optional<ExactTextView::ChangedRange> changed = source.takeChangedRange();
    if (sameSource && m_inSync && (!changed || Size(destination) == changed->oldSize)) {
        if (!changed)
            return true;
        if (pace == Pace::Sliced && changed->end - changed->begin > m_longConversion) {
            startConversion(source, destination, direction, changed->begin, changed->oldSize - changed->oldEnd, false);
            return true;
        }
        cipher::ConversionResult part = ConvertText(direction, Units(source, changed->begin, changed->end));
        if (part) {
            destination.writeRangeTaking(TextPos{changed->begin}, TextPos{changed->oldEnd}, std::move(*part));
            showConverted(source);
            return true;
        }
    }
    if (pace == Pace::Sliced && Size(source) > m_longConversion)
        startConversion(source, destination, direction, 0, 0, true);
    else
        convertWhole(source, destination, direction);
    return true;
}

void Form2::convertWhole(ExactTextView &source, ExactTextView &destination, cipher::Direction direction)
{
    cipher::ConversionResult converted = ConvertText(direction, Units(source, 0, Size(source)));
    m_inSync = converted.has_value();
    if (!converted) {
        reportFailure(source, destination, direction,
                      UnconvertiblePositions(Units(source, 0, Size(source)), direction));
        return;
    }
    // An equal text leaves the box untouched; a tick's write needs no version of its own,
    // since the box becomes a source only through the user's Change, which bumps it.
    destination.setTextTaking(std::move(*converted));
    showConverted(source);
}

void Form2::startConversion(ExactTextView &source, ExactTextView &destination, cipher::Direction direction,
                            std::size_t begin, std::size_t unchangedEnd, bool whole)
{
    m_inSync = false;
    m_conversion = std::make_unique<Conversion>();
    Conversion &job = *m_conversion;
    job.source = &source;
    job.destination = &destination;
    job.direction = direction;
    job.whole = whole;
    job.begin = job.done = begin;
    job.unchangedEnd = unchangedEnd;
    job.destinationSize = Size(destination);
    // With room for what typing adds meanwhile: growing it later copies what it holds.
    job.converted.reserve(job.end() - begin + ChunkUnits);
    job.running.start();
    advanceConversion(Pace::Sliced);
}

void Form2::convertSlice()
{
    if (m_conversion)
        advanceConversion(Pace::Sliced);
    else
        m_sliceTimer->stop();
}

void Form2::advanceConversion(Pace pace)
{
    Conversion &job = *m_conversion;
    // While a long paste goes into the source a slice at a time, a long conversion waits
    // for all of it, so that the slices of the two never share a turn of the event loop.
    if (pace == Pace::Sliced && job.source->isPasting()) {
        m_sliceTimer->stop(); // the source's tick starts it again
        return;
    }
    if (const std::optional<ExactTextView::ChangedRange> edit = job.source->takeChangedRange())
        job.absorb(*edit);
    QElapsedTimer slice;
    slice.start();
    std::size_t units = 0;
    for (;;) {
        std::size_t step = ChunkUnits;
        if (pace == Pace::Sliced && m_sliceUnits > 0)
            step = std::min(step, m_sliceUnits - units);
        if (job.done < job.end()) {
            step = std::min(step, job.end() - job.done);
            job.step(step);
        } else {
            if (!job.named) {
                const std::optional<TextPos> foreign = job.failures.empty() ? job.source->firstWarning() : std::nullopt;
                job.named = !job.failures.empty() ? job.failures.front() - 1 : foreign ? foreign->at : 0;
            }
            if (job.counted == *job.named)
                break;
            step = std::min(step, *job.named - job.counted);
            job.count(step);
        }
        units += step;
        if (pace == Pace::Sliced && (m_sliceUnits > 0 ? units == m_sliceUnits : slice.elapsed() >= SliceTime))
            break;
    }
    if (!job.named || job.counted < *job.named) {
        if (job.running.elapsed() >= m_statusDelay) {
            const std::size_t length = job.end() - job.begin;
            const std::size_t percent = length > 0 ? (job.done - job.begin) * 100 / length : 0;
            m_conversionReport->showProgress(static_cast<int>(std::min<std::size_t>(percent, 99)),
                                             reportRow(*job.destination));
        }
        if (!m_sliceTimer->isActive())
            m_sliceTimer->start();
        return;
    }
    endConversion();
}

void Form2::endConversion()
{
    m_sliceTimer->stop();
    const std::unique_ptr<Conversion> job = std::move(m_conversion);
    ExactTextView &source = *job->source;
    ExactTextView &destination = *job->destination;
    // Everything the source holds now is taken in.
    m_lastSourceVersion = versionOf(source);
    if (!job->failures.empty()) {
        reportFailure(source, destination, job->direction, job->failures, job->pairs);
        return;
    }
    if (Size(destination) != job->destinationSize) {
        // Written meanwhile by someone else: the range no longer names the same text.
        convertWhole(source, destination, job->direction);
        return;
    }
    m_inSync = true;
    if (job->whole) {
        destination.setTextTaking(std::move(job->converted));
    } else {
        destination.writeRangeTaking(TextPos{job->begin}, TextPos{Size(destination) - job->unchangedEnd},
                                     std::move(job->converted));
    }
    showConverted(source, job->pairs);
}

void Form2::showConverted(const ExactTextView &source, std::optional<std::size_t> pairsBefore)
{
    clearFailure();
    if (source.warningCount() > 0)
        reportForeign(source, pairsBefore);
}

QRect Form2::reportRow(const ExactTextView &box) const
{
    // The box's caption row, right of the caption, down to the top of the box (the caption
    // itself reaches one pixel into the box).
    const QLabel &caption = &box == Text1 ? *Label1 : *Label2;
    const int left = caption.geometry().right() + 5;
    return QRect(left, caption.y(), box.geometry().right() + 1 - left, box.y() - caption.y());
}

void Form2::reportFailure(ExactTextView &source, ExactTextView &destination, cipher::Direction direction,
                          const std::vector<std::size_t> &positions, std::optional<std::size_t> pairsBefore)
{
    source.setErrorPositions(positions);
    if (!destination.errorPositions().empty())
        destination.setErrorPositions({});
    const auto problem = direction == cipher::Direction::Encrypt ? ConversionReport::Problem::CannotEncrypt
                                                                 : ConversionReport::Problem::CannotDecrypt;
    // Only characters of the code page fail to convert, each a single unit; the units
    // before the first may hold surrogate pairs.
    const std::size_t first = positions.front() - 1;
    const std::size_t position =
        (pairsBefore ? first - *pairsBefore : exact_text::CodePoints(Units(source, 0, first))) + 1;
    m_conversionReport->report(problem, Units(source, first, first + 1)[0], position, positions.size() - 1,
                               reportRow(destination));
}

void Form2::reportForeign(const ExactTextView &source, std::optional<std::size_t> pairsBefore)
{
    const std::optional<TextPos> first = source.firstWarning();
    if (!first)
        return;
    const std::size_t at = first->at;
    // Both units of a surrogate pair are outside the code page, and flagged: the pair is
    // one character.
    const std::size_t pairs = source.surrogatePairCount();
    m_conversionReport->report(ConversionReport::Problem::ComesBackAsQuestionMark,
                               CodePointAt(Units(source, at, std::min(at + 2, Size(source))), 0),
                               (pairsBefore ? at - *pairsBefore : exact_text::CodePoints(Units(source, 0, at))) + 1,
                               source.warningCount() - pairs - 1,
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
