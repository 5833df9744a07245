// Tests of tevrin-convert: the real program run with files, redirections and pipes, its
// output against the cipher library's own conversion (the window's), and the streaming
// converter fed the same input in pieces of every size.
#include "cipher/code_page.h"
#include "cipher/shift_cipher.h"
#include "convert/files.h"
#include "convert/messages.h"
#include "convert/stream_converter.h"
#include "convert/utf8.h"

#include "temp_folder_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// UTF-8 and UTF-16 for the reference conversion, written apart from the program's own.
std::u16string ToUtf16(const Bytes &utf8)
{
    std::u16string text;
    // The input must be well-formed UTF-8, as neither the bytes after a lead nor the room left for
    // them is checked. The header has no increment because the step is the length of the
    // character, added at the end of the body.
    for (std::size_t i = 0; i < utf8.size();) {
        // Plain char may be signed, and 0xC3 would then be negative, pass for less than 0x80 and
        // be taken as ASCII.
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4.
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        // Each continuation byte adds its low six bits. For "€", 0xE2 0x82 0xAC: the lead leaves
        // 0x2, then 0x2 << 6 | 0x02 is 0x82, and 0x82 << 6 | 0x2C is 0x20AC.
        for (int k = 1; k < length; ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        // Past U+FFFF a character takes two units. U+1F600 less 0x10000 is 0xF600: its upper ten
        // bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(length);
    }
    return text;
}

// Encodes one code point, choosing the shortest form by its value. Nothing is refused: a lone
// surrogate comes out as three bytes, as any value below 0x10000 does.
Bytes Utf8(char32_t c)
{
    Bytes s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        // A shift binds tighter than |, so this is 0xC0 | (c >> 6). U+00E9 gives 0xC3, and its low
        // six bits, 0x29, give 0xA9.
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+1F600 gives 0xF0 | 0, then 0x80 | 0x1F = 0x9F, 0x80 | 0x18 = 0x98 and 0x80 | 0 = 0x80.
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The way back from ToUtf16, joining surrogate pairs before Utf8 encodes them, so that an emoji
// comes out as one sequence of four bytes and not as two of three.
Bytes FromUtf16(const std::u16string &text)
{
    Bytes utf8;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The test for a following unit keeps a high surrogate at the very end from reading past
        // the text; it is then encoded as it stands. Joining a pair also moves the index over its
        // second unit, which would otherwise be encoded again.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        utf8 += Utf8(c);
    }
    return utf8;
}

// Takes an int so that callers can add the shift and loop without wrapping. The cast keeps only
// the low eight bits, so the code must be within 0 to 255.
Bytes CodePageCharacter(int code)
{
    return Utf8(cipher::CodeToCharacter(static_cast<std::uint8_t>(code)));
}

// The window's conversion of a UTF-8 text.
Bytes WindowConversion(const Bytes &utf8, cipher::Direction direction)
{
    // The library works on UTF-16, so the text goes there and back through the helpers above. The
    // text must be convertible in full: one character without a form fails the check below.
    const std::u16string text = ToUtf16(utf8);
    const cipher::ConversionResult converted =
        direction == cipher::Direction::Encrypt ? cipher::EncryptText(text) : cipher::DecryptText(text);
    // A check that does not stop the test, since a fatal one cannot be used in a function that
    // returns a value. The line after it therefore still guards against reading a result that is
    // not there.
    EXPECT_TRUE(converted.has_value());
    return converted ? FromUtf16(*converted) : Bytes();
}

// What one run left behind. A status of -1 equals no status that the tests expect.
struct Result {
    int status = -1;
    Bytes out;
    std::string err;
};

// Runs the program through the system's shell, so that redirections and pipes are real ones. Each
// run uses the same three names in the test's folder, stdin, stdout and stderr, and overwrites
// what the run before left there; the contents are returned in the Result, so earlier results stay
// valid.
class ConvertProgram : public TempFolderTest
{
protected:
    ConvertProgram()
        : TempFolderTest("tevrin-convert-test-")
    {
    }

    // Double quotes, as both a POSIX shell and cmd take them.
    static std::string Quoted(const fs::path &path) { return "\"" + path.string() + "\""; }

    // Runs the program with the arguments (a command line), its standard input read from
    // a file, or through a pipe from another program.
    Result run(const std::string &arguments, const Bytes &input = {}, bool throughPipe = false) const
    {
        // Written even when the input is empty, because the command line names the file in either
        // form and the shell would fail without it.
        Write(file("stdin"), input);
        std::string program = TEVRIN_CONVERT;
#ifdef _WIN32
        // A path of the machine that built it: under Wine, on the drive Z:.
        if (program.starts_with('/'))
            program = "Z:" + program;
#endif
        // The redirections are attached to the program itself, so that with a pipe in front they
        // do not take in what cat or type writes.
        std::string command =
            Quoted(program) + " " + arguments + " > " + Quoted(file("stdout")) + " 2> " + Quoted(file("stderr"));
#ifdef _WIN32
        command =
            throughPipe ? "type " + Quoted(file("stdin")) + " | " + command : command + " < " + Quoted(file("stdin"));
        command = "\"" + command + "\""; // cmd /c takes off the outer quotes
        // Here the value returned is the exit code itself; on POSIX it is a wait status that has
        // to be taken apart.
        const int status = std::system(command.c_str());
#else
        // From a file the program's standard input is a regular file; after cat it is a pipe,
        // whose reads may end anywhere. The status of a pipeline is that of its last command,
        // which is the program and not cat.
        command =
            throughPipe ? "cat " + Quoted(file("stdin")) + " | " + command : command + " < " + Quoted(file("stdin"));
        const int waited = std::system(command.c_str());
        const int status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
#endif
        std::string err = Read(file("stderr"));
#ifdef _WIN32
        // Messages are text: on Windows their lines end in CR LF.
        for (std::size_t at = err.find("\r\n"); at != std::string::npos; at = err.find("\r\n", at))
            err.erase(at, 1);
#endif
        // The output is returned byte for byte, with no change of line ends on any system, since a
        // CR or LF in it is converted data.
        return {status, Read(file("stdout")), err};
    }
};

// Both ends are included, and the text is in UTF-8, so codes above 127 take more than one byte
// each.
Bytes AllCodes(int from, int to)
{
    Bytes text;
    for (int code = from; code <= to; ++code)
        text += CodePageCharacter(code);
    return text;
}

// The expected text is made by adding the shift to each code, without the library's conversion, so
// the program is checked against the rule itself. Code 0 becomes 2 and code 253 becomes 255, the
// last there is.
TEST_F(ConvertProgram, every_code_converts_both_ways_in_utf8)
{
    // 254 and 255 have no encrypted form, 0 and 1 no plain form.
    const Bytes plain = AllCodes(0, 253);
    Bytes encrypted;
    for (int code = 0; code <= 253; ++code)
        encrypted += CodePageCharacter(code + cipher::Shift);

    const Result encrypting = run("encrypt", plain);
    EXPECT_EQ(encrypting.status, 0) << encrypting.err;
    // Characters of the code page all come back, so there must be no warning either.
    EXPECT_EQ(encrypting.err, "");
    EXPECT_EQ(encrypting.out, encrypted);

    // Decrypts the expected text and not the output of the run above, so that an error made the
    // same way in both directions cannot cancel itself out.
    const Result decrypting = run("decrypt", encrypted);
    EXPECT_EQ(decrypting.status, 0) << decrypting.err;
    EXPECT_EQ(decrypting.out, plain);
}

// With the code page a character is one byte, so the bytes are the codes themselves and no UTF-8
// helper takes part. The two runs also give the direction once as a word after the option and once
// as -d before it.
TEST_F(ConvertProgram, every_code_converts_both_ways_with_the_code_page)
{
    Bytes plain;
    Bytes encrypted;
    for (int code = 0; code <= 253; ++code) {
        plain += static_cast<char>(code);
        encrypted += static_cast<char>(code + cipher::Shift);
    }
    const Result encrypting = run("--code-page encrypt", plain);
    EXPECT_EQ(encrypting.status, 0) << encrypting.err;
    EXPECT_EQ(encrypting.out, encrypted);
    const Result decrypting = run("-d --code-page", encrypted);
    EXPECT_EQ(decrypting.status, 0) << decrypting.err;
    EXPECT_EQ(decrypting.out, plain);
}

TEST_F(ConvertProgram, line_breaks_and_controls_are_shifted_like_any_character)
{
    struct Case {
        const char *name;
        const char *arguments;
        // A string with its length, not a C string, which would end at the NUL that some cases
        // hold.
        Bytes in;
        Bytes out;
    };
    // The literals are split because a hex escape takes every hex digit after it: "\x0Cd" would be
    // one escape, not a form feed and a "d". The values follow from the shift of 2: CR 0x0D
    // becomes 0x0F, LF 0x0A becomes 0x0C, and DEL 0x7F becomes 0x81, which UTF-8 writes as 0xC2
    // 0x81.
    const std::vector<Case> cases = {
        {"CR LF", "encrypt", "a\r\nb",
         "c\x0F\x0C"
         "d"},
        {"lone CR", "encrypt", "a\rb",
         "c\x0F"
         "d"},
        {"lone LF", "encrypt", "a\nb",
         "c\x0C"
         "d"},
        {"NUL encrypts", "encrypt", Bytes("a\0b", 3),
         "c\x02"
         "d"},
        {"STX decrypts to NUL", "decrypt",
         "c\x02"
         "d",
         Bytes("a\0b", 3)},
        {"tab and DEL", "encrypt", "\t\x7F",
         "\x0B"
         "\xC2\x81"},
        {"CR LF back", "decrypt", "\x0F\x0C", "\r\n"},
        {"CR LF in the code page", "--code-page -e", "\r\n", "\x0F\x0C"},
        {"empty input", "encrypt", "", ""},
    };
    for (const Case &c : cases) {
        const Result result = run(c.arguments, c.in);
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.name;
    }
}

// Output stops before the first character without a form, but the rest of the input is still
// examined, so that the message can say how many more there are.
TEST_F(ConvertProgram, a_character_without_a_form_is_an_error_named_with_its_place)
{
    struct Case {
        const char *arguments;
        Bytes in;
        Bytes out; // what was converted before the error
        std::string message;
    };
    const std::vector<Case> cases = {
        {"encrypt",
         "ab\ncd\xC3\xBE"
         "ef",
         "cd\x0C"
         "ef",
         "tevrin-convert: standard input: \u201C\u00FE\u201D (U+00FE) at character 6 (line 2, column 3) "
         "cannot be encrypted\n"},
        {"encrypt", "\xC3\xBF\xC3\xBE\n\xC3\xBE", "",
         "tevrin-convert: standard input: \u201C\u00FF\u201D (U+00FF) at character 1 (line 1, column 1) "
         "and 2 more cannot be encrypted\n"},
        {"decrypt", Bytes("cc\0", 3), "aa",
         "tevrin-convert: standard input: NUL (U+0000) at character 3 (line 1, column 3) cannot be decrypted\n"},
        {"decrypt", "\x01", "",
         "tevrin-convert: standard input: SOH (U+0001) at character 1 (line 1, column 1) cannot be decrypted\n"},
        {"--code-page encrypt", "x\n\xFE", "z\x0C",
         "tevrin-convert: standard input: \u201C\u00FE\u201D (U+00FE) at character 3 (line 2, column 1) "
         "cannot be encrypted\n"},
        // Characters count as characters, not bytes: "€" is three bytes and one character.
        {"encrypt", "\xE2\x82\xAC\xE2\x82\xAC\xC3\xBE", "\xE2\x80\x9A\xE2\x80\x9A",
         "tevrin-convert: standard input: \u201C\u00FE\u201D (U+00FE) at character 3 (line 1, column 3) "
         "cannot be encrypted\n"},
    };
    for (const Case &c : cases) {
        const Result result = run(c.arguments, c.in);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.out, c.out) << c.message;
        EXPECT_EQ(result.err, c.message);
    }
}

