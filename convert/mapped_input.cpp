// The map of a regular file, its pages given back behind the pieces, and the pages that a
// file cut short while being read takes away.
#include "convert/mapped_input.h"

#ifndef _WIN32
#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace convert {

#ifdef _WIN32
std::unique_ptr<MappedInput> MappedInput::Map(int)
{
    return nullptr;
}

MappedInput::~MappedInput() = default;

void MappedInput::release(std::size_t)
{
}

bool MappedInput::holds(std::size_t) const
{
    return true;
}

bool MappedInput::shrank(std::size_t) const
{
    return false;
}
#else
namespace {

// The map that SIGBUS may come from (one input is mapped at a time), and whether it did.
std::atomic<std::uintptr_t> g_mapStart{0};
std::atomic<std::uintptr_t> g_mapEnd{0};
std::atomic<bool> g_cutOff{false};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A read past the end of a file that shrank under its map: the rest of the map becomes
// zeros, so the read returns and the pieces are found out before they are written. Any
// other SIGBUS ends the program as it would have.
extern "C" void CoverCutOffPages(int signal, siginfo_t *info, void *)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t start = g_mapStart.load();
    const std::uintptr_t end = g_mapEnd.load();
    if (address >= start && address < end) {
        const std::uintptr_t page = address & ~(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
        if (mmap(reinterpret_cast<void *>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED) {
            g_cutOff.store(true);
            return;
        }
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
}

void CatchCutOffPages()
{
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    struct sigaction action = {};
    action.sa_sigaction = CoverCutOffPages;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

// Pages are given back a stretch at a time: each call empties the map's entries on every
// core that runs a converting thread.
constexpr std::size_t kReleaseStep = 1024 * 1024;

} // namespace

std::unique_ptr<MappedInput> MappedInput::Map(int fd)
{
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0 || status.st_size - offset < static_cast<off_t>(MinimumSize))
        return nullptr;
    const off_t page = static_cast<off_t>(sysconf(_SC_PAGESIZE));
    const off_t mapFrom = offset / page * page;
    const auto mapSize = static_cast<std::size_t>(status.st_size - mapFrom);
    if (static_cast<off_t>(mapSize) != status.st_size - mapFrom)
        return nullptr; // larger than the address space
    CatchCutOffPages();
    void *map = mmap(nullptr, mapSize, PROT_READ, MAP_PRIVATE, fd, mapFrom);
    if (map == MAP_FAILED)
        return nullptr;
    if (lseek(fd, status.st_size, SEEK_SET) < 0) {
        munmap(map, mapSize);
        return nullptr;
    }
    madvise(map, mapSize, MADV_SEQUENTIAL);
    return std::unique_ptr<MappedInput>(new MappedInput(fd, static_cast<std::uint8_t *>(map), mapSize,
                                                        static_cast<std::size_t>(offset - mapFrom),
                                                        static_cast<std::uint64_t>(offset)));
}

MappedInput::MappedInput(int fd, std::uint8_t *map, std::size_t mapSize, std::size_t skip, std::uint64_t offset)
    : m_fd(fd)
    , m_map(map)
    , m_mapSize(mapSize)
    , m_bytes(map + skip)
    , m_size(mapSize - skip)
    , m_offset(offset)
{
    g_cutOff.store(false);
    g_mapStart.store(reinterpret_cast<std::uintptr_t>(m_map));
    g_mapEnd.store(reinterpret_cast<std::uintptr_t>(m_map) + m_mapSize);
}

MappedInput::~MappedInput()
{
    // The end first, so that no address below the map is ever taken for one of it.
    g_mapEnd.store(0);
    g_mapStart.store(0);
    munmap(m_map, m_mapSize);
}

void MappedInput::release(std::size_t offset)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t upTo = (static_cast<std::size_t>(m_bytes - m_map) + offset) / page * page;
    if (upTo < m_released + kReleaseStep && upTo < m_mapSize)
        return;
    if (upTo > m_released)
        madvise(m_map + m_released, upTo - m_released, MADV_DONTNEED);
    m_released = upTo;
}

bool MappedInput::shrank(std::size_t end) const
{
    struct stat status = {};
    return fstat(m_fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) < m_offset + end;
}

bool MappedInput::holds(std::size_t end) const
{
    struct stat status = {};
    return !g_cutOff.load() && fstat(m_fd, &status) == 0
           && static_cast<std::uint64_t>(status.st_size) >= m_offset + end;
}
#endif

} // namespace convert
