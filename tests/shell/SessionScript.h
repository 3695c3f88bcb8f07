#pragma once
// Test doubles for the session: dialogs answered from a script, a credential store in memory,
// and a fixture with a fresh server data folder and program folder.
#include "store/DataFolders.h"
#include "store/Session.h"
#include "store/Table.h"
#include "store/FileDataSet.h"
#include "util/Password.h"
#include "util/ScratchFolder.h"
#include "store/Fields.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rd::test {

// Answers the session's dialogs from queues and records what was asked.
class ScriptedPrompts : public SessionPrompts {
public:
    // The system settings dialog: each entry runs against the session and returns OK or Cancel.
    // With an empty queue the dialog is cancelled.
    std::deque<std::function<bool(TGBDM&, bool startupMode)>> systemSettings;
    // Each login attempt is typed into the login dialog and checked as the dialog does; the
    // dialog is cancelled when the queue runs out.
    std::deque<std::pair<std::string, std::string>> logins;
    std::deque<std::optional<std::string>> passwords;

    int systemSettingsCalls = 0;
    std::vector<bool> systemSettingsModes;
    int loginCalls = 0;
    std::vector<std::string> loginPrefills;
    std::vector<std::string> passwordCaptions;
    int splashShown = 0;

    bool SystemSettings(TGBDM& session, bool startupMode) override
    {
        ++systemSettingsCalls;
        systemSettingsModes.push_back(startupMode);
        if (systemSettings.empty())
            return false;
        auto step = std::move(systemSettings.front());
        systemSettings.pop_front();
        return step(session, startupMode);
    }

    std::optional<std::string> Login(TGBDM& session, const std::string& startLoginID) override
    {
        ++loginCalls;
        loginPrefills.push_back(startLoginID);
        while (!logins.empty()) {
            auto [id, password] = logins.front();
            logins.pop_front();
            if (session.CheckLoginInput(id, password) == TGBDM::LoginInput::Ok)
                return id;
        }
        return std::nullopt;
    }

    std::optional<std::string> NewPassword(const std::string& caption) override
    {
        passwordCaptions.push_back(caption);
        if (passwords.empty())
            return std::nullopt;
        auto p = passwords.front();
        passwords.pop_front();
        return p;
    }

    void ShowSplash() override { ++splashShown; }

    // The directory source, when a test sets one up (null: no directory in this build).
    std::function<std::unique_ptr<DirectorySource>(TGBDM&)> createDirectory;
    std::unique_ptr<DirectorySource> CreateDirectorySource(TGBDM& session) override
    {
        return createDirectory ? createDirectory(session) : nullptr;
    }
};

class MemoryCredentials : public CredentialStore {
public:
    bool available = true;
    std::map<std::string, std::string> entries;
    bool Available() override { return available; }
    std::optional<std::string> ReadPassword(const std::string& folder) override
    {
        auto it = entries.find(folder);
        if (!available || it == entries.end())
            return std::nullopt;
        return it->second;
    }
    bool WritePassword(const std::string& folder, const std::string& password) override
    {
        if (!available)
            return false;
        entries[folder] = password;
        return true;
    }
    void RemovePassword(const std::string& folder) override { entries.erase(folder); }
};

// A fresh server data folder (no Administrator yet) and a program folder pointing at it.
struct SessionFixture {
    ScratchFolder dir;
    std::string server = dir / "server/";
    std::string home = dir / "home/";
    TDataFolders folders{home};
    ScriptedInteraction face;
    ScriptedPrompts prompts;
    MemoryCredentials credentials;

    SessionFixture()
    {
        TDataFolders::CreateServerDataFolder(server, std::nullopt);
        ForceFolders(home);
        folders.SetServerDataPath(server);
        folders.WriteStartupConfig();
        // New users start with the built-in settings (no receiving by timer or at start), so
        // that each test switches on what it needs.
        folders.NewUser = UserSettings{};
        folders.WriteCommonSettings();
    }

    // Stores the automatic login as the system settings dialog would.
    void StoreAutoLogin(const std::string& id, const std::string& password)
    {
        TDataFolders f(home);
        f.ReadStartupConfig();
        f.StartLoginID = id;
        f.WriteStartupConfig();
        if (!password.empty())
            credentials.entries[f.ProgramFolder()] = password;
    }

    // A user of the chart with a password hash.
    void AddUser(const std::string& section, const std::string& id, const std::string& name,
                 const std::string& password, bool admin = false)
    {
        HeldTable users(server + "cb_user.gbd");
        users->Append();
        users->FieldByName(field::kSectionPath).SetAsString(section + name + "/");
        users->FieldByName(field::kUserID).SetAsString(id);
        users->FieldByName(field::kUserName).SetAsString(name);
        users->FieldByName(field::kAdminFlg).SetAsBoolean(admin);
        users->FieldByName(field::kPassword).SetAsString(HashPassword(password));
        users->Post();
        users.Save();
    }
};

} // namespace rd::test
