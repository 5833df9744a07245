// The command line of the filter, read as GNU tools read theirs.
#pragma once

#include "convert/stream_converter.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace convert {

inline constexpr std::string_view ProgramName = "tevrin-convert";

struct Options {
    cipher::Direction direction = cipher::Direction::Encrypt;
    Encoding encoding = Encoding::Utf8;
    bool strict = false;
    std::optional<std::string> output; // standard output when empty
    std::vector<std::string> inputs; // "-" is standard input; none means standard input
};

enum class Action { Convert, Help, Version };

struct Command {
    Action action = Action::Convert;
    Options options;
};

// The command, or what is wrong with the arguments (the words after "tevrin-convert: ").
// The arguments exclude the program's own name.
std::expected<Command, std::string> ParseArguments(std::span<const std::string> arguments);

// The text of --help and of --version.
std::string HelpText();
std::string VersionText();

} // namespace convert
