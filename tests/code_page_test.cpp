// Tests of the Windows-1252 code page against the system's own converter: iconv on Linux,
// MultiByteToWideChar and WideCharToMultiByte on Windows.
#include "cipher/code_page.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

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

#ifdef _WIN32

// Windows' own converter for code page 1252.
class SystemCodePage
{
public:
    bool isOpen() const { return true; }

    // The system's character for a code, or nothing when it leaves the code unassigned.
    std::optional<char16_t> character(int code) const
    {
        const char byte = static_cast<char>(code);
        wchar_t unit = 0;
        if (MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, &byte, 1, &unit, 1) != 1)
            return std::nullopt;
        return static_cast<char16_t>(unit);
    }

    // The system's code for a character, or nothing when the code page does not hold it.
    // No best fit: that would give "A" for U+0100, a character the code page does not hold.
    std::optional<int> code(char16_t character) const
    {
        const auto unit = static_cast<wchar_t>(character);
        char byte = 0;
        BOOL usedDefault = FALSE;
        if (WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, &unit, 1, &byte, 1, nullptr, &usedDefault) != 1
            || usedDefault)
            return std::nullopt;
        return static_cast<unsigned char>(byte);
    }
};

#else

// One iconv descriptor, opened under the first name the system knows.
class Converter
{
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

// The C library's converter (iconv) for CP1252.
class SystemCodePage
{
public:
    bool isOpen() const { return fromCodePage_.isOpen() && toCodePage_.isOpen(); }

    // The system's character for a code, or nothing when it leaves the code unassigned.
    std::optional<char16_t> character(int code) const
    {
        const auto bytes = fromCodePage_.convert(std::string(1, static_cast<char>(code)));
        if (!bytes || bytes->size() != 2)
            return std::nullopt;
        return static_cast<char16_t>(static_cast<unsigned char>((*bytes)[0])
                                     | static_cast<unsigned char>((*bytes)[1]) << 8);
    }

    // The system's code for a character, or nothing when the code page does not hold it.
    std::optional<int> code(char16_t character) const
    {
        const std::string utf16le = {static_cast<char>(character & 0xFF), static_cast<char>(character >> 8)};
        const auto bytes = toCodePage_.convert(utf16le);
        if (!bytes || bytes->size() != 1)
            return std::nullopt;
        return static_cast<unsigned char>((*bytes)[0]);
    }

private:
    Converter fromCodePage_{"UTF-16LE", nullptr};
    Converter toCodePage_{nullptr, "UTF-16LE"};
};

#endif

// How many of the five unassigned codes the system converter gives a character: none
// with glibc's iconv, all five (the C1 character of the same value) on Windows and Wine.
int AssignedBySystem(const SystemCodePage &system)
{
    int assigned = 0;
    for (const int code : kUnassigned) {
        if (system.character(code))
            ++assigned;
    }
    return assigned;
}

} // namespace

TEST(code_page, every_assigned_code_matches_the_system_converter)
{
    const SystemCodePage system;
    ASSERT_TRUE(system.isOpen()) << "the system converter has no CP1252";

    int compared = 0;
    for (int code = 0; code <= 255; ++code) {
        if (IsUnassigned(code))
            continue;
        const auto expected = system.character(code);
        ASSERT_TRUE(expected) << "the system converter refuses code " << code;
        const char16_t character = CodeToCharacter(static_cast<std::uint8_t>(code));
        EXPECT_EQ(character, *expected) << "code " << code;
        EXPECT_EQ(system.code(character), code) << "code " << code;
        EXPECT_EQ(CharacterToCode(character), code) << "code " << code;
        EXPECT_TRUE(IsHeld(character)) << "code " << code;
        ++compared;
    }
    EXPECT_EQ(compared, 251);
}

// glibc leaves these five unassigned in both directions, Windows (and Wine) gives each the
// C1 character of the same value; either way they must convert to that character and back.
TEST(code_page, unassigned_codes_map_to_the_c1_character_of_the_same_value)
{
    const SystemCodePage system;
    ASSERT_TRUE(system.isOpen());
    for (const int code : kUnassigned) {
        const auto character = static_cast<char16_t>(code);
        EXPECT_EQ(CodeToCharacter(static_cast<std::uint8_t>(code)), character) << code;
        EXPECT_EQ(CharacterToCode(character), code) << code;
        EXPECT_TRUE(IsHeld(character)) << code;
        // A converter that does assign them must agree with the rule, both ways.
        if (const auto systemCharacter = system.character(code)) {
            EXPECT_EQ(*systemCharacter, character) << code;
            EXPECT_EQ(system.code(character), code) << code;
        }
    }
}

// Every other code unit: the code the system gives it, or "?" where the system has none.
TEST(code_page, every_character_gets_the_system_code_or_a_question_mark)
{
    const SystemCodePage system;
    ASSERT_TRUE(system.isOpen());
    int held = 0;
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue; // lone surrogates: see below; iconv refuses them as malformed
        const auto character = static_cast<char16_t>(unit);
        const auto systemCode = system.code(character);
        if (systemCode) {
            EXPECT_EQ(CharacterToCode(character), *systemCode) << "U+" << std::hex << unit;
            EXPECT_TRUE(IsHeld(character)) << "U+" << std::hex << unit;
            ++held;
        } else if (IsUnassigned(unit)) {
            EXPECT_TRUE(IsHeld(character)) << "U+" << std::hex << unit;
        } else {
            EXPECT_EQ(CharacterToCode(character), '?') << "U+" << std::hex << unit;
            EXPECT_FALSE(IsHeld(character)) << "U+" << std::hex << unit;
        }
    }
    EXPECT_EQ(held, 251 + AssignedBySystem(system));
}

TEST(code_page, lone_surrogates_are_not_held)
{
    for (const char16_t unit : {u'\xD800', u'\xDBFF', u'\xDC00', u'\xDFFF'}) {
        EXPECT_EQ(CharacterToCode(unit), '?') << std::hex << int(unit);
        EXPECT_FALSE(IsHeld(unit)) << std::hex << int(unit);
    }
}
