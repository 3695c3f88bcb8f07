#pragma once
// The tray window (caption "Relaydesk", never shown): the tray icon with the tool tip
// "Relaydesk" and its menu "回覧板表示", "掲示板表示", "終了". Its closing ends the program; a
// second copy's "OPEN" brings the main window up. Nothing happens while a modal window is open.
#include <QWidget>

class QAction;
class QMenu;
class QSystemTrayIcon;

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

signals:
    void ProgramClosing();

private:
    TMainForm& mainForm_;
    Interaction& face_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    bool trayAvailable_ = false;
    bool closing_ = false;
};

} // namespace rd
