// The Windows-1252 code page: characters to single-byte codes and back.
#pragma once

#include <cstdint>

namespace cipher {

// Every code 0-255 has exactly one character; the five codes Windows-1252 leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 character of the same value.
char16_t CodeToCharacter(std::uint8_t code);

// The code of a character, or 63 ("?") for a character the code page does not hold.
std::uint8_t CharacterToCode(char16_t character);

// True when the code page holds the character (it comes back from CodeToCharacter).
bool IsHeld(char16_t character);

} // namespace cipher
