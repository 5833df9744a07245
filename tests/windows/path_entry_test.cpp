// The install folder as an entry of PATH: added once at the end, taken out alone, and
// every other entry, empty ones and separators included, kept exactly.
#include "installer/path_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// It holds a space and has no trailing backslash; the cases add the backslash or change the case
// where they need to.
const std::wstring kFolder = L"C:\\Program Files\\Tevrin";

struct Case {
    const char *name;
    std::wstring path;
    // No value means the path needs no change. That differs from an empty string, which is a real
    // result: taking out the only entry leaves L"".
    std::optional<std::wstring> expected;
};

TEST(path_entry, folder_is_added_at_the_end_once)
{
    const std::vector<Case> cases = {
        {"empty value", L"", kFolder},
        {"after the last entry", L"%SystemRoot%\\system32;C:\\bin", L"%SystemRoot%\\system32;C:\\bin;" + kFolder},
        {"a trailing separator is not doubled", L"C:\\bin;", L"C:\\bin;" + kFolder},
        {"empty entries kept", L"C:\\bin;;D:\\x", L"C:\\bin;;D:\\x;" + kFolder},
        {"already there", L"C:\\bin;" + kFolder + L";D:\\x", std::nullopt},
        {"already there in other case", L"c:\\program files\\TEVRIN", std::nullopt},
        {"already there with a trailing backslash", L"C:\\bin;" + kFolder + L"\\", std::nullopt},
        {"a longer folder is another folder", L"C:\\Program Files\\Tevrin2", L"C:\\Program Files\\Tevrin2;" + kFolder},
    };
    // EXPECT_EQ lets the remaining cases run after a failure, and the name tells which one it was.
    for (const Case &c : cases)
        EXPECT_EQ(path_entry::WithFolder(c.path, kFolder), c.expected) << c.name;
}

TEST(path_entry, folder_is_taken_out_with_its_separator_alone)
{
    // One separator goes with the folder: the one after it for a first entry, the one before it
    // for a last entry. So ";C:\bin;;" followed by the folder becomes ";C:\bin;", and the other
    // empty entries stay.
    const std::vector<Case> cases = {
        {"last entry", L"C:\\bin;" + kFolder, L"C:\\bin"},
        {"first entry", kFolder + L";C:\\bin", L"C:\\bin"},
        {"middle entry", L"C:\\bin;" + kFolder + L";D:\\x", L"C:\\bin;D:\\x"},
        {"only entry", kFolder, L""},
        {"only the last of two", L"C:\\bin;" + kFolder + L";D:\\x;" + kFolder, L"C:\\bin;" + kFolder + L";D:\\x"},
        {"in other case", L"C:\\bin;C:\\PROGRAM FILES\\tevrin\\", L"C:\\bin"},
        {"empty entries kept", L";C:\\bin;;" + kFolder, L";C:\\bin;"},
        {"not there", L"C:\\bin;C:\\Program Files\\Tevrin2", std::nullopt},
        {"empty value", L"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(path_entry::WithoutFolder(c.path, kFolder), c.expected) << c.name;
}

TEST(path_entry, a_long_path_comes_back_whole)
{
    std::wstring path = L"%SystemRoot%\\system32";
    // The number makes each entry different, and the loop runs until the path has at least 20000
    // characters.
    for (int i = 0; path.size() < 20000; ++i)
        path += L";D:\\tools\\some program number " + std::to_wstring(i) + L"\\bin";
    const std::optional<std::wstring> added = path_entry::WithFolder(path, kFolder);
    // ASSERT stops the test here, as the lines below read the value.
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, path + L";" + kFolder);
    // Taking the folder out again must give back the very path it was added to.
    EXPECT_EQ(path_entry::WithoutFolder(*added, kFolder), path);
}

} // namespace
