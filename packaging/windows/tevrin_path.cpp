// tevrin-path: adds the install folder to a PATH in the registry, or takes it out, for the
// installer and the uninstaller. The value is read and written whole, however long.
//
// Usage: tevrin-path add|remove user|machine FOLDER
// Exit status: 0 changed, 1 nothing to change (already there, or not there), 2 failed.
#include "installer/path_entry.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kChanged = 0;
constexpr int kUnchanged = 1;
constexpr int kFailed = 2;

int Fail(const wchar_t *what, LSTATUS status)
{
    std::fwprintf(stderr, L"tevrin-path: %ls (error %ld)\n", what, static_cast<long>(status));
    return kFailed;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring verb = argc == 4 ? argv[1] : L"";
    const std::wstring scope = argc == 4 ? argv[2] : L"";
    if ((verb != L"add" && verb != L"remove") || (scope != L"user" && scope != L"machine")) {
        std::fwprintf(stderr, L"usage: tevrin-path add|remove user|machine FOLDER\n");
        return kFailed;
    }
    const std::wstring folder = argv[3];

    HKEY root = scope == L"user" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const wchar_t *keyName =
        scope == L"user" ? L"Environment" : L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(root, keyName, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return Fail(L"cannot open the environment in the registry", status);

    // Read as it is stored: references such as %SystemRoot% stay unexpanded, and the type
    // (REG_EXPAND_SZ or REG_SZ) is written back as it was.
    DWORD type = REG_EXPAND_SZ;
    std::wstring path;
    std::vector<wchar_t> buffer(1024);
    while (true) {
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &bytes);
        if (status == ERROR_MORE_DATA) {
            buffer.resize(bytes / sizeof(wchar_t) + 1);
            continue;
        }
        if (status == ERROR_FILE_NOT_FOUND) {
            type = REG_EXPAND_SZ;
            break;
        }
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            return Fail(L"cannot read Path", status);
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            RegCloseKey(key);
            return Fail(L"Path is not a string", ERROR_INVALID_DATA);
        }
        path.assign(buffer.data(), bytes / sizeof(wchar_t));
        while (!path.empty() && path.back() == L'\0')
            path.pop_back();
        break;
    }

    const std::optional<std::wstring> changed =
        verb == L"add" ? path_entry::WithFolder(path, folder) : path_entry::WithoutFolder(path, folder);
    if (!changed) {
        RegCloseKey(key);
        return kUnchanged;
    }
    if (changed->empty()) {
        // Nothing is left but what was added: the value goes, as it was before.
        status = RegDeleteValueW(key, L"Path");
    } else {
        status = RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE *>(changed->c_str()),
                                static_cast<DWORD>((changed->size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return Fail(L"cannot write Path", status);

    // Explorer, and the consoles it starts from now on, read the environment again.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        5000, &result);
    return kChanged;
}
