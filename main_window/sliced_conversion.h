// A long conversion of one box into the other (a paste of megabytes), run in slices.
#pragma once

#include "cipher/shift_cipher.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ExactTextView;
class QTimer;

// Each slice converts for a few milliseconds, on a turn of the event loop of its own, into
// a text of its own: the destination keeps its text until the whole conversion is known.
// An edit of the source meanwhile keeps what was converted before the edit's start. The
// window that starts a conversion writes its result, or reports what did not convert.
class SlicedConversion : public QObject
{
    Q_OBJECT

public:
    // The source's units [begin, end) at the time of its last changed range, converted for
    // the destination's [begin, its size - unchangedEnd), or for all of it when `whole`; the
    // units after end are the source's last unchangedEnd ones, and the destination's.
    // `failures` holds the 1-based positions of the units without a converted form, if any;
    // `converted` then holds the conversion up to the first of them only.
    struct Result {
        ExactTextView *source = nullptr;
        ExactTextView *destination = nullptr;
        cipher::Direction direction = cipher::Direction::Encrypt;
        bool whole = false;
        std::size_t begin = 0;
        std::size_t unchangedEnd = 0;
        std::size_t destinationSize = 0; // as it was when the conversion started
        std::u16string converted;
        std::vector<std::size_t> failures;
        // The surrogate pairs before the character a report names: the first failure, or
        // else the source's first character outside the code page.
        std::size_t pairs = 0;
    };

    // The slice timer, "sliceTimer", is a child of `window`, beside the window's own timers.
    explicit SlicedConversion(QObject *window);
    ~SlicedConversion() override;

    // For tests: slices of `sliceUnits` units each (0: as many as a slice's time allows),
    // and progress once a conversion has run for `statusDelay` milliseconds.
    void setSlicing(std::size_t sliceUnits, int statusDelay);

    bool isRunning() const { return m_job != nullptr; }
    const ExactTextView *source() const;
    const ExactTextView *destination() const;

    // Converts the source's [begin, size - unchangedEnd) into the destination, a first
    // slice at once.
    void start(ExactTextView &source, ExactTextView &destination, cipher::Direction direction, std::size_t begin,
               std::size_t unchangedEnd, bool whole);
    // The source's tick: the slices go on, once a long paste into the source is all in.
    void resume();
    // Converts all the rest at once: an edit waits for it.
    void finish();
    void cancel();
    // The finished conversion, once `finished` is raised; none is left running.
    Result take();

signals:
    // How far a conversion that has run for the status delay is, 0 to 99 per cent.
    void progressed(int percent);
    // All of it is known: take() it.
    void finished();
    // A slice found no memory: the conversion is dropped, its destination unchanged.
    void outOfMemory();

private slots:
    void convertSlice();

private:
    // Runs a step; one that finds no memory drops the conversion and says so.
    template <typename Step> void guarded(Step step);
    struct Job;
    enum class Pace { Sliced, AtOnce };

    // Converts a slice of the conversion in flight, or all the rest of it.
    void advance(Pace pace);

    QTimer *m_sliceTimer = nullptr; // ticks at once, on each turn of the event loop
    std::unique_ptr<Job> m_job;
    std::size_t m_sliceUnits = 0;
    int m_statusDelay;
};
