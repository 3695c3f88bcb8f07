// The program's entry: switches and command text, one copy per user and display, the session,
// the windows in their fixed order, and the message loop.
#include "board/BoardFiles.h"
#include "board/ui/WBFrame.h"
#include "circular/ui/CBMainFrame.h"
#include "circular/ui/InputKairanForm.h"
#include "circular/ui/SelectSectionForm.h"
#include "directory/ui/AdsOptForm.h"
#include "directory/ui/InputSectionForm.h"
#include "directory/ui/InputUserForm.h"
#include "settings/ui/BackupForms.h"
#include "shell/CommandLine.h"
#include "settings/ui/UserOptForm.h"
#include "shell/InstanceMessage.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/QtInteraction.h"
#include "shell/ui/QtSessionPrompts.h"
#include "shell/ui/SingleInstance.h"
#include "shell/ui/SplashForm.h"
#include "shell/ui/TaskForm.h"
#include "store/DataFolders.h"
#include "store/Session.h"
#include "store/ui/KeychainStore.h"
#include "util/Paths.h"
#include "util/ui/Translations.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Errors that escape a window's handler end that handler and are shown, as the application's
// default error report does.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    rd::Interaction* face = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            if (face)
                face->Fail(e.what());
            else
                std::fprintf(stderr, "relaydesk: %s\n", e.what());
        }
        return false;
    }
};

