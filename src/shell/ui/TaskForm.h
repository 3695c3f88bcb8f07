#pragma once
// The tray window (caption "Relaydesk", never shown): the tray icon with the tool tip
// "Relaydesk" and its menu "回覧板表示", "掲示板表示", "終了". Its closing ends the program; a
// second copy's "OPEN" brings the main window up. Nothing happens while a modal window is open.
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace rd {

class TMainForm;
class Interaction;

class TTaskForm : public QWidget {
    Q_OBJECT
public:
    TTaskForm(TMainForm& mainForm, Interaction& face, QWidget* parent = nullptr);
    ~TTaskForm() override;

    // The desktop shows tray icons (otherwise the main window minimizes instead of hiding).
    bool TrayAvailable() const { return trayAvailable_; }
    QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
    QMenu* PopupMenu() const { return popupMenu_; }

    void TrayIconDblClick();
    void CBMenuClick();
    void WBMenuClick();
    void ExitMenuClick();
    // An instance message of a second copy (any text with identifier 1 shows the main window).
    void OnInstanceMessage(quint32 identifier, const QByteArray& data);

    // Saves the main window's layout (errors ignored) and ends the program.
    void CloseProgram();
    // Asked first by CloseProgram: the open composers close as their own close does (a changed
    // circular asks "送信箱へ保存しますか？"); false keeps the program running.
    std::function<bool()> ConfirmEnd;
    // ConfirmEnd, then the board text being edited; false: the person chose
    // キャンセル and the program keeps running.
    bool ConfirmUnsavedWork();
    // What closing does before the message loop ends, once: the layout written (errors
    // ignored), the icon taken away. Also when the message loop ends otherwise (logout).
    void PrepareEnd();
    // The layout written, errors ignored (the desktop session asks before it ends).
    void SaveLayoutQuietly();

    // New arrivals while the main window is hidden: a desktop notification of the tray icon.
    void ShowNewArrivals(const QString& text);
    // The desktop's tray came (back) or went: the icon is registered anew when it is there, and
    // the main window learns whether it may hide into the tray.
    void TrayAvailabilityChanged(bool available);
    // Checks the tray's availability now (also every few seconds while the program runs).
    void CheckTray();

signals:
    void ProgramClosing();

private:
    TMainForm& mainForm_;
    Interaction& face_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    bool trayAvailable_ = false;
    bool closing_ = false;
    QTimer* trayWatch_ = nullptr;
};

} // namespace rd
