/*
 * Builds the main window and wires the parts of the program into it. The TAssembly constructor
 * creates the main and tray forms, then attaches pieces in a fixed order: common settings, org
 * chart, backup, directory settings, circular board, composers, bulletin board and user settings.
 * The composers need the circular board's Board(), and the user settings hooks need both the frame
 * and the composers, so these steps cannot be reordered freely. The attach functions connect
 * main-window commands and hooks to lambdas that capture objects by reference. Those objects must
 * stay alive for as long as the commands can run.
 */
#include "shell/ui/Assembly.h"

#include "board/BoardFiles.h"
#include "board/DisplayList.h"
#include "board/ui/WBFrame.h"
#include "circular/Folders.h"
#include "circular/ui/CBFileCommands.h"
#include "circular/ui/CBMainFrame.h"
#include "circular/ui/CircularCommandsUi.h"
#include "circular/ui/InputKairanForm.h"
#include "circular/ui/SelectSectionForm.h"
#include "directory/AdsDataModule.h"
#include "directory/ui/AdsOptForm.h"
#include "directory/ui/InputSectionForm.h"
#include "settings/BackupCommands.h"
#include "settings/ui/BackupForms.h"
#include "settings/ui/SysOptForm.h"
#include "settings/ui/UserOptForm.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/QtSessionPrompts.h"
#include "shell/ui/SplashForm.h"
#include "shell/ui/TaskForm.h"
#include "store/Session.h"
#include "util/Interaction.h"
#include "util/ui/WindowOps.h"

#include <QApplication>

#include <optional>
#include <string>
#include <vector>

