// Tests of the shift cipher: GetLeftChar, both conversions, their failures and long texts.
#include "cipher/shift_cipher.h"

#include "cipher/code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace cipher;

namespace cipher {

// Found by argument-dependent lookup, so failures show the position, not raw bytes.
void PrintTo(const ConversionError &error, std::ostream *out)
{
    *out << "position " << error.position << ", U+" << std::hex << int(error.character) << std::dec
         << (error.direction == Direction::Encrypt ? ", encrypting" : ", decrypting");
}

// Lets a failed comparison of whole results show either the text or the error. The error branch
// relies on the overload above.
void PrintTo(const ConversionResult &result, std::ostream *out)
{
    if (result)
        *out << ::testing::PrintToString(*result);
    else
        PrintTo(result.error(), out);
}

} // namespace cipher

namespace {

// Builds a text from numeric code units. It can hold lone surrogates, and also NULs, at which a
// plain literal turned into a string would end.
Text Units(std::initializer_list<int> units)
{
    Text text;
    for (const int unit : units)
        text.push_back(static_cast<char16_t>(unit));
    return text;
}

// Gives the one-character text for a code of the code page. The cast keeps only the low eight
// bits, so callers must pass 0 to 255.
Text Code(int code)
{
    return Text(1, CodeToCharacter(static_cast<std::uint8_t>(code)));
}

// The conversion done the long way, one position at a time through GetLeftChar and
// the code page: the reference for the table and vector paths.
ConversionResult Reference(TextView text, Direction direction)
{
    Text result;
    for (std::size_t position = 1; position <= text.size(); ++position) {
        // Positions count from 1, and within 1 to size GetLeftChar gives exactly one character, so
        // at(0) finds it. Should it give an empty text, at(0) throws instead of reading a wrong
        // character.
        const char16_t character = GetLeftChar(text, static_cast<std::int32_t>(position)).at(0);
        // The sum stays an int so that the range check sees it before it is narrowed to eight
        // bits. With the shift of 2, code 254 becomes 256 and fails when encrypting, and code 1
        // becomes -1 and fails when decrypting. The error carries the input character, not the
        // shifted one.
        const int code = CharacterToCode(character) + (direction == Direction::Encrypt ? Shift : -Shift);
        if (code < 0 || code > 255)
            return std::unexpected(ConversionError{position, character, direction});
        result += CodeToCharacter(static_cast<std::uint8_t>(code));
    }
    return result;
}

ConversionResult Convert(TextView text, Direction direction)
{
    return direction == Direction::Encrypt ? EncryptText(text) : DecryptText(text);
}

// Readable text of the given length: prose with CR LF, accents, curly quotes, euro.
Text Prose(std::size_t length)
{
    const Text paragraph = u"Caf\u00e9 cr\u00e8me at 3 \u20ac \u2013 \u201cna\u00efve\u201d, "
                           u"r\u00e9sum\u00e9 and \u2018pi\u00f1ata\u2019\u2026\r\n"
                           u"Gr\u00fc\u00dfe aus K\u00f6ln!\tTab, {braces} ~tilde~.\r\n";
    Text text;
    text.reserve(length);
    // Whole paragraphs are added until the length is reached, then the surplus is cut. The cut can
    // fall anywhere, even between CR and LF; length 0 gives an empty text.
    while (text.size() < length)
        text += paragraph;
    text.resize(length);
    return text;
}

} // namespace

TEST(cipher, get_left_char_gives_the_last_of_the_first_s_count_characters)
{
    struct Case {
        const char *name;
        Text text;
        std::int32_t sCount;
        Text expected;
    };
    // The rows pin the limits of sCount: zero or less gives an empty text, and anything beyond the
    // end gives the last character. The extreme 32-bit values would expose arithmetic that
    // overflows. The NUL row needs Units, since a literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"first", u"abc", 1, u"a"},
        {"middle", u"abc", 2, u"b"},
        {"last", u"abc", 3, u"c"},
        {"past the end gives the last", u"abc", 4, u"c"},
        {"far past the end", u"abc", std::numeric_limits<std::int32_t>::max(), u"c"},
        {"zero", u"abc", 0, u""},
        {"negative", u"abc", -1, u""},
        {"most negative", u"abc", std::numeric_limits<std::int32_t>::min(), u""},
        {"empty text, zero", u"", 0, u""},
        {"empty text, one", u"", 1, u""},
        {"empty text, past the end", u"", 5, u""},
        {"empty text, negative", u"", -3, u""},
        {"NUL is a character", Units({'a', 0, 'b'}), 2, Units({0})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetLeftChar(c.text, c.sCount), c.expected) << c.name;
}