// Offsets count bytes from 0, while lines and columns count from 1. A lead with the continuation
// bytes that may follow it is reported as one sequence, and a byte that cannot follow starts
// another.
TEST_F(ConvertProgram, bytes_that_are_not_utf8_are_an_error_with_their_offset)
{
    struct Case {
        const char *name;
        Bytes in;
        std::string message;
    };
    // 0xE2 0x82 before "A" is one sequence of two bytes. In the surrogate 0xED 0xA0 0x80, 0xA0 may
    // not follow 0xED, so each of the three bytes counts alone: the first and 2 more.
    const std::vector<Case> cases = {
        {"stray byte",
         "ab\xFF"
         "c",
         "invalid UTF-8 at byte offset 2 (line 1, column 3): 0xFF"},
        {"lone continuation", "\n\x80", "invalid UTF-8 at byte offset 1 (line 2, column 1): 0x80"},
        {"overlong slash", "\xC0\xAF",
         "invalid UTF-8 at byte offset 0 (line 1, column 1): 0xC0, and 1 more invalid sequence"},
        {"surrogate", "a\xED\xA0\x80",
         "invalid UTF-8 at byte offset 1 (line 1, column 2): 0xED, and 2 more invalid sequences"},
        {"broken three",
         "\xE2\x82"
         "A",
         "invalid UTF-8 at byte offset 0 (line 1, column 1): 0xE2 0x82"},
        {"cut off at the end", "ab\xF0\x9F\x98", "invalid UTF-8 at byte offset 2 (line 1, column 3): 0xF0 0x9F 0x98"},
        {"past U+10FFFF", "\xF4\x90\x80\x80",
         "invalid UTF-8 at byte offset 0 (line 1, column 1): 0xF4, and 3 more invalid sequences"},
    };
    for (const Case &c : cases) {
        const Result result = run("encrypt", c.in);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err, "tevrin-convert: standard input: " + c.message + "\n") << c.name;
    }
}

