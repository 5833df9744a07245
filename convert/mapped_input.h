// A regular file's bytes seen in place through a memory map, so that the pieces convert
// straight from the page cache with no copy into a buffer. POSIX systems only: elsewhere
// nothing is mapped and the file is read as any other input is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace convert {

class MappedInput
{
public:
    // Maps the rest of the regular file open on fd, from its offset, when that is at least
    // MinimumSize bytes, and moves the offset past them as reading them would (what the file
    // gains later is read after them). Null when the file is not regular, is shorter, or does
    // not map.
    static std::unique_ptr<MappedInput> Map(int fd);
    static constexpr std::size_t MinimumSize = 512 * 1024;

    ~MappedInput();
    MappedInput(const MappedInput &) = delete;
    MappedInput &operator=(const MappedInput &) = delete;

    std::span<const std::uint8_t> bytes() const { return {m_bytes, m_size}; }

    // The bytes before offset are done with: their pages leave the process's memory, a
    // stretch at a time, so that what stays resident is about the pieces in flight.
    void release(std::size_t offset);

    // False once the file is shorter than end, or a page of the map was found cut off: it
    // shrank while being read, and what was converted from there is not what it held. (A
    // page past the file's new end reads as zeros instead of ending the program with
    // SIGBUS.)
    bool holds(std::size_t end) const;
    // Whether the file is now shorter than end: when it does not hold it and is not, a page
    // could not be read (an I/O error), which is not a cut.
    bool shrank(std::size_t end) const;

private:
    MappedInput(int fd, std::uint8_t *map, std::size_t mapSize, std::size_t skip, std::uint64_t offset);

    int m_fd;
    std::uint8_t *m_map; // from a page boundary at or before the file's offset
    std::size_t m_mapSize;
    const std::uint8_t *m_bytes; // from the offset
    std::size_t m_size;
    std::uint64_t m_offset; // the file offset of m_bytes[0]
    std::size_t m_released = 0; // bytes of the map given back, from its start
};

} // namespace convert