TEST(cipher, plain_and_encrypted_forms_convert_into_each_other)
{
    struct Case {
        const char *name;
        Text plain;
        Text encrypted;
    };
    // Each row is checked in both directions, so a pair belongs here only if it converts back
    // without loss. The shift works on codes, not on Unicode values: "~" is code 126, and 126 + 2
    // = 128 is the euro sign, U+20AC.
    const std::vector<Case> cases = {
        {"empty", u"", u""},
        {"three letters", u"abc", u"cde"},
        {"space", u" ", u"\""},
        {"line break shifts both codes", u"\r\n", Units({13 + Shift, 10 + Shift})},
        {"tab", u"\t", Units({9 + Shift})},
        {"255 - s encrypts to 255", Code(255 - Shift), Code(255)},
        {"s decrypts to NUL", Units({0}), Code(Shift)},
        {"NUL inside the result keeps the length", Units({'_', 0, '`'}), u"a\u0002b"},
        {"into the high controls", u"}~\u007f", u"\u007f\u20ac\u0081"},
        {"euro and curly quotes", u"\u20ac\u2018\u201c", Code(0x82) + Code(0x93) + Code(0x95)},
        {"unassigned codes", u"\u0081\u008f\u009d", Code(0x83) + Code(0x91) + Code(0x9F)},
        {"across 0x9F/0xA0", u"\u017e\u0178\u00a0", u"\u00a0\u00a1\u00a2"},
        {"accented letters", u"\u00e9\u00fc\u00fd", u"\u00eb\u00fe\u00ff"},
    };
    for (const Case &c : cases) {
        // The conversions get copies, which are compared with the untouched row afterwards to show
        // that the input was left alone.
        const Text plain = c.plain;
        const Text encrypted = c.encrypted;
        EXPECT_EQ(EncryptText(plain), c.encrypted) << c.name;
        EXPECT_EQ(DecryptText(encrypted), c.plain) << c.name;
        EXPECT_EQ(plain, c.plain) << c.name << ": the caller's text changed";
        EXPECT_EQ(encrypted, c.encrypted) << c.name << ": the caller's text changed";
    }
}

// The code page does not hold them: they take the code of "?" and do not come back.
TEST(cipher, characters_outside_the_code_page_become_a_shifted_question_mark)
{
    // U+1F600 is two code units and so becomes two question marks. U+0080 and U+009F are here
    // because the code page gives codes 0x80 and 0x9F to other characters.
    const std::vector<Text> texts = {
        u"\u2192",     Units({0xD800}), Units({0xDFFF}), u"\U0001F600",   Units({0x80}),
        Units({0x9F}), Units({0x100}),  Units({0xFFFF}), Units({0xFFFD}),
    };
    for (const Text &text : texts) {
        // The question mark is code 63, so it encrypts to 65, "A", and decrypts to 61, "=". One is
        // expected for each code unit, which keeps the length.
        const Text encrypted(text.size(), u'?' + Shift);
        const Text decrypted(text.size(), u'?' - Shift);
        EXPECT_EQ(EncryptText(text), encrypted) << std::hex << int(text[0]);
        EXPECT_EQ(DecryptText(text), decrypted) << std::hex << int(text[0]);
        // Encrypting and decrypting again yields a plain "?": the replacement loses the character,
        // not the shift.
        EXPECT_EQ(DecryptText(*EncryptText(text)), Text(text.size(), u'?'));
    }
}