TEST_F(ConvertProgram, characters_outside_the_code_page_come_back_as_question_marks_with_a_warning)
{
    // "Ω" and "東" encrypt as the code of "?" plus the shift; an emoji is two units in the
    // window, so two characters.
    const Bytes text = "x\xCE\xA9\n\xE6\x9D\xB1\xF0\x9F\x98\x80";
    const Result encrypted = run("encrypt", text);
    EXPECT_EQ(encrypted.status, 0);
    // "?" is 0x3F, and with the shift 0x41, "A". The line feed becomes 0x0C, and the three after
    // it are one for "東" and two for the emoji.
    EXPECT_EQ(encrypted.out, "zA\x0C"
                             "AAA");
    EXPECT_EQ(encrypted.out, WindowConversion(text, cipher::Direction::Encrypt));
    // The report counts characters, not the marks they become: "Ω" is the first, and "東" and the
    // emoji are the 2 more, although four marks were written.
    EXPECT_EQ(encrypted.err, "tevrin-convert: standard input: warning: \u201C\u03A9\u201D (U+03A9) at character 2 "
                             "(line 1, column 2) and 2 more will come back as \u201C?\u201D\n");
    EXPECT_EQ(run("decrypt", encrypted.out).out, "x?\n???");

    // With --strict the same characters are an error: the message keeps its place and count but
    // loses the word "warning", the status is 1, and the output stops after the "x".
    const Result strict = run("encrypt --strict", text);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "z");
    EXPECT_EQ(strict.err, "tevrin-convert: standard input: \u201C\u03A9\u201D (U+03A9) at character 2 "
                          "(line 1, column 2) and 2 more would come back as \u201C?\u201D\n");
}

