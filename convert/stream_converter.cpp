// The streaming conversion: tables made at compile time from the cipher library's own
// conversion of every code, 16-byte paths for the bytes that convert by adding the shift
// (for UTF-8, those of utf8_blocks.h), and a character at a time for the rest.
#include "convert/stream_converter.h"

#include "convert/conversion_tables.h"
#include "convert/utf8.h"
#include "convert/utf8_blocks.h"

#include "cipher/code_page.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <vector>

namespace convert {

using namespace utf8;

struct StreamConverter::Impl {
    Encoding encoding;
    bool strict;

    const Tables &tables;
    const std::array<std::uint8_t, 256> &byteMap = tables.byteMap;
    const std::array<bool, 256> &byteHasForm = tables.byteHasForm;
    const LinearRange &linear = tables.linear;
    const std::array<LinearRange, 2> &latin = tables.latin;

    InputReport inputReport;
    bool hasFailed = false;
    // The place of the first byte not yet tallied: the first of the carried bytes, if any.
    Place place;
    // The first bytes of a character that the previous buffer cut off.
    std::array<std::uint8_t, 4> carry{};
    int carryLength = 0;

    // The bytes of the current buffer not yet tallied (after those that finished a carried
    // character), while convert() runs.
    const std::uint8_t *buffer = nullptr;
    std::size_t bufferOffset = 0;

    Impl(cipher::Direction direction, Encoding encoding_, bool strict_, Paths paths)
        : encoding(encoding_)
        , strict(strict_)
        , tables(TablesFor(direction, encoding_))
        , sse2(paths != Paths::Scalar)
#ifdef TEVRIN_CONVERT_AVX2
        , avx2(paths == Paths::Fastest && __builtin_cpu_supports("avx2"))
#endif
    {
    }

    bool sse2;

    // The place of the byte at offset in the current buffer.
    Place placeAt(std::size_t offset) const
    {
        return Advance(place, buffer, offset - bufferOffset, encoding);
    }

    // A problem at offset (or, for offset npos, in the carried bytes); true when it is an
    // error, which stops the output.
    bool note(Finding &finding, std::size_t offset, char32_t character, const std::uint8_t *bytes, int byteCount)
    {
        if (finding.count++ == 0) {
            finding.first = offset == npos ? place : placeAt(offset);
            finding.character = character;
            finding.byteCount = static_cast<std::uint8_t>(byteCount);
            std::copy_n(bytes, byteCount, finding.bytes.begin());
        }
        return &finding != &inputReport.foreign || strict;
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Converts one whole character of length bytes (a valid UTF-8 sequence) into o; false
    // when it is an error.
    bool convertCharacter(const std::uint8_t *bytes, int length, std::size_t offset, std::uint8_t *&o)
    {
        const char32_t character = length == 1 ? bytes[0] : Decode(bytes, length);
        if (character < kUnits) {
            const int code = CodeOf(static_cast<char16_t>(character));
            const Utf8Form &form = code < 0 ? tables.foreignForm : tables.codeForms[static_cast<std::size_t>(code)];
            if (form.length == 0)
                return !note(inputReport.noForm, offset, character, bytes, length);
            if (code < 0 && note(inputReport.foreign, offset, character, bytes, length))
                return false;
            std::memcpy(o, form.bytes.data(), 3);
            o += form.length;
            return true;
        }
        // Past U+FFFF a character is two units, a surrogate pair, which the code page does
        // not hold: each converts as the window converts it, as any unit outside it.
        const Utf8Form &form = tables.foreignForm;
        if (form.length == 0)
            return !note(inputReport.noForm, offset, character, bytes, length);
        if (note(inputReport.foreign, offset, character, bytes, length))
            return false;
        for (int unit = 0; unit < 2; ++unit) {
            std::memcpy(o, form.bytes.data(), 3);
            o += form.length;
        }
        return true;
    }

    // Writes the bytes from begin that convert by the delta alone, 16 at a time, and gives
    // where they stop (a byte outside the range, or fewer than 16 bytes left).
    std::size_t convertLinear(const std::uint8_t *in, std::size_t begin, std::size_t size, std::uint8_t *&o) const
    {
        std::size_t i = begin;
#ifdef TEVRIN_CONVERT_SSE2
        const __m128i low = _mm_set1_epi8(static_cast<char>(linear.low));
        const __m128i span = _mm_set1_epi8(static_cast<char>(linear.high - linear.low));
        const __m128i delta = _mm_set1_epi8(static_cast<char>(linear.delta));
        while (sse2 && size - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_add_epi8(v, delta));
            const __m128i above = _mm_sub_epi8(v, low);
            const unsigned inRange =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(above, span), span)));
            if (inRange != 0xFFFF) {
                const auto run = static_cast<std::size_t>(std::countr_one(inRange));
                o += run;
                return i + run;
            }
            i += 16;
            o += 16;
        }
