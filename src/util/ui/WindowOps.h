#pragma once
// Window operations shared by every window: the folder selection dialog, opening a file or
// address with the desktop's program, the modal and foreground checks, creating a window once,
// enabling a control with everything inside it, a menu command with its object name, and waiting
// for a process while the windows stay responsive.
#include <QPointer>
#include <QWidget>

#include <string>
#include <utility>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QProcess;
class QPushButton;

namespace rd {

class Interaction;

// The folder selection dialog with `title` as its prompt ("フォルダを選択してください。" when
// empty), starting at `path`. On OK sets `path` to the chosen folder (without a trailing
// separator) and returns true; on cancel returns false and leaves `path`.
bool BrowseForFolder(std::string& path, const std::string& title);

// Asks the desktop to open the file, folder or address. When it refuses and `report` is true,
// shows "以下のファイルを起動できませんでした。\r\n\r\n" + path through `face`.
bool ShellOpen(const std::string& path, bool report, Interaction& face);
inline constexpr const char* kShellOpenFailed = "以下のファイルを起動できませんでした。\r\n\r\n";

// The application's active window is a modal dialog.
bool IsModalFormActive();

// Restores the window if minimized, shows it and brings it to the front.
void BringFormToFront(QWidget* form);

// Creates the window into `reference` unless it already holds one.
template <class Form, class... Args>
Form* CreateFormOnce(QPointer<Form>& reference, Args&&... args)
{
    if (!reference)
        reference = new Form(std::forward<Args>(args)...);
    return reference.data();
}

// Enables or disables the control and every control inside it, at every depth.
void SetControlEnabled(QWidget* control, bool enabled);

// A line edit for IDs and passwords: at most `maxLength` characters, typed with the input method
// off.
QLineEdit* NewPlainLineEdit(QWidget* parent, const char* objectName, int maxLength = 20);

// A command added to the menu, with the object name by which tests and other windows find it.
QAction* NamedAction(QMenu* menu, const char* objectName, const char* text);

// The dialog row of "OK" (the default button, "OkBtn") and "キャンセル" ("CancelBtn"), right
// aligned. The caller connects them.
QHBoxLayout* NewOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel);

// A stored text with its "\r\n" line breaks as the "\n" Qt shows.
QString DisplayText(const std::string& text);

// Returns when the process has ended, handling window messages meanwhile.
void WaitForProcess(QProcess& process);

} // namespace rd
