// The user dialog's checks, without the dialog.
#include "directory/InputUserCheck.h"

#include <gtest/gtest.h>

using namespace rd;

TEST(InputUserCheck, ChecksInOrderAndNamesTheFieldToFocus)
{
    auto exists = [](const std::string& id) { return id == "tanaka"; };
    struct Case {
        bool passwordOnly;
        std::string id, name, password, check, message;
        InputUserField focus;
    } cases[] = {
        {false, " \u3000", "田中", "", "", "ユーザーＩＤを入力してください。", InputUserField::ID},
        {false, " tanaka ", "田中", "", "", "すでに同じユーザーＩＤが存在します。", InputUserField::ID},
        // The duplicate check is exact: another case is a new ID.
        {false, "Tanaka", "田中", "", "", "", InputUserField::None},
        {false, "a,b", "x", "", "", "ユーザーＩＤに、フォルダ名に使用できない文字が含まれています。",
         InputUserField::ID},
        {false, "a;b", "x", "", "", "ユーザーＩＤに、フォルダ名に使用できない文字が含まれています。",
         InputUserField::ID},
        {false, "a\\b", "x", "", "", "ユーザーＩＤに、フォルダ名に使用できない文字が含まれています。",
         InputUserField::ID},
        {false, "suzuki", " ", "", "", "ユーザー名を入力してください。", InputUserField::Name},
        {false, "suzuki", "鈴木", "pw", "pW", "パスワードが違います。", InputUserField::CheckPassword},
        {false, "suzuki", "鈴木", " pw", "pw\u3000", "", InputUserField::None},
        // Only the passwords are checked for a new password; an empty one is accepted.
        {true, "", "", "a", "b", "パスワードが違います。", InputUserField::CheckPassword},
        {true, "", "", "", "", "", InputUserField::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + "|" + c.name + "|" + c.password);
        const InputUserCheck r = CheckInputUser(c.passwordOnly, c.id, c.name, c.password, c.check, exists);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.focus, c.focus);
    }
    // Without the editor's duplicate check every valid ID passes.
    EXPECT_EQ(CheckInputUser(false, "tanaka", "田中", "", "", nullptr).message, "");
}