TEST(cipher, every_convertible_code_comes_back_in_both_directions)
{
    Text plain;
    // The last code that still fits after the shift is 255 - 2 = 253. The second half of the test
    // mirrors this, starting at 2, the first code that does not fall below 0.
    for (int code = 0; code <= 255 - Shift; ++code)
        plain += Code(code);
    // The result must be asserted before it is dereferenced below, as a failed conversion holds no
    // text.
    const auto encrypted = EncryptText(plain);
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(DecryptText(*encrypted), plain);

    Text cipherText;
    for (int code = Shift; code <= 255; ++code)
        cipherText += Code(code);
    const auto decrypted = DecryptText(cipherText);
    ASSERT_TRUE(decrypted);
    EXPECT_EQ(EncryptText(*decrypted), cipherText);
}

// Each of the 65,536 code units alone, both directions, against the long way.
TEST(cipher, every_code_unit_converts_as_the_code_page_says)
{
    // The counter is an int because a char16_t would wrap from 0xFFFF to 0 and the loop would not
    // end.
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        const Text text(1, static_cast<char16_t>(unit));
        for (const Direction direction : {Direction::Encrypt, Direction::Decrypt})
            ASSERT_EQ(Convert(text, direction), Reference(text, direction))
                << "U+" << std::hex << unit << (direction == Direction::Encrypt ? " up" : " down");
    }
}

// The same sweep where the vector path works: each code unit alone in a 64-unit text of
// plain letters, two blocks of 32, at the first and last unit of each half of a block.
TEST(cipher, every_code_unit_converts_as_the_code_page_says_at_the_edge_lanes)
{
    struct Case {
        const char *name;
        std::size_t at;
    };
    // The places are indexes from 0 in the whole text: lane 15 of the second block is 32 + 15 =
    // 47.
    const std::vector<Case> cases = {
        {"lane 0 of the first block", 0},    {"lane 15 of the first block", 15},  {"lane 16 of the first block", 16},
        {"lane 31 of the first block", 31},  {"lane 0 of the second block", 32},  {"lane 15 of the second block", 47},
        {"lane 16 of the second block", 48}, {"lane 31 of the second block", 63},
    };
    // The letter "e" converts in both directions, so only the planted unit can make the conversion
    // fail.
    const Text letters(64, u'e');
    for (const Direction direction : {Direction::Encrypt, Direction::Decrypt}) {
        // The long way is slow in a debug build: it converts the letters once, and each unit
        // alone, which is what it would do position by position in the whole text.
        const Text convertedLetters = *Reference(letters, direction);
        for (int unit = 0; unit <= 0xFFFF; ++unit) {
            const auto alone = Reference(Text(1, static_cast<char16_t>(unit)), direction);
            for (const Case &c : cases) {
                Text text = letters;
                text[c.at] = static_cast<char16_t>(unit);
                // The expected result starts as the converted letters and differs at one place
                // only. If the unit converts, its converted form goes in there. If not, the whole
                // result becomes an error, built anew because the one in alone names position 1,
                // while here the unit stands at c.at + 1.
                ConversionResult expected = convertedLetters;
                if (alone)
                    expected->at(c.at) = alone->at(0);
                else
                    expected = std::unexpected(ConversionError{c.at + 1, text[c.at], direction});
                ASSERT_EQ(Convert(text, direction), expected)
                    << c.name << ", U+" << std::hex << unit << (direction == Direction::Encrypt ? " up" : " down");
            }
        }
    }
}

// Special characters at every place within a block of the vector path, at every
// alignment of the input, and every failing character in the middle of a long run.
TEST(cipher, mixed_text_converts_as_the_long_way_at_every_alignment)
{
    // Every unit of the pool converts in both directions, which the ASSERT_TRUE below depends on.
    // The edge values are chosen to just fit: 0xFD encrypts to 255 and 0x2 decrypts to 0. A unit
    // added here must fit both ways too.
    const Text pool = Units({'a',  ' ',  '\r', '\n',   0x7D,   0x7E,   0x7F,   0x20AC, 0x81, 0x9F, 0x178, 0xA0,
                             0xA1, 0xE9, 0xFD, 0x2019, 0x2192, 0xD800, 0xDC00, 0x17E,  0x2,  0x3,  0xFC,  0xFFFF});
    // The fixed seed makes a failure repeatable. The raw output of mt19937 is set by the standard,
    // so taking it modulo a number, without a distribution, gives the same text with every
    // library.
    std::mt19937 random(20261222);
    Text text;
    for (int i = 0; i < 2000; ++i)
        text += random() % 4 == 0 ? pool[random() % pool.size()] : u'e';
    // Each offset moves the start by one unit, two bytes, so 16 offsets run through all alignments
    // within 32 bytes and the last one returns to the first alignment.
    for (std::size_t offset = 0; offset < 17; ++offset) {
        const TextView view = TextView(text).substr(offset);
        for (const Direction direction : {Direction::Encrypt, Direction::Decrypt}) {
            const auto expected = Reference(view, direction);
            ASSERT_TRUE(expected);
            ASSERT_EQ(Convert(view, direction), expected) << "offset " << offset;
        }
    }
}

