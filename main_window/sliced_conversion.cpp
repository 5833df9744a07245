// A long conversion in slices: each takes in the source's edits, converts, and counts.
#include "main_window/sliced_conversion.h"

#include "main_window/box_text.h"
#include "text_view/document/page_warmer.h"
#include "text_view/document/positions.h"
#include "text_view/document/text_counts.h"
#include "text_view/view/exact_text_view.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

namespace {

using box_text::convertText;
using box_text::unitCount;
using box_text::units;

// Each slice converts for SliceTime, with the events that came meanwhile handled between
// slices.
constexpr qint64 SliceTime = 8; // milliseconds
// Converted between two looks at the clock: a tenth of a millisecond or so.
constexpr std::size_t ChunkUnits = std::size_t{1} << 16;
// A conversion that has run this long says so, and how far it is.
constexpr int StatusDelay = 500; // milliseconds

} // namespace

// The result so far, and how far it is. Of the range [begin, end), [begin, done) has been
// looked at: `converted` holds the conversion of it up to its first unit without a
// converted form, and `failures` the 1-based positions of all such units in it. Once all
// of it is looked at, the surrogate pairs before the character the report will name are
// counted, in slices too: of [0, named), [0, counted) holds `pairs` of them.
struct SlicedConversion::Job : Result {
    std::size_t done = 0;
    std::optional<std::size_t> named;
    std::size_t counted = 0;
    QElapsedTimer running;

    std::size_t end() const { return unitCount(*source) - unchangedEnd; }
    // The destination's units that stay around the converted range: room is kept for them
    // in `converted`, so that the destination can build its new text there, in place,
    // instead of in a second buffer as large.
    std::size_t kept() const { return whole ? 0 : begin + unchangedEnd; }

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
        if (const std::size_t length = end() - begin; length + kept() > converted.capacity()) {
            converted.reserve(length + length / 16 + kept());
            warmRest();
        }
    }

    // The pages the rest of the conversion will write, mapped ahead of it.
    void warmRest() const { page_warmer::warm(converted.data() + converted.size(), (end() - done) * sizeof(char16_t)); }

    void step(std::size_t units)
    {
        const TextRef chunk = box_text::units(*source, done, done + units);
        if (failures.empty()) {
            const std::optional<cipher::ConversionError> error = box_text::appendConverted(direction, chunk, converted);
            if (!error) {
                done += units;
                return;
            }
            converted += *convertText(direction, chunk.sub(0, error->position - 1));
        }
        for (const std::size_t position : box_text::unconvertiblePositions(chunk, direction))
            failures.push_back(done + position);
        done += units;
    }

    void count(std::size_t units)
    {
        // From the unit before, so that a pair across the boundary is counted, once.
        const std::size_t from = counted > 0 ? counted - 1 : 0;
        const std::size_t to = counted + units;
        pairs += to - from - exact_text::codePoints(box_text::units(*source, from, to));
        counted = to;
    }
};

SlicedConversion::SlicedConversion(QObject *window)
    : QObject(window)
    , m_statusDelay(StatusDelay)
{
    m_sliceTimer = new QTimer(window);
    m_sliceTimer->setObjectName(QStringLiteral("sliceTimer"));
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, &SlicedConversion::convertSlice);
}

SlicedConversion::~SlicedConversion() = default;

void SlicedConversion::setSlicing(std::size_t sliceUnits, int statusDelay)
{
    m_sliceUnits = sliceUnits;
    m_statusDelay = statusDelay;
}

const ExactTextView *SlicedConversion::source() const
{
    return m_job ? m_job->source : nullptr;
}

const ExactTextView *SlicedConversion::destination() const
{
    return m_job ? m_job->destination : nullptr;
}

void SlicedConversion::start(ExactTextView &source, ExactTextView &destination, cipher::Direction direction,
                             std::size_t begin, std::size_t unchangedEnd, bool whole)
{
    m_job = std::make_unique<Job>();
    Job &job = *m_job;
    job.source = &source;
    job.destination = &destination;
    job.direction = direction;
    job.whole = whole;
    job.begin = job.done = begin;
    job.unchangedEnd = unchangedEnd;
    job.destinationSize = unitCount(destination);
    job.running.start();
    guarded([&] {
        box_text::checkRoom(destination, job.end() - begin + job.kept());
        // With room for what typing adds meanwhile: growing it later copies what it holds.
        job.converted.reserve(job.end() - begin + ChunkUnits + job.kept());
        job.warmRest();
        advance(Pace::Sliced);
    });
}

template <typename Step> void SlicedConversion::guarded(Step step)
{
    try {
        step();
    } catch (const std::bad_alloc &) {
        emit outOfMemory(); // while destination() still names the box
        cancel(); // which keeps its text
    }
}

void SlicedConversion::resume()
{
    // The slices take in the source's edits as they go; they wait for a long paste into
    // it to be all in.
    if (!m_sliceTimer->isActive() && !m_job->source->isPasting())
        m_sliceTimer->start();
}

void SlicedConversion::finish()
{
    guarded([this] { advance(Pace::AtOnce); });
}

void SlicedConversion::cancel()
{
    m_job.reset();
    m_sliceTimer->stop();
}

SlicedConversion::Result SlicedConversion::take()
{
    const std::unique_ptr<Job> job = std::move(m_job);
    return std::move(static_cast<Result &>(*job));
}

void SlicedConversion::convertSlice()
{
    if (m_job)
        guarded([this] { advance(Pace::Sliced); });
    else
        m_sliceTimer->stop();
}

void SlicedConversion::advance(Pace pace)
{
    Job &job = *m_job;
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
            emit progressed(static_cast<int>(std::min<std::size_t>(percent, 99)));
        }
        if (!m_sliceTimer->isActive())
            m_sliceTimer->start();
        return;
    }
    m_sliceTimer->stop();
    emit finished();
}
