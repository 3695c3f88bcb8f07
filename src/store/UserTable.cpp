/*
 * Reads and changes the user table file. Each lookup loads a fresh in-memory copy with
 * TFileDataSet::LoadPlain and walks its records, while password changes edit the table reached
 * through HeldTable. GotoUser positions the cursor, CurrentRecord copies the five fields of that
 * record into a UserRecord, and StorePasswordHash posts and saves the edit that SetPassword or
 * ChangePassword opened. Both change methods hash before constructing the HeldTable.
 */
#include "store/UserTable.h"

#include "store/FileDataSet.h"
#include "util/Error.h"
#include "util/Password.h"
#include "util/Text.h"
#include "store/Fields.h"

namespace rd {

namespace {
// The table must already stand on a record, as after a true GotoUser or inside a First/Eof loop.
UserRecord CurrentRecord(TMemTable& t)
{
    return {t.FieldByName(field::kSectionPath).AsString(), t.FieldByName(field::kUserID).AsString(),
            t.FieldByName(field::kUserName).AsString(), t.FieldByName(field::kAdminFlg).AsBoolean(),
            t.FieldByName(field::kPassword).AsString()};
}

// Moves the cursor onto the record of `id`; false when there is none.
bool GotoUser(TMemTable& t, const std::string& id)
{
    // Without this check an empty id would match a record whose UserID is empty.
    if (id.empty())
        return false;
    // The field handle is fetched once and read again at each step of the loop.
    const TField field = t.FieldByName(field::kUserID);
    // A linear scan in file order in which the first match ignoring case wins. On no match the
    // loop ends with the table at Eof.
    for (t.First(); !t.Eof(); t.Next()) {
        if (SameTextIgnoringCase(field.AsString(), id))
            return true;
    }
    return false;
}

void StorePasswordHash(HeldTable& users, const std::string& hash)
{
    // The caller must have opened an Edit or an Append; Post stores the buffer before Save is
    // called.
    users->FieldByName(field::kPassword).SetAsString(hash);
    users->Post();
    users.Save();
}
} // namespace

bool IsAdministratorID(std::string_view id)
{
    return SameTextIgnoringCase(id, kAdministratorID);
}

bool PasswordMatches(const UserRecord& user, const std::string& typed)
{
    // For a record without a hash, "" opens it and any other text fails, without calling
    // VerifyPassword.
    if (user.Password.empty())
        return typed.empty();
    return VerifyPassword(user.Password, typed);
}

std::optional<UserRecord> TUserTable::FindUser(const std::string& id) const
{
    TMemTable table;
    // Loaded on every call, so each lookup reflects the file as it is at that moment.
    TFileDataSet(table).LoadPlain(path_);
    if (!GotoUser(table, id))
        return std::nullopt;
    return CurrentRecord(table);
}

std::vector<UserRecord> TUserTable::Users() const
{
    TMemTable table;
    TFileDataSet(table).LoadPlain(path_);
    std::vector<UserRecord> users;
    for (table.First(); !table.Eof(); table.Next())
        users.push_back(CurrentRecord(table));
    return users;
}

bool TUserTable::CheckLogin(const std::string& id, const std::string& typed) const
{
    // An unknown id and a wrong password both give false.
    const auto user = FindUser(id);
    return user && PasswordMatches(*user, typed);
}

bool TUserTable::AdministratorExists() const
{
    // A record with this ID counts even when its password is empty.
    return FindUser(kAdministratorID).has_value();
}

bool TUserTable::SetPassword(const std::string& id, const std::string& password) const
{
    // Hashing takes a noticeable moment: done before the hold so others wait less.
    const std::string hash = HashPassword(password);
    HeldTable users(path_);
    if (GotoUser(*users, id)) {
        users->Edit();
    } else if (IsAdministratorID(id)) {
        users->Append();
        users->FieldByName(field::kUserID).SetAsString(kAdministratorID);
        users->FieldByName(field::kUserName).SetAsString(kAdministratorID);
        users->FieldByName(field::kAdminFlg).SetAsBoolean(true);
    } else {
        // Returns before StorePasswordHash, so nothing is posted or saved.
        return false;
    }
    StorePasswordHash(users, hash);
    return true;
}

bool TUserTable::ChangePassword(const std::string& id, const std::string& password) const
{
    const std::string hash = HashPassword(password);
    HeldTable users(path_);
    if (!GotoUser(*users, id))
        return false;
    // An Error from Edit, Post or Save discards the edit and gives false. An exception from
    // constructing the HeldTable is outside this try and propagates.
    try {
        users->Edit();
        StorePasswordHash(users, hash);
        return true;
    } catch (const Error&) {
        users.Discard();
        return false;
    }
}

} // namespace rd