// A result that outgrows the string's inline buffer but not twice its size (8 to 13
// units) once made the conversion read past the end of its input.
TEST(cipher, texts_of_every_short_length_convert_whole)
{
    const Text prose = Prose(100);
    // Length 0 is included, and so are lengths that cut a CR LF in two.
    for (std::size_t length = 0; length <= prose.size(); ++length) {
        const TextView view = TextView(prose).substr(0, length);
        for (const Direction direction : {Direction::Encrypt, Direction::Decrypt})
            ASSERT_EQ(Convert(view, direction), Reference(view, direction)) << "length " << length;
    }
}

// The conversion reports only the first failure, while UnconvertiblePositions lists them all, so
// rows with two failing characters have one error but two positions.
TEST(cipher, failure_names_the_first_position_without_a_converted_form)
{
    struct Case {
        const char *name;
        Text text;
        Direction direction;
        ConversionError error;
        std::vector<std::size_t> positions;
    };
    // With the shift of 2 these are the two codes without an encrypted form: 254 would become 256
    // and 255 would become 257.
    const Text thorn = Code(254);
    const Text yDiaeresis = Code(255);
    // Positions count from 1. In the last row two special characters and the 17 letters "a" to "q"
    // come before the failing one, which puts it at 20, beyond the first 16 units.
    const std::vector<Case> cases = {
        {"256 - s has no encrypted form", thorn, Direction::Encrypt, {1, thorn[0], Direction::Encrypt}, {1}},
        {"255 has no encrypted form",
         u"ab" + yDiaeresis,
         Direction::Encrypt,
         {3, yDiaeresis[0], Direction::Encrypt},
         {3}},
        {"first of two",
         u"a" + yDiaeresis + u"b" + thorn,
         Direction::Encrypt,
         {2, yDiaeresis[0], Direction::Encrypt},
         {2, 4}},
        {"NUL has no plain form", Units({0}), Direction::Decrypt, {1, 0, Direction::Decrypt}, {1}},
        {"s - 1 has no plain form",
         Units({'a', 'b', Shift - 1, 0}),
         Direction::Decrypt,
         {3, Shift - 1, Direction::Decrypt},
         {3, 4}},
        {"after a vector block with a special",
         u"\u20ac\u2019abcdefghijklmnopq\u00fe",
         Direction::Encrypt,
         {20, u'\u00fe', Direction::Encrypt},
         {20}},
    };
    for (const Case &c : cases) {
        const Text text = c.text;
        const auto result = Convert(text, c.direction);
        ASSERT_FALSE(result) << c.name << ": gave a text";
        EXPECT_EQ(result.error(), c.error) << c.name;
        EXPECT_EQ(UnconvertiblePositions(text, c.direction), c.positions) << c.name;
        EXPECT_EQ(text, c.text) << c.name << ": the caller's text changed";
    }
}

TEST(cipher, failing_character_is_found_at_every_place_of_a_long_run)
{
    const Text prose = Prose(10000);
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < 100; ++at)
        places.push_back(at);
    // Long texts are converted in chunks of 4,096 units: around their seams too.
    for (std::size_t at = 4060; at < 4140; ++at)
        places.push_back(at);
    for (const std::size_t at : {8190uz, 8191uz, 8192uz, 8193uz, 9998uz, 9999uz})
        places.push_back(at);
    for (const std::size_t at : places) {
        // A later failure, in the same block or a later one, must not be the one named.
        const std::size_t later = std::min(at + 37, prose.size() - 1);
        Text plain = prose;
        plain[later] = u'\u00ff';
        plain[at] = u'\u00fe';
        const auto result = EncryptText(plain);
        ASSERT_FALSE(result) << at;
        EXPECT_EQ(result.error(), (ConversionError{at + 1, u'\u00fe', Direction::Encrypt}));

        Text encrypted = *EncryptText(prose);
        encrypted[at] = 0;
        const auto decrypted = DecryptText(encrypted);
        ASSERT_FALSE(decrypted) << at;
        EXPECT_EQ(decrypted.error(), (ConversionError{at + 1, 0, Direction::Decrypt}));
    }
}