// With --code-page every byte is a character, 0x80-0xBF (curly quotes, the pound sign)
// as much as the rest.
TEST_F(ConvertProgram, code_page_places_count_every_byte)
{
    // In UTF-8 the bytes 0x80 to 0xBF continue a character and do not count, so counting them the
    // UTF-8 way would give places too low here. In the last case 262144 bytes of 0xA9 fill one
    // read exactly, and the line feed and the 0xFE fall in the next: the places must carry over.
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {"\x93Hi\x94 \xA3\xA9\xB0 \xFE", "at character 10 (line 1, column 10)"},
        {"\x80\x81\n\xBF\xBE\xFF", "at character 6 (line 2, column 3)"},
        {Bytes(convert::ReadSize - 1, '\xA9') + "\xA9\n\xFE", "at character 262146 (line 2, column 1)"},
    };
    for (const auto &[in, place] : cases) {
        const Result result = run("encrypt --code-page", in);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(place), std::string::npos) << result.err;
    }
}

// Status 2 is for a command line that cannot be understood, 1 for a run that failed, and 0 for
// success, which includes asking for help or the version.
TEST_F(ConvertProgram, the_command_line_follows_gnu_conventions)
{
    struct Case {
        const char *arguments;
        int status;
        std::string err; // the first line of standard error, or of standard output for 0
    };
    // After "--" a word is a file name even if it is a direction, so "decrypt -- decrypt" fails
    // with 1 for want of the file and not with 2. A long option may be shortened, as "--he" is.
    const std::vector<Case> cases = {
        {"", 2, "tevrin-convert: say encrypt or decrypt"},
        {"frobnicate", 2, "tevrin-convert: unknown direction 'frobnicate': say encrypt or decrypt"},
        {"-e -d", 2, "tevrin-convert: encrypt and decrypt both given: choose one"},
        {"encrypt --decrypt", 2, "tevrin-convert: encrypt and decrypt both given: choose one"},
        {"-d encrypt", 2, "tevrin-convert: encrypt and decrypt both given: choose one"},
        {"-e -e", 2, "tevrin-convert: encrypt given more than once"},
        {"decrypt -- decrypt", 1, "tevrin-convert: decrypt: No such file or directory"},
        {"--=x encrypt", 2, "tevrin-convert: unrecognized option '--=x'"},
        {"-x encrypt", 2, "tevrin-convert: invalid option -- 'x'"},
        {"--frob encrypt", 2, "tevrin-convert: unrecognized option '--frob'"},
        {"encrypt -o", 2, "tevrin-convert: option requires an argument -- 'o'"},
        {"encrypt --output", 2, "tevrin-convert: option '--output' requires an argument"},
        {"--strict=yes encrypt", 2, "tevrin-convert: option '--strict' doesn't allow an argument"},
        {"--help", 0, "Usage: tevrin-convert encrypt|decrypt [OPTION]... [FILE]..."},
        {"encrypt --he", 0, "Usage: tevrin-convert encrypt|decrypt [OPTION]... [FILE]..."},
        {"--version", 0, "tevrin-convert (Tevrin) 1.0.0"},
    };
    for (const Case &c : cases) {
        const Result result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        const std::string &shown = c.status == 0 ? result.out : result.err;
        // Help and usage errors take several lines, of which only the first is compared. Without a
        // line feed, find gives npos and substr the whole text.
        EXPECT_EQ(shown.substr(0, shown.find('\n')), c.err) << c.arguments;
        if (c.status == 2) {
            EXPECT_NE(result.err.find("Try 'tevrin-convert --help' for more information."), std::string::npos);
        }
    }
}

