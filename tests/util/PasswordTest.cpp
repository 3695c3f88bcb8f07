/*
 * Checks HashPassword and VerifyPassword as a pair: two hashes of one password both start with the
 * argon2id prefix, differ from each other and never hold the clear text, and only the exact
 * password verifies.
 */
#include "util/Password.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

TEST(Password, HashIsSaltedArgon2idAndVerifiesExactly)
{
    const std::string h1 = HashPassword("kolve");
    const std::string h2 = HashPassword("kolve");
    EXPECT_EQ(h1.rfind("$argon2id$", 0), 0u);
    EXPECT_NE(h1, h2); // salted
    EXPECT_EQ(h1.find("kolve"), std::string::npos);
    EXPECT_TRUE(VerifyPassword(h1, "kolve"));
    EXPECT_TRUE(VerifyPassword(h2, "kolve"));
    for (const char* wrong : {"Kolve", "kolve ", "", "kolv"})
        EXPECT_FALSE(VerifyPassword(h1, wrong)) << wrong;
    const std::string empty = HashPassword("");
    EXPECT_TRUE(VerifyPassword(empty, ""));
    EXPECT_FALSE(VerifyPassword(empty, "x"));
}

TEST(Password, MalformedOrClearStoredValuesNeverVerify)
{
    // Each value is also given as its own password, so a clear-text or cut-off stored value must
    // still fail.
    for (const char* stored : {"", "kolve", "$argon2id$", "$argon2id$v=19$m=65536,t=2,p=1$broken"})
        EXPECT_FALSE(VerifyPassword(stored, stored)) << stored;
}

} // namespace
} // namespace rd
