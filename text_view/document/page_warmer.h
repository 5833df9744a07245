// Memory a long text is about to fill, made ready beforehand on threads of their own.
//
// A fresh buffer costs a page fault for every 4 KiB the first time it is written: for the
// 200 MiB of a 100 M-unit text, some 70 ms of the window's thread. Warmed, the kernel maps
// those pages ahead (Linux's MADV_POPULATE_WRITE, a few threads at once), so that the
// writer finds them there. Only page tables change: what the memory holds is untouched,
// and a range freed meanwhile comes to no harm (the kernel refuses a range no longer
// mapped, and one mapped again holds what it held). Where the kernel cannot, and on one
// core, it does nothing.
#pragma once

#include <cstddef>

namespace page_warmer {

// Ranges shorter than this are not worth a thread's turn: they are left to fault.
inline constexpr std::size_t LeastBytes = std::size_t{1} << 20;

// Maps the pages of [begin, begin + bytes) in the background, in order from the start;
// returns at once. The caller writes the range as it likes meanwhile.
void warm(const void *begin, std::size_t bytes);

// Until every range asked for so far is warmed (for tests and benchmarks).
void waitIdle();

} // namespace page_warmer
