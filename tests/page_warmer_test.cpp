// Warming maps a range's pages ahead of its writer and changes nothing it holds, and a range
// freed before its turn comes to no harm.
#include "text_view/document/page_warmer.h"

#include <gtest/gtest.h>

#include <vector>

#if defined(__linux__)

#include <cstring>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::size_t Page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

class Mapping
{
public:
    explicit Mapping(std::size_t bytes)
        : m_bytes(bytes)
        , m_data(static_cast<char *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
        // Pages of 4 KiB, as most of a program's memory is: a huge page could map more than
        // was asked for.
        if (ok())
            madvise(m_data, bytes, MADV_NOHUGEPAGE);
    }
    ~Mapping() { release(); }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;

    bool ok() const { return m_data != MAP_FAILED; }
    char *data() const { return m_data; }
    void release()
    {
        if (m_data != MAP_FAILED)
            munmap(m_data, m_bytes);
        m_data = static_cast<char *>(MAP_FAILED);
    }
    // How many of [from, to) bytes' pages are in memory.
    std::size_t resident(std::size_t from, std::size_t to) const
    {
        std::vector<unsigned char> in((to - from + Page - 1) / Page);
        if (mincore(m_data + from, to - from, in.data()) != 0)
            return 0;
        std::size_t count = 0;
        for (unsigned char page : in)
            count += page & 1;
        return count;
    }

private:
    std::size_t m_bytes;
    char *m_data;
};

bool WarmsHere()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

constexpr std::size_t Bytes = 8u << 20;

TEST(PageWarmer, MapsTheRangesPagesAndKeepsWhatTheyHold)
{
    Mapping mapping(Bytes);
    ASSERT_TRUE(mapping.ok());
    // The writer has begun: its first pages hold text already.
    std::memset(mapping.data(), 'x', 3 * Page);
    // The range starts and ends inside a page: only the whole pages inside it are touched.
    page_warmer::warm(mapping.data() + 100, Bytes - 100 - Page / 2);
    page_warmer::waitIdle();
    for (std::size_t i = 0; i < 3 * Page; ++i)
        ASSERT_EQ(mapping.data()[i], 'x') << i;
    for (std::size_t i = 3 * Page; i < Bytes - Page; i += 997)
        ASSERT_EQ(mapping.data()[i], 0) << i;
    if (!WarmsHere())
        GTEST_SKIP() << "one core: nothing is warmed";
    // The pages between are mapped (no read above maps a page: a read of a page never
    // written maps the shared zero page, which mincore() does not count as this one's).
    EXPECT_EQ(mapping.resident(3 * Page, Bytes - Page), (Bytes - 4 * Page) / Page);
    EXPECT_EQ(mapping.resident(Bytes - Page, Bytes), 0u);
}

TEST(PageWarmer, ShortRangesAreLeftToFault)
{
    Mapping mapping(page_warmer::LeastBytes);
    ASSERT_TRUE(mapping.ok());
    page_warmer::warm(mapping.data(), page_warmer::LeastBytes - Page);
    page_warmer::waitIdle();
    EXPECT_EQ(mapping.resident(0, page_warmer::LeastBytes), 0u);
}

TEST(PageWarmer, ARangeFreedBeforeItsTurnIsPassedOver)
{
    // More ranges than are kept, each freed at once: the warming goes on with the ones that
    // are still there, and the program with it.
    for (int i = 0; i < 20; ++i) {
        Mapping gone(Bytes);
        ASSERT_TRUE(gone.ok());
        page_warmer::warm(gone.data(), Bytes);
        gone.release();
    }
    Mapping kept(Bytes);
    ASSERT_TRUE(kept.ok());
    page_warmer::warm(kept.data(), Bytes);
    page_warmer::waitIdle();
    if (WarmsHere()) {
        EXPECT_EQ(kept.resident(0, Bytes), Bytes / Page);
    }
}

} // namespace

#else

TEST(PageWarmer, DoesNothingHere)
{
    std::vector<char> bytes(page_warmer::LeastBytes * 2, 'x');
    page_warmer::warm(bytes.data(), bytes.size());
    page_warmer::waitIdle();
    EXPECT_EQ(bytes.back(), 'x');
}

#endif
