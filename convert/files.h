// The filter's inputs and output: raw bytes, unbuffered, never translated (a Windows
// console program's standard streams are switched to binary).
#pragma once

#include "convert/mapped_input.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace convert {

// The most that one read takes, and the size of a piece of a mapped file: 256 KiB.
inline constexpr std::size_t ReadSize = 256 * 1024;

// Opens standard input, output and error on the null device where they are closed, so that
// no file of the filter's takes their numbers and a write to a closed one still fails (as
// GNU tools do, each the wrong way round); switches them to binary on Windows.
void PrepareStandardStreams();

// Writes a message line to standard error: UTF-8, or wide characters to a Windows console.
void WriteError(std::string_view line);

// The text of an errno value.
std::string ErrorText(int error);

class Output;

// A file, or standard input, read from start to end.
class Input
{
public:
    // Standard input for "-"; errno is set when the file does not open.
    static std::optional<Input> Open(const std::string &name);
    Input(Input &&other) noexcept;
    Input &operator=(Input &&) = delete;
    ~Input();

    // Fills as much of the buffer as one read gives; 0 at the end, -1 on an error (errno).
    std::ptrdiff_t read(std::span<std::uint8_t> buffer);

    // The rest of a regular file of some size, mapped, to convert in place; reading goes on
    // after it. Null where the input is not mapped.
    std::unique_ptr<MappedInput> map() { return MappedInput::Map(m_fd); }

    // "standard input", or the name given.
    const std::string &name() const { return m_name; }

    // Whether the output is written in place into this very file while some of it is still
    // to be read: converting it could read its own output without end, so it is refused,
    // as cat refuses it.
    bool isWrittenBy(const Output &output) const;

private:
    Input(int fd, std::string name)
        : m_fd(fd)
        , m_name(std::move(name))
    {
    }
    int m_fd = -1;
    std::string m_name;
};

// Standard output; or, for -o, a regular file (or a new name) written beside itself and put
// in its place only when everything has been written, so that a run that fails leaves any
// earlier file as it was; or anything else (a FIFO, a device, standard output again) opened
// and written into, as a shell redirection does. A signal that ends the run, or a Windows
// console's Ctrl+C, removes the file beside.
class Output
{
public:
    static std::optional<Output> Open(const std::optional<std::string> &file, std::string &error);
    Output(Output &&other) noexcept;
    Output &operator=(Output &&) = delete;
    ~Output(); // removes a temporary file that was not committed

    // Writes all of the bytes; false on an error (errno). On a Windows console they are
    // shown as characters, decoded from UTF-8 or, after useCodePage(), from Windows-1252.
    bool write(std::span<const std::uint8_t> bytes);
    void useCodePage() { m_codePage = true; }

    // Closes the output and, for a file, puts it in place; false with a message on failure.
    bool commit(std::string &error);

    // For messages: "standard output" or the file's name.
    const std::string &name() const { return m_name; }

private:
    friend class Input;
    Output() = default;
    void abandon();

    bool writeConsole(std::span<const std::uint8_t> bytes);

    int m_fd = -1;
    bool m_owned = false; // a file opened here, closed by commit()
    std::string m_name;
    std::filesystem::path m_target; // empty when written in place
    std::filesystem::path m_temporary; // beside the target
    bool m_console = false; // a Windows console
    bool m_codePage = false;
    std::string m_pending; // the start of a character that the last write to a console cut off
};

} // namespace convert
