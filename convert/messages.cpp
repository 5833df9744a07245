// The words of the filter's reports.
#include "convert/messages.h"

#include "mark_names/mark_names.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace convert {
namespace {

// The spaces, which the window names by their code alone.
constexpr char32_t kSpaces[] = {0x20,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000};

// The blocks of combining marks, which a name shows on a dotted circle, as character
// charts do, so that they do not sit on the quotation mark.
bool IsCombiningMark(char32_t c)
{
    // The ranges are whole blocks with both ends included. A mark from any other block is not
    // matched, and NameOf then quotes it without the dotted circle.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
           || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Pads to four hex digits and lets longer codes grow: 0x41 gives "U+0041" and 0x1F600 gives
// "U+1F600". Even eight digits fit in the buffer with the prefix and the terminator.
std::string CodeOf(char32_t character)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
    return text;
}

// Picks the sequence length from the size of c, then packs six bits into each continuation byte:
// U+00FE becomes 0xC3 0xBE. Surrogates and values past U+10FFFF are not refused here.
void AppendUtf8(std::string &text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | c >> 18);
        text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Number(std::uint64_t n)
{
    return std::to_string(n);
}

std::string PlaceOf(const Place &place)
{
    return "at character " + Number(place.character) + " (line " + Number(place.line) + ", column "
           + Number(place.column) + ")";
}

// The count includes the character already named, hence the subtraction: a count of 3 gives " and
// 2 more". With partial the count is only a lower bound, so the words become "at least", or
// "perhaps" when just one was seen.
std::string More(const Finding &finding, bool partial)
{
    if (partial)
        return finding.count > 1 ? " and at least " + Number(finding.count - 1) + " more" : " and perhaps more";
    return finding.count > 1 ? " and " + Number(finding.count - 1) + " more" : "";
}

// The length of the UTF-8 character at the start of the bytes when it is one that shows
// (no C1 control), else 0.
std::size_t PrintableUtf8(std::string_view bytes)
{
    // The first byte is read without a check, so the caller must pass at least one byte. 0xC0 and
    // 0xC1 could only start overlong forms, and 0xF5 upwards lies past U+10FFFF, so none of these
    // counts as a lead.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xC2 && lead < 0xE0   ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || bytes.size() < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80)
            return 0;
    }
    // The second byte settles what the lead leaves open: after 0xC2 it excludes the C1 controls,
    // after 0xE0 and 0xF0 overlong forms, after 0xED surrogates, and after 0xF4 anything above
    // U+10FFFF.
    const auto second = static_cast<unsigned char>(bytes[1]);
    if ((lead == 0xC2 && second < 0xA0) || (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)
        || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

} // namespace

// The signs that a name may hold unquoted: those a shell leaves alone, and on Windows its
// folder separator.
#ifdef _WIN32
constexpr const char *kSafeSigns = "%+,-./:=@_^\\";
#else
constexpr const char *kSafeSigns = "%+,-./:=@_^";
#endif

// Works in two passes: the first looks for a reason to quote and returns the name unchanged if it
// finds none, the second builds the quoted form from the start of the name.
std::string QuoteName(std::string_view name)
{
    const auto safe = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || std::string_view(kSafeSigns).find(static_cast<char>(c)) != std::string_view::npos;
    };
    bool plain = !name.empty() && name[0] != '~';
    for (std::size_t i = 0; i < name.size() && plain;) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A length of 0 marks a character that needs quoting and ends the loop through plain.
        // Otherwise it is the step to the next character, so a multibyte one is judged whole.
        const std::size_t length = c < 0x80 ? (safe(c) ? 1 : 0) : PrintableUtf8(name.substr(i));
        plain = length > 0;
        i += length;
    }
    if (plain)
        return std::string(name);
    // Runs of showing characters in '...', the rest in $'...' between them.
    std::string quoted;
    // At most one of these flags is set at a time, and each form is closed before the other opens.
    // A name of a, space, b, newline, c comes out as 'a b'$'\n''c'.
    bool inQuotes = false;
    bool inEscapes = false;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The ASCII test is wider than in the first pass: whatever shows, space included, can
        // stand inside single quotes.
        const std::size_t length = c < 0x80 ? (c >= 0x20 && c < 0x7F ? 1 : 0) : PrintableUtf8(name.substr(i));
        if (length > 0) {
            if (inEscapes)
                quoted += '\'';
            inEscapes = false;
            if (!inQuotes)
                quoted += '\'';
            inQuotes = true;
            // Single quotes have no escape of their own in a shell, so the string must be left for
            // a moment: it's becomes 'it'\''s'.
            if (c == '\'')
                quoted += "'\\''"; // out, an escaped quote, and in again
            else
                quoted.append(name.substr(i, length));
            i += length;
            continue;
        }
        if (inQuotes)
            quoted += '\'';
        inQuotes = false;
        if (!inEscapes)
            quoted += "$'";
        inEscapes = true;
        const char *escape = c == '\a'   ? "\\a"
                             : c == '\b' ? "\\b"
                             : c == '\f' ? "\\f"
                             : c == '\n' ? "\\n"
                             : c == '\r' ? "\\r"
                             : c == '\t' ? "\\t"
                             : c == '\v' ? "\\v"
                                         : nullptr;
        if (escape) {
            quoted += escape;
        } else {
            // Bytes without a letter escape get three octal digits, so 0x1B is written \033. The
            // largest, \377, fits with its terminator.
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
            quoted += octal;
        }
        // Moves on by one byte only, so a byte that starts no valid sequence is escaped alone and
        // the next one is tested afresh.
        ++i;
    }
    if (inQuotes || inEscapes)
        quoted += '\'';
    return quoted;
}

