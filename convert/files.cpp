// Inputs and output on POSIX systems and on Windows.
#include "convert/files.h"

#include "convert/messages.h"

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
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace convert {
namespace {

std::filesystem::path PathOf(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32
// The temporary file that a console's Ctrl+C or Ctrl+Break removes before the program ends.
wchar_t g_temporary[32768];

BOOL WINAPI RemoveTemporaryAndEnd(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // The file was opened with FILE_SHARE_DELETE, so it goes even while it is open.
    if (g_temporary[0] != L'\0')
        DeleteFileW(g_temporary);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

int OpenForReading(const std::filesystem::path &path)
{
    return _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}

int CreateTemporary(const std::filesystem::path &path)
{
    const std::wstring &name = path.native();
    if (name.size() >= std::size(g_temporary)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        errno = why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS      ? EEXIST
                : why == ERROR_PATH_NOT_FOUND || why == ERROR_FILE_NOT_FOUND ? ENOENT
                : why == ERROR_ACCESS_DENIED                                 ? EACCES
                                                                             : EIO;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return -1;
    }
    std::copy(name.begin(), name.end(), g_temporary);
    g_temporary[name.size()] = L'\0';
    SetConsoleCtrlHandler(RemoveTemporaryAndEnd, TRUE);
    return fd;
}

void ForgetTemporary()
{
    g_temporary[0] = L'\0';
}

std::ptrdiff_t ReadSome(int fd, std::uint8_t *bytes, std::size_t size)
{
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
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}
#else
int OpenForReading(const std::filesystem::path &path)
{
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

std::ptrdiff_t ReadSome(int fd, std::uint8_t *bytes, std::size_t size)
{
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

// Every signal whose default ends the program and that a program may catch, but for those
// that report a fault of its own (SIGSEGV, SIGBUS...): the set that GNU sort cleans up on,
// with SIGUSR1 and SIGUSR2.
constexpr int kEndingSignals[] = {SIGALRM, SIGHUP,  SIGINT,  SIGPIPE, SIGPOLL,   SIGPROF, SIGQUIT,
                                  SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGXFSZ};

// The temporary file that a signal removes before the program ends.
char g_temporary[4096];

extern "C" void RemoveTemporaryAndEnd(int signal)
{
    if (g_temporary[0] != '\0')
        unlink(g_temporary);
    // Blocked while its handler runs: it ends the program as the handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

sigset_t EndingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals)
        sigaddset(&set, signal);
    return set;
}

// Holds back the ending signals while the temporary file's name changes.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        const sigset_t set = EndingSignals();
        pthread_sigmask(SIG_BLOCK, &set, &m_before);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t m_before;
};

// Catches the ending signals, but for those ignored at start (nohup's SIGHUP, a background
// job's SIGINT), which stay ignored.
void CatchEndingSignals()
{
    static bool caught = false;
    if (std::exchange(caught, true))
        return;
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndEnd;
    action.sa_mask = EndingSignals();
    for (const int signal : kEndingSignals) {
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

int CreateTemporary(const std::filesystem::path &path)
{
    const std::string &name = path.native();
    if (name.size() >= sizeof g_temporary) {
        errno = ENAMETOOLONG;
        return -1;
    }
    CatchEndingSignals();
    const SignalsHeld held;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        std::memcpy(g_temporary, name.c_str(), name.size() + 1);
    return fd;
}

void ForgetTemporary()
{
    g_temporary[0] = '\0';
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
    return Input(fd, QuoteName(name));
}

Input::Input(Input &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_name(std::move(other.m_name))
{
}

Input::~Input()
{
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
        return output;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A FIFO or a device: written into, as a shell's > does; it cannot be replaced.
        output.m_fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (output.m_fd < 0)
            return failure(errno);
        output.m_owned = true;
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
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    const std::filesystem::path base = target.filename();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const unsigned long salt = static_cast<unsigned long>(std::hash<std::string>{}(*file))
                                   ^ static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&output))
                                   ^ static_cast<unsigned long>(std::time(nullptr)) ^ attempt * 2654435761u;
        std::filesystem::path temporary = directory;
        temporary /= base;
        temporary += ".";
        temporary += std::to_string(salt % 1000000);
        temporary += ".tmp";
        output.m_fd = CreateTemporary(temporary);
        if (output.m_fd >= 0) {
            output.m_temporary = temporary;
            output.m_owned = true;
            break;
        }
        if (errno != EEXIST)
            return failure(errno);
    }
    if (output.m_fd < 0)
        return failure(EEXIST);
    output.m_target = target;
#ifndef _WIN32
    // The new file gets the old one's owner, group and permissions where this process may
    // give them (root may), or those of any new file.
    mode_t mode;
    struct stat old = {};
    if (stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(output.m_fd, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM || geteuid() == 0)
                return failure(errno);
            // Another user's file: it becomes this user's, in the old group where this user
            // is in it, and without set-user or set-group rights it no longer deserves.
            if (fchown(output.m_fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
                return failure(errno);
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(output.m_fd, mode) != 0)
        return failure(errno);
#endif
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
    {
#ifndef _WIN32
        const SignalsHeld held;
#endif
        std::error_code ec;
        std::filesystem::remove(m_temporary, ec);
        ForgetTemporary();
    }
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
    bool replaced = false;
    if (synced && closed == 0) {
#ifndef _WIN32
        const SignalsHeld held;
#endif
        replaced = Replace(m_temporary, m_target);
        if (replaced)
            ForgetTemporary();
    }
    if (!replaced) {
        error = m_name + ": " + ErrorText(errno);
        abandon();
        return false;
    }
    m_temporary.clear();
    return true;
}

} // namespace convert
