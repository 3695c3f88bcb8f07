#pragma once
// One record of the organization chart written straight into a server's user table: a company or
// section (no ID) or a user with the password "pw".
#include "store/FileDataSet.h"
#include "util/Password.h"

#include <string>

namespace rd::test {

inline void AddChartRecord(const std::string& server, const std::string& path, const std::string& id = {},
                           const std::string& name = {}, bool admin = false)
{
    HeldTable users(server + "cb_user.gbd");
    users->Append();
    users->FieldByName("SectionPath").SetAsString(path);
    if (!id.empty()) {
        users->FieldByName("UserID").SetAsString(id);
        users->FieldByName("UserName").SetAsString(name);
        users->FieldByName("AdminFlg").SetAsBoolean(admin);
        users->FieldByName("Password").SetAsString(HashPassword("pw"));
    }
    users->Post();
    users.Save();
}

} // namespace rd::test