// The user settings dialog, created once: the circular board's signature, the recipient picker
// for group members, and the main window's command.
void AttachUserSettings(rd::TUserOptForm& form, rd::TMainForm& main, rd::TCBMainFrame& frame, rd::TComposers& composers,
                        rd::TGBDM& session)
{
    rd::TUserOptForm::Hooks& hooks = form.DialogHooks();
    // The page of shown boards edits the session's display list; the board frame saves it.
    hooks.displayBoards = [&session] { return session.DisplayBoards(); };
    hooks.setDisplayBoards = [&session](const std::vector<std::string>& names) { session.DisplayBoards() = names; };
    hooks.serverBoards = [&session] { return rd::ListServerBoards(session.Folders()); };
    hooks.signature = [&frame] { return frame.Signature(); };
    hooks.setSignature = [&frame](const std::string& text) { frame.SetSignature(text); };
    hooks.pickMembers =
        [&composers,
         &form](const std::vector<rd::RecipientEntry>& members) -> std::optional<std::vector<rd::RecipientEntry>> {
        rd::TSelectSectionForm& picker = composers.Picker();
        std::vector<rd::TSectionModel> preselected;
        for (const auto& m : members)
            preselected.push_back(rd::TSectionModel{m.userName, m.userID, {}, false});
        picker.SetDispGroup(false);
        picker.SetSelectedList(preselected);
        if (!composers.RunPicker(picker, &form))
            return std::nullopt;
        std::vector<rd::RecipientEntry> chosen;
        for (const auto& m : picker.SelectedList())
            chosen.push_back({m.UserID, m.UserName});
        return chosen;
    };
    main.SetUserSettingsDialog([&form] { return form.Execute(); });
}

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Relaydesk"));
    QApplication::setWindowIcon(rd::ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    rd::InstallQtTranslations(app);

    // "--home DIR" chooses the program folder; everything else is the program's own command line.
    std::string home;
    std::vector<std::string> args;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--home") && i + 1 < arguments.size()) {
            home = arguments[++i].toStdString();
            continue;
        }
        args.push_back(arguments[i].toStdString());
    }
    const rd::StartupArguments startup = rd::ParseStartupArguments(args);

    std::unique_ptr<rd::SingleInstance> instance;
    if (!startup.DemoMode) {
        instance = std::make_unique<rd::SingleInstance>(rd::SingleInstance::DefaultName());
        if (!instance->TryBecomePrimary()) {
            instance->Forward(startup.CommandText);
            return 0;
        }
    }

    rd::QtInteraction face;
    app.face = &face;
    rd::TDataFolders folders(home.empty() ? rd::TDataFolders::DefaultProgramFolder() : rd::WithTrailingSeparator(home));
    rd::KeychainStore credentials;
    auto splash = std::make_unique<rd::TSplashForm>();
    rd::QtSessionPrompts prompts(face, splash.get());
    rd::TGBDM session(folders, face, prompts, &credentials);

    std::unique_ptr<rd::TMainForm> mainForm;
    std::unique_ptr<rd::TTaskForm> taskForm;
    std::unique_ptr<rd::TComposers> composers;
    std::unique_ptr<rd::QtBackupDialogs> backupDialogs;
    std::unique_ptr<rd::TUserOptForm> userOptForm;
    bool failed = false;
    try {
        if (session.Start(startup.StartupLaunch) == rd::SessionStart::LoggedIn) {
            mainForm = std::make_unique<rd::TMainForm>(session, face, startup.DemoMode);
            taskForm = std::make_unique<rd::TTaskForm>(*mainForm, face);
            prompts.InputUserForm();
            rd::AttachOrgChartEditor(*mainForm, session, face);
            // A restored local data folder takes effect at the next start: the program ends.
            backupDialogs = std::make_unique<rd::QtBackupDialogs>(mainForm.get(), [tray = taskForm.get()] {
                QMetaObject::invokeMethod(tray, &rd::TTaskForm::CloseProgram, Qt::QueuedConnection);
            });
            rd::AttachBackupCommands(*mainForm, session, face, *backupDialogs);
            if (prompts.AdsPrompts())
                rd::AttachAdsOptForm(*mainForm, session, *prompts.AdsPrompts());
            rd::TCBMainFrame* frame = rd::InstallCircularBoard(*mainForm, session, face);
            composers = std::make_unique<rd::TComposers>(session, face, frame->Board(), startup.DemoMode);
            rd::AttachComposers(*composers, *frame, *mainForm);
            rd::InstallBulletinBoard(*mainForm, session, face);
            userOptForm = std::make_unique<rd::TUserOptForm>(session, startup.DemoMode, mainForm.get());
            AttachUserSettings(*userOptForm, *mainForm, *frame, *composers, session);
        }
    } catch (const std::exception& e) {
        failed = true;
        splash.reset();
        face.RestoreCursor();
        face.Fail(e.what());
    }
    splash.reset();
    QCoreApplication::processEvents();
    face.RestoreCursor();
    if (failed || !mainForm)
        return failed ? 1 : 0;

    QObject::connect(mainForm.get(), &rd::TMainForm::ExitRequested, taskForm.get(), &rd::TTaskForm::CloseProgram);
    if (instance) {
        QObject::connect(instance.get(), &rd::SingleInstance::MessageReceived, taskForm.get(),
                         [&](rd::InstanceTarget target, quint32 identifier, const QByteArray& data) {
                             if (target == rd::InstanceTarget::TrayWindow) {
                                 taskForm->OnInstanceMessage(identifier, data);
                                 return;
                             }
                             rd::InstanceMessage m{target, identifier, data.toStdString()};
                             if (auto text = rd::ReadCopyDataText(m, rd::kInstanceMessageID))
                                 mainForm->ComposeFromParams(*text);
                         });
    }

    // Receiving at start ("StartReceive"), through the circular board.
    bool arrived = false;
    if (folders.User.StartReceive && mainForm->CanReceive())
        arrived = mainForm->ReceiveNow();
    const bool tray = taskForm->TrayAvailable();
    if (rd::ShowMainWindowAtStart(folders.User.StartHide, arrived, tray)) {
        mainForm->show();
        if (!rd::ShowMainWindowAtStart(folders.User.StartHide, arrived))
            face.Info(rd::kStartHideNoTrayText);
    }
    if (!startup.CommandText.empty())
        mainForm->ComposeFromParams(startup.CommandText);

    const int result = app.exec();
    app.face = nullptr;
    userOptForm.reset();
    composers.reset();
    taskForm.reset();
    mainForm.reset();
    backupDialogs.reset();
    return result;
}
