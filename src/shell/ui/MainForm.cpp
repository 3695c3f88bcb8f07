#include "shell/ui/MainForm.h"

#include "circular/Folders.h"
#include "circular/Stalled.h"
#include "settings/Backup.h"
#include "shell/ui/QtTimerSource.h"
#include "shell/ui/QtInteraction.h"
#include "shell/ui/SplashForm.h"
#include "store/QuickGuide.h"
#include "store/Session.h"
#include "util/Ini.h"
#include "util/Paths.h"
#include "util/ui/WindowOps.h"
#include "util/ui/QtText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QHBoxLayout>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace rd {

namespace {

const char* const kNoTrayText = "通知領域（タスクトレイ）が利用できないため、ウィンドウを最小化しました。\r\n"
                                "プログラムを終了するには、メニューの「ファイル」の「終了」を選んでください。";

// A small drawn picture for a toolbar button: a glyph in a rounded square.
QIcon GlyphIcon(const QString& glyph, const QColor& color)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QFont f = QApplication::font();
    f.setPixelSize(glyph.size() > 1 ? 13 : 19);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

} // namespace

// What the timers' ticks ask of the program, answered by the main window and its panels.
class TMainForm::TimerHostImpl : public TimerHost {
public:
    explicit TimerHostImpl(TMainForm& main) : main_(main) {}
    bool ModalFormActive() override { return IsModalFormActive(); }
    bool ComposerActive() override { return main_.composerActive_ && main_.composerActive_(); }
    bool MainWindowHidden() override { return !main_.isVisible() || main_.isMinimized(); }
    bool MainWindowActive() override { return main_.isActiveWindow(); }
    bool CircularBoardShown() override { return main_.CircularShown(); }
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
        if (main_.trayAvailable_)
            emit main_.NewArrivalsNotice(Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

private:
    TMainForm& main_;
};

TMainForm::TMainForm(TGBDM& session, Interaction& face, bool demoMode, QWidget* parent)
    : QMainWindow(parent), session_(session), face_(face)
{
    user_ = UserKind{session.AdsFlg(), session.IsAdministrator(), session.HasAdminRights()};
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(demoMode ? QStringLiteral("Relaydesk デモ") : QStringLiteral("Relaydesk"));
    setWindowIcon(ProgramIcon());
    resize(760, 712);
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    stack_ = new QStackedWidget(this);
    setCentralWidget(stack_);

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
    boardStatusBar_ = new QStatusBar(boardPage_);
    boardStatusBar_->setSizeGripEnabled(false);
    boardLayout_->addWidget(boardStatusBar_);

    stack_->addWidget(circularPage_);
    stack_->addWidget(boardPage_);

    BuildMenus();
    BuildToolBars();
    ApplyVisibility();
    for (auto& [command, c] : commands_)
        SetCommandEnabled(command, false);
    ConnectBuiltCommands();
    ShowView(true);
    LoadWindowLayout();

    timerHost_ = std::make_unique<TimerHostImpl>(*this);
    qtTimers_ = new QtTimerSource(this);
    qtTimers_->onTick = [this](TimerKind kind) { timers_->Tick(kind); };
    timers_ = std::make_unique<TPeriodicTimers>(session_.Folders().User, *timerHost_, *qtTimers_, face_);
    ApplyTimerSettings();
}

void TMainForm::SetTimerSource(TimerSource& source)
{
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
    userSettingsDialog_ = std::move(dialog);
    if (userSettingsDialog_)
        ConnectCommand(MainCommand::UserSettings, [this] { UserSettingsCommand(); });
}

void TMainForm::UserSettingsCommand()
{
    if (!userSettingsDialog_)
        return;
    if (!CircularShown() && board_ && board_->IsEditing()) {
        face_.Info(kBoardEditingUserSettings);
        return;
    }
    if (!userSettingsDialog_())
        return;
    BusyCursor busy(face_);
    ApplyTimerSettings();
    // Every step runs even when an earlier one failed, so that one failed write does not keep
    // the other settings from being written; the first failure is shown afterwards.
    std::string failure;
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
    qtTimers_->onTick = nullptr;
    try {
        if (circular_)
            circular_->FreeFolderModels();
        if (board_)
            board_->DoneFrame();
    } catch (...) {
    }
}

QAction* TMainForm::AddMenuCommand(QMenu* menu, MainCommand command, const QKeySequence& shortcut)
{
    QAction* a = menu->addAction(Q(CommandMenuText(command)));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, [this, command] { Run(command); });
    commands_[command].menu = a;
    return a;
}

