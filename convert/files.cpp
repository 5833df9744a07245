// Inputs and output on POSIX systems and on Windows.
#include "convert/files.h"

#include "convert/messages.h"
#include "convert/temporary_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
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

void GrowPipe(int)
{
}
#else
int OpenForReading(const std::filesystem::path &path)
{
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

// A pipe's buffer is grown to 1 MiB, the most a user may give one by default, where it is
// smaller: through the usual 64 KiB, each read or write is a quarter of a piece, with a
// turn of the program on the other side between them, and no piece is ever read whole to
// be converted beside the next one's read.
void GrowPipe(int fd)
{
#ifdef F_SETPIPE_SZ
    constexpr int kPipeSize = 1024 * 1024;
    struct stat status = {};
    if (fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && fcntl(fd, F_GETPIPE_SZ) < kPipeSize)
        fcntl(fd, F_SETPIPE_SZ, kPipeSize); // refused past the user's share of pipe memory: as it was
#else
    (void)fd;
#endif
}

// True for a symbolic link that the kernel's protected-symlinks rule keeps a program from
// following: in a sticky, world-writable folder (/tmp), owned by neither this user nor the
// folder's owner.
bool IsPlantedLink(const std::filesystem::path &link, const struct stat &linkStatus)
{
    const std::filesystem::path folder = link.has_parent_path() ? link.parent_path() : ".";
    struct stat status = {};
    if (stat(folder.c_str(), &status) != 0)
        return false;
    return (status.st_mode & S_ISVTX) && (status.st_mode & S_IWOTH) && linkStatus.st_uid != geteuid()
           && linkStatus.st_uid != status.st_uid;
}

// The path at the end of the links from path (path itself when it is none), which may not
// exist; 0 in error, else the errno, or -1 for a planted link.
int FollowLinks(std::filesystem::path &path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status = {};
        if (lstat(path.c_str(), &status) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode))
            return 0;
        if (IsPlantedLink(path, status))
            return -1;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec)
            return ec.value();
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return ELOOP;
}

std::string PlantedLinkText(const std::string &quotedName)
{
    return quotedName
           + ": not following a symbolic link that another user owns in a shared folder"
             " (sticky and writable by all)";
}
#endif

} // namespace

void PrepareStandardStreams()
{
#ifdef _WIN32
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#else
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is fd itself. Opened for the use it is not meant for, so
        // that reading a closed input or writing a closed output is still an error.
        const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened != fd) {
            if (opened >= 0)
                close(opened);
            _exit(1); // with no standard error, there is no one to tell
        }
    }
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
    if (name == "-") {
        GrowPipe(0);
        return Input(0, "standard input");
    }
    const int fd = OpenForReading(PathOf(name));
    if (fd < 0)
        return std::nullopt;
    GrowPipe(fd);
    return Input(fd, QuoteName(name));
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

bool Input::isWrittenBy(const Output &output) const
{
#ifdef _WIN32
    (void)output;
    return false;
#else
    // A temporary file beside the target is never an input; standard output, a FIFO or a
    // device written in place may be the input itself (`tevrin-convert -e f >> f`).
    if (!output.m_target.empty())
        return false;
    struct stat in = {};
    struct stat out = {};
    if (fstat(m_fd, &in) != 0 || fstat(output.m_fd, &out) != 0 || !S_ISREG(in.st_mode) || !S_ISREG(out.st_mode)
        || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        return false;
    const off_t readAt = lseek(m_fd, 0, SEEK_CUR);
    return readAt >= 0 && readAt < in.st_size;
#endif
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
        GrowPipe(1);
#ifdef _WIN32
        DWORD mode = 0;
        output.m_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#endif
        return output;
    }
    output.m_name = QuoteName(*file);
    const auto failure = [&](int why) {
        error = output.m_name + ": " + ErrorText(why);
        return std::nullopt;
    };
    std::filesystem::path target = PathOf(*file);
#ifdef _WIN32
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        if (std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec); !ec)
            target = resolved;
    }
    if (std::filesystem::is_directory(target, ec))
        return failure(EISDIR);
    // A device (NUL, CON, COM1) or a pipe: written into, as cmd's > does.
    const HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            output.m_fd = _open_osfhandle(reinterpret_cast<intptr_t>(existing), _O_WRONLY | _O_BINARY);
            if (output.m_fd < 0) {
                CloseHandle(existing);
                return failure(EIO);
            }
            output.m_owned = true;
            return output;
        }
        CloseHandle(existing);
    }
