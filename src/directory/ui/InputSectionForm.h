#pragma once
// The organization chart editor (caption "組織図作成"): the chart as a tree with its popup menu,
// keys F2 to F5 and Del, in-place renaming and drag and drop, the user count, and OK writing
// the whole chart back. The rules live in TOrgChartEditor; this window shows its tree.
#include "directory/OrgTree.h"

#include <QDialog>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QLayout;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;

namespace rd {

class Interaction;
class TGBDM;
class TInputUserForm;
class TRdNumEdit;

// The tree of the editor: hands right clicks, keys and drops to the form.
class TOrgTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TOrgTreeView(QWidget* parent = nullptr);

    std::function<void(QTreeWidgetItem* item, const QPoint& globalPos)> rightClick;
    std::function<bool(int key)> keyDown; // true when handled
    std::function<bool(QTreeWidgetItem* target)> acceptDrop;
    std::function<void(QTreeWidgetItem* target, TOrgChartEditor::DropPart part)> dropped;

    // Where on the item a point lies: its icon or text, its indentation, or right of its text.
    TOrgChartEditor::DropPart PartAt(QTreeWidgetItem* item, const QPoint& viewportPos) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// What the user dialog returned.
struct UserInput {
    std::string id, name, password;
};

class TInputSectionForm : public QDialog {
    Q_OBJECT
public:
    TInputSectionForm(TGBDM& session, Interaction& face, QWidget* parent = nullptr);
    ~TInputSectionForm() override;

    // The user dialog: a new user (passwordOnly false) or a new password. Defaults to
    // TInputUserForm; tests replace it.
    std::function<std::optional<UserInput>(bool passwordOnly)> AskUser;

    TOrgChartEditor& Editor() { return editor_; }
    TOrgNode* NodeOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(const TOrgNode* node) const;
    TOrgNode* SelectedNode() const;
    void SelectNode(const TOrgNode* node);
    QString StatusText() const;

    // The commands (menu items and keys).
    void EditNameMenuClick();
    void MakeCompanyMenuClick();
    void AddSectionMenuClick();
    void InsertSectionMenuClick();
    void DeleteSectionMenuClick();
    void AddUserMenuClick();
    void DeleteUserMenuClick();
    void ChangePasswordMenuClick();
    void AdminMenuClick();
    bool TreeViewKeyDown(int key);
    // Enables the popup menu's items for the node under the mouse (null: empty space).
    void PreparePopup(TOrgNode* node);
    void TreeViewDragDrop(TOrgNode* dragged, TOrgNode* target, TOrgChartEditor::DropPart part);
    // The end of in-place editing of a node.
    void TreeViewEdited(TOrgNode* node, const QString& text);
    void OkBtnClick();

    // Rebuilds the tree from the file and shows it (what showing the window does).
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The controls are built one area at a time; tests find them by their object names.
    void BuildControls();
    QWidget* BuildUserCountBar();
    QWidget* BuildTree();
    QWidget* BuildStatusBar();
    QLayout* BuildButtonRow();
    void BuildPopupMenu();
    QAction* AddMenuItem(const char* name, const char* text, void (TInputSectionForm::*command)());
    void ConnectTree();
    void Refill(const TOrgNode* select, bool edit = false);
    void SyncExpanded();
    void ShowUserCount();
    void TreeViewChange();
    void ItemChanged(QTreeWidgetItem* item);
    std::optional<UserInput> AskUserDialog(bool passwordOnly);

    TGBDM& session_;
    Interaction& face_;
    TOrgChartEditor editor_;
    // Controls, named as the window names them.
    TRdNumEdit* UserNumEdit = nullptr;
    TOrgTreeView* TreeView = nullptr;
    QStatusBar* StatusBar = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* EditNameMenu = nullptr;
    QAction* MakeCompanyMenu = nullptr;
    QAction* AddSectionMenu = nullptr;
    QAction* InsertSectionMenu = nullptr;
    QAction* DeleteSectionMenu = nullptr;
    QAction* AddUserMenu = nullptr;
    QAction* DeleteUserMenu = nullptr;
    QAction* ChangePasswordMenu = nullptr;
    QAction* AdminMenu = nullptr;
    TInputUserForm* userForm_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QTimer* changeTimer_ = nullptr;
    bool filling_ = false;
};

} // namespace rd