QAction* TMainForm::AddToolCommand(QToolBar* bar, MainCommand command, const QString& hint, const QString& text)
{
    static const std::map<MainCommand, std::pair<const char*, QColor>> glyphs = {
        {MainCommand::ShowBoard, {"掲", QColor(0x2e, 0x8b, 0x57)}},
        {MainCommand::ShowCircular, {"回", QColor(0x2b, 0x5f, 0xa8)}},
        {MainCommand::SendReceive, {"⇅", QColor(0x2b, 0x5f, 0xa8)}},
        {MainCommand::SendOutbox, {"送", QColor(0x2b, 0x5f, 0xa8)}},
        {MainCommand::Receive, {"受", QColor(0x2b, 0x5f, 0xa8)}},
        {MainCommand::NewBroadcast, {"斉", QColor(0xd2, 0x69, 0x1e)}},
        {MainCommand::NewSequential, {"順", QColor(0xd2, 0x69, 0x1e)}},
        {MainCommand::ReEdit, {"編", QColor(0x6a, 0x5a, 0xcd)}},
        {MainCommand::Delete, {"削", QColor(0xb2, 0x22, 0x22)}},
        {MainCommand::Confirm, {"確", QColor(0x22, 0x8b, 0x22)}},
        {MainCommand::ConfirmClear, {"消", QColor(0x80, 0x80, 0x80)}},
        {MainCommand::ChangeRoute, {"路", QColor(0x6a, 0x5a, 0xcd)}},
        {MainCommand::Print, {"印", QColor(0x55, 0x55, 0x55)}},
        {MainCommand::UserSettings, {"ユ", QColor(0x46, 0x82, 0xb4)}},
        {MainCommand::SystemSettings, {"設", QColor(0x46, 0x82, 0xb4)}},
        {MainCommand::SaveCurrentBoard, {"保", QColor(0x2e, 0x8b, 0x57)}},
        {MainCommand::SaveAllBoards, {"全", QColor(0x2e, 0x8b, 0x57)}},
        {MainCommand::UpdateCurrentBoard, {"新", QColor(0x2e, 0x8b, 0x57)}},
        {MainCommand::UpdateAllBoards, {"更", QColor(0x2e, 0x8b, 0x57)}},
        {MainCommand::InsertDate, {"日", QColor(0xd2, 0x69, 0x1e)}},
    };
    QAction* a = new QAction(text.isEmpty() ? hint : text, bar);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    if (auto it = glyphs.find(command); it != glyphs.end())
        a->setIcon(GlyphIcon(QString::fromUtf8(it->second.first), it->second.second));
    bar->addAction(a);
    if (!text.isEmpty()) {
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    connect(a, &QAction::triggered, this, [this, command] { Run(command); });
    Command& c = commands_[command];
    (bar == circularToolBar_ ? c.circularTool : c.boardTool) = a;
    return a;
}

void TMainForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    AddMenuCommand(file, MainCommand::ShowCircular);
    AddMenuCommand(file, MainCommand::ShowBoard);
    file->addSeparator();
    QMenu* backup = file->addMenu(QStringLiteral("バックアップ"));
    AddMenuCommand(backup, MainCommand::BackupRelaydesk);
    AddMenuCommand(backup, MainCommand::BackupBoard);
    AddMenuCommand(backup, MainCommand::BackupOrgChart);
    QMenu* restore = file->addMenu(QStringLiteral("復元"));
    AddMenuCommand(restore, MainCommand::RestoreRelaydesk);
    AddMenuCommand(restore, MainCommand::RestoreBoard);
    AddMenuCommand(restore, MainCommand::RestoreOrgChart);
    file->addSeparator();
    AddMenuCommand(file, MainCommand::Exit);

    circularMenu_ = bar->addMenu(QStringLiteral("回覧板(&R)"));
    AddMenuCommand(circularMenu_, MainCommand::SendReceive, QKeySequence(Qt::CTRL | Qt::Key_M));
    AddMenuCommand(circularMenu_, MainCommand::SendOutbox);
    AddMenuCommand(circularMenu_, MainCommand::Receive);
    circularMenu_->addSeparator();
    AddMenuCommand(circularMenu_, MainCommand::NewBroadcast, QKeySequence(Qt::CTRL | Qt::Key_N));
    AddMenuCommand(circularMenu_, MainCommand::NewSequential, QKeySequence(Qt::CTRL | Qt::Key_J));
    AddMenuCommand(circularMenu_, MainCommand::ReEdit);
    circularMenu_->addSeparator();
    AddMenuCommand(circularMenu_, MainCommand::Confirm, QKeySequence(Qt::CTRL | Qt::Key_O));
    AddMenuCommand(circularMenu_, MainCommand::ConfirmClear);
    circularMenu_->addSeparator();
    AddMenuCommand(circularMenu_, MainCommand::Delete, QKeySequence(Qt::Key_Delete));
    circularMenu_->addSeparator();
    AddMenuCommand(circularMenu_, MainCommand::Print);
    circularMenu_->addSeparator();
    AddMenuCommand(circularMenu_, MainCommand::ChangeAttachmentPaths);

    boardMenu_ = bar->addMenu(QStringLiteral("掲示板(&K)"));
    AddMenuCommand(boardMenu_, MainCommand::InsertDate, QKeySequence(Qt::CTRL | Qt::Key_D));
    boardMenu_->addSeparator();
    AddMenuCommand(boardMenu_, MainCommand::SaveCurrentBoard, QKeySequence(Qt::CTRL | Qt::Key_S));
    AddMenuCommand(boardMenu_, MainCommand::SaveAllBoards);
    boardMenu_->addSeparator();
    AddMenuCommand(boardMenu_, MainCommand::UpdateCurrentBoard);
    AddMenuCommand(boardMenu_, MainCommand::UpdateAllBoards);
    boardMenu_->addSeparator();
    AddMenuCommand(boardMenu_, MainCommand::BoardSettings);

    QMenu* options = bar->addMenu(QStringLiteral("設定(&O)"));
    AddMenuCommand(options, MainCommand::UserSettings);
    AddMenuCommand(options, MainCommand::SystemSettings);
    AddMenuCommand(options, MainCommand::DirectorySettings);
    options->addSeparator();
    AddMenuCommand(options, MainCommand::CommonSettings);
    AddMenuCommand(options, MainCommand::OrgChart);
    options->addSeparator();
    AddMenuCommand(options, MainCommand::ChangePassword);
    AddMenuCommand(options, MainCommand::AdministratorPassword);

    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    AddMenuCommand(help, MainCommand::QuickGuide);
    help->addSeparator();
    AddMenuCommand(help, MainCommand::HomePage);
    help->addSeparator();
    AddMenuCommand(help, MainCommand::About);
}