#else
    struct stat linkStatus = {};
    if (lstat(target.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode) && IsPlantedLink(target, linkStatus)) {
        error = PlantedLinkText(output.m_name);
        return std::nullopt;
    }
    struct stat status = {};
    const bool exists = stat(target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        return failure(errno);
    if (exists && S_ISDIR(status.st_mode))
        return failure(EISDIR);
    // A link to standard output itself (/dev/stdout): written as standard output is, so
    // that a log it appends to keeps what it had.
    struct stat standardOutput = {};
    if (exists && S_ISLNK(linkStatus.st_mode) && fstat(1, &standardOutput) == 0
        && standardOutput.st_dev == status.st_dev && standardOutput.st_ino == status.st_ino) {
        output.m_fd = 1;
        GrowPipe(1);
        return output;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A FIFO or a device: written into, as a shell's > does; it cannot be replaced.
        output.m_fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (output.m_fd < 0)
            return failure(errno);
        output.m_owned = true;
        GrowPipe(output.m_fd);
        return output;
    }
    // Through links, the file at their end is replaced, or made when it is not there.
    if (const int why = FollowLinks(target); why == -1) {
        error = PlantedLinkText(output.m_name);
        return std::nullopt;
    } else if (why != 0) {
        return failure(why);
    }
#endif
    output.m_fd = CreateTemporaryBeside(target, output.m_temporary);
    if (output.m_fd < 0)
        return failure(errno);
    output.m_owned = true;
    output.m_target = target;
    if (const int why = KeepRights(output.m_fd, target); why != 0)
        return failure(why);
    return output;
}

Output::Output(Output &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_owned(std::exchange(other.m_owned, false))
    , m_name(std::move(other.m_name))
    , m_target(std::move(other.m_target))
    , m_temporary(std::move(other.m_temporary))
    , m_console(other.m_console)
    , m_codePage(other.m_codePage)
    , m_pending(std::move(other.m_pending))
{
    other.m_temporary.clear();
}

Output::~Output()
{
    abandon();
    if (m_owned && m_fd >= 0)
        CloseFile(m_fd);
}

void Output::abandon()
{
    if (m_temporary.empty())
        return;
    if (m_fd >= 0)
        CloseFile(m_fd);
    m_fd = -1;
    RemoveTemporary(m_temporary);
    m_temporary.clear();
}

bool Output::write(std::span<const std::uint8_t> bytes)
{
    if (m_console)
        return writeConsole(bytes);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::ptrdiff_t put = WriteSome(m_fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool Output::writeConsole([[maybe_unused]] std::span<const std::uint8_t> bytes)
{
#ifdef _WIN32
    // The console shows characters, not bytes in its own code page: UTF-16 through
    // WriteConsoleW, whole characters only (a cut one waits for the rest).
    std::string text = std::exchange(m_pending, {});
    text.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    unsigned codePage = 1252;
    if (!m_codePage) {
        codePage = CP_UTF8;
        std::size_t whole = text.size();
        for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            const auto byte = static_cast<std::uint8_t>(text[text.size() - back]);
            if ((byte & 0xC0) == 0x80)
                continue;
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > back)
                whole = text.size() - back;
            break;
        }
        m_pending = text.substr(whole);
        text.resize(whole);
    }
    if (text.empty())
        return true;
    const int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        const auto part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
        if (!WriteConsoleW(console, wide.data() + done, part, &written, nullptr) || written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
#endif
    return true;
}

bool Output::commit(std::string &error)
{
    if (m_temporary.empty()) {
        if (!m_pending.empty()) {
            m_console = false; // the cut character goes out as it is
            write({reinterpret_cast<const std::uint8_t *>(m_pending.data()), m_pending.size()});
            m_pending.clear();
        }
        if (m_owned && m_fd >= 0 && CloseFile(std::exchange(m_fd, -1)) != 0) {
            error = m_name + ": " + ErrorText(errno);
            return false;
        }
        return true;
    }
    // On the disk before its name is: a crash right after the rename leaves the new text,
    // never an empty file.
#ifdef _WIN32
    const bool synced = _commit(m_fd) == 0;
#else
    const bool synced = fsync(m_fd) == 0;
#endif
    const int closed = CloseFile(m_fd);
    m_fd = -1;
    if (!synced || closed != 0 || !PutInPlace(m_temporary, m_target)) {
        error = m_name + ": " + ErrorText(errno);
        abandon();
        return false;
    }
    m_temporary.clear();
    return true;
}

} // namespace convert
