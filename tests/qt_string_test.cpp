// Tests of the bridge between the exact text's code units and Qt's strings.
#include "text_view/document/qt_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(exact_text, qstring_and_view_share_every_unit)
{
    // A leading U+FEFF and a lone surrogate are units like any other here.
    const std::u16string units = u"\uFEFFa\xD800\U0001F600";
    const QString text = toQString(units);
    EXPECT_EQ(text.size(), 5);
    EXPECT_EQ(toView(text), units);
    EXPECT_EQ(toView(text).data(), reinterpret_cast<const char16_t *>(text.utf16()));
}

} // namespace