// The order of the tests matters: a character that isMark accepts never reaches the list of spaces
// or the quotation marks. The range check comes before the cast, which would otherwise cut 0x10000
// down to 0.
std::string NameOf(char32_t character)
{
    // As the window's mark shows it, with its code.
    if (character < 0x10000 && mark_names::isMark(static_cast<char16_t>(character)))
        return mark_names::label(static_cast<char16_t>(character)) + " (" + CodeOf(character) + ")";
    if (std::find(std::begin(kSpaces), std::end(kSpaces), character) != std::end(kSpaces))
        return CodeOf(character);
    std::string name = "\u201C";
    if (IsCombiningMark(character))
        name += "\u25CC";
    AppendUtf8(name, character);
    return name + "\u201D (" + CodeOf(character) + ")";
}

// Gives at most one line for each kind of finding, and none for a kind whose count is 0, so an
// input without findings returns an empty vector.
std::vector<std::string> ReportLines(const InputReport &report, std::string_view inputName, cipher::Direction direction,
                                     Encoding encoding, bool strict)
{
    const std::string prefix = std::string(inputName) + ": ";
    std::vector<std::string> lines;
    if (const Finding &f = report.invalid; f.count > 0) {
        std::string line = prefix + "invalid UTF-8 at byte offset " + Number(f.first.byte) + " (line "
                           + Number(f.first.line) + ", column " + Number(f.first.column) + "):";
        for (int i = 0; i < f.byteCount; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " 0x%02X", static_cast<unsigned>(f.bytes[static_cast<std::size_t>(i)]));
            line += hex;
        }
        // The first sequence is already described, so a count of 3 adds ", and 2 more invalid
        // sequences", with "at least" before the number when the report is partial. A count of 2
        // has its own branch for the singular.
        const std::string least = report.partial ? "at least " : "";
        if (f.count == 2)
            line += ", and " + least + "1 more invalid sequence";
        else if (f.count > 2)
            line += ", and " + least + Number(f.count - 1) + " more invalid sequences";
        else if (report.partial)
            line += ", and perhaps more";
        lines.push_back(std::move(line));
    }
    if (const Finding &f = report.noForm; f.count > 0) {
        const char *what = direction == cipher::Direction::Encrypt ? "encrypted" : "decrypted";
        lines.push_back(prefix + NameOf(f.character) + " " + PlaceOf(f.first) + More(f, report.partial) + " cannot be "
                        + what);
    }
    // These characters are reported for UTF-8 input only. Here strict changes nothing but the
    // wording: the line loses its "warning:" and says what would happen instead of what will.
    if (const Finding &f = report.foreign; f.count > 0 && encoding == Encoding::Utf8) {
        const std::string said = NameOf(f.character) + " " + PlaceOf(f.first) + More(f, report.partial);
        if (strict)
            lines.push_back(prefix + said + " would come back as \u201C?\u201D");
        else
            lines.push_back(prefix + "warning: " + said + " will come back as \u201C?\u201D");
    }
    return lines;
}

} // namespace convert
