/*
 * Keeps the session's dialogs for reuse, held in QPointer so that a form deleted elsewhere reads
 * as null. Login returns the verified ID only when the dialog is accepted. NewPassword borrows the
 * user form, switching it to password-only under the given caption for one run and then putting
 * both back. The directory source gets a prompt object that is made once and then reused.
 */
#include "shell/ui/QtSessionPrompts.h"

#include "directory/ui/AdsOptForm.h"
#include "directory/ui/InputUserForm.h"
#include "settings/ui/SysOptForm.h"
#include "shell/ui/SplashForm.h"
#include "store/ui/LoginForm.h"
#include "util/ui/WindowOps.h"

#include <QLineEdit>

namespace rd {

QtSessionPrompts::QtSessionPrompts(Interaction& face, TSplashForm* splash) : face_(face), splash_(splash) {}

QtSessionPrompts::~QtSessionPrompts()
{
    // data() is null once a form has been deleted, and deleting null does nothing, so only forms
    // still alive are freed.
    delete sysOptForm_.data();
    delete loginForm_.data();
    delete inputUserForm_.data();
}

bool QtSessionPrompts::SystemSettings(TGBDM& session, bool startupMode)
{
    CreateFormOnce(sysOptForm_, session);
    return sysOptForm_->Execute(startupMode);
}

std::optional<std::string> QtSessionPrompts::Login(TGBDM& session, const std::string& startLoginID)
{
    CreateFormOnce(loginForm_, session);
    loginForm_->Prepare(QString::fromStdString(startLoginID));
    // Any result other than Accepted, such as cancel or the close box, gives no ID.
    if (loginForm_->exec() != QDialog::Accepted)
        return std::nullopt;
    return loginForm_->VerifiedID().toStdString();
}

TInputUserForm& QtSessionPrompts::InputUserForm()
{
    return *CreateFormOnce(inputUserForm_, face_);
}

std::optional<std::string> QtSessionPrompts::NewPassword(const std::string& caption)
{
    TInputUserForm& form = InputUserForm();
    const QString oldCaption = form.windowTitle();
    form.PasswordOnly = true;
    form.setWindowTitle(QString::fromStdString(caption));
    const bool ok = form.exec() == QDialog::Accepted;
    // Title and PasswordOnly are restored whatever the result, so the user editor later finds the
    // form as before.
    form.setWindowTitle(oldCaption);
    form.PasswordOnly = false;
    if (!ok)
        return std::nullopt;
    // The form outlives exec, so its edit still holds the typed text.
    return form.PasswordEdit()->text().toStdString();
}

std::unique_ptr<DirectorySource> QtSessionPrompts::CreateDirectorySource(TGBDM& session)
{
    // Made once: later calls, even with another session, reuse the first session's credentials and
    // program folder.
    if (!adsPrompts_)
        adsPrompts_ = std::make_unique<QtAdsPrompts>(session.Credentials(), session.Folders().ProgramFolder());
    return CreateAdsDM(session, face_, *adsPrompts_);
}

void QtSessionPrompts::ShowSplash()
{
    // A deleted splash window leaves the QPointer null and is skipped.
    if (splash_)
        splash_->ShowNow();
}

} // namespace rd
