// The file beside the target, on POSIX systems and on Windows: made new, given the old
// file's rights, renamed into place, and removed by a signal that ends the run.
#include "convert/temporary_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace convert {
namespace {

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

bool Replace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}
#else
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
#endif

} // namespace

int CreateTemporaryBeside(const std::filesystem::path &target, std::filesystem::path &temporary)
{
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    const std::filesystem::path base = target.filename();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const unsigned long salt =
            static_cast<unsigned long>(std::hash<std::filesystem::path::string_type>{}(target.native()))
            ^ static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&temporary))
            ^ static_cast<unsigned long>(std::time(nullptr)) ^ attempt * 2654435761u;
        std::filesystem::path name = directory;
        name /= base;
        name += ".";
        name += std::to_string(salt % 1000000);
        name += ".tmp";
        const int fd = CreateTemporary(name);
        if (fd >= 0) {
            temporary = std::move(name);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int KeepRights([[maybe_unused]] int fd, [[maybe_unused]] const std::filesystem::path &target)
{
#ifndef _WIN32
    mode_t mode;
    struct stat old = {};
    if (stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM || geteuid() == 0)
                return errno;
            // Another user's file: it becomes this user's, in the old group where this user
            // is in it, and without set-user or set-group rights it no longer deserves.
            if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
                return errno;
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0)
        return errno;
#endif
    return 0;
}

bool PutInPlace(const std::filesystem::path &temporary, const std::filesystem::path &target)
{
#ifndef _WIN32
    const SignalsHeld held;
#endif
    if (!Replace(temporary, target))
        return false;
    ForgetTemporary();
    return true;
}

void RemoveTemporary(const std::filesystem::path &temporary)
{
#ifndef _WIN32
    const SignalsHeld held;
#endif
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    ForgetTemporary();
}

} // namespace convert
