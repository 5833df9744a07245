// The pieces go round a ring of slots: the reading thread fills the next free slot and
// queues it, the converting threads take queued slots in any order, and the reading thread
// writes and reports the slots in the order it filled them.
#include "convert/parallel_converter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace convert {
namespace {

// How many bytes at the end of a piece of UTF-8 start a character that the piece cuts off
// (they go to the next piece); 0 when the piece ends with a whole character, or with bytes
// that are not UTF-8, which the piece reports itself.
std::size_t CutOff(const std::uint8_t *bytes, std::size_t size)
{
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const std::uint8_t byte = bytes[size - back];
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// How often a thread yields before it sleeps while it waits for the next piece, on a
// machine with cores to spare. On a busy one a yield gives the core to another program for
// milliseconds: after a few yields that came back that late, every thread sleeps at once.
constexpr int kSpins = 200;
constexpr std::chrono::microseconds kLateYield{500};
constexpr int kLateYields = 3;

bool HasError(const InputReport &report, bool strict)
{
    return report.noForm.count > 0 || report.invalid.count > 0 || (strict && report.foreign.count > 0);
}

} // namespace

Place PlaceInWhole(const Place &base, const Place &inPiece)
{
    Place place;
    place.byte = base.byte + inPiece.byte;
    place.character = base.character + inPiece.character - 1;
    place.line = base.line + inPiece.line - 1;
    place.column = inPiece.line == 1 ? base.column + inPiece.column - 1 : inPiece.column;
    return place;
}

void AddPieceReport(InputReport &whole, const InputReport &piece, const Place &base)
{
    for (const auto member : {&InputReport::noForm, &InputReport::foreign, &InputReport::invalid}) {
        Finding &total = whole.*member;
        const Finding &part = piece.*member;
        if (part.count == 0)
            continue;
        if (total.count == 0) {
            total = part;
            total.first = PlaceInWhole(base, part.first);
        } else {
            total.count += part.count;
        }
    }
}

struct ParallelConverter::Impl {
    struct Slot {
        // Not cleared, so that only the pages written take memory (the output's room for
        // three times the input is seldom used).
        std::unique_ptr<std::uint8_t[]> in = std::make_unique_for_overwrite<std::uint8_t[]>(ReadSize + 4);
        const std::uint8_t *data = nullptr; // in, or the piece's place in a mapped file
        std::size_t size = 0;
        std::size_t mappedEnd = 0; // for a mapped piece, the offset in the map after it
        bool last = false; // the input's end is after this piece
        std::unique_ptr<std::uint8_t[]> out =
            std::make_unique_for_overwrite<std::uint8_t[]>(StreamConverter::OutputCapacity(ReadSize + 4));
        std::size_t written = 0;
        InputReport report;
        Place end;
        bool done = false;
    };

    Encoding encoding;
    bool strict;
    std::vector<Slot> slots;
    cipher::Direction direction;
    unsigned wantedThreads;
    std::vector<std::thread> threads;

    std::mutex mutex;
    std::atomic<int> lateYields = 0;
    std::condition_variable queued;
    std::condition_variable converted;
    std::deque<std::size_t> queue;
    bool stopping = false;

    InputReport inputReport;
    bool hasFailed = false;
    std::unique_ptr<StreamConverter> here; // for the pieces converted on the reading thread

    Impl(cipher::Direction direction_, Encoding encoding_, bool strict_, unsigned threadCount)
        : encoding(encoding_)
        , strict(strict_)
        , direction(direction_)
        , wantedThreads(threadCount)
    {
        // One slot being filled, one being written, and two for each converting thread, so
        // that none waits while the oldest piece is still being converted.
        slots.resize(2 * threadCount + 2);
    }

