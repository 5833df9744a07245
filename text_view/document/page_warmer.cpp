// The warming threads: a few, started at the first long range, each taking the next 2 MiB
// of the oldest range still to warm. They live as long as the program and never allocate,
// so that they cost no memory arena of their own and little address space.
#include "text_view/document/page_warmer.h"

#if defined(__linux__)

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace {

constexpr std::uintptr_t Step = std::uintptr_t{2} << 20;
constexpr int MostThreads = 3;
constexpr std::size_t StackBytes = 256 * 1024;

struct Range {
    std::uintptr_t next = 0;
    std::uintptr_t end = 0;
    bool empty() const { return next >= end; }
};

class Warmer
{
public:
    void warm(std::uintptr_t begin, std::uintptr_t end)
    {
        std::unique_lock lock(m_mutex);
        if (!m_started)
            start();
        if (m_threads == 0 || m_unsupported)
            return;
        // The oldest range gives way when all are taken: its writer has had the most time.
        Range *slot = std::find_if(m_ranges.begin(), m_ranges.end(), [](const Range &r) { return r.empty(); });
        if (slot == m_ranges.end()) {
            std::rotate(m_ranges.begin(), m_ranges.begin() + 1, m_ranges.end());
            slot = &m_ranges.back();
        }
        *slot = Range{begin, end};
        lock.unlock();
        m_work.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_busy == 0 && !hasWork(); });
    }

private:
    static int CoresToUse()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 0;
        return std::min(CPU_COUNT(&set) - 1, MostThreads);
    }

    static void *Run(void *warmer)
    {
        static_cast<Warmer *>(warmer)->run();
        return nullptr;
    }

    void start()
    {
        m_started = true;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return;
        pthread_attr_setstacksize(&attr, StackBytes);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        for (int i = CoresToUse(); i > 0; --i) {
            pthread_t thread;
            if (pthread_create(&thread, &attr, &Warmer::Run, this) != 0)
                break; // the threads that did start do the work
            ++m_threads;
        }
        pthread_attr_destroy(&attr);
    }

    bool hasWork() const
    {
        return !m_unsupported
               && std::any_of(m_ranges.begin(), m_ranges.end(), [](const Range &r) { return !r.empty(); });
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return hasWork(); });
            Range &range = *std::find_if(m_ranges.begin(), m_ranges.end(), [](const Range &r) { return !r.empty(); });
            const std::uintptr_t from = range.next;
            const std::uintptr_t to = std::min(range.end, from + Step);
            range.next = to;
            ++m_busy;
            lock.unlock();
            // A range freed meanwhile fails (ENOMEM) and is passed over.
            const bool unsupported =
                madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
            lock.lock();
            --m_busy;
            if (unsupported)
                m_unsupported = true; // a kernel before 5.14
            if (m_busy == 0 && !hasWork())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::array<Range, 8> m_ranges{};
    int m_threads = 0;
    int m_busy = 0;
    bool m_started = false;
    bool m_unsupported = false;
};

// Never destroyed: its threads wait on it until the program ends.
Warmer &TheWarmer()
{
    static Warmer *const warmer = new Warmer;
    return *warmer;
}

} // namespace

namespace page_warmer {

void warm(const void *begin, std::size_t bytes)
{
    if (bytes < LeastBytes)
        return;
    // Whole pages inside the range only: a page beside it may not be mapped.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t from = (address + page - 1) & ~(page - 1);
    const std::uintptr_t to = (address + bytes) & ~(page - 1);
    if (to > from)
        TheWarmer().warm(from, to);
}

void waitIdle()
{
    TheWarmer().waitIdle();
}

} // namespace page_warmer

#else

namespace page_warmer {

void warm(const void *, std::size_t)
{
}

void waitIdle()
{
}

} // namespace page_warmer

#endif
