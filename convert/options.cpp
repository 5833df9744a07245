// Options anywhere before "--", long ones by any unambiguous beginning, short ones bundled.
#include "convert/options.h"

#include <algorithm>
#include <array>

namespace convert {
namespace {

// Each value needs a row in kLongOptions to be reachable and a case in the switch of
// ParseArguments to have an effect.
enum class Long { Encrypt, Decrypt, Output, CodePage, Strict, Help, Version };

// The name is stored without its dashes. Where takesArgument is false, a "=value" after the option
// is refused.
struct LongOption {
    std::string_view name;
    Long option;
    bool takesArgument;
};

// No two names share a first letter, so a single letter is enough: --d means --decrypt. Adding a
// name with the same beginning as another makes the shared part ambiguous and breaks command lines
// that rely on it.
constexpr std::array<LongOption, 7> kLongOptions = {{
    {"encrypt", Long::Encrypt, false},
    {"decrypt", Long::Decrypt, false},
    {"output", Long::Output, true},
    {"code-page", Long::CodePage, false},
    {"strict", Long::Strict, false},
    {"help", Long::Help, false},
    {"version", Long::Version, false},
}};

std::string_view WordOf(cipher::Direction direction)
{
    return direction == cipher::Direction::Encrypt ? "encrypt" : "decrypt";
}

// Unlike long options, the word must match in full and in lower case: "enc" and "Encrypt" both
// give nullopt.
std::optional<cipher::Direction> DirectionNamed(std::string_view word)
{
    if (word == "encrypt")
        return cipher::Direction::Encrypt;
    if (word == "decrypt")
        return cipher::Direction::Decrypt;
    return std::nullopt;
}

// What the argument loop gathers before the operands are sorted into a verb and files. Both
// setters return nullopt on success and the text of the error otherwise, which ParseArguments
// passes on.
struct Parser {
    Command command;
    std::optional<cipher::Direction> direction;
    std::vector<std::string> operands;
    std::size_t operandsBeforeEnd = 0; // those before "--"

    // Options and words of direction both come through here, so mixing them is caught too. A
    // conflict is tested before a repeat: -e -d asks for a choice, while -e -e says that encrypt
    // was given more than once.
    std::optional<std::string> setDirection(cipher::Direction d)
    {
        if (direction && *direction != d)
            return "encrypt and decrypt both given: choose one";
        if (direction)
            return std::string(WordOf(d)) + " given more than once";
        direction = d;
        return std::nullopt;
    }

