#pragma once
// The main window as the windows inside it see it: the circular and board panels it shows, and
// the commands of its menu and toolbars. The panels know this interface, never the main window.
#include "store/DataFolders.h"
#include "util/MainCommand.h"

#include <functional>
#include <string>

class QAction;
class QMenu;
class QString;
class QWidget;

namespace rd {

// The circular board frame as the main window sees it.
class CircularPanel {
public:
    virtual ~CircularPanel() = default;
    virtual QWidget* Widget() = 0;
    virtual void InitFolders() {}
    virtual void FreeFolderModels() {}
    // The user settings changed: store the signature, apply the fonts. Throws rd::Error when the
    // signature cannot be written.
    virtual void SettingsChanged() {}
    // Shows the folder of that name in the tree and its list.
    virtual void SelectFolder(const std::string& name) {}
    // The list height and column widths of form.ini: StoreLayout fills them from the frame
    // (also to give the current values as defaults), ApplyLayout sets them.
    virtual void StoreLayout(FormLayout& layout) {}
    virtual void ApplyLayout(const FormLayout& layout) {}
};

// The bulletin board frame as the main window sees it.
class BoardPanel {
public:
    virtual ~BoardPanel() = default;
    virtual QWidget* Widget() = 0;
    virtual void InitFrame() {}
    virtual void DoneFrame() {}
    virtual bool IsEditing() { return false; }
    // Asks whether to save boards being edited; false when the person cancelled.
    virtual bool ConfirmSaveEditing() { return true; }
    virtual void UpdateAllBoards() {}
    virtual void RefreshLocalCopies() {}
    virtual void BuildTabs() {}
    virtual void SaveDisplayList() {}
    // Whether a board changed on the server since the last check (the receive timer asks).
    virtual bool CheckNewArrivals() { return false; }
};

class CommandHost {
public:
    virtual ~CommandHost() = default;

    // Shows the panel in its page (it becomes a child of the page) and initializes it.
    virtual void SetCircularPanel(CircularPanel* panel) = 0;
    virtual void SetBoardPanel(BoardPanel* panel) = 0;

    // Enables the command (if it is visible to the user) and runs `handler` on its menu item
    // and toolbar button.
    virtual void ConnectCommand(MainCommand command, std::function<void()> handler) = 0;
    // The menu action of a command, the circular toolbar's action (null when it has none) and a
    // menu by its title.
    virtual QAction* MenuAction(MainCommand command) const = 0;
    virtual QAction* CircularToolAction(MainCommand command) const = 0;
    virtual QMenu* MenuOf(const QString& title) const = 0;
    // Places a panel's own control at the right end of the circular toolbar (the search field).
    virtual void AddCircularToolWidget(QWidget* widget) {}

    // Receiving ("受信" and at start-up): the hook returns the number of circulars that arrived.
    virtual void SetReceiveNow(std::function<int()> receiveNow) = 0;
    virtual int ReceiveNow() = 0;
    // The composer entry for a command text (start-up and a second copy's instance message).
    virtual void SetComposeFromParams(std::function<void(const std::string&)> compose) = 0;
};

} // namespace rd
