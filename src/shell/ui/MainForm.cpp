// The main window: the two views (circular board and boards) with their panels, the timers, the
// window's place on the screen and what closing it does. Its menus and tool bars are in
// MainFormCommands.cpp.
#include "shell/ui/MainForm.h"

#include "circular/Folders.h"
#include "circular/Stalled.h"
#include "settings/Backup.h"
#include "shell/ui/QtTimerSource.h"
#include "shell/ui/QtInteraction.h"
#include "shell/ui/SplashForm.h"
#include "store/Session.h"
#include "util/Ini.h"
#include "util/Paths.h"
#include "util/ui/WindowOps.h"
#include "util/ui/QtText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace rd {

namespace {

// The notice shown when closing has to minimize because there is no tray; closeEvent shows it only
// once per window, using toldNoTray_.
const char* const kNoTrayText = "通知領域（タスクトレイ）が利用できないため、ウィンドウを最小化しました。\r\n"
                                "プログラムを終了するには、メニューの「ファイル」の「終了」を選んでください。";

} // namespace

// What the timers' ticks ask of the program, answered by the main window and its panels.
class TMainForm::TimerHostImpl : public TimerHost {
public:
    // The timers' view of the program: each query or action forwards to the main window, its
    // panels or the session. A query that needs a panel or hook that is not set yet answers false
    // or 0, and such an action does nothing.
    explicit TimerHostImpl(TMainForm& main) : main_(main) {}
    bool ModalFormActive() override { return IsModalFormActive(); }
    bool ComposerActive() override { return main_.composerActive_ && main_.composerActive_(); }
    bool MainWindowHidden() override { return !main_.isVisible() || main_.isMinimized(); }
    bool MainWindowActive() override { return main_.isActiveWindow(); }
    bool CircularBoardShown() override { return main_.CircularShown(); }
    // Goes through ReceiveNow, so a tick also gets the busy cursor, and it counts 0 arrivals until
    // the circular board has set its receive hook.
    int ReceiveCirculars() override { return main_.ReceiveNow(); }
    std::string NewestUnconfirmedSubject() override
    {
        return rd::NewestSubject(main_.session_.Folders(), folder::kUnconfirmed);
    }
    void ShowStatus(const std::string& text) override { main_.face_.Status(text); }
    bool CheckNewArrivals() override { return main_.board_ && main_.board_->CheckNewArrivals(); }
    bool HasStalledCirculars() override { return rd::HasStalledCirculars(main_.session_.Folders()); }
    bool HasAdminRights() override { return main_.session_.HasAdminRights(); }
    void BringMainToFront() override { BringFormToFront(&main_); }
    void ShowView(bool circularBoard) override { main_.ShowView(circularBoard); }
    void SelectFolder(const std::string& folder) override
    {
        if (main_.circular_)
            main_.circular_->SelectFolder(folder);
    }
    void ShowMainNormal() override { main_.showNormal(); }
    // Results are ignored: the next tick copies what this one missed.
    void BackupLocalData(const std::string& folder) override { rd::BackupLocalData(main_.session_.Folders(), folder); }
    void BackupBoards(const std::string& folder) override { rd::BackupBoards(main_.session_.Folders(), folder); }
    void NotifyNewArrivals(const std::string& text) override
    {
        // Only the tray shows this notice, so without a tray nothing is emitted. The text's "\r\n"
        // breaks become single "\n" breaks for the notification.
        if (main_.trayAvailable_)
            emit main_.NewArrivalsNotice(Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

private:
    TMainForm& main_;
};

TMainForm::TMainForm(TGBDM& session, Interaction& face, bool demoMode, QWidget* parent)
    : QMainWindow(parent), session_(session), face_(face)
{
    // Taken once from the session. ApplyVisibility and Run judge every command against this copy.
    user_ = UserKind{session.AdsFlg(), session.IsAdministrator(), session.HasAdminRights()};
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(demoMode ? QStringLiteral("Relaydesk デモ") : QStringLiteral("Relaydesk"));
    setWindowIcon(ProgramIcon());
    // Centred on the primary screen first. LoadWindowLayout, run at the end of the constructor,
    // may replace this with the saved place.
    resize(760, 712);
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    stack_ = new QStackedWidget(this);
    setCentralWidget(stack_);

    // Each page is a column with its toolbar at index 0 and a placeholder label under it. The
    // Set…Panel methods insert the panel at index 1 and hide the placeholder.
    circularPage_ = new QWidget(stack_);
    circularLayout_ = new QVBoxLayout(circularPage_);
    circularLayout_->setContentsMargins(0, 0, 0, 0);
    circularLayout_->setSpacing(0);
    circularToolBar_ = new QToolBar(circularPage_);
    circularToolBar_->setObjectName(QStringLiteral("CBToolBar"));
    circularLayout_->addWidget(circularToolBar_);
    auto* circularPlaceholder = new QLabel(QStringLiteral("回覧板の画面はまだ組み込まれていません。"), circularPage_);
    circularPlaceholder->setObjectName(QStringLiteral("CircularPlaceholder"));
    circularPlaceholder->setAlignment(Qt::AlignCenter);
    circularPlaceholder->setEnabled(false);
    circularLayout_->addWidget(circularPlaceholder, 1);

    boardPage_ = new QWidget(stack_);
    boardLayout_ = new QVBoxLayout(boardPage_);
    boardLayout_->setContentsMargins(0, 0, 0, 0);
    boardLayout_->setSpacing(0);
    boardToolBar_ = new QToolBar(boardPage_);
    boardToolBar_->setObjectName(QStringLiteral("WBToolBar"));
    boardLayout_->addWidget(boardToolBar_);
    auto* boardPlaceholder = new QLabel(QStringLiteral("掲示板の画面はまだ組み込まれていません。"), boardPage_);
    boardPlaceholder->setObjectName(QStringLiteral("BoardPlaceholder"));
    boardPlaceholder->setAlignment(Qt::AlignCenter);
    boardPlaceholder->setEnabled(false);
    boardLayout_->addWidget(boardPlaceholder, 1);
    // Only the board page has a status bar; BoardStatusBar hands it out.
    boardStatusBar_ = new QStatusBar(boardPage_);
    boardStatusBar_->setSizeGripEnabled(false);
    boardLayout_->addWidget(boardStatusBar_);

    // The circular page is the stack's first page and the board page its second. CircularShown
    // compares the current page with circularPage_.
    stack_->addWidget(circularPage_);
    stack_->addWidget(boardPage_);

    // The order matters. Building the menus and toolbars fills commands_. ApplyVisibility hides
    // what this user is not offered. The loop disables everything because nothing is connected
    // yet. ConnectBuiltCommands then enables the commands the window runs itself. ShowView needs
    // circularMenu_ and the Delete action to exist.
    BuildMenus();
    BuildToolBars();
    ApplyVisibility();
    for (auto& [command, c] : commands_)
        SetCommandEnabled(command, false);
    ConnectBuiltCommands();
    ShowView(true);
    LoadWindowLayout();

    // The host must exist before TPeriodicTimers takes it. The tick lambda reads timers_ only when
    // a tick arrives, so it uses whatever timers_ holds at that moment.
    timerHost_ = std::make_unique<TimerHostImpl>(*this);
    qtTimers_ = new QtTimerSource(this);
    qtTimers_->onTick = [this](TimerKind kind) { timers_->Tick(kind); };
    timers_ = std::make_unique<TPeriodicTimers>(session_.Folders().User, *timerHost_, *qtTimers_, face_);
    ApplyTimerSettings();
}

void TMainForm::SetTimerSource(TimerSource& source)
{
    // Detaches the Qt timers: ticks no longer reach timers_, and each of the three kinds is set to
    // interval 0 and off. After this only `source` drives the new TPeriodicTimers, which reuses
    // the same host.
    qtTimers_->onTick = nullptr;
    for (TimerKind kind : {TimerKind::Receive, TimerKind::Backup, TimerKind::Stalled})
        qtTimers_->Set(kind, 0, false);
    timers_ = std::make_unique<TPeriodicTimers>(session_.Folders().User, *timerHost_, source, face_);
    ApplyTimerSettings();
}

void TMainForm::ApplyTimerSettings()
{
    timers_->ApplyTimerSettings();
}

void TMainForm::SetUserSettingsDialog(std::function<bool()> dialog)
{
    // An empty function leaves "ユーザー設定" unconnected and so disabled; a non-empty one connects and
    // enables it.
    userSettingsDialog_ = std::move(dialog);
    if (userSettingsDialog_)
        ConnectCommand(MainCommand::UserSettings, [this] { UserSettingsCommand(); });
}

void TMainForm::UserSettingsCommand()
{
    if (!userSettingsDialog_)
        return;
    // Refused only while the board view is shown and a board has unsaved edits.
    if (!CircularShown() && board_ && board_->IsEditing()) {
        face_.Info(kBoardEditingUserSettings);
        return;
    }
    if (!userSettingsDialog_())
        return;
    // The busy cursor lasts until the function returns, covering every write below.
    BusyCursor busy(face_);
    ApplyTimerSettings();
    // Every step runs even when an earlier one failed, so that one failed write does not keep
    // the other settings from being written; the first failure is shown afterwards.
    std::string failure;
    // For example, if WriteUserSettings and SaveDisplayList both throw, the board step and
    // circular_->SettingsChanged still run, and only WriteUserSettings' message is shown.
    auto step = [&failure](const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            if (failure.empty())
                failure = e.what();
        }
    };
    if (board_) {
        step([this] {
            board_->RefreshLocalCopies();
            board_->BuildTabs();
            // When the circular view is shown, the boards are not refreshed here. ShowView(false)
            // refreshes them when the user switches over.
            if (!CircularShown())
                board_->UpdateAllBoards();
        });
    }
    step([this] { session_.Folders().WriteUserSettings(); });
    if (board_)
        step([this] { board_->SaveDisplayList(); });
    if (circular_)
        step([this] { circular_->SettingsChanged(); });
    if (!failure.empty())
        face_.Fail(failure);
}

TMainForm::~TMainForm()
{
    // The Qt timer source is a child QObject and outlives the timers_ member during destruction.
    // Clearing onTick keeps a late tick from reaching a destroyed TPeriodicTimers.
    qtTimers_->onTick = nullptr;
    // Panel clean-up errors are swallowed because a destructor must not throw.
    try {
        if (circular_)
            circular_->FreeFolderModels();
        if (board_)
            board_->DoneFrame();
    } catch (...) {
    }
}

void TMainForm::SetCircularPanel(CircularPanel* panel)
{
    // A null panel only clears the pointer; the page keeps its placeholder.
    circular_ = panel;
    if (!panel)
        return;
    if (auto* placeholder = circularPage_->findChild<QLabel*>(QStringLiteral("CircularPlaceholder")))
        placeholder->hide();
    // Index 1 puts the panel under the toolbar (or under the toolbar row from
    // AddCircularToolWidget), with stretch 1 so it fills the page.
    circularLayout_->insertWidget(1, panel->Widget(), 1);
    panel->InitFolders();
    if (FileExists(session_.Folders().FormIniPath())) {
        try {
            FormLayout current;
            // The panel's current sizes go into ReadFormLayout as the starting layout. If reading
            // fails, the panel keeps the sizes it has.
            panel->StoreLayout(current);
            panel->ApplyLayout(session_.Folders().ReadFormLayout(current));
        } catch (const std::exception&) {
        }
    }
}

void TMainForm::SetBoardPanel(BoardPanel* panel)
{
    board_ = panel;
    if (!panel)
        return;
    if (auto* placeholder = boardPage_->findChild<QLabel*>(QStringLiteral("BoardPlaceholder")))
        placeholder->hide();
    boardLayout_->insertWidget(1, panel->Widget(), 1);
    panel->InitFrame();
}

int TMainForm::ReceiveNow()
{
    // Without a receive hook there is no busy cursor and the count is 0.
    if (!receiveNow_)
        return 0;
    BusyCursor busy(face_);
    return receiveNow_();
}

void TMainForm::ComposeFromParams(const std::string& commandText)
{
    if (!compose_ || commandText.empty())
        return;
    // Errors are shown to the user instead of reaching the caller, whether that is start-up or
    // another copy's instance message.
    try {
        compose_(commandText);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

bool TMainForm::CircularShown() const
{
    return stack_->currentWidget() == circularPage_;
}

void TMainForm::ShowUnconfirmed()
{
    ShowView(true);
    if (CircularShown() && circular_)
        circular_->SelectFolder(folder::kUnconfirmed);
}

void TMainForm::ShowView(bool circularBoard)
{
    // Leaving the board view asks to save unsaved board edits. A refusal keeps the current view,
    // and nothing below runs.
    if (!CircularShown() && board_ && !board_->ConfirmSaveEditing())
        return;
    stack_->setCurrentWidget(circularBoard ? circularPage_ : boardPage_);
    // Only the shown view's menu is enabled; Run also refuses commands from the hidden view's
    // menu.
    circularMenu_->menuAction()->setEnabled(circularBoard);
    boardMenu_->menuAction()->setEnabled(!circularBoard);
    // Del edits board text while the boards are shown.
    if (QAction* del = commands_[MainCommand::Delete].menu)
        del->setShortcut(circularBoard ? QKeySequence(Qt::Key_Delete) : QKeySequence());
    // Switching to the boards refreshes all of them.
    if (!circularBoard && board_)
        board_->UpdateAllBoards();
}

void TMainForm::LoadWindowLayout()
{
    const TDataFolders& f = session_.Folders();
    if (!FileExists(f.FormIniPath()))
        return;
    try {
        // The current geometry is the default for missing keys, so an ini file without "Main"
        // values changes nothing.
        FormLayout current;
        const QRect g = geometry();
        current.Left = g.x();
        current.Top = g.y();
        current.Width = g.width();
        current.Height = g.height();
        const FormLayout l = f.ReadFormLayout(current);
        QRect wanted(l.Left, l.Top, l.Width, l.Height);
        // A window that would come back on no screen (a screen removed since) stays centred.
        bool onScreen = false;
        for (QScreen* s : QApplication::screens())
            onScreen = onScreen || s->availableGeometry().intersects(wanted);
        // A saved size of 100 pixels or less in either direction is ignored; for example, 0×0
        // keeps the centred 760×712 window. A rect that meets no available screen only restores
        // the size and keeps the centred position.
        if (wanted.width() > 100 && wanted.height() > 100) {
            if (onScreen)
                setGeometry(wanted);
            else
                resize(wanted.size());
        }
    } catch (const std::exception&) {
    }
}

void TMainForm::SaveWindowLayout()
{
    try {
        const bool wasMaximized = isMaximized();
        // The window is hidden first, and stays hidden even if the return below writes nothing.
        hide();
        // The normal position and size are kept, also for a maximized window.
        const QRect g = wasMaximized ? normalGeometry() : geometry();
        TDataFolders& f = session_.Folders();
        // Without an existing local data folder nothing is written.
        if (f.LocalDataFolder().empty() || !FolderExists(f.LocalDataFolder()))
            return;
        // With a panel, the stored layout is read, the window rect is overwritten, and the panel
        // adds its sizes before everything is written back. Without a panel, only the four "Main"
        // keys are written.
        if (circular_) {
            FormLayout l = f.ReadFormLayout(FormLayout{});
            l.Left = g.x();
            l.Top = g.y();
            l.Width = g.width();
            l.Height = g.height();
            circular_->StoreLayout(l);
            f.WriteFormLayout(l);
        } else {
            IniFile ini(f.FormIniPath());
            ini.WriteInteger("Main", "Left", g.x());
            ini.WriteInteger("Main", "Top", g.y());
            ini.WriteInteger("Main", "Width", g.width());
            ini.WriteInteger("Main", "Height", g.height());
            ini.Save();
        }
    } catch (const std::exception&) {
    }
}

void TMainForm::ShowFromTray()
{
    // A visible, unminimized window keeps its state, for example maximized, and is only brought to
    // the front.
    if (isMinimized() || !isVisible())
        showNormal();
    BringFormToFront(this);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Once SetQuitting(true) has been called, closing really closes the window.
    if (quitting_) {
        event->accept();
        return;
    }
    // Otherwise the close is always refused. The built-in Administrator ends the program, a user
    // with a tray hides the window to it, and anyone else gets a minimized window.
    event->ignore();
    if (session_.IsAdministrator()) {
        emit ExitRequested();
        return;
    }
    if (trayAvailable_) {
        hide();
        return;
    }
    showMinimized();
    if (!toldNoTray_) {
        toldNoTray_ = true;
        face_.Info(kNoTrayText);
    }
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // With a tray, minimizing hides the window into it. The hide runs after this event has been
    // handled, and checks isMinimized again, so a window restored in the meantime stays shown.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable_ && !quitting_)
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

} // namespace rd