#endif
        for (; i < size && in[i] >= linear.low && in[i] <= linear.high; ++i)
            *o++ = static_cast<std::uint8_t>(in[i] + linear.delta);
        return i;
    }

    // As convertLinear, for UTF-8: also the characters of Latin-1 whose second byte alone
    // changes by the delta, and between blocks any other character of two or three bytes
    // that converts plainly. Stops at a character that needs more care.
    std::size_t convertLinearUtf8(const std::uint8_t *in, std::size_t begin, std::size_t size, std::uint8_t *&o) const
    {
        std::size_t i = begin;
        // A block looks at the byte before it, so the buffer's first character goes alone.
        if (i == 0 && size > 0) {
            if (in[0] >= linear.low && in[0] <= linear.high)
                *o++ = static_cast<std::uint8_t>(in[i++] + linear.delta);
            else if (!convertPlain(in, i, size, o))
                return i;
        }
#ifdef TEVRIN_CONVERT_AVX2
        if (avx2 && Avx2Blocks(tables, in, i, size, o))
            return i;
#endif
#ifdef TEVRIN_CONVERT_SSE2
        if (sse2 && Sse2Blocks(tables, in, i, size, o))
            return i;
#endif
        for (; i < size && in[i] >= linear.low && in[i] <= linear.high; ++i)
            *o++ = static_cast<std::uint8_t>(in[i] + linear.delta);
        return i;
    }

    // Converts the character at i when it is a whole sequence of two or three bytes that
    // converts plainly (held by the code page, with a converted form), as most are.
    bool convertPlain(const std::uint8_t *in, std::size_t &i, std::size_t size, std::uint8_t *&o) const
    {
        return ConvertPlain(tables, in, i, size, o);
    }

#ifdef TEVRIN_CONVERT_AVX2
    bool avx2;
