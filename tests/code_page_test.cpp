// Tests of the Windows-1252 code page against the system's own converter (iconv).
#include "cipher/code_page.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

using namespace cipher;

namespace {

constexpr std::array<int, 5> kUnassigned = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool IsUnassigned(int code)
{
    for (const int unassigned : kUnassigned) {
        if (code == unassigned)
            return true;
    }
    return false;
}

// One iconv descriptor, opened under the first name the system knows.
class Converter {
public:
    Converter(const char *to, const char *from)
    {
        const char *const names[] = {"CP1252", "WINDOWS-1252"};
        for (const char *name : names) {
            descriptor_ = iconv_open(to != nullptr ? to : name, from != nullptr ? from : name);
            if (descriptor_ != invalid())
                return;
        }
    }
    ~Converter()
    {
        if (descriptor_ != invalid())
            iconv_close(descriptor_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool isOpen() const { return descriptor_ != invalid(); }

    // The converted bytes, or nothing when the converter refuses the input.
    std::optional<std::string> convert(std::string input) const
    {
        std::string output(16, '\0');
        char *in = input.data();
        std::size_t inLeft = input.size();
        char *out = output.data();
        std::size_t outLeft = output.size();
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        output.resize(output.size() - outLeft);
        return output;
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t descriptor_ = invalid();
};

std::string Utf16Le(char16_t unit)
{
    return {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
}

// The system's character for a code, or nothing when it leaves the code unassigned.
std::optional<char16_t> SystemCharacter(const Converter &fromCodePage, int code)
{
    const auto bytes = fromCodePage.convert(std::string(1, static_cast<char>(code)));
    if (!bytes || bytes->size() != 2)
        return std::nullopt;
    return static_cast<char16_t>(static_cast<unsigned char>((*bytes)[0])
                                 | static_cast<unsigned char>((*bytes)[1]) << 8);
}

// The system's code for a character, or nothing when the code page does not hold it.
std::optional<int> SystemCode(const Converter &toCodePage, char16_t character)
{
    const auto bytes = toCodePage.convert(Utf16Le(character));
    if (!bytes || bytes->size() != 1)
        return std::nullopt;
    return static_cast<unsigned char>((*bytes)[0]);
}

} // namespace

TEST(code_page, every_assigned_code_matches_the_system_converter)
{
    const Converter fromCodePage("UTF-16LE", nullptr);
    const Converter toCodePage(nullptr, "UTF-16LE");
    ASSERT_TRUE(fromCodePage.isOpen() && toCodePage.isOpen()) << "iconv has no CP1252";

    int compared = 0;
    for (int code = 0; code <= 255; ++code) {
        if (IsUnassigned(code))
            continue;
        const auto expected = SystemCharacter(fromCodePage, code);
        ASSERT_TRUE(expected) << "iconv refuses code " << code;
        const char16_t character = CodeToCharacter(static_cast<std::uint8_t>(code));
        EXPECT_EQ(character, *expected) << "code " << code;
        EXPECT_EQ(SystemCode(toCodePage, character), code) << "code " << code;
        EXPECT_EQ(CharacterToCode(character), code) << "code " << code;
        EXPECT_TRUE(IsHeld(character)) << "code " << code;
        ++compared;
    }
    EXPECT_EQ(compared, 251);
}

// glibc leaves these five unassigned in both directions; they must still convert to
// one character and back, the C1 character of the same value, as Windows maps them.
TEST(code_page, unassigned_codes_map_to_the_c1_character_of_the_same_value)
{
    const Converter fromCodePage("UTF-16LE", nullptr);
    ASSERT_TRUE(fromCodePage.isOpen());
    for (const int code : kUnassigned) {
        const auto character = static_cast<char16_t>(code);
        EXPECT_EQ(CodeToCharacter(static_cast<std::uint8_t>(code)), character) << code;
        EXPECT_EQ(CharacterToCode(character), code) << code;
        EXPECT_TRUE(IsHeld(character)) << code;
        // A converter that does assign them must agree with the rule.
        if (const auto system = SystemCharacter(fromCodePage, code)) {
            EXPECT_EQ(*system, character) << code;
        }
    }
}

// Every other code unit: the code iconv gives it, or "?" where iconv refuses it.
TEST(code_page, every_character_gets_the_system_code_or_a_question_mark)
{
    const Converter toCodePage(nullptr, "UTF-16LE");
    ASSERT_TRUE(toCodePage.isOpen());
    int held = 0;
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue; // lone surrogates: see below; iconv refuses them as malformed
        const auto character = static_cast<char16_t>(unit);
        const auto system = SystemCode(toCodePage, character);
        if (system) {
            EXPECT_EQ(CharacterToCode(character), *system) << "U+" << std::hex << unit;
            EXPECT_TRUE(IsHeld(character)) << "U+" << std::hex << unit;
            ++held;
        } else if (IsUnassigned(unit)) {
            EXPECT_TRUE(IsHeld(character)) << "U+" << std::hex << unit;
        } else {
            EXPECT_EQ(CharacterToCode(character), '?') << "U+" << std::hex << unit;
            EXPECT_FALSE(IsHeld(character)) << "U+" << std::hex << unit;
        }
    }
    EXPECT_EQ(held, 251);
}

TEST(code_page, lone_surrogates_are_not_held)
{
    for (const char16_t unit : {u'\xD800', u'\xDBFF', u'\xDC00', u'\xDFFF'}) {
        EXPECT_EQ(CharacterToCode(unit), '?') << std::hex << int(unit);
        EXPECT_FALSE(IsHeld(unit)) << std::hex << int(unit);
    }
}
