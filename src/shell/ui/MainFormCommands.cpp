// The main window's menus, tool bars and the commands behind them: which are shown to the user,
// enabled and connected, and the few the window runs itself.
#include "shell/ui/MainForm.h"

#include "shell/ui/SplashForm.h"
#include "store/QuickGuide.h"
#include "store/Session.h"
#include "util/ui/QtText.h"
#include "util/ui/WindowOps.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace rd {

namespace {

// A small drawn picture for a toolbar button: a glyph in a rounded square.
QIcon GlyphIcon(const QString& glyph, const QColor& color)
{
    // The pixmap is 32×32 and transparent. The rounded square leaves a 1-pixel margin, and the
    // glyph is drawn white and bold in the centre: 19 pixels for a single character such as "⇅",
    // 13 pixels for two or more.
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

QAction* TMainForm::AddMenuCommand(QMenu* menu, MainCommand command, const QKeySequence& shortcut)
{
    // Every trigger goes through Run, not the handler directly. The action can therefore exist
    // before any feature connects a handler, and the visibility, enabled and view checks always
    // apply.
    QAction* a = menu->addAction(Q(CommandMenuText(command)));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, [this, command] { Run(command); });
    commands_[command].menu = a;
    return a;
}

QAction* TMainForm::AddToolCommand(QToolBar* bar, MainCommand command, const QString& hint, const QString& text)
{
    // Only commands in this table get a picture; any other toolbar command shows just its text.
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
    // Without `text`, the hint also becomes the button's text.
    QAction* a = new QAction(text.isEmpty() ? hint : text, bar);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    if (auto it = glyphs.find(command); it != glyphs.end())
        a->setIcon(GlyphIcon(QString::fromUtf8(it->second.first), it->second.second));
    bar->addAction(a);
    // BuildToolBars later sets the whole bar to icon-only, which reaches its buttons, so it sets
    // this style again for the text buttons.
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
    // circularMenu_ and boardMenu_ are kept because ShowView enables one of them at a time and Run
    // checks a command's parent menu. The backup and restore items have their submenus as parents,
    // so Run's view check never stops them.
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
    // ShowView removes this shortcut while the boards are shown and gives it back with the
    // circular view.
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
    // UserSettings and SystemSettings get a button on both bars, stored in the Command's
    // circularTool and boardTool. ShowBoard sits only on the circular bar and ShowCircular only on
    // the board bar.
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

    // Both bars are fixed in place and show 24-pixel icons only; the two text buttons are set back
    // just below.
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
    // Shown explicitly, because the widget may arrive hidden.
    widget->setVisible(true);
    circularLayout_->insertWidget(at, row);
}

void TMainForm::ApplyVisibility()
{
    for (auto& [command, c] : commands_) {
        // Hides the menu item and both buttons together for commands this user kind is not
        // offered. It changes nothing about being enabled.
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
    // A command with no menu item or button is ignored.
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
    // The menu item decides. A command without one uses its circular button, such as ChangeRoute,
    // which has only a toolbar button.
    QAction* a = it->second.menu ? it->second.menu : it->second.circularTool;
    return a && a->isEnabled();
}

void TMainForm::ConnectCommand(MainCommand command, std::function<void()> handler)
{
    // Connecting again replaces the earlier handler. Visibility is untouched, so a hidden command
    // stays hidden, and Run still refuses it.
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
    // Searches only the menu bar's top-level menus, and the title must match exactly, including
    // the accelerator, as in "設定(&O)".
    for (QAction* a : menuBar()->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

void TMainForm::Run(MainCommand command)
{
    auto it = handlers_.find(command);
    // Runs only a command that is connected, visible to this user and enabled.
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
    // The commands the window runs itself. Everything else stays disabled until its feature calls
    // ConnectCommand.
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
    // Without a home page address, "HomePage" is never connected and stays disabled.
    if (!session_.Folders().ProductHomePage.empty())
        ConnectCommand(MainCommand::HomePage, [this] { HomePageCommand(); });
    ConnectCommand(MainCommand::About, [this] { AboutCommand(); });
}

void TMainForm::SystemSettingsCommand()
{
    // A dialog closed without OK changes nothing here.
    if (!session_.Prompts().SystemSettings(session_, false))
        return;
    // A changed server data folder takes effect only after a restart.
    if (session_.TerminateRequested())
        emit ExitRequested();
}

void TMainForm::QuickGuideCommand()
{
    // The guide's path is the server data path with kQuickGuideFile appended.
    ShellOpen(session_.Folders().ServerDataPath() + kQuickGuideFile, true, face_);
}

void TMainForm::HomePageCommand()
{
    ShellOpen(session_.Folders().ProductHomePage, true, face_);
}

void TMainForm::AboutCommand()
{
    // aboutBox_ is a QPointer, so it reads null once the box is deleted; the box is shown modally.
    CreateFormOnce(aboutBox_, this);
    aboutBox_->exec();
}

} // namespace rd
