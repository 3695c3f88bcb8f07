#pragma once
// The one place that creates the windows of a logged-in session and connects them: the main
// window and its tray icon, the circular board frame with its commands, the composers, the board
// frame, the organization chart editor, and the settings and backup dialogs. The panels know the
// main window only as a CommandHost; the main window knows none of them.
#include <QPointer>

#include <memory>

namespace rd {

class BackupDialogs;
class CommandHost;
class Interaction;
class QtAdsPrompts;
class QtBackupDialogs;
class QtSessionPrompts;
class TCBMainFrame;
class TComposers;
class TGBDM;
class TInputSectionForm;
class TMainForm;
class TServerOptForm;
class TTaskForm;
class TUserOptForm;
class TWBFrame;

// The pieces of the assembly (tests build a part of the window set with them).

// Creates the circular board frame inside the main window, builds its folders and connects the
// circular commands, the file commands and receiving. The main window owns the frame.
TCBMainFrame* InstallCircularBoard(CommandHost& main, TGBDM& session, Interaction& face);
// Creates the board frame, loads the display list into the session and plugs it into the main
// window (done once at start-up, right after the circular board).
TWBFrame* InstallBulletinBoard(CommandHost& main, TGBDM& session, Interaction& face);
// Connects the composers to the circular board frame (new circular, re-edit, the editor font, the
// outbox refresh and the signature) and the command text of the main window, before or after
// frame.AttachTo(main). "一斉回覧板作成" and "順次回覧板作成" reach the composers through the frame.
void AttachComposers(TComposers& composers, TCBMainFrame& frame, CommandHost& main);
// Connects the six commands of "バックアップ" and "復元" to the main window (each is offered only
// to the users the main window shows it to). `dialogs` must outlive the main window.
void AttachBackupCommands(CommandHost& main, TGBDM& session, Interaction& face, BackupDialogs& dialogs);
// Creates the organization chart editor once and connects "組織図作成" to it.
TInputSectionForm* AttachOrgChartEditor(TMainForm& main, TGBDM& session, Interaction& face);
// "ActiveDerectory設定": the dialog with the module's values; on OK the module takes them and
// builds its list query anew.
void AttachAdsOptForm(CommandHost& main, TGBDM& session, QtAdsPrompts& prompts);
// The user settings dialog: the circular board's signature, the recipient picker for group
// members, the session's list of shown boards, and the main window's command.
void AttachUserSettings(TUserOptForm& form, TMainForm& main, TCBMainFrame& frame, TComposers& composers,
                        TGBDM& session);

// Every window of a logged-in session, created hidden in their fixed order and connected.
class TAssembly {
public:
    TAssembly(TGBDM& session, Interaction& face, QtSessionPrompts& prompts, bool demoMode);
    ~TAssembly();
    TAssembly(const TAssembly&) = delete;
    TAssembly& operator=(const TAssembly&) = delete;

    TMainForm& Main() { return *mainForm_; }
    TTaskForm& Tray() { return *taskForm_; }
    TCBMainFrame& CircularBoard() { return *frame_; }
    TWBFrame& BulletinBoard() { return *boardFrame_; }

private:
    // Destroyed in reverse: the user settings, the composers, the tray, the main window (with its
    // panels), then the backup dialogs it used.
    std::unique_ptr<QtBackupDialogs> backupDialogs_;
    std::unique_ptr<TMainForm> mainForm_;
    std::unique_ptr<TTaskForm> taskForm_;
    std::unique_ptr<TComposers> composers_;
    std::unique_ptr<TUserOptForm> userOptForm_;
    QPointer<TServerOptForm> serverOptForm_;
    TCBMainFrame* frame_ = nullptr;
    TWBFrame* boardFrame_ = nullptr;
};

} // namespace rd
