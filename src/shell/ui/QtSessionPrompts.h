#pragma once
// The session's dialogs on Qt: the system settings dialog (created once for the session and
// reused by the menu), the login dialog, the new password dialog and the splash window.
#include "store/Session.h"

#include <QPointer>

#include <memory>

namespace rd {

class TSysOptForm;
class TLoginForm;
class TInputUserForm;
class TSplashForm;
class QtAdsPrompts;

class QtSessionPrompts : public SessionPrompts {
public:
    QtSessionPrompts(Interaction& face, TSplashForm* splash);
    ~QtSessionPrompts() override;

    bool SystemSettings(TGBDM& session, bool startupMode) override;
    std::optional<std::string> Login(TGBDM& session, const std::string& startLoginID) override;
    std::optional<std::string> NewPassword(const std::string& caption) override;
    void ShowSplash() override;
    std::unique_ptr<DirectorySource> CreateDirectorySource(TGBDM& session) override;
    // The directory settings dialog with its password store (null until the directory is used).
    QtAdsPrompts* AdsPrompts() { return adsPrompts_.get(); }

    // The user dialog, also offered to the organization chart editor.
    TInputUserForm& InputUserForm();
    void SetSplash(TSplashForm* splash) { splash_ = splash; }

private:
    Interaction& face_;
    QPointer<TSplashForm> splash_;
    QPointer<TSysOptForm> sysOptForm_;
    QPointer<TLoginForm> loginForm_;
    QPointer<TInputUserForm> inputUserForm_;
    std::unique_ptr<QtAdsPrompts> adsPrompts_;
};

} // namespace rd
