// Tests of the shift cipher.
#include "cipher/shift_cipher.h"

#include <gtest/gtest.h>

using namespace cipher;

TEST(cipher, three_letters_shift_up_and_back)
{
    const auto encrypted = EncryptText(u"abc");
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(*encrypted, u"cde");
    EXPECT_EQ(DecryptText(*encrypted).value(), u"abc");
}
