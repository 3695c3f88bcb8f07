#pragma once
// Lookups on the user table (cb_user.gbd in the server data folder) shared by the session and
// the command-line client. Every lookup re-reads the file, so changes made on other PCs are
// seen at once; every change goes through the held table file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

inline constexpr const char* kAdministratorID = "Administrator";

// "Administrator", ignoring case.
bool IsAdministratorID(std::string_view id);

struct UserRecord {
    std::string SectionPath;
    std::string UserID;
    std::string UserName;
    bool AdminFlg = false;
    std::string Password; // an Argon2id hash string; empty when no password was ever set
    bool operator==(const UserRecord&) const = default;
};

// Whether the typed password opens this record (compared exactly; the caller has trimmed
// blanks). A record without a password accepts only an empty one.
bool PasswordMatches(const UserRecord& user, const std::string& typed);

class TUserTable {
public:
    explicit TUserTable(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // The record whose UserID equals `id` ignoring case; nullopt for an empty id or none.
    std::optional<UserRecord> FindUser(const std::string& id) const;
    // Every record, in file order.
    std::vector<UserRecord> Users() const;
    // True when a record of `id` (ignoring case) holds the typed password (compared exactly;
    // the caller has trimmed blanks). A record without a password accepts only an empty one.
    bool CheckLogin(const std::string& id, const std::string& typed) const;
    bool AdministratorExists() const;
    // Stores the hash of `password` in the record of `id`, under the hold. The built-in
    // Administrator record ("Administrator", "Administrator", AdminFlg on, no SectionPath) is
    // appended when missing. False (nothing written) when `id` has no record and is not the
    // Administrator. Errors of the hold or the save are thrown; the file is released always.
    bool SetPassword(const std::string& id, const std::string& password) const;
    // A person's own password change: stores the hash in the existing record of `id`. False when
    // there is none or the save failed (the file keeps the old password). A failure to hold the
    // file is thrown; the file is released always.
    bool ChangePassword(const std::string& id, const std::string& password) const;

private:
    std::string path_;
};

} // namespace rd
