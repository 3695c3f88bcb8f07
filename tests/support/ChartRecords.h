#pragma once
// One record of the organization chart written straight into a server's user table: a company or
// section (no ID) or a user with the password "pw".
#include "store/FileDataSet.h"
#include "util/Password.h"
#include "store/Fields.h"

#include <string>

namespace rd::test {

inline void AddChartRecord(const std::string& server, const std::string& path, const std::string& id = {},
                           const std::string& name = {}, bool admin = false)
{
    HeldTable users(server + "cb_user.gbd");
    users->Append();
    users->FieldByName(field::kSectionPath).SetAsString(path);
    if (!id.empty()) {
        users->FieldByName(field::kUserID).SetAsString(id);
        users->FieldByName(field::kUserName).SetAsString(name);
        users->FieldByName(field::kAdminFlg).SetAsBoolean(admin);
        users->FieldByName(field::kPassword).SetAsString(HashPassword("pw"));
    }
    users->Post();
    users.Save();
}

} // namespace rd::test