void TMainForm::BuildToolBars()
{
    QToolBar* cb = circularToolBar_;
    cb->addSeparator();
    AddToolCommand(cb, MainCommand::ShowBoard, QStringLiteral("掲示板を表示"));
    cb->addSeparator();
    AddToolCommand(cb, MainCommand::SendReceive, QStringLiteral("送受信"));
    AddToolCommand(cb, MainCommand::SendOutbox, QStringLiteral("送信箱から送信"));
    AddToolCommand(cb, MainCommand::Receive, QStringLiteral("受信"));
    cb->addSeparator();
    AddToolCommand(cb, MainCommand::NewBroadcast, QStringLiteral("一斉回覧板作成"), QStringLiteral("一斉回覧"));
    AddToolCommand(cb, MainCommand::NewSequential, QStringLiteral("順次回覧板作成"), QStringLiteral("順次回覧"));
    AddToolCommand(cb, MainCommand::ReEdit, QStringLiteral("回覧板再編集"));
    AddToolCommand(cb, MainCommand::Delete, QStringLiteral("回覧板を削除"));
    AddToolCommand(cb, MainCommand::Confirm, QStringLiteral("回覧板確認"));
    AddToolCommand(cb, MainCommand::ConfirmClear, QStringLiteral("回覧板確認クリア"));
    AddToolCommand(cb, MainCommand::ChangeRoute, QStringLiteral("ルート変更"));
    AddToolCommand(cb, MainCommand::Print, QStringLiteral("回覧板を印刷"));
    cb->addSeparator();
    AddToolCommand(cb, MainCommand::UserSettings, QStringLiteral("ユーザー設定"));
    AddToolCommand(cb, MainCommand::SystemSettings, QStringLiteral("システム設定"));

    QToolBar* wb = boardToolBar_;
    wb->addSeparator();
    AddToolCommand(wb, MainCommand::ShowCircular, QStringLiteral("回覧板を表示"));
    AddToolCommand(wb, MainCommand::SaveCurrentBoard, QStringLiteral("選択掲示板を保存"));
    AddToolCommand(wb, MainCommand::SaveAllBoards, QStringLiteral("全ての掲示板を保存"));
    wb->addSeparator();
    AddToolCommand(wb, MainCommand::UpdateCurrentBoard, QStringLiteral("選択掲示板の最新情報を表示"));
    AddToolCommand(wb, MainCommand::UpdateAllBoards, QStringLiteral("全ての掲示板の最新情報を表示"));
    wb->addSeparator();
    AddToolCommand(wb, MainCommand::InsertDate, QStringLiteral("日付挿入"));
    wb->addSeparator();
    AddToolCommand(wb, MainCommand::UserSettings, QStringLiteral("ユーザー設定"));
    AddToolCommand(wb, MainCommand::SystemSettings, QStringLiteral("システム設定"));

    for (QToolBar* bar : {cb, wb}) {
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setIconSize(QSize(24, 24));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Buttons that carry a text show it beside their picture.
    for (MainCommand command : {MainCommand::NewBroadcast, MainCommand::NewSequential})
        if (auto* button = qobject_cast<QToolButton*>(cb->widgetForAction(commands_[command].circularTool)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TMainForm::AddCircularToolWidget(QWidget* widget)
{
    // Beside the toolbar rather than inside it: a toolbar would move it into its overflow menu.
    auto* row = new QWidget(circularPage_);
    row->setObjectName(QStringLiteral("CBToolRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const int at = circularLayout_->indexOf(circularToolBar_);
    circularLayout_->removeWidget(circularToolBar_);
    layout->addWidget(circularToolBar_, 1);
    layout->addWidget(widget, 0, Qt::AlignVCenter);
    widget->setVisible(true);
    circularLayout_->insertWidget(at, row);
}

void TMainForm::ApplyVisibility()
{
    for (auto& [command, c] : commands_) {
        const bool visible = CommandVisible(command, user_);
        for (QAction* a : {c.menu, c.circularTool, c.boardTool})
            if (a)
                a->setVisible(visible);
    }
}

bool TMainForm::CommandVisibleToUser(MainCommand command) const
{
    return CommandVisible(command, user_);
}

void TMainForm::SetCommandEnabled(MainCommand command, bool enabled)
{
    auto it = commands_.find(command);
    if (it == commands_.end())
        return;
    // A command nobody connected never pretends to work.
    enabled = enabled && it->second.connected;
    for (QAction* a : {it->second.menu, it->second.circularTool, it->second.boardTool})
        if (a)
            a->setEnabled(enabled);
}

bool TMainForm::CommandEnabled(MainCommand command) const
{
    auto it = commands_.find(command);
    if (it == commands_.end())
        return false;
    QAction* a = it->second.menu ? it->second.menu : it->second.circularTool;
    return a && a->isEnabled();
}

void TMainForm::ConnectCommand(MainCommand command, std::function<void()> handler)
{
    handlers_[command] = std::move(handler);
    commands_[command].connected = true;
    SetCommandEnabled(command, true);
}

QAction* TMainForm::MenuAction(MainCommand command) const
{
    auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : it->second.menu;
}

QAction* TMainForm::CircularToolAction(MainCommand command) const
{
    auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : it->second.circularTool;
}

QAction* TMainForm::BoardToolAction(MainCommand command) const
{
    auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : it->second.boardTool;
}

QMenu* TMainForm::MenuOf(const QString& title) const
{
    for (QAction* a : menuBar()->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

void TMainForm::Run(MainCommand command)
{
    auto it = handlers_.find(command);
    if (it == handlers_.end() || !CommandVisible(command, user_) || !CommandEnabled(command))
        return;
    // The menus of the hidden view do nothing (also through their shortcut keys).
    if (commands_[command].menu && commands_[command].menu->parent() == circularMenu_ && !CircularShown())
        return;
    if (commands_[command].menu && commands_[command].menu->parent() == boardMenu_ && CircularShown())
        return;
    try {
        it->second();
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

void TMainForm::ConnectBuiltCommands()
{
    ConnectCommand(MainCommand::ShowCircular, [this] { ShowView(true); });
    ConnectCommand(MainCommand::ShowBoard, [this] { ShowView(false); });
    ConnectCommand(MainCommand::Exit, [this] {
        // Without a tray the menu is the only way out, so "終了" ends the program there.
        if (!trayAvailable_ && !session_.IsAdministrator())
            emit ExitRequested();
        else
            close();
    });
    ConnectCommand(MainCommand::SystemSettings, [this] { SystemSettingsCommand(); });
    ConnectCommand(MainCommand::ChangePassword, [this] { session_.ChangePassword(); });
    ConnectCommand(MainCommand::AdministratorPassword, [this] { session_.SetAdministratorPassword(true); });
    ConnectCommand(MainCommand::QuickGuide, [this] { QuickGuideCommand(); });
    if (!session_.Folders().ProductHomePage.empty())
        ConnectCommand(MainCommand::HomePage, [this] { HomePageCommand(); });
    ConnectCommand(MainCommand::About, [this] { AboutCommand(); });
}

void TMainForm::SystemSettingsCommand()
{
    if (!session_.Prompts().SystemSettings(session_, false))
        return;
    // A changed server data folder takes effect only after a restart.
    if (session_.TerminateRequested())
        emit ExitRequested();
}

void TMainForm::QuickGuideCommand()
{
    ShellOpen(session_.Folders().ServerDataPath() + kQuickGuideFile, true, face_);
}

void TMainForm::HomePageCommand()
{
    ShellOpen(session_.Folders().ProductHomePage, true, face_);
}

void TMainForm::AboutCommand()
{
    CreateFormOnce(aboutBox_, this);
    aboutBox_->exec();
}

void TMainForm::SetCircularPanel(CircularPanel* panel)
{
    circular_ = panel;
    if (!panel)
        return;
    if (auto* placeholder = circularPage_->findChild<QLabel*>(QStringLiteral("CircularPlaceholder")))
        placeholder->hide();
    circularLayout_->insertWidget(1, panel->Widget(), 1);
    panel->InitFolders();
    if (FileExists(session_.Folders().FormIniPath())) {
        try {
            FormLayout current;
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
    if (!receiveNow_)
        return 0;
    BusyCursor busy(face_);
    return receiveNow_();
}

void TMainForm::ComposeFromParams(const std::string& commandText)
{
    if (!compose_ || commandText.empty())
        return;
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
    if (!CircularShown() && board_ && !board_->ConfirmSaveEditing())
        return;
    stack_->setCurrentWidget(circularBoard ? circularPage_ : boardPage_);
    circularMenu_->menuAction()->setEnabled(circularBoard);
    boardMenu_->menuAction()->setEnabled(!circularBoard);
    // Del edits board text while the boards are shown.
    if (QAction* del = commands_[MainCommand::Delete].menu)
        del->setShortcut(circularBoard ? QKeySequence(Qt::Key_Delete) : QKeySequence());
    if (!circularBoard && board_)
        board_->UpdateAllBoards();
}

void TMainForm::LoadWindowLayout()
{
    const TDataFolders& f = session_.Folders();
    if (!FileExists(f.FormIniPath()))
        return;
    try {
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
        hide();
        // The normal position and size are kept, also for a maximized window.
        const QRect g = wasMaximized ? normalGeometry() : geometry();
        TDataFolders& f = session_.Folders();
        if (f.LocalDataFolder().empty() || !FolderExists(f.LocalDataFolder()))
            return;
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
    if (isMinimized() || !isVisible())
        showNormal();
    BringFormToFront(this);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (quitting_) {
        event->accept();
        return;
    }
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
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable_ && !quitting_)
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

} // namespace rd