// Appended where it lies, a conversion gives what the whole conversion gives after what the
// string held; a failure leaves the string as it was and names the same place.
TEST(cipher, a_conversion_appended_in_place_is_the_whole_conversion)
{
    const Text prose = Prose(10000);
    for (const std::size_t held : {0uz, 1uz, 7uz, 4097uz}) {
        SCOPED_TRACE(held);
        const Text before(held, u'k');
        Text out = before;
        out.reserve(held + prose.size()); // as a long conversion reserves its room
        ASSERT_EQ(AppendConverted(prose, Direction::Encrypt, out), std::nullopt);
        EXPECT_EQ(out, before + *EncryptText(prose));
        const Text encrypted = out.substr(held);
        ASSERT_EQ(AppendConverted(encrypted, Direction::Decrypt, out), std::nullopt);
        EXPECT_EQ(out.substr(held + prose.size()), prose);

        for (const std::size_t at : {0uz, 31uz, 4096uz, 9999uz}) {
            Text plain = prose;
            plain[at] = u'\u00fe';
            Text kept = before;
            EXPECT_EQ(AppendConverted(plain, Direction::Encrypt, kept), EncryptText(plain).error()) << at;
            EXPECT_EQ(kept, before) << at;
        }
    }
}

// The second text is encrypted first, so that every code in it is known to have a plain form.
TEST(cipher, unconvertible_positions_are_empty_for_a_convertible_text)
{
    EXPECT_TRUE(UnconvertiblePositions(u"", Direction::Encrypt).empty());
    EXPECT_TRUE(UnconvertiblePositions(Prose(5000), Direction::Encrypt).empty());
    EXPECT_TRUE(UnconvertiblePositions(*EncryptText(Prose(5000)), Direction::Decrypt).empty());
}

// The position was once narrowed to 16 bits, which ended the conversion at 32,768.
TEST(cipher, long_texts_convert_whole)
{
    // The first two lengths lie on either side of the limit of a signed 16-bit number, and the
    // third, 1,048,576, also exceeds an unsigned one.
    for (const std::size_t length : {std::size_t{32767}, std::size_t{32768}, std::size_t{1} << 20}) {
        const Text plain = Prose(length);
        const auto encrypted = EncryptText(plain);
        ASSERT_TRUE(encrypted) << length;
        // The size is checked on its own, so a shortened result stops the test before two long
        // texts are compared and printed.
        ASSERT_EQ(encrypted->size(), length);
        EXPECT_EQ(encrypted, Reference(plain, Direction::Encrypt)) << length;
        EXPECT_EQ(DecryptText(*encrypted), plain) << length;
    }
}

TEST(cipher, long_texts_report_a_failure_at_their_last_position)
{
    for (const std::size_t length : {std::size_t{32768}, std::size_t{1} << 20}) {
        Text plain = Prose(length);
        // The failing character replaces the last one, so its position, counted from 1, equals the
        // length.
        plain.back() = u'\u00fe';
        const auto encrypted = EncryptText(plain);
        ASSERT_FALSE(encrypted) << length;
        EXPECT_EQ(encrypted.error(), (ConversionError{length, u'\u00fe', Direction::Encrypt}));

        Text cipherText = *EncryptText(Prose(length));
        // Code 1 would become -1, so it has no plain form.
        cipherText.back() = 1;
        const auto decrypted = DecryptText(cipherText);
        ASSERT_FALSE(decrypted) << length;
        EXPECT_EQ(decrypted.error(), (ConversionError{length, 1, Direction::Decrypt}));
        // The braces make a vector with the single element length; parentheses would make one of
        // length zeros.
        EXPECT_EQ(UnconvertiblePositions(cipherText, Direction::Decrypt), std::vector<std::size_t>{length});
    }
}