TEST_F(ConvertProgram, files_and_standard_input_are_converted_in_order)
{
    Write(file("one"), "ab");
    Write(file("two"), "\xC3\xA9");
    // "-" is standard input, here between two files: "ab", "cd" and "é" become "cd", "ef" and "ë"
    // in that order.
    const Result result = run("-e " + Quoted(file("one")) + " - " + Quoted(file("two")), "cd");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "cdef\xC3\xAB");

    // A file that is not there is named; the others are still read, and their problems
    // reported, but the output stops.
    Write(file("bad"), "x\xC3\xBE");
    // The missing file stands in the middle, so the output must be that of the first file alone:
    // the "x" of the last one could be converted, but is not written.
    const Result missing =
        run("encrypt " + Quoted(file("one")) + " " + Quoted(file("none")) + " " + Quoted(file("bad")));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "cd");
    // Looked for within the text, since standard error holds a message for each of the two files.
    EXPECT_NE(missing.err.find(file("none").string() + ": No such file or directory\n"), std::string::npos);
    EXPECT_NE(missing.err.find(file("bad").string() + ": \u201C\u00FE\u201D (U+00FE) at character 2"),
              std::string::npos);

    const Result piped = run("encrypt", "hello\r\n", true);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "jgnnq\x0F\x0C");
}