    // Yields until `ready` holds (called with `lock` held), while that pays.
    template <typename Ready> void yieldAWhile(std::unique_lock<std::mutex> &lock, const Ready &ready)
    {
        for (int spin = 0; spin < kSpins && !ready() && lateYields.load(std::memory_order_relaxed) < kLateYields;
             ++spin) {
            lock.unlock();
            const auto before = std::chrono::steady_clock::now();
            std::this_thread::yield();
            if (std::chrono::steady_clock::now() - before >= kLateYield)
                lateYields.fetch_add(1, std::memory_order_relaxed);
            lock.lock();
        }
    }

    ~Impl()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        queued.notify_all();
        for (std::thread &thread : threads)
            thread.join();
    }

    void work()
    {
#ifndef _WIN32
        // Signals go to the reading thread, whose handler may then remove the output's
        // temporary file while it knows what it is doing with it; but the faults of a
        // thread's own reads come to it, as a SIGBUS from a mapped file that shrank.
        sigset_t all;
        sigfillset(&all);
        for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL})
            sigdelset(&all, fault);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
        StreamConverter converter(direction, encoding, strict);
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex);
                // A piece comes every few dozen microseconds, about as long as waking a
                // sleeping thread takes: a short while of yielding comes first.
                yieldAWhile(lock, [&] { return stopping || !queue.empty(); });
                queued.wait(lock, [&] { return stopping || !queue.empty(); });
                if (queue.empty())
                    return;
                index = queue.front();
                queue.pop_front();
            }
            Slot &slot = slots[index];
            convertSlot(converter, slot);
            {
                const std::lock_guard lock(mutex);
                slot.done = true;
            }
            converted.notify_all();
        }
    }

    static void convertSlot(StreamConverter &converter, Slot &slot)
    {
        converter.reset();
        slot.written = converter.convert({slot.data, slot.size}, slot.out.get());
        // The piece was cut after its last whole character, so a sequence that its end
        // cuts off was broken by the next piece's first byte: invalid, as in one piece.
        converter.endInput();
        slot.report = converter.report();
        slot.end = converter.place();
    }

    // Converts a piece on this thread: for a short read with nothing else in flight (a pipe
    // that has no more for now, a small file), which a hand-over would only delay.
    void convertHere(std::size_t index)
    {
        if (!here)
            here = std::make_unique<StreamConverter>(direction, encoding, strict);
        convertSlot(*here, slots[index]);
        const std::lock_guard lock(mutex);
        slots[index].done = true;
    }

    void submit(std::size_t index)
    {
        // Threads start as pieces come, so that a short input starts only one. One that
        // cannot start (no memory for its stack under a limit) leaves the work to those
        // that did, or, with none, to this thread.
        if (threads.size() < wantedThreads) {
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                wantedThreads = static_cast<unsigned>(threads.size());
            }
        }
        if (threads.empty()) {
            convertHere(index);
            return;
        }
        {
            const std::lock_guard lock(mutex);
            slots[index].done = false;
            queue.push_back(index);
        }
        queued.notify_one();
    }

    void waitFor(std::size_t index)
    {
        std::unique_lock lock(mutex);
        yieldAWhile(lock, [&] { return slots[index].done; });
        converted.wait(lock, [&] { return slots[index].done; });
    }
};

ParallelConverter::ParallelConverter(cipher::Direction direction, Encoding encoding, bool strict, unsigned threads)
    : m_impl(std::make_unique<Impl>(direction, encoding, strict, std::max(threads, 1u)))
{
}

ParallelConverter::~ParallelConverter() = default;