namespace rd {

TCBMainFrame* InstallCircularBoard(CommandHost& main, TGBDM& session, Interaction& face)
{
    auto* frame = new TCBMainFrame(session, face);
    frame->AttachTo(main);                               // reparents it into the main window's circular panel
    (new TCBFileCommands(*frame, face))->AttachTo(main); // owned by the frame
    InstallCircularCommands(*frame, session, face);
    // The frame is returned for wiring the composers and the user settings hooks.
    return frame;
}

TWBFrame* InstallBulletinBoard(CommandHost& main, TGBDM& session, Interaction& face)
{
    // A display list that cannot be read is reported; the program starts with what was read.
    std::string problem;
    try {
        // LoadDisplayList may report a problem through the pointer and still return a list; a
        // thrown error skips the assignment and leaves the display list as it was.
        session.DisplayBoards() = LoadDisplayList(session.Folders(), &problem);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!problem.empty())
        face.Fail(problem);
    auto* frame = new TWBFrame(session, face);
    frame->AttachTo(main);
    return frame;
}

void AttachComposers(TComposers& composers, TCBMainFrame& frame, CommandHost& main)
{
    composers.OutboxSaved = [&frame](bool isNew) { frame.OutboxSaved(isNew); };
    composers.Signature = [&frame] { return frame.Signature(); };
    auto& hooks = frame.CommandHooks();
    // The frame connects "一斉回覧板作成" and "順次回覧板作成" to this hook, once.
    hooks.newCircular = [&composers](bool sequential) { composers.NewCircular(sequential); };
    hooks.reEdit = [&composers, &frame] {
        const std::string folder = frame.CurrentFolder();
        const std::string gbid = frame.SelectedGbid();
        // Only a selected circular in the outbox or the sent folder can be re-edited; anywhere
        // else the command does nothing.
        if (gbid.empty() || (folder != folder::kOutbox && folder != folder::kSent))
            return;
        // The first argument tells an outbox circular from a sent one.
        composers.EditCircular(folder == folder::kOutbox, folder, gbid);
    };
    hooks.applyEditorFont = [&composers] { composers.ApplyEditorFont(); };
    main.SetComposeFromParams([&composers](const std::string& text) { composers.ComposeFromParams(text); });
    frame.UpdateCommandState();
}

void AttachBackupCommands(CommandHost& main, TGBDM& session, Interaction& face, BackupDialogs& dialogs)
{
    const BackupUser user{session.HasAdminRights(), session.IsAdministrator(), session.AdsFlg()};
    // Shared ownership keeps one TBackupCommands alive for as long as any of the six command
    // lambdas holds it.
    auto commands = std::make_shared<TBackupCommands>(session.Folders(), user, face, dialogs);
    // run turns a member-function pointer into a command that calls it on the shared object and
    // reports any thrown error; the CommandOutcome it returns is dropped.
    auto run = [&face, commands](CommandOutcome (TBackupCommands::*handler)()) {
        return [&face, commands, handler] {
            try {
                ((*commands).*handler)();
            } catch (const std::exception& e) {
                face.Fail(e.what());
            }
        };
    };
    main.ConnectCommand(MainCommand::BackupRelaydesk, run(&TBackupCommands::BackupRDMenuClick));
    main.ConnectCommand(MainCommand::BackupBoard, run(&TBackupCommands::BackupWBMenuClick));
    main.ConnectCommand(MainCommand::BackupOrgChart, run(&TBackupCommands::BackupSTMenuClick));
    main.ConnectCommand(MainCommand::RestoreRelaydesk, run(&TBackupCommands::RestoreRDMenuClick));
    main.ConnectCommand(MainCommand::RestoreBoard, run(&TBackupCommands::RestoreWBMenuClick));
    main.ConnectCommand(MainCommand::RestoreOrgChart, run(&TBackupCommands::RestoreSTMenuClick));
}

TInputSectionForm* AttachOrgChartEditor(TMainForm& main, TGBDM& session, Interaction& face)
{
    auto* form = new TInputSectionForm(session, face, &main);
    // The form is parented to the main window, and exec runs it modally each time the command
    // fires.
    main.ConnectCommand(MainCommand::OrgChart, [form] { form->exec(); });
    return form;
}

void AttachAdsOptForm(CommandHost& main, TGBDM& session, QtAdsPrompts& prompts)
{
    main.ConnectCommand(MainCommand::DirectorySettings, [&session, &prompts] {
        // The command does nothing unless the session's directory is a TAdsDM.
        auto* ads = dynamic_cast<TAdsDM*>(session.Directory());
        if (!ads)
            return;
        // The prompt edits a copy, so the directory takes the values only when the prompt returns
        // true.
        TAdsSettings values = ads->Settings();
        if (prompts.AdsSettings(values))
            ads->TakeSettings(values);
    });
}

void AttachUserSettings(TUserOptForm& form, TMainForm& main, TCBMainFrame& frame, TComposers& composers, TGBDM& session)
{
    TUserOptForm::Hooks& hooks = form.DialogHooks();
    // The page of shown boards edits the session's display list; the board frame saves it.
    hooks.displayBoards = [&session] { return session.DisplayBoards(); };
    hooks.setDisplayBoards = [&session](const std::vector<std::string>& names) { session.DisplayBoards() = names; };
    hooks.serverBoards = [&session] { return ListServerBoards(session.Folders()); };
    hooks.signature = [&frame] { return frame.Signature(); };
    hooks.setSignature = [&frame](const std::string& text) { frame.SetSignature(text); };
    hooks.pickMembers =
        [&composers, &form](const std::vector<RecipientEntry>& members) -> std::optional<std::vector<RecipientEntry>> {
        // The shared picker is seeded with the current members and shows no groups. Nothing is
        // returned unless it is confirmed; otherwise the result is its selection in the picker's
        // order.
        TSelectSectionForm& picker = composers.Picker();
        std::vector<TSectionModel> preselected;
        preselected.reserve(members.size());
        for (const auto& m : members)
            preselected.push_back(TSectionModel{m.userName, m.userID, {}, false});
        picker.SetDispGroup(false);
        picker.SetSelectedList(preselected);
        if (!composers.RunPicker(picker, &form))
            return std::nullopt;
        std::vector<RecipientEntry> chosen;
        for (const auto& m : picker.SelectedList())
            chosen.push_back({m.UserID, m.UserName});
        return chosen;
    };
    // The main window runs the form through this callback and receives Execute's result.
    main.SetUserSettingsDialog([&form] { return form.Execute(); });
}

TAssembly::TAssembly(TGBDM& session, Interaction& face, QtSessionPrompts& prompts, bool demoMode)
{
    mainForm_ = std::make_unique<TMainForm>(session, face, demoMode);
    TMainForm& main = *mainForm_;
    taskForm_ = std::make_unique<TTaskForm>(main, face);
    // Exit from the main window is routed to the tray form, which closes the program.
    QObject::connect(&main, &TMainForm::ExitRequested, taskForm_.get(), &TTaskForm::CloseProgram);
    main.ConnectCommand(MainCommand::CommonSettings, [this, &session] {
        CreateFormOnce(serverOptForm_, session, mainForm_.get());
        serverOptForm_->exec();
    });
    prompts.InputUserForm();
    AttachOrgChartEditor(main, session, face);
    // A restored local data folder takes effect at the next start: the program ends.
    backupDialogs_ = std::make_unique<QtBackupDialogs>(&main, [tray = taskForm_.get()] {
        // Queued, so the program closes from the event loop after the current handler has returned
        // rather than inside it.
        QMetaObject::invokeMethod(tray, &TTaskForm::CloseProgram, Qt::QueuedConnection);
    });
    AttachBackupCommands(main, session, face, *backupDialogs_);
    if (prompts.AdsPrompts())
        AttachAdsOptForm(main, session, *prompts.AdsPrompts());
    frame_ = InstallCircularBoard(main, session, face);
    // Built after the circular board because it takes the frame's Board().
    composers_ = std::make_unique<TComposers>(session, face, frame_->Board(), demoMode);
    AttachComposers(*composers_, *frame_, main);
    // Ending the program first asks the composers to close; the capture binds the object that
    // composers_ owns.
    taskForm_->ConfirmEnd = [&composers = *composers_] { return composers.CloseAllAsking(); };
    // A composer counts as active only when the application's active window is a TInputKairanForm;
    // no active window gives false.
    main.SetComposerActive([] { return qobject_cast<TInputKairanForm*>(QApplication::activeWindow()) != nullptr; });
    boardFrame_ = InstallBulletinBoard(main, session, face);
    // User settings come last, because their hooks need the frame, the composers and the session's
    // display list.
    userOptForm_ = std::make_unique<TUserOptForm>(session, demoMode, &main);
    AttachUserSettings(*userOptForm_, main, *frame_, *composers_, session);
}

// Defined here, where the member types are complete, as the unique_ptr members require for
// destruction.
TAssembly::~TAssembly() = default;

} // namespace rd
