/*
 * Runs the OK checks of the user dialog in a fixed order and returns the first failure together
 * with the field to focus. When every check passes, the result is empty.
 */
#include "directory/InputUserCheck.h"

#include "util/Paths.h"
#include "util/Text.h"

namespace rd {

InputUserCheck CheckInputUser(bool passwordOnly, const std::string& id, const std::string& name,
                              const std::string& password, const std::string& checkPassword,
                              const std::function<bool(const std::string&)>& userIDExists)
{
    if (!passwordOnly) {
        const std::string trimmedID = TrimWide(id);
        if (trimmedID.empty())
            return {"ユーザーＩＤを入力してください。", InputUserField::ID};
        if (userIDExists && userIDExists(trimmedID))
            return {"すでに同じユーザーＩＤが存在します。", InputUserField::ID};
        if (!IsValidFolderName(trimmedID))
            return {"ユーザーＩＤに、フォルダ名に使用できない文字が含まれています。", InputUserField::ID};
        if (TrimWide(name).empty())
            return {"ユーザー名を入力してください。", InputUserField::Name};
    }
    // Both texts are trimmed before they are compared, so blanks around either field never cause a
    // mismatch. With passwordOnly this is the only check that runs.
    if (TrimWide(password) != TrimWide(checkPassword))
        return {"パスワードが違います。", InputUserField::CheckPassword};
    return {};
}

} // namespace rd
