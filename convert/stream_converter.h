// The conversion of one input after another, a buffer at a time, in constant memory.
#pragma once

#include "cipher/shift_cipher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace convert {

enum class Encoding {
    Utf8, // Unicode text in UTF-8, in and out
    CodePage, // Windows-1252 bytes, in and out: each byte is its own code
};

// Where something is in an input: the byte offset from 0; the character, line and column
// from 1. Characters are Unicode characters (code points); lines end at each LF.
struct Place {
    std::uint64_t byte = 0;
    std::uint64_t character = 1;
    std::uint64_t line = 1;
    std::uint64_t column = 1;

    friend bool operator==(const Place &, const Place &) = default;
};

// One kind of problem found in an input: where it first was and how often it was found.
struct Finding {
    std::uint64_t count = 0;
    Place first;
    // The first one's character; for invalid UTF-8, its bytes up to where the sequence broke.
    char32_t character = 0;
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t byteCount = 0;
};

// What one input held that did not convert as it is.
struct InputReport {
    Finding noForm; // characters without a converted form in the direction: errors
    Finding foreign; // characters outside the code page, converted as "?": warnings
    Finding invalid; // bytes that are not UTF-8: errors
    bool partial = false; // the input was not read to its end: the counts are the least
};

// Converts input after input. Output stops at the first error; the rest is still read, to
// find and count the problems that follow. Its memory does not grow with the input; its
// tables are made at compile time.
class StreamConverter
{
public:
    // The processor's paths to take: the widest it has, or narrower ones (for tests that
    // hold the vector paths against the byte-at-a-time one).
    enum class Paths { Fastest, Sse2, Scalar };

    StreamConverter(cipher::Direction direction, Encoding encoding, bool strict, Paths paths = Paths::Fastest);
    ~StreamConverter();
    StreamConverter(const StreamConverter &) = delete;
    StreamConverter &operator=(const StreamConverter &) = delete;

    // The room that convert() may need for input of this many bytes.
    static constexpr std::size_t OutputCapacity(std::size_t inputBytes) { return 3 * inputBytes + 64; }

    // Starts a new input: places count from its start, and its report is empty.
    void beginInput();

    // Converts the next bytes of the input into out, which has OutputCapacity(in.size())
    // bytes, and gives how many it wrote. A character may be split between calls.
    std::size_t convert(std::span<const std::uint8_t> in, std::uint8_t *out);

    // Ends the input: a character cut off by its end is invalid UTF-8.
    void endInput();

    // The problems of the current input so far.
    const InputReport &report() const;

    // True once any input had an error (or, when strict, a character outside the code
    // page): from then on convert() writes nothing.
    bool failed() const;

    // The place after the bytes converted so far in the current input.
    Place place() const;

    // Starts afresh, as if no input had been converted: for a converter that takes one
    // piece after another of inputs cut at character boundaries.
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace convert