    // A second output is refused even when it names the same file.
    std::optional<std::string> setOutput(const std::string &file)
    {
        if (command.options.output)
            return "more than one output file given";
        if (file.empty())
            return "the output file name is empty";
        command.options.output = file;
        return std::nullopt;
    }
};

} // namespace

// Every element is parsed, the first included, so the caller must leave the program's own name
// out. Arguments are taken from left to right and the first problem ends the parse.
std::expected<Command, std::string> ParseArguments(std::span<const std::string> arguments)
{
    Parser parser;
    Options &options = parser.command.options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // A lone "-" and an empty argument are operands too. Once the options have ended
        // everything lands here, even another "--".
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            parser.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            parser.operandsBeforeEnd = parser.operands.size();
            continue;
        }
        std::optional<std::string> problem;
        if (argument.starts_with("--")) {
            const std::string_view body = std::string_view(argument).substr(2);
            // Splits at the first '=' only, so --output=a=b names the file a=b. Without one,
            // equals is npos and the name is the whole body.
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            // An argument such as --=x has no name, and since every table entry begins with the
            // empty string, it would otherwise be called ambiguous.
            if (name.empty())
                return std::unexpected("unrecognized option '" + argument + "'");
            std::vector<const LongOption *> matches;
            for (const LongOption &option : kLongOptions) {
                // An exact name wins at once and replaces any matches gathered so far, so an
                // option stays usable even if its name is the beginning of a longer one.
                if (option.name == name) {
                    matches = {&option};
                    break;
                }
                if (option.name.starts_with(name))
                    matches.push_back(&option);
            }
            if (matches.empty())
                return std::unexpected("unrecognized option '" + argument + "'");
            if (matches.size() > 1)
                return std::unexpected("option '" + argument + "' is ambiguous");
            const LongOption &option = *matches.front();
            const std::string full = "--" + std::string(option.name);
            if (!option.takesArgument && equals != std::string_view::npos)
                return std::unexpected("option '" + full + "' doesn't allow an argument");
            switch (option.option) {
            case Long::Encrypt: problem = parser.setDirection(cipher::Direction::Encrypt); break;
            case Long::Decrypt: problem = parser.setDirection(cipher::Direction::Decrypt); break;
            case Long::CodePage: options.encoding = Encoding::CodePage; break;
            case Long::Strict: options.strict = true; break;
            // Returns immediately with fresh options: no direction is needed and later arguments
            // are not looked at, but an error earlier on the line has already been returned.
            case Long::Help: return Command{Action::Help, {}};
            case Long::Version: return Command{Action::Version, {}};
            case Long::Output:
                if (equals != std::string_view::npos) {
                    problem = parser.setOutput(std::string(body.substr(equals + 1)));
                } else if (i + 1 < arguments.size()) {
                    // Takes the next argument whatever it looks like, even "-e" or "--", and the
                    // increment keeps the loop from parsing it again.
                    problem = parser.setOutput(arguments[++i]);
                } else {
                    return std::unexpected("option '" + full + "' requires an argument");
                }
                break;
            }
        } else {
            // Letters are handled in order until a problem turns up. In -eofile the e sets the
            // direction, then o takes the remaining "file" as its name; in -eo the name is the
            // next argument.
            for (std::size_t k = 1; k < argument.size() && !problem; ++k) {
                const char letter = argument[k];
                if (letter == 'e') {
                    problem = parser.setDirection(cipher::Direction::Encrypt);
                } else if (letter == 'd') {
                    problem = parser.setDirection(cipher::Direction::Decrypt);
                } else if (letter == 'o') {
                    if (k + 1 < argument.size())
                        problem = parser.setOutput(argument.substr(k + 1));
                    else if (i + 1 < arguments.size())
                        problem = parser.setOutput(arguments[++i]);
                    else
                        return std::unexpected("option requires an argument -- 'o'");
                    // Leaves the loop over the letters, because what followed the o was a file
                    // name and not more options.
                    break;
                } else {
                    return std::unexpected(std::string("invalid option -- '") + letter + "'");
                }
            }
        }
        if (problem)
            return std::unexpected(*problem);
    }

    // With no "--" on the line, every operand counts as standing before it.
    if (!optionsEnded)
        parser.operandsBeforeEnd = parser.operands.size();
    auto operand = parser.operands.begin();
    // When an option gave the direction, the first operand is already a file or a surplus verb.
    // Otherwise it must be the verb, even if it stands after "--".
    if (!parser.direction) {
        if (operand == parser.operands.end())
            return std::unexpected("say encrypt or decrypt");
        const std::optional<cipher::Direction> named = DirectionNamed(*operand);
        if (!named)
            return std::unexpected("unknown direction '" + *operand + "': say encrypt or decrypt");
        parser.direction = named;
        ++operand;
    }
    // A second word of direction before "--" is a second verb, not a file: a file of that
    // name is given after "--" or as ./encrypt.
    const auto verbs = parser.operands.begin() + static_cast<std::ptrdiff_t>(parser.operandsBeforeEnd);
    // The comparison must be < and not !=: for "-- encrypt f" no operand precedes "--", so verbs
    // is the beginning while operand has already moved one past it.
    for (auto word = operand; word < verbs; ++word) {
        // The direction is set by now, so setDirection can only return an error: the conflict for
        // "encrypt decrypt", the repeat for "encrypt encrypt".
        if (const std::optional<cipher::Direction> again = DirectionNamed(*word))
            return std::unexpected(parser.setDirection(*again).value_or(""));
    }
    options.direction = *parser.direction;
    options.inputs.assign(operand, parser.operands.end());
    // A successful parse therefore has at least one input, with "-" standing for standard input.
    if (options.inputs.empty())
        options.inputs.push_back("-");
    return parser.command;
}

std::string HelpText()
{
    // A raw string, so spaces and line breaks print just as they stand here. Nothing ties it to
    // kLongOptions or the short letters, so a change to the options must be made here as well.
    return R"(Usage: tevrin-convert encrypt|decrypt [OPTION]... [FILE]...
  or:  tevrin-convert -e|-d [OPTION]... [FILE]...
Disguise text by Tevrin's character-code shift, or bring it back: every
character's Windows-1252 code is raised (encrypt) or lowered (decrypt) by the
shift. The FILEs are converted one after the other to standard output.
With no FILE, or when FILE is -, read standard input.

  -e, --encrypt        raise every code (the same as the word encrypt)
  -d, --decrypt        lower every code (the same as the word decrypt)
  -o, --output=FILE    write to FILE instead of standard output; a regular
                         FILE is replaced only when the whole conversion
                         succeeds, a FIFO or device is written into
      --code-page      read and write Windows-1252 bytes instead of UTF-8
      --strict         treat characters outside Windows-1252 as errors
      --help           display this help and exit
      --version        output version information and exit

Every character converts on its own: line breaks, NUL and other control
characters are shifted like the rest, never changed or dropped.
"þ" and "ÿ" have no encrypted form, and NUL and SOH no plain form: such a
character is an error, named with its place (character, line and column).
Characters outside Windows-1252 convert as the code of "?", so they come back
as "?": a warning names the first and counts the rest (an error with --strict).
Bytes that are not UTF-8 are an error, named with their byte offset.
Output stops at the first error; the rest is read to report what follows.

The shift disguises text from a casual glance; it does not protect it.

Exit status:
 0  if the whole input converted,
 1  if some of it could not be converted, or a file not read or written,
 2  if the command line is wrong.
)";
}

// The pieces are joined as adjacent literals, so TEVRIN_VERSION must expand to a quoted string; a
// bare number would not compile.
std::string VersionText()
{
    return "tevrin-convert (Tevrin) " TEVRIN_VERSION "\n"
           "Copyright (C) 2026 Tevrin Software. All rights reserved.\n";
}

} // namespace convert