bool ParallelConverter::convert(Input &input, Output &output, bool writing, std::string &error)
{
    Impl &impl = *m_impl;
    impl.inputReport = {};
    Place base;
    std::array<std::uint8_t, 4> carry{};
    std::size_t carried = 0;
    std::size_t nextToFill = 0;
    std::size_t nextToWrite = 0;
    std::size_t inFlight = 0;
    bool ended = false;
    bool ok = true;
    bool cutShort = false; // a mapped file shrank: the pieces in flight hold no real text
    const std::size_t count = impl.slots.size();
    const bool utf8 = impl.encoding == Encoding::Utf8;
    // A regular file converts in place, from its map; what it gains meanwhile is read after.
    const std::unique_ptr<MappedInput> mapped = input.map();
    const std::span<const std::uint8_t> map = mapped ? mapped->bytes() : std::span<const std::uint8_t>();
    std::size_t mappedAt = 0;
    // After a short read the input has nothing more for now (a pipe, a terminal): what came
    // is written before the next read waits for more.
    bool drain = false;
    while (!ended || inFlight > 0) {
        if (inFlight == 0)
            drain = false;
        // Keep every slot busy while there is input.
        while (!ended && !drain && inFlight < count) {
            Impl::Slot &slot = impl.slots[nextToFill];
            if (mappedAt < map.size()) {
                // Pieces of the map end after their last whole character; at the map's end, a
                // character it cuts off goes on with what is read after it.
                slot.data = map.data() + mappedAt;
                slot.size = std::min(ReadSize, map.size() - mappedAt);
                const std::size_t cut = utf8 ? CutOff(slot.data, slot.size) : 0;
                slot.size -= cut;
                mappedAt += slot.size;
                if (mappedAt + cut == map.size()) {
                    std::copy_n(slot.data + slot.size, cut, carry.begin());
                    carried = cut;
                    mappedAt = map.size();
                }
                slot.mappedEnd = mappedAt;
                slot.last = false;
                if (slot.size == 0)
                    continue;
                impl.submit(nextToFill);
                nextToFill = (nextToFill + 1) % count;
                ++inFlight;
                continue;
            }
            slot.data = slot.in.get();
            slot.mappedEnd = 0;
            std::copy_n(carry.begin(), carried, slot.in.get());
            const std::ptrdiff_t got = input.read({slot.in.get() + carried, ReadSize});
            if (got < 0) {
                error = input.name() + ": " + ErrorText(errno);
                ok = false;
                ended = true;
                break;
            }
            drain = got > 0 && static_cast<std::size_t>(got) < ReadSize;
            slot.size = carried + static_cast<std::size_t>(got);
            slot.last = got == 0;
            ended = got == 0;
            if (slot.last && slot.size == 0)
                break; // the input ended with a whole character
            carried = utf8 && !slot.last ? CutOff(slot.in.get(), slot.size) : 0;
            slot.size -= carried;
            std::copy_n(slot.in.get() + slot.size, carried, carry.begin());
            if (drain && inFlight == 0)
                impl.convertHere(nextToFill);
            else
                impl.submit(nextToFill);
            nextToFill = (nextToFill + 1) % count;
            ++inFlight;
        }
        if (inFlight == 0)
            break;
        Impl::Slot &slot = impl.slots[nextToWrite];
        impl.waitFor(nextToWrite);
        if (slot.mappedEnd > 0 && !cutShort && !mapped->holds(slot.mappedEnd)) {
            error = input.name() + ": " + (mapped->shrank(slot.mappedEnd) ? "file truncated" : ErrorText(EIO));
            cutShort = true;
            ok = false;
            ended = true;
        }
        if (!cutShort) {
            if (writing && ok && !impl.hasFailed && slot.written > 0 && !output.write({slot.out.get(), slot.written})) {
                error = output.name() + ": " + ErrorText(errno);
                ok = false;
                ended = true;
            }
            impl.hasFailed = impl.hasFailed || HasError(slot.report, impl.strict);
            AddPieceReport(impl.inputReport, slot.report, base);
            base = PlaceInWhole(base, slot.end);
        }
        if (slot.mappedEnd > 0)
            mapped->release(slot.mappedEnd);
        nextToWrite = (nextToWrite + 1) % count;
        --inFlight;
    }
    // Stopped by an error before the input's end: what follows was never seen.
    impl.inputReport.partial = !ok;
    return ok;
}

const InputReport &ParallelConverter::report() const
{
    return m_impl->inputReport;
}

bool ParallelConverter::failed() const
{
    return m_impl->hasFailed;
}

} // namespace convert