// Checks the old contents after each failed run, then a successful one, then one whose output is
// its own input. The order matters: each step starts from what the step before left in the file.
TEST_F(ConvertProgram, output_file_is_replaced_only_by_a_whole_conversion)
{
    const fs::path output = file("out.txt");
    Write(output, "old contents");
    // Most of this text converts before the error comes, so output written straight into the file
    // would have destroyed the old contents.
    const Result failed = run("encrypt -o " + Quoted(output), "good text, then \xC3\xBE");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(Read(output), "old contents");
    const Result bad = run("encrypt --output=" + Quoted(output), "\xFF");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(Read(output), "old contents");

    const Result done = run("encrypt -o " + Quoted(output), "abc");
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(Read(output), "cde");

    // The output may be the input: it is read whole before it is replaced.
    const Result inPlace = run("decrypt -o " + Quoted(output) + " " + Quoted(output));
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(Read(output), "abc");

    // No temporary file is left behind, failed or not.
    std::vector<std::string> left;
    // The order of a folder's entries is not specified, so the names are sorted before they are
    // compared. The three besides the output are those that run writes.
    for (const fs::directory_entry &entry : fs::directory_iterator(m_folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out.txt", "stderr", "stdin", "stdout"}));

    // The folder that would hold the output does not exist, so the failure is in making the file
    // and not in converting.
    const Result noFolder = run("encrypt -o " + Quoted(file("no/such/folder")), "abc");
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("No such file or directory"), std::string::npos);
}

TEST_F(ConvertProgram, a_character_split_between_reads_converts_whole)
{
    // Each multi-byte character placed across the end of the first read at every split, in
    // a file (whole reads) and through a pipe (reads as the pipe gives them).
    for (const char32_t c : {U'\u00E9', U'\u20AC', U'\U0001F600'}) {
        const Bytes character = Utf8(c);
        for (std::size_t before = 1; before < character.size(); ++before) {
            // The first read ends after ReadSize bytes, so exactly `before` bytes of the character
            // fall within it. The "þ" at the end has no encrypted form; it is there to make the
            // program report a place.
            const Bytes text = Bytes(convert::ReadSize - before, 'a') + character + "bc\xC3\xBE";
            for (const bool pipe : {false, true}) {
                const Result result = run("encrypt", text, pipe);
                const std::string where = "U+" + std::to_string(static_cast<unsigned>(c)) + " split after "
                                          + std::to_string(before) + (pipe ? " through a pipe" : " in a file");
                EXPECT_EQ(result.status, 1) << where;
                // The last two bytes, the "þ", are left out because WindowConversion fails on a
                // text that holds it.
                const Bytes expected = WindowConversion(text.substr(0, text.size() - 2), cipher::Direction::Encrypt);
                EXPECT_EQ(result.out, expected) << where;
                // The "þ" comes after ReadSize - before letters, the split character, "b" and "c",
                // hence + 4. A split character counted twice, or not at all, would move it.
                const std::string position = std::to_string(convert::ReadSize - before + 4);
                EXPECT_NE(result.err.find("at character " + position + " (line 1, column " + position + ")"),
                          std::string::npos)
                    << where << ": " << result.err;
            }
        }
    }
}

// A few MiB of every convertible code, line breaks of each kind and characters outside
// the code page, in random order.
Bytes LargeText(std::size_t characters)
{
    // A fixed seed gives the same text on each run, so a failure can be repeated.
    std::mt19937 random(20261225);
    std::vector<Bytes> pieces;
    for (int code = 0; code <= 253; ++code)
        pieces.push_back(CodePageCharacter(code));
    for (const char *piece : {"\r\n", "\n", "\r", "\xCE\xA9", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80"})
        pieces.push_back(piece);
    // These 300 join the 254 codes and 6 other pieces, so more than half of the picks are letters,
    // as in ordinary text, with the rest breaking up the runs.
    for (int i = 0; i < 300; ++i)
        pieces.push_back(std::string(1, static_cast<char>('a' + i % 26))); // mostly letters
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    Bytes text;
    // The count is of pieces, not bytes: "\r\n" is one pick, and many pieces take several bytes,
    // so the text is at least this many bytes long.
    for (std::size_t i = 0; i < characters; ++i)
        text += pieces[pick(random)];
    return text;
}

// Compares each direction with the library's conversion, then the text that came back with the
// original, in which only the characters outside the code page may differ.
TEST_F(ConvertProgram, a_large_file_round_trips_as_the_window_converts_it)
{
    const Bytes plain = LargeText(1'500'000);
    Write(file("plain"), plain);
    const Result encrypted = run("encrypt " + Quoted(file("plain")));
    EXPECT_EQ(encrypted.status, 0);
    // Fatal, because all that follows is made from this output.
    ASSERT_EQ(encrypted.out, WindowConversion(plain, cipher::Direction::Encrypt));
    EXPECT_NE(encrypted.err.find("will come back as"), std::string::npos);

    Write(file("encrypted"), encrypted.out);
    const Result decrypted = run("decrypt -o " + Quoted(file("decrypted")) + " " + Quoted(file("encrypted")));
    EXPECT_EQ(decrypted.status, 0) << decrypted.err;
    const Bytes back = Read(file("decrypted"));
    EXPECT_EQ(back, WindowConversion(encrypted.out, cipher::Direction::Decrypt));
    // Everything but the characters outside the code page comes back.
    Bytes expected = plain;
    for (const Bytes &foreign : {Bytes("\xCE\xA9"), Bytes("\xE6\x9D\xB1"), Bytes("\xF0\x9F\x98\x80")}) {
        const Bytes marks(ToUtf16(foreign).size(), '?');
        // Searching by bytes is sound, as a lead byte cannot occur inside another UTF-8 character.
        // Going on from the next byte is too: what was put in is only "?", which starts none of
        // the three.
        for (std::size_t at = expected.find(foreign); at != Bytes::npos; at = expected.find(foreign, at + 1))
            expected.replace(at, foreign.size(), marks);
    }
    EXPECT_EQ(back, expected);
}

TEST_F(ConvertProgram, problems_far_into_a_large_file_are_placed_as_in_one_piece)
{
    // Pieces of the file are converted at once on several threads; the places in the
    // report are those of the file read in one piece.
    for (const char *arguments : {"encrypt", "encrypt --strict", "decrypt"}) {
        Bytes text = LargeText(800'000);
        // Moves forward past continuation bytes to the start of a character, so that the insertion
        // breaks none of those around it and adds only the problems meant.
        const auto insertNear = [&](std::size_t at, const Bytes &bytes) {
            while ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                ++at;
            text.insert(at, bytes);
        };
        // One character for each direction: "þ" has no encrypted form and 0x01 no plain one. The
        // cut-off 0xE2 0x82 further on is invalid in both.
        insertNear(300'000, "\xC3\xBE\x01");
        insertNear(600'001, "\xE2\x82");
        text += "\xC3\xBE\xCE\xA9";
        Write(file("large"), text);
        const Result result = run(std::string(arguments) + " " + Quoted(file("large")));
        EXPECT_EQ(result.status, 1) << arguments;

        const bool strict = std::string(arguments).find("strict") != std::string::npos;
        // Read from the first letter, so the direction must come first in each of the argument
        // strings above.
        const auto direction = arguments[0] == 'e' ? cipher::Direction::Encrypt : cipher::Direction::Decrypt;
        // The reference is the converter given the whole text in one call. The calls go in order:
        // beginInput, convert, endInput, and only then report.
        convert::StreamConverter whole(direction, convert::Encoding::Utf8, strict);
        whole.beginInput();
        // Sized by OutputCapacity and not by the input, as the converted text may be longer: DEL
        // is one byte and becomes two.
        std::vector<std::uint8_t> out(convert::StreamConverter::OutputCapacity(text.size()));
        const std::size_t written =
            whole.convert({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}, out.data());
        whole.endInput();
        std::string expected;
        // The program's own wording is used for the expected lines, so what is compared here is
        // the places and counts; the wording is checked in the tests with literal messages.
        for (const std::string &line :
             convert::ReportLines(whole.report(), file("large").string(), direction, convert::Encoding::Utf8, strict))
            expected += "tevrin-convert: " + line + "\n";
        EXPECT_EQ(result.err, expected) << arguments;
        EXPECT_EQ(result.out, Bytes(reinterpret_cast<const char *>(out.data()), written)) << arguments;
    }
}

TEST(ConvertMessages, characters_are_named_as_the_window_names_them_with_their_code)
{
    // A control is given by its short name, and a space, which would show as nothing between
    // quotes, by its code alone. A combining accent is put on a dotted circle, as it would
    // otherwise join the opening quote.
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {U'\0', "NUL (U+0000)"},
        {U'\r', "CR (U+000D)"},
        {U'\u202E', "RLO (U+202E)"},
        {U' ', "U+0020"},
        {U'\u00A0', "U+00A0"},
        {U'\u00FE', "\u201C\u00FE\u201D (U+00FE)"},
        {U'\u0301', "\u201C\u25CC\u0301\u201D (U+0301)"},
        {U'\U0001F600', "\u201C\U0001F600\u201D (U+1F600)"},
    };
    for (const auto &[character, name] : cases)
        EXPECT_EQ(convert::NameOf(character), name);
}

// The converter itself, fed one input in pieces: the output and the report do not
// depend on where the reads end.
TEST(StreamConverter, pieces_of_any_size_convert_as_the_whole)
{
    // LargeText stops at code 253, so the "þ" is the only character without a form. The invalid
    // sequences are three: 0xE2 0x82 broken by "x", 0xFF, and 0xF0 0x9F cut off by the end.
    const Bytes text = LargeText(3000) + "\xC3\xBE" + LargeText(100) + "\xE2\x82" + "x\xFF\n\xF0\x9F";
    const auto convertInPieces = [&](std::size_t piece, convert::InputReport &report) {
        convert::StreamConverter converter(cipher::Direction::Encrypt, convert::Encoding::Utf8, false);
        converter.beginInput();
        Bytes out;
        // The room is for one piece, yet must also do for a character begun in earlier ones: with
        // pieces of one byte, the last byte of "€" brings out all three bytes of its encrypted
        // form.
        std::vector<std::uint8_t> buffer(convert::StreamConverter::OutputCapacity(piece));
        for (std::size_t at = 0; at < text.size(); at += piece) {
            const Bytes part = text.substr(at, piece);
            const std::size_t written =
                converter.convert({reinterpret_cast<const std::uint8_t *>(part.data()), part.size()}, buffer.data());
            out.append(reinterpret_cast<const char *>(buffer.data()), written);
        }
        // Only here can the converter know that the 0xF0 0x9F it was left with will not be
        // completed, so the report is taken after this call.
        converter.endInput();
        report = converter.report();
        return out;
    };
    convert::InputReport whole;
    const Bytes expected = convertInPieces(text.size(), whole);
    // Exact counts make sure that the comparisons below have something of each kind to compare,
    // and not three empty reports.
    EXPECT_EQ(whole.noForm.count, 1u);
    EXPECT_EQ(whole.invalid.count, 3u);
    EXPECT_GT(whole.foreign.count, 0u);
    // Down to one byte, where every longer character is split, and at and beside 16 and 32 bytes,
    // the widths of the vector paths.
    for (const std::size_t piece : {1uz, 2uz, 3uz, 5uz, 16uz, 17uz, 31uz, 64uz, 1000uz}) {
        convert::InputReport report;
        EXPECT_EQ(convertInPieces(piece, report), expected) << piece;
        for (const auto &[got, want] :
             {std::pair{report.noForm, whole.noForm}, std::pair{report.foreign, whole.foreign},
              std::pair{report.invalid, whole.invalid}}) {
            EXPECT_EQ(got.count, want.count) << piece;
            EXPECT_EQ(got.first, want.first) << piece;
            EXPECT_EQ(got.character, want.character) << piece;
            EXPECT_EQ(got.bytes, want.bytes) << piece;
        }
    }
}

// The 16- and 32-byte paths against the byte-at-a-time one, on random text rich in the
// characters that take them (ASCII, Latin-1, curly quotes) and in those that stop them.
TEST(StreamConverter, vector_paths_agree_with_the_scalar_path)
{
    std::mt19937 random(20270102);
    // The bounds are included and must match the sixteen pieces below; a piece added there needs a
    // higher upper bound here.
    std::uniform_int_distribution<int> pick(0, 15);
    const std::vector<Bytes> pieces = {"a",
                                       "Z",
                                       " ",
                                       "\n",
                                       "\xC3\xA9",
                                       "\xC2\xA3",
                                       "\xE2\x80\x9C",
                                       "\xE2\x82\xAC",
                                       "\xCE\xA9",
                                       "\xF0\x9F\x98\x80",
                                       "\xC3\xBE",
                                       "\x01",
                                       "\xFF",
                                       "\xE2\x82",
                                       "\x7F",
                                       "~"};
    for (int round = 0; round < 200; ++round) {
        Bytes text;
        // From 1 piece to 1394, in steps of 7, so that texts shorter than a vector, and many
        // different remainders after the last full one, are tried.
        const int length = 1 + round * 7;
        for (int i = 0; i < length; ++i)
            text += pieces[static_cast<std::size_t>(pick(random))];
        for (const auto direction : {cipher::Direction::Encrypt, cipher::Direction::Decrypt}) {
            for (const auto encoding : {convert::Encoding::Utf8, convert::Encoding::CodePage}) {
                std::vector<Bytes> outputs;
                std::vector<convert::Place> places;
                using Paths = convert::StreamConverter::Paths;
                // Scalar must stay first: the checks below take element 0 as the reference for the
                // other two.
                for (const Paths paths : {Paths::Scalar, Paths::Sse2, Paths::Fastest}) {
                    convert::StreamConverter converter(direction, encoding, false, paths);
                    converter.beginInput();
                    std::vector<std::uint8_t> out(convert::StreamConverter::OutputCapacity(text.size()));
                    const std::size_t written = converter.convert(
                        {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}, out.data());
                    converter.endInput();
                    outputs.emplace_back(reinterpret_cast<const char *>(out.data()), written);
                    const convert::InputReport &report = converter.report();
                    // One place for each path: that of the first character without a form or, if
                    // there is none, of the first invalid sequence.
                    places.push_back(report.noForm.count ? report.noForm.first : report.invalid.first);
                }
                EXPECT_EQ(outputs[1], outputs[0]) << round;
                EXPECT_EQ(outputs[2], outputs[0]) << round;
                EXPECT_EQ(places[1], places[0]) << round;
                EXPECT_EQ(places[2], places[0]) << round;
            }
        }
        // The counting of characters and line feeds has a vector and a scalar form of its own,
        // compared on the same text, invalid bytes included.
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
        const convert::utf8::Tally vector = convert::utf8::Count(bytes, text.size());
        const convert::utf8::Tally scalar = convert::utf8::CountScalar(bytes, text.size());
        EXPECT_EQ(vector.starts, scalar.starts);
        EXPECT_EQ(vector.lineFeeds, scalar.lineFeeds);
    }
}

} // namespace
