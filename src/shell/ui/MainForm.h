#pragma once
// The main window (caption "Relaydesk"): the main menu, the circular and the board panels, each
// with its toolbar, only one shown at a time. It decides which commands a user is offered, keeps
// its layout in form.ini and goes to the tray instead of closing (except for the built-in
// Administrator).
//
// How later code plugs in (the assembly of the windows does it; the window knows no panel):
//  - the circular board frame implements CircularPanel and is given with SetCircularPanel; the
//    board frame implements BoardPanel and is given with SetBoardPanel.
//  - a command is offered by the main window from the start (menu item and toolbar button) but
//    stays disabled until its feature connects a handler with ConnectCommand, which enables it.
//    Commands hidden for the user's kind stay hidden.
//  - receiving at start-up ("StartReceive") and "受信" call the ReceiveNow hook; the command
//    text of the command line and of a second copy goes to the ComposeFromParams hook. Neither
//    has any effect until its hook is set.
#include "shell/Commands.h"
#include "shell/PeriodicTimers.h"
#include "store/DataFolders.h"
#include "store/ui/CommandHost.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QStackedWidget;
class QToolBar;
class QStatusBar;
class QCloseEvent;
class QVBoxLayout;

namespace rd {

class TGBDM;
class Interaction;

class TAboutBox;
class QtTimerSource;

class TMainForm : public QMainWindow, public CommandHost {
    Q_OBJECT
public:
    // Created hidden. `demoMode` appends " デモ" to the caption.
    TMainForm(TGBDM& session, Interaction& face, bool demoMode, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Plug in the panels' contents (the main window does not own them after the call: they
    // become children of its panels).
    void SetCircularPanel(CircularPanel* panel) override;
    void SetBoardPanel(BoardPanel* panel) override;
    CircularPanel* Circular() const { return circular_; }
    BoardPanel* Board() const { return board_; }

    // Enables the command (if it is visible to the user) and runs `handler` on its menu item
    // and toolbar button.
    void ConnectCommand(MainCommand command, std::function<void()> handler) override;
    void SetCommandEnabled(MainCommand command, bool enabled);
    bool CommandEnabled(MainCommand command) const;
    bool CommandVisibleToUser(MainCommand command) const;
    // The menu action of a command, and the toolbar buttons' actions (null when it has none).
    QAction* MenuAction(MainCommand command) const override;
    QAction* CircularToolAction(MainCommand command) const override;
    QAction* BoardToolAction(MainCommand command) const;
    QMenu* MenuOf(const QString& title) const override;
    void AddCircularToolWidget(QWidget* widget) override;
    QToolBar* CircularToolBar() const { return circularToolBar_; }
    QToolBar* BoardToolBar() const { return boardToolBar_; }
    QStatusBar* BoardStatusBar() const { return boardStatusBar_; }

    // Receiving: set by the circular board. ReceiveNow returns the number of circulars that arrived.
    void SetReceiveNow(std::function<int()> receiveNow) override { receiveNow_ = std::move(receiveNow); }
    int ReceiveNow() override;
    bool CanReceive() const { return bool(receiveNow_); }

    // The composer entry for a command text (start-up and a second copy's instance message).
    void SetComposeFromParams(std::function<void(const std::string&)> compose) override
    {
        compose_ = std::move(compose);
    }
    // Called with the command text; ignored until the composer entry is set.
    void ComposeFromParams(const std::string& commandText);
    bool CanCompose() const { return bool(compose_); }

    // Shows the circular board (true) or the bulletin boards (false).
    void ShowView(bool circularBoard);
    // The circular board at 未確認 (a click on a new-arrival notification).
    void ShowUnconfirmed();
    bool CircularShown() const;

    // The window's place and size from form.ini, read when the window is built (the circular
    // panel reads its own sizes when it joins); saved with the panel's sizes when the program ends.
    void LoadWindowLayout();
    void SaveWindowLayout();

    // For the tray: show the window at normal size and bring it to the front.
    void ShowFromTray();
    // The program ends for good (the tray window closes); closing then really closes.
    void SetQuitting(bool quitting) { quitting_ = quitting; }

    // The tray calls this when the desktop has no system tray: minimizing then does not hide.
    void SetTrayAvailable(bool available) { trayAvailable_ = available; }
    bool TrayAvailable() const { return trayAvailable_; }

    // The user settings dialog, shown modally; true when it closed with OK. Set by the assembly;
    // the command "ユーザー設定" is offered once it is set.
    void SetUserSettingsDialog(std::function<bool()> dialog);
    // Whether a composer is the active window (the timers hold back then). Set by the assembly.
    void SetComposerActive(std::function<bool()> active) { composerActive_ = std::move(active); }
    // The command "ユーザー設定": refused while a board is edited, then the dialog and, after OK,
    // everything it changed takes effect and is written.
    void UserSettingsCommand();
    static constexpr const char* kBoardEditingUserSettings =
        "保存されていない掲示板があります。\r\nユーザー設定は全ての掲示板を保存してから行ってください。";

    // The periodic timers: their intervals and switches from the user settings.
    void ApplyTimerSettings();
    TPeriodicTimers& Timers() { return *timers_; }
    bool MessageOpen() const { return timers_->MessageOpen(); }
    // Replaces the Qt timers (tests drive the ticks by hand).
    void SetTimerSource(TimerSource& source);

signals:
    // The built-in Administrator closed the window: the program ends.
    void ExitRequested();
    // New arrivals found while the window is hidden: the tray shows `text` as a notification.
    void NewArrivalsNotice(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Command {
        QAction* menu = nullptr;
        QAction* circularTool = nullptr;
        QAction* boardTool = nullptr;
        bool connected = false;
    };

    void BuildMenus();
    void BuildToolBars();
    void ApplyVisibility();
    QAction* AddMenuCommand(QMenu* menu, MainCommand command, const QKeySequence& shortcut = {});
    QAction* AddToolCommand(QToolBar* bar, MainCommand command, const QString& hint, const QString& text = {});
    void Run(MainCommand command);
    void ConnectBuiltCommands();

    void SystemSettingsCommand();
    void QuickGuideCommand();
    void HomePageCommand();
    void AboutCommand();

    TGBDM& session_;
    Interaction& face_;
    UserKind user_;
    std::map<MainCommand, Command> commands_;
    std::map<MainCommand, std::function<void()>> handlers_;
    QStackedWidget* stack_ = nullptr;
    QWidget* circularPage_ = nullptr;
    QWidget* boardPage_ = nullptr;
    QVBoxLayout* circularLayout_ = nullptr;
    QVBoxLayout* boardLayout_ = nullptr;
    QToolBar* circularToolBar_ = nullptr;
    QToolBar* boardToolBar_ = nullptr;
    QStatusBar* boardStatusBar_ = nullptr;
    QMenu* circularMenu_ = nullptr;
    QMenu* boardMenu_ = nullptr;
    CircularPanel* circular_ = nullptr;
    BoardPanel* board_ = nullptr;
    std::function<int()> receiveNow_;
    std::function<void(const std::string&)> compose_;
    QPointer<TAboutBox> aboutBox_;
    std::function<bool()> userSettingsDialog_;
    std::function<bool()> composerActive_;
    class TimerHostImpl;
    friend class TimerHostImpl;
    std::unique_ptr<TimerHostImpl> timerHost_;
    QtTimerSource* qtTimers_ = nullptr;
    std::unique_ptr<TPeriodicTimers> timers_;
    bool quitting_ = false;
    bool trayAvailable_ = true;
    bool toldNoTray_ = false;
};

} // namespace rd
