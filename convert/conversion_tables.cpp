// The conversion tables, made at compile time from the codes that make_tables read from
// the cipher library.
#include "convert/conversion_tables.h"

namespace convert {
namespace {

#include "convert/conversion_tables_data.inc"

// Builds, in constant evaluation, the lookup tables that the filter converts by, one set for each
// direction and encoding. The code page's characters are first inverted into an index from unit to
// code. MakeTables then joins the direction's code map with those characters and stores each
// result as UTF-8 bytes, or as single bytes for the code page. From the finished forms it derives
// the runs that convert by adding one delta, so the forms must be filled before the runs are
// searched. TablesFor hands out the set that fits.
constexpr Utf8Form EncodeUtf8(char16_t unit)
{
    Utf8Form form;
    if (unit < 0x80) {
        form.length = 1;
        form.bytes[0] = static_cast<std::uint8_t>(unit);
    } else if (unit < 0x800) {
        form.length = 2;
        form.bytes[0] = static_cast<std::uint8_t>(0xC0 | unit >> 6);
        form.bytes[1] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    } else {
        form.length = 3;
        form.bytes[0] = static_cast<std::uint8_t>(0xE0 | unit >> 12);
        form.bytes[1] = static_cast<std::uint8_t>(0x80 | (unit >> 6 & 0x3F));
        form.bytes[2] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    }
    return form;
}

constexpr CodeIndex MakeCodeIndex()
{
    CodeIndex index;
    for (auto &block : index.blocks)
        block.fill(-1);
    // Block 0 stays all -1 for the high bytes that hold no character, so real blocks start at 1
    // and a 0 in blockOf also means that none is assigned yet.
    std::size_t used = 1;
    for (int code = 0; code < 256; ++code) {
        const char16_t character = kCharacterOfCode[code];
        std::uint8_t &block = index.blockOf[character >> 8];
        if (block == 0)
            block = static_cast<std::uint8_t>(used++);
        index.blocks[block][character & 0xFF] = static_cast<short>(code);
    }
    return index;
}

constexpr CodeIndex kIndex = MakeCodeIndex();

// The longest run of bytes below limit whose form is the byte plus one fixed delta.
template <typename FormOf> constexpr LinearRange FindLinearRange(int limit, int delta, FormOf formOf)
{
    LinearRange best{0, -1, delta};
    int start = -1;
    for (int byte = 0; byte <= limit; ++byte) {
        const int form = byte < limit ? formOf(byte) : -1;
        // The test for form >= 0 is needed when delta is negative: with delta -2, byte 1 plus
        // delta is -1, the very value that means no form. With delta 2 and limit 0x80, a run ends
        // at 0x7D at the latest, as 0x7E would give 0x80.
        const bool linear = form >= 0 && form == byte + delta && form < limit;
        if (linear && start < 0)
            start = byte;
        // The extra turn at byte == limit counts as not linear and so closes a run that reaches
        // the end. Of runs equally long, the first is kept.
        if (!linear && start >= 0) {
            if (byte - 1 - start > best.high - best.low)
                best = {start, byte - 1, delta};
            start = -1;
        }
    }
    return best;
}

constexpr Tables MakeTables(const short (&codes)[256], short foreign, Encoding encoding)
{
    Tables tables;
    const int delta = codes['a'] - 'a';
    for (int code = 0; code < 256; ++code) {
        if (codes[code] >= 0)
            tables.codeForms[static_cast<std::size_t>(code)] = EncodeUtf8(kCharacterOfCode[codes[code]]);
    }
    if (foreign >= 0)
        tables.foreignForm = EncodeUtf8(kCharacterOfCode[foreign]);
    if (encoding == Encoding::Utf8) {
        // A unit below 0x80 is its own code, so its form is that of its code.
        tables.linear = FindLinearRange(0x80, delta, [&](int byte) {
            const Utf8Form &form = tables.codeForms[static_cast<std::size_t>(byte)];
            return form.length == 1 ? form.bytes[0] : -1;
        });
        for (int lead = 0xC2; lead <= 0xC3; ++lead) {
            // As offsets from 0x80, so that the run stays below the limit of 0x40.
            const LinearRange run = FindLinearRange(0x40, delta, [&](int offset) {
                // Lead C2 gives units from 0x80 and C3 from 0xC0; C3 with offset 0x29 is 0xE9.
                const int unit = (lead & 0x1F) << 6 | offset;
                // Looked up in kIndex itself, because CodeOf is not constexpr.
                const short code = kIndex.blocks[kIndex.blockOf[static_cast<std::size_t>(unit >> 8)]]
                                                [static_cast<std::size_t>(unit & 0xFF)];
                if (code < 0)
                    return -1;
                const Utf8Form &form = tables.codeForms[static_cast<std::size_t>(code)];
                // With delta 2, unit 0xBE becomes 0xC0, whose lead is C3 instead of C2, so the run
                // after C2 must stop before it.
                return form.length == 2 && form.bytes[0] == lead ? form.bytes[1] - 0x80 : -1;
            });
            // Back to real continuation bytes; an empty run becomes 0x80 to 0x7F and stays empty.
            tables.latin[static_cast<std::size_t>(lead - 0xC2)] = {run.low + 0x80, run.high + 0x80, delta};
        }
    } else {
        for (int code = 0; code < 256; ++code) {
            // Kept apart from byteMap, where 0 may be a real converted code as well as the filler
            // for none.
            tables.byteHasForm[static_cast<std::size_t>(code)] = codes[code] >= 0;
            tables.byteMap[static_cast<std::size_t>(code)] =
                static_cast<std::uint8_t>(codes[code] >= 0 ? codes[code] : 0);
        }
        tables.linear = FindLinearRange(0x100, delta, [&](int code) {
            return tables.byteHasForm[static_cast<std::size_t>(code)] ? tables.byteMap[static_cast<std::size_t>(code)]
                                                                      : -1;
        });
    }
    return tables;
}

constexpr Tables kEncryptUtf8 = MakeTables(kEncryptCodes, kEncryptForeign, Encoding::Utf8);
constexpr Tables kDecryptUtf8 = MakeTables(kDecryptCodes, kDecryptForeign, Encoding::Utf8);
constexpr Tables kEncryptCodePage = MakeTables(kEncryptCodes, kEncryptForeign, Encoding::CodePage);
constexpr Tables kDecryptCodePage = MakeTables(kDecryptCodes, kDecryptForeign, Encoding::CodePage);

} // namespace

// The copy with external linkage that CodeOf reads, initialized before any dynamic initializer
// runs.
constinit const CodeIndex kCodeIndex = kIndex;

const Tables &TablesFor(cipher::Direction direction, Encoding encoding)
{
    const bool encrypt = direction == cipher::Direction::Encrypt;
    if (encoding == Encoding::Utf8)
        return encrypt ? kEncryptUtf8 : kDecryptUtf8;
    return encrypt ? kEncryptCodePage : kDecryptCodePage;
}

} // namespace convert
