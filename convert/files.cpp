// Inputs and output on POSIX systems and on Windows.
#include "convert/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace convert {
namespace {

// Opens, reads, writes and replaces files through plain descriptors, with one set of helpers per
// platform under the same names. Output::Open creates a temporary file beside the target, write
// fills it, and commit closes it and renames it over the target; without a commit the destructor
// removes it. Failures mostly travel through errno, so a caller must read it before another call
// changes it.
std::filesystem::path PathOf(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32
int OpenForReading(const std::filesystem::path &path)
{
    return _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}

int CreateExclusive(const std::filesystem::path &path)
{
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

std::ptrdiff_t ReadSome(int fd, std::uint8_t *bytes, std::size_t size)
{
    // The count is an unsigned int here, so the cap keeps the cast from dropping high bits: 4 GiB
    // would become 0, and a read of 0 looks like the end of the input.
    return _read(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

std::ptrdiff_t WriteSome(int fd, const std::uint8_t *bytes, std::size_t size)
{
    return _write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

int CloseFile(int fd)
{
    return _close(fd);
}

bool Replace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // Windows reports through GetLastError, but commit builds its message from errno, so the code
    // is carried over.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

void RemoveOnSignal(const std::filesystem::path &)
{
}
#else
int OpenForReading(const std::filesystem::path &path)
{
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int CreateExclusive(const std::filesystem::path &path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

std::ptrdiff_t ReadSome(int fd, std::uint8_t *bytes, std::size_t size)
{
    // A signal that arrives before any data makes the call fail with EINTR; that is no error of
    // the file, so the call is repeated.
    std::ptrdiff_t got;
    do
        got = ::read(fd, bytes, size);
    while (got < 0 && errno == EINTR);
    return got;
}

std::ptrdiff_t WriteSome(int fd, const std::uint8_t *bytes, std::size_t size)
{
    std::ptrdiff_t put;
    do
        put = ::write(fd, bytes, size);
    while (put < 0 && errno == EINTR);
    return put;
}

int CloseFile(int fd)
{
    return close(fd);
}

bool Replace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// The temporary file that an interrupt removes before the program ends.
char g_temporary[4096];

// Calls just unlink, signal and raise, which POSIX allows in a signal handler. The default action
// is restored before the signal is raised again, so that the program ends by that signal and its
// parent can tell.
extern "C" void RemoveTemporaryAndEnd(int signal)
{
    if (g_temporary[0] != '\0')
        unlink(g_temporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void RemoveOnSignal(const std::filesystem::path &path)
{
    const std::string &name = path.native();
    // The closing zero needs room too, so 4095 bytes is the longest name that fits; for a longer
    // one no handler is installed.
    if (name.size() >= sizeof g_temporary)
        return;
    std::memcpy(g_temporary, name.c_str(), name.size() + 1);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, RemoveTemporaryAndEnd);
}
#endif

} // namespace

void UseBinaryStandardStreams()
{
#ifdef _WIN32
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#endif
}

void WriteError(std::string_view line)
{
    std::string text(line);
    text += '\n';
#ifdef _WIN32
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode)) {
        // The first call only measures: an output size of 0 makes it return the count of wide
        // characters, which the second call fills in.
        const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
        DWORD written = 0;
        WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    std::size_t done = 0;
    while (done < text.size()) {
        const std::ptrdiff_t put = WriteSome(2, bytes + done, text.size() - done);
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

std::optional<Input> Input::Open(const std::string &name)
{
    if (name == "-")
        return Input(0, "standard input");
    const int fd = OpenForReading(PathOf(name));
    if (fd < 0)
        return std::nullopt;
    return Input(fd, name);
}

// Open returns its Input through an optional, which moves it. The source keeps -1, so its
// destructor does not close the descriptor that the new object owns.
Input::Input(Input &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_name(std::move(other.m_name))
{
}

Input::~Input()
{
    // Descriptor 0 is standard input, which was not opened here and so is not closed.
    if (m_fd > 0)
        CloseFile(m_fd);
}

std::ptrdiff_t Input::read(std::span<std::uint8_t> buffer)
{
    return ReadSome(m_fd, buffer.data(), buffer.size());
}

std::optional<Output> Output::Open(const std::optional<std::string> &file, std::string &error)
{
    Output output;
    if (!file) {
        output.m_fd = 1;
        output.m_name = "standard output";
        return output;
    }
    output.m_name = *file;
    // Through a symbolic link, the file it leads to is replaced, and the link stays.
    std::error_code ec;
    std::filesystem::path target = PathOf(*file);
    if (std::filesystem::is_symlink(target, ec)) {
        if (std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec); !ec)
            target = resolved;
    }
    const std::filesystem::file_status status = std::filesystem::status(target, ec);
    if (std::filesystem::is_directory(status)) {
        error = *file + ": " + ErrorText(EISDIR);
        return std::nullopt;
    }
    // The temporary file shares the target's directory, so the final rename stays within one
    // directory; a bare name such as out.txt has no parent path and gets ".".
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    const std::filesystem::path base = target.filename();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // The salt only spreads the names. What keeps two runs from sharing a file is
        // CreateExclusive, which fails with EEXIST when the name is taken.
        const unsigned long salt = static_cast<unsigned long>(std::hash<std::string>{}(*file))
                                   ^ static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&output))
                                   ^ static_cast<unsigned long>(std::time(nullptr)) ^ attempt * 2654435761u;
        std::filesystem::path temporary = directory;
        temporary /= base;
        temporary += ".";
        temporary += std::to_string(salt % 1000000);
        temporary += ".tmp";
        output.m_fd = CreateExclusive(temporary);
        if (output.m_fd >= 0) {
            output.m_temporary = temporary;
            break;
        }
        if (errno != EEXIST) {
            error = *file + ": " + ErrorText(errno);
            return std::nullopt;
        }
    }
    if (output.m_fd < 0) {
        error = *file + ": " + ErrorText(EEXIST);
        return std::nullopt;
    }
    output.m_target = target;
    RemoveOnSignal(output.m_temporary);
#ifndef _WIN32
    // The new file gets the old one's permissions, or those of any new file.
    mode_t mode;
    if (std::filesystem::exists(status)) {
        struct stat old = {};
        // The mask drops the file type bits: 0100644 becomes 0644.
        mode = stat(target.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644;
    } else {
        // The mask can only be read by setting it, so it is put back at once; 022 gives 0666 &
        // ~022 = 0644. It belongs to the whole process, and Run gets here before it makes the
        // converter.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(output.m_fd, mode);
#endif
    return output;
}

Output::Output(Output &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_name(std::move(other.m_name))
    , m_target(std::move(other.m_target))
    , m_temporary(std::move(other.m_temporary))
{
    // A moved-from path need not be empty, and a name left here would make the source's destructor
    // delete the file that the new object is still writing.
    other.m_temporary.clear();
}

Output::~Output()
{
    abandon();
}

void Output::abandon()
{
    // An empty name means standard output, a committed file or a moved-from object: nothing to
    // remove, and descriptor 1 stays open.
    if (m_temporary.empty())
        return;
    if (m_fd >= 0)
        CloseFile(m_fd);
    m_fd = -1;
    std::error_code ec;
    std::filesystem::remove(m_temporary, ec);
    m_temporary.clear();
}

bool Output::write(std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::ptrdiff_t put = WriteSome(m_fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            // A write of 0 bytes leaves errno as it was, so it is set for the caller's message.
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool Output::commit(std::string &error)
{
    if (m_temporary.empty())
        return true;
    // Closing comes before the rename because it can still report a failed write, and m_fd becomes
    // -1 so that abandon does not close it twice.
    const int closed = CloseFile(m_fd);
    m_fd = -1;
    if (closed != 0 || !Replace(m_temporary, m_target)) {
        // The message is built before abandon, whose own calls may change errno.
        error = m_name + ": " + ErrorText(errno);
        abandon();
        return false;
    }
    m_temporary.clear();
    return true;
}

} // namespace convert
