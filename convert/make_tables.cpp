// Writes conversion_tables_data.inc: what the filter's tables are made from, read from the
// cipher library (the window's own conversion) of every code unit. The build does not run
// it; a test does, and fails when the file it gives differs from the one in the tree.
#include "cipher/code_page.h"
#include "cipher/shift_cipher.h"

#include <cstdio>
#include <vector>

namespace {

// The converted code of every code (-1 for none), and of every unit outside the code page,
// which must all convert alike; false when they do not.
bool ConvertedCodes(cipher::Direction direction, std::vector<int> &codes, int &foreign)
{
    cipher::Text all(0x10000, u'\0');
    for (unsigned unit = 0; unit < 0x10000; ++unit)
        all[unit] = static_cast<char16_t>(unit);
    std::vector<bool> hasForm(0x10000, true);
    for (const std::size_t position : cipher::UnconvertiblePositions(all, direction)) {
        hasForm[position - 1] = false;
        all[position - 1] = u'a';
    }
    const cipher::ConversionResult converted =
        direction == cipher::Direction::Encrypt ? cipher::EncryptText(all) : cipher::DecryptText(all);
    if (!converted || converted->size() != all.size())
        return false;
    codes.assign(256, -1);
    for (int code = 0; code < 256; ++code) {
        const char16_t character = cipher::CodeToCharacter(static_cast<std::uint8_t>(code));
        if (hasForm[character])
            codes[static_cast<std::size_t>(code)] = cipher::CharacterToCode((*converted)[character]);
    }
    foreign = -2;
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        const auto character = static_cast<char16_t>(unit);
        if (cipher::IsHeld(character))
            continue;
        const int code = hasForm[unit] ? cipher::CharacterToCode((*converted)[unit]) : -1;
        if (!cipher::IsHeld((*converted)[unit]) || (foreign != -2 && code != foreign))
            return false;
        foreign = code;
    }
    return true;
}

} // namespace

int main()
{
    std::printf("// Made by make_tables from the cipher library; do not edit.\n");
    std::printf("// The character of each code of the code page.\n");
    std::printf("inline constexpr char16_t kCharacterOfCode[256] = {");
    for (int code = 0; code < 256; ++code)
        std::printf("%s0x%04X,", code % 12 == 0 ? "\n    " : " ",
                    static_cast<unsigned>(cipher::CodeToCharacter(static_cast<std::uint8_t>(code))));
    std::printf("\n};\n");
    for (const auto direction : {cipher::Direction::Encrypt, cipher::Direction::Decrypt}) {
        std::vector<int> codes;
        int foreign = 0;
        if (!ConvertedCodes(direction, codes, foreign))
            return 1;
        const char *name = direction == cipher::Direction::Encrypt ? "Encrypt" : "Decrypt";
        std::printf("// The code each code converts to (-1: none), and that of a character outside it.\n");
        std::printf("inline constexpr short k%sCodes[256] = {", name);
        for (int code = 0; code < 256; ++code)
            std::printf("%s%d,", code % 16 == 0 ? "\n    " : " ", codes[static_cast<std::size_t>(code)]);
        std::printf("\n};\ninline constexpr short k%sForeign = %d;\n", name, foreign);
    }
    return 0;
}