#endif

    // The carried start of a character, completed from the buffer's first bytes; gives how
    // many bytes of the buffer it took.
    std::size_t finishCarry(const std::uint8_t *in, std::size_t size, std::uint8_t *&o, bool &ok)
    {
        const int length = SequenceLength(carry[0]);
        std::size_t taken = 0;
        while (carryLength < length && taken < size) {
            if (!Continues(carry[0], carryLength, in[taken])) {
                ok = !note(inputReport.invalid, npos, 0, carry.data(), carryLength);
                place = Advance(place, carry.data(), static_cast<std::size_t>(carryLength));
                carryLength = 0;
                return taken;
            }
            carry[static_cast<std::size_t>(carryLength++)] = in[taken++];
        }
        if (carryLength < length)
            return taken;
        ok = convertCharacter(carry.data(), length, npos, o);
        place = Advance(place, carry.data(), static_cast<std::size_t>(carryLength));
        carryLength = 0;
        return taken;
    }

    std::size_t convertUtf8(const std::uint8_t *in, std::size_t size, std::uint8_t *out)
    {
        std::uint8_t *o = out;
        std::uint8_t *stop = nullptr; // where output stopped at this buffer's first error
        const auto fail = [&] {
            if (!hasFailed)
                stop = o;
            hasFailed = true;
        };
        std::size_t i = 0;
        if (carryLength > 0) {
            bool ok = true;
            i = finishCarry(in, size, o, ok);
            if (!ok)
                fail();
            if (carryLength > 0)
                return 0; // the buffer was all of it, and the character is still not whole
        }
        buffer = in + i;
        bufferOffset = i;
        while (i < size) {
            i = convertLinearUtf8(in, i, size, o);
            if (i == size)
                break;
            if (convertPlain(in, i, size, o))
                continue;
            const std::uint8_t lead = in[i];
            const int length = SequenceLength(lead);
            if (length == 0) {
                if (note(inputReport.invalid, i, 0, &lead, 1))
                    fail();
                ++i;
                continue;
            }
            int have = 1;
            while (have < length && i + static_cast<std::size_t>(have) < size
                   && Continues(lead, have, in[i + static_cast<std::size_t>(have)]))
                ++have;
            if (have < length && i + static_cast<std::size_t>(have) == size) {
                // Cut off by the buffer's end: finished with the next buffer's bytes.
                std::copy_n(in + i, have, carry.begin());
                carryLength = have;
                break;
            }
            if (have < length) {
                if (note(inputReport.invalid, i, 0, in + i, have))
                    fail();
            } else if (!convertCharacter(in + i, length, i, o)) {
                fail();
            }
            i += static_cast<std::size_t>(have);
        }
        place = Advance(place, buffer, size - bufferOffset - static_cast<std::size_t>(carryLength));
        buffer = nullptr;
        if (!hasFailed)
            return static_cast<std::size_t>(o - out);
        return stop ? static_cast<std::size_t>(stop - out) : 0;
    }

    std::size_t convertCodePage(const std::uint8_t *in, std::size_t size, std::uint8_t *out)
    {
        std::uint8_t *o = out;
        std::uint8_t *stop = nullptr;
        buffer = in;
        bufferOffset = 0;
        std::size_t i = 0;
        while (i < size) {
            i = convertLinear(in, i, size, o);
            if (i == size)
                break;
            const std::uint8_t code = in[i];
            if (byteHasForm[code]) {
                *o++ = byteMap[code];
            } else {
                const char16_t character = cipher::CodeToCharacter(code);
                note(inputReport.noForm, i, character, &code, 1);
                if (!hasFailed)
                    stop = o;
                hasFailed = true;
            }
            ++i;
        }
        place = Advance(place, in, size, Encoding::CodePage);
        buffer = nullptr;
        if (!hasFailed)
            return static_cast<std::size_t>(o - out);
        return stop ? static_cast<std::size_t>(stop - out) : 0;
    }
};

StreamConverter::StreamConverter(cipher::Direction direction, Encoding encoding, bool strict, Paths paths)
    : m_impl(std::make_unique<Impl>(direction, encoding, strict, paths))
{
}

StreamConverter::~StreamConverter() = default;

void StreamConverter::beginInput()
{
    m_impl->inputReport = {};
    m_impl->place = {};
    m_impl->carryLength = 0;
}

std::size_t StreamConverter::convert(std::span<const std::uint8_t> in, std::uint8_t *out)
{
    Impl &impl = *m_impl;
    const bool failedBefore = impl.hasFailed;
    const std::size_t written = impl.encoding == Encoding::Utf8 ? impl.convertUtf8(in.data(), in.size(), out)
                                                                : impl.convertCodePage(in.data(), in.size(), out);
    return failedBefore ? 0 : written;
}

void StreamConverter::endInput()
{
    Impl &impl = *m_impl;
    if (impl.carryLength == 0)
        return;
    if (impl.note(impl.inputReport.invalid, Impl::npos, 0, impl.carry.data(), impl.carryLength))
        impl.hasFailed = true;
    impl.place = Advance(impl.place, impl.carry.data(), static_cast<std::size_t>(impl.carryLength));
    impl.carryLength = 0;
}

const InputReport &StreamConverter::report() const
{
    return m_impl->inputReport;
}

bool StreamConverter::failed() const
{
    return m_impl->hasFailed;
}

Place StreamConverter::place() const
{
    return m_impl->place;
}

void StreamConverter::reset()
{
    m_impl->hasFailed = false;
    beginInput();
}

} // namespace convert
