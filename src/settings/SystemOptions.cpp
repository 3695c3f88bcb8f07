#include "settings/SystemOptions.h"

#include "store/Session.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <filesystem>
#include <system_error>

namespace rd {

SystemOptions::Values SystemOptions::Load() const
{
    const TDataFolders& f = session_.Folders();
    Values v;
    v.ServerDataEdit = f.ServerDataPath();
    v.ServerNoneQuit = f.ServerNoneQuit;
    v.UserCheck = !session_.StartLoginID().empty();
    v.UserID = session_.StartLoginID();
    v.Password = session_.StartPassword();
    return v;
}

bool SystemOptions::PasswordEditEnabled(bool userCheck) const
{
    return userCheck && session_.CredentialStoreAvailable();
}

std::string SystemOptions::CredentialNote() const
{
    return session_.CredentialStoreAvailable() ? std::string() : std::string(kNoCredentialStore);
}

bool SystemOptions::Accept(const Values& values, bool startupMode)
{
    Interaction& face = session_.Face();
    TDataFolders& f = session_.Folders();
    const std::string folder = WithTrailingSeparator(TrimWide(values.ServerDataEdit));

    if (!startupMode || !values.ServerNoneQuit) {
        if (!FolderExists(folder)) {
            face.Info(kFolderMissing);
            return false;
        }
        if (!TDataFolders::IsServerDataFolder(folder)) {
            face.Info(kNotDataFolder);
            return false;
        }
    }

    bool restart = false;
    if (!f.ServerDataPath().empty() && f.ServerDataPath() != folder) {
        if (face.Info(kRestart, Buttons::OkCancel) != Answer::Ok)
            return false;
        restart = true;
    }

    f.SetServerDataPath(folder);
    // One level only: a share that is not mounted must not grow folders on the local disk.
    for (const auto& sub : {f.ServerCircularFolder(), f.ServerBoardFolder()}) {
        std::error_code ec;
        if (!sub.empty())
            std::filesystem::create_directory(std::filesystem::path(WithoutTrailingSeparator(sub)), ec);
    }
    f.ServerNoneQuit = values.ServerNoneQuit;

    std::string id, password;
    if (values.UserCheck) {
        id = TrimWide(values.UserID);
        password = TrimWide(values.Password);
    }
    if (restart)
        session_.RequestTerminate();
    session_.StoreAutomaticLogin(id, password);
    return true;
}

bool CommonOptions::LoadWorkFlowAdminSend() const
{
    return session_.Folders().WorkFlowAdminSend;
}

void CommonOptions::Accept(bool workFlowAdminSend)
{
    session_.Folders().WorkFlowAdminSend = workFlowAdminSend;
    session_.Folders().WriteCommonSettings();
}

} // namespace rd
