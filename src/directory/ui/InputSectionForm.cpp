/*
 * Shows the organization chart held by TOrgChartEditor in a tree widget and turns menu commands,
 * keys, in-place renames and drops into editor calls. Each tree item stores its TOrgNode's address
 * under kNodeRole, and NodeOf and ItemOf map between items and nodes. A structural command calls
 * SyncExpanded to copy the open and closed state into the nodes, lets the editor change the chart,
 * then Refill rebuilds every item from the editor's roots. The filling_ flag mutes the itemChanged
 * and currentItemChanged handlers while the form writes items itself, and drops and renames are
 * deferred through zero-delay timers. FormShow reloads the chart from the user table on each
 * non-spontaneous show, and OK saves it back, closing only when the save succeeds.
 */
#include "directory/ui/InputSectionForm.h"

#include "directory/ui/InputUserForm.h"
#include "directory/ui/OrgIcons.h"
#include "store/Session.h"
#include "util/Interaction.h"
#include "util/ui/RdNumEdit.h"
#include "util/ui/QtText.h"
#include "util/ui/WindowOps.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace rd {

namespace {

// Item data role that holds the node's address as a quintptr, one above Qt::UserRole.
constexpr int kNodeRole = Qt::UserRole + 1;

} // namespace

// ---- TOrgTreeView ----------------------------------------------------------------------------

TOrgTreeView::TOrgTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // renaming starts by command only
    // Drags start and end inside this view; dragEnterEvent turns away any other source.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    // Right clicks are taken in mousePressEvent instead of through a context menu event.
    setContextMenuPolicy(Qt::NoContextMenu);
    setUniformRowHeights(true);
}

// Classifies a viewport point against the item's row: outside the row's vertical span is
// Elsewhere, left of visualItemRect (the indentation) is Indent, within icon width plus text
// advance plus 12 pixels of padding is OnItem, and anything further right is NoPart.
TOrgChartEditor::DropPart TOrgTreeView::PartAt(QTreeWidgetItem* item, const QPoint& pos) const
{
    QRect rect = visualItemRect(item);
    if (pos.y() < rect.top() || pos.y() > rect.bottom())
        return TOrgChartEditor::DropPart::Elsewhere;
    if (pos.x() < rect.left())
        return TOrgChartEditor::DropPart::Indent;
    // Example: a 16-pixel icon and text 60 pixels wide give 88, so a point up to 88 pixels right
    // of rect.left() counts as OnItem.
    int itemWidth = iconSize().width() + fontMetrics().horizontalAdvance(item->text(0)) + 12;
    if (pos.x() <= rect.left() + itemWidth)
        return TOrgChartEditor::DropPart::OnItem;
    return TOrgChartEditor::DropPart::NoPart;
}

void TOrgTreeView::mousePressEvent(QMouseEvent* event)
{
    // A right press never reaches QTreeWidget, so it neither selects nor starts a drag; the
    // rightClick handler sets the current item itself.
    if (event->button() == Qt::RightButton) {
        if (rightClick)
            rightClick(itemAt(event->position().toPoint()), event->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void TOrgTreeView::keyPressEvent(QKeyEvent* event)
{
    // While an in-place editor is open, keys go to that editor, so F2 or Del type into it instead
    // of firing commands; a false from keyDown leaves navigation keys to the base class.
    if (state() != QAbstractItemView::EditingState && keyDown && keyDown(event->key())) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TOrgTreeView::startDrag(Qt::DropActions)
{
    // The drop moves the node through the chart's rules; the view never removes items itself.
    QList<QTreeWidgetItem*> items = selectedItems();
    // Only the selected items are packed, which under single selection is at most one, and the
    // result of exec is ignored.
    if (items.isEmpty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData(items));
    drag->exec(Qt::MoveAction);
}

void TOrgTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TOrgTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // A drop over empty space is still offered to acceptDrop with a null item; when no acceptDrop
    // is set every position is accepted.
    if (acceptDrop && !acceptDrop(target))
        event->ignore();
    else
        event->acceptProposedAction();
}

void TOrgTreeView::dropEvent(QDropEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QPoint pos = event->position().toPoint();
    QTreeWidgetItem* target = itemAt(pos);
    // The drop is accepted as a copy and the base dropEvent is never called, so the view's items
    // stay untouched here and only the chart, through dropped, moves the node.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // A drop over empty space, or with no handler, is accepted but does nothing.
    if (target && dropped) {
        TOrgChartEditor::DropPart part = PartAt(target, pos);
        // after the drag has finished: the drop rebuilds the items
        QTimer::singleShot(0, this, [this, target, part] {
            if (dropped)
                dropped(target, part);
        });
    }
}

// ---- TInputSectionForm -----------------------------------------------------------------------

TInputSectionForm::TInputSectionForm(TGBDM& session, Interaction& face, QWidget* parent)
    : QDialog(parent), session_(session), face_(face), editor_(face)
{
    setObjectName(QStringLiteral("InputSectionForm"));
    setWindowTitle(QStringLiteral("組織図作成"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    resize(440, 560);
    // The controls must exist before anything else, since Refill, FormShow and the tree handlers
    // all use them.
    BuildControls();
    // The default binds to AskUserDialog, which builds the user dialog on first use.
    AskUser = [this](bool passwordOnly) { return AskUserDialog(passwordOnly); };
}

void TInputSectionForm::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    // Zero margins and spacing keep the count bar, tree and status bar edge to edge; the tree's
    // stretch factor 1 gives it all spare height.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildUserCountBar());
    layout->addWidget(BuildTree(), 1);
    layout->addWidget(BuildStatusBar());
    layout->addLayout(BuildButtonRow());
    BuildPopupMenu();
    ConnectTree();
}

QWidget* TInputSectionForm::BuildUserCountBar()
{
    auto* top = new QWidget(this);
    auto* caption = new QLabel(QStringLiteral("ユーザー数"), top);
    caption->setAutoFillBackground(true);
    caption->setStyleSheet(
        QStringLiteral("QLabel { background: #d4d0c8; border: 1px solid #a0a0a0; padding: 2px 10px; }"));
    caption->setAlignment(Qt::AlignCenter);
    UserNumEdit = new TRdNumEdit(top);
    UserNumEdit->setObjectName(QStringLiteral("UserNumEdit"));
    UserNumEdit->SetReadOnly(true);
    UserNumEdit->SetDecimalLength(0);
    UserNumEdit->setFixedWidth(80);
    // The count is read-only with no decimals, set only by ShowUserCount.
    UserNumEdit->setFocusPolicy(Qt::NoFocus); // shows a count only
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 6, 6, 2);
    topLayout->setSpacing(0);
    topLayout->addWidget(caption);
    topLayout->addWidget(UserNumEdit);
    topLayout->addStretch();
    return top;
}

QWidget* TInputSectionForm::BuildTree()
{
    TreeView = new TOrgTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    return TreeView;
}

QWidget* TInputSectionForm::BuildStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    statusLabel_ = new QLabel(StatusBar);
    // With stretch 1 the label fills the status bar; StatusText and TreeViewChange read and write
    // only this label.
    StatusBar->addWidget(statusLabel_, 1);
    return StatusBar;
}

QLayout* TInputSectionForm::BuildButtonRow()
{
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    // Neither button is auto-default, so Enter in the tree does not press OK and save the chart.
    OkBtn->setAutoDefault(false);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 4, 6, 4);
    bottom->addStretch();
    bottom->addWidget(OkBtn);
    bottom->addWidget(CancelBtn);
    connect(OkBtn, &QPushButton::clicked, this, &TInputSectionForm::OkBtnClick);
    // Cancel closes without saving; the next FormShow reloads the file, dropping the editor's
    // unsaved changes.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    return bottom;
}

// Each item is wired straight to one command method; the key names in the menu texts are labels
// only, handled by TreeViewKeyDown.
QAction* TInputSectionForm::AddMenuItem(const char* name, const char* text, void (TInputSectionForm::*command)())
{
    QAction* action = NamedAction(PopupMenu, name, text);
    connect(action, &QAction::triggered, this, command);
    return action;
}

void TInputSectionForm::BuildPopupMenu()
{
    using F = TInputSectionForm;
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    EditNameMenu = AddMenuItem("EditNameMenu", "名称変更(F2)", &F::EditNameMenuClick);
    PopupMenu->addSeparator();
    MakeCompanyMenu = AddMenuItem("MakeCompanyMenu", "会社作成", &F::MakeCompanyMenuClick);
    PopupMenu->addSeparator();
    AddSectionMenu = AddMenuItem("AddSectionMenu", "部署追加(F3)", &F::AddSectionMenuClick);
    InsertSectionMenu = AddMenuItem("InsertSectionMenu", "部署挿入(F4)", &F::InsertSectionMenuClick);
    DeleteSectionMenu = AddMenuItem("DeleteSectionMenu", "部署削除(Del)", &F::DeleteSectionMenuClick);
    PopupMenu->addSeparator();
    AddUserMenu = AddMenuItem("AddUserMenu", "ユーザー作成(F5)", &F::AddUserMenuClick);
    DeleteUserMenu = AddMenuItem("DeleteUserMenu", "ユーザー削除(Del)", &F::DeleteUserMenuClick);
    ChangePasswordMenu = AddMenuItem("ChangePasswordMenu", "パスワード変更", &F::ChangePasswordMenuClick);
    AdminMenu = AddMenuItem("AdminMenu", "管理者権限設定/解除", &F::AdminMenuClick);
}

// The tree's selection, renaming, right clicks, keys and drops reach the form's commands.
void TInputSectionForm::ConnectTree()
{
    // A 50 ms single-shot timer folds bursts of current-item changes into one status update; each
    // restart during the wait postpones it.
    changeTimer_ = new QTimer(this);
    changeTimer_->setSingleShot(true);
    changeTimer_->setInterval(50);
    connect(changeTimer_, &QTimer::timeout, this, &TInputSectionForm::TreeViewChange);
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] {
        // Changes caused by Refill clearing and rebuilding items are skipped; Refill starts the
        // timer once itself at the end.
        if (!filling_)
            changeTimer_->start();
    });
    // itemChanged also fires for text and icons the form sets; ItemChanged skips those through
    // filling_.
    connect(TreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* changed) { ItemChanged(changed); });
    TreeView->rightClick = [this](QTreeWidgetItem* clicked, const QPoint& global) {
        // The menu is prepared for the clicked node, or null for empty space, before the current
        // item moves.
        PreparePopup(NodeOf(clicked));
        if (clicked)
            TreeView->setCurrentItem(clicked);
        PopupMenu->popup(global);
    };
    TreeView->keyDown = [this](int key) { return TreeViewKeyDown(key); };
    TreeView->acceptDrop = [this](QTreeWidgetItem* target) { return TOrgChartEditor::AcceptsDrop(NodeOf(target)); };
    TreeView->dropped = [this](QTreeWidgetItem* target, TOrgChartEditor::DropPart part) {
        // The dragged node is the current selection at drop time, matching what startDrag packed.
        TreeViewDragDrop(SelectedNode(), NodeOf(target), part);
    };
}

TInputSectionForm::~TInputSectionForm() = default;

// An item without kNodeRole data yields 0 and so a null node.
TOrgNode* TInputSectionForm::NodeOf(QTreeWidgetItem* item) const
{
    // The item carries the node's address, which the form set itself.
    return item ? reinterpret_cast<TOrgNode*>( // NOLINT(performance-no-int-to-ptr)
                      item->data(0, kNodeRole).value<quintptr>())
                : nullptr;
}

QTreeWidgetItem* TInputSectionForm::ItemOf(const TOrgNode* node) const
{
    if (!node)
        return nullptr;
    // Linear scan of every item in display order; a null node or one no longer shown gives null.
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
        if (NodeOf(*it) == node)
            return *it;
    return nullptr;
}

TOrgNode* TInputSectionForm::SelectedNode() const
{
    QList<QTreeWidgetItem*> items = TreeView->selectedItems();
    // Single selection mode leaves at most one item, taken from the front.
    return items.isEmpty() ? nullptr : NodeOf(items.front());
}

void TInputSectionForm::SelectNode(const TOrgNode* node)
{
    if (QTreeWidgetItem* item = ItemOf(node)) {
        TreeView->setCurrentItem(item);
        TreeView->scrollToItem(item);
    }
}

// Copies each item's expanded flag into its node, so the Refill that follows an editor change
// keeps what the user opened or closed; it must run before the editor alters the chart.
void TInputSectionForm::SyncExpanded()
{
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
        if (TOrgNode* node = NodeOf(*it))
            node->Expanded = (*it)->isExpanded();
}

// Rebuilds the whole tree from the editor's roots with filling_ set, keeps the scroll position,
// then makes select current and optionally opens the in-place editor on it; a node that is not
// found leaves no current item.
void TInputSectionForm::Refill(const TOrgNode* select, bool edit)
{
    filling_ = true;
    int scroll = TreeView->verticalScrollBar()->value();
    TreeView->setUpdatesEnabled(false);
    // clear deletes every item, so item pointers taken before a Refill must not be used after it;
    // nodes are found again through ItemOf.
    TreeView->clear();
    // Expansion is applied in a second pass, once every item and its children exist.
    std::vector<std::pair<QTreeWidgetItem*, TOrgNode*>> expand;
    // The generic lambda receives itself as self because a lambda cannot name itself to recurse.
    auto add = [&](auto&& self, QTreeWidgetItem* parentItem, TOrgNode* node) -> void {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(TreeView);
        item->setText(0, Q(node->Text));
        item->setIcon(0, OrgNodeIcon(node->ImageIndex));
        item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
        // ItemIsEditable permits editItem for F2 and the menu, while the view's NoEditTriggers
        // keeps clicks from starting an edit.
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        expand.emplace_back(item, node);
        for (auto& child : node->Children())
            self(self, item, child.get());
    };
    for (auto& root : editor_.Tree().Roots())
        add(add, nullptr, root.get());
    for (auto& [item, node] : expand)
        item->setExpanded(node->Expanded);
    TreeView->setUpdatesEnabled(true);
    // The old scroll value is restored first; scrollToItem below may then move it to show the
    // selection.
    TreeView->verticalScrollBar()->setValue(scroll);
    if (QTreeWidgetItem* item = ItemOf(select)) {
        TreeView->setCurrentItem(item);
        TreeView->scrollToItem(item);
    }
    filling_ = false;
    // Started after filling_ is cleared, so the status line shows the newly selected node about 50
    // ms later.
    changeTimer_->start();
    // The edit opens after filling_ is cleared, so the rename's itemChanged reaches ItemChanged.
    if (edit)
        if (QTreeWidgetItem* item = ItemOf(select))
            TreeView->editItem(item, 0);
}

void TInputSectionForm::ShowUserCount()
{
    UserNumEdit->SetText(QString::number(editor_.CountUsers()));
}

QString TInputSectionForm::StatusText() const
{
    return statusLabel_->text();
}

void TInputSectionForm::TreeViewChange()
{
    statusLabel_->setText(Q(TOrgChartEditor::StatusText(SelectedNode())));
}

void TInputSectionForm::FormShow()
{
    try {
        // A failed load is reported, but the window still shows whatever tree the editor holds.
        editor_.LoadFile(session_.Folders().UserTablePath());
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
    Refill(nullptr);
    ShowUserCount();
    // Stops the update Refill queued and clears the label, so the window opens with an empty
    // status line.
    changeTimer_->stop();
    statusLabel_->clear();
    TreeView->setFocus();
}

void TInputSectionForm::showEvent(QShowEvent* event)
{
    // Only shows asked for by the program reload the file; a spontaneous show from the window
    // system, such as a restore, keeps the current edits.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TInputSectionForm::PreparePopup(TOrgNode* node)
{
    // PopupState decides which commands apply to the node; the form only mirrors its flags onto
    // the actions.
    TOrgChartEditor::MenuState s = editor_.PopupState(node);
    EditNameMenu->setEnabled(s.EditName);
    MakeCompanyMenu->setEnabled(s.MakeCompany);
    AddSectionMenu->setEnabled(s.AddSection);
    InsertSectionMenu->setEnabled(s.InsertSection);
    DeleteSectionMenu->setEnabled(s.DeleteSection);
    AddUserMenu->setEnabled(s.AddUser);
    DeleteUserMenu->setEnabled(s.DeleteUser);
    ChangePasswordMenu->setEnabled(s.ChangePassword);
    AdminMenu->setEnabled(s.Admin);
}

bool TInputSectionForm::TreeViewKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Delete:
        // Del picks the user or the section delete by the node's kind; with nothing selected the
        // key is still consumed.
        if (TOrgNode* node = SelectedNode())
            node->IsUser() ? DeleteUserMenuClick() : DeleteSectionMenuClick();
        // Handled keys return true even when the command does nothing, so the base class never
        // sees them.
        return true;
    case Qt::Key_F2:
        EditNameMenuClick();
        return true;
    case Qt::Key_F3:
        AddSectionMenuClick();
        return true;
    case Qt::Key_F4:
        InsertSectionMenuClick();
        return true;
    case Qt::Key_F5:
        AddUserMenuClick();
        return true;
    default:
        return false;
    }
}

void TInputSectionForm::EditNameMenuClick()
{
    if (QTreeWidgetItem* item = ItemOf(SelectedNode()))
        TreeView->editItem(item, 0);
}

void TInputSectionForm::ItemChanged(QTreeWidgetItem* item)
{
    if (filling_)
        return;
    TOrgNode* node = NodeOf(item);
    if (!node)
        return;
    // The typed text is kept and the item reset to the node's text; the rename then runs from the
    // event loop after itemChanged has returned.
    QString typed = item->text(0);
    // The tree shows the chart's own text until the chart has taken the new one.
    filling_ = true;
    item->setText(0, Q(node->Text));
    filling_ = false;
    // The node travels by pointer; TreeViewEdited looks its item up again and gives up when the
    // node no longer has one.
    QTimer::singleShot(0, this, [this, node, typed] { TreeViewEdited(node, typed); });
}

void TInputSectionForm::TreeViewEdited(TOrgNode* node, const QString& text)
{
    QTreeWidgetItem* item = ItemOf(node);
    if (!item)
        return;
    // On success the item shows the editor's stored text rather than the typed text; on refusal
    // the reset name stays.
    if (editor_.Rename(node, text.toStdString())) {
        filling_ = true;
        item->setText(0, Q(node->Text));
        filling_ = false;
    }
}

void TInputSectionForm::MakeCompanyMenuClick()
{
    // A new company opens with its name already in the in-place editor.
    if (TOrgNode* root = editor_.MakeCompany())
        Refill(root, true);
}

void TInputSectionForm::AddSectionMenuClick()
{
    // A null result means the editor refused the command, and the tree is left as it was.
    SyncExpanded();
    if (TOrgNode* node = editor_.AddSection(SelectedNode()))
        Refill(node, true);
}

void TInputSectionForm::InsertSectionMenuClick()
{
    SyncExpanded();
    if (TOrgNode* node = editor_.InsertSection(SelectedNode()))
        Refill(node, true);
}

void TInputSectionForm::DeleteSectionMenuClick()
{
    SyncExpanded();
    if (editor_.DeleteSection(SelectedNode())) {
        // After a delete nothing is selected, and the count is redisplayed because a deleted
        // section may have held users.
        Refill(nullptr);
        ShowUserCount();
    }
}

void TInputSectionForm::DeleteUserMenuClick()
{
    SyncExpanded();
    if (editor_.DeleteUser(SelectedNode())) {
        Refill(nullptr);
        ShowUserCount();
    }
}

void TInputSectionForm::AddUserMenuClick()
{
    TOrgNode* selected = SelectedNode();
    // Users go only under a non-user node; the dialog is not even shown otherwise.
    if (!selected || selected->IsUser())
        return;
    std::optional<UserInput> input = AskUser(false);
    if (!input)
        return;
    // The sync comes after the dialog, so a cancelled dialog changes nothing.
    SyncExpanded();
    if (TOrgNode* node = editor_.AddUser(selected, input->id, input->name, input->password)) {
        Refill(node);
        ShowUserCount();
    }
}

void TInputSectionForm::ChangePasswordMenuClick()
{
    TOrgNode* selected = SelectedNode();
    if (!selected || !selected->IsUser())
        return;
    // No Refill follows, since the tree does not show passwords.
    if (std::optional<UserInput> input = AskUser(true))
        editor_.ChangePassword(selected, input->password);
}

void TInputSectionForm::AdminMenuClick()
{
    TOrgNode* selected = SelectedNode();
    // Toggling admin changes only the node's image index, so just that item's icon is redrawn,
    // with filling_ muting the resulting itemChanged.
    if (editor_.ToggleAdmin(selected))
        if (QTreeWidgetItem* item = ItemOf(selected)) {
            filling_ = true;
            item->setIcon(0, OrgNodeIcon(selected->ImageIndex));
            filling_ = false;
        }
}

void TInputSectionForm::TreeViewDragDrop(TOrgNode* dragged, TOrgNode* target, TOrgChartEditor::DropPart part)
{
    SyncExpanded();
    // After a move the dragged node is selected again at its new place.
    if (editor_.Drop(dragged, target, part))
        Refill(dragged);
}

std::optional<UserInput> TInputSectionForm::AskUserDialog(bool passwordOnly)
{
    // The dialog is built once and reused; its UserIDExists check is bound at creation, and its
    // showEvent clears the fields each time.
    if (!userForm_) {
        userForm_ = new TInputUserForm(face_, this);
        userForm_->UserIDExists = [this](const std::string& id) { return editor_.UserIDExists(id); };
    }
    userForm_->PasswordOnly = passwordOnly;
    userForm_->setWindowTitle(QStringLiteral("ユーザー作成"));
    if (userForm_->exec() != QDialog::Accepted)
        return std::nullopt;
    return UserInput{userForm_->IDEdit()->text().toStdString(), userForm_->NameEdit()->text().toStdString(),
                     userForm_->PasswordEdit()->text().toStdString()};
}

void TInputSectionForm::OkBtnClick()
{
    try {
        // The busy cursor lives only inside the try, so the failure message in the catch appears
        // after the cursor is restored.
        BusyCursor busy(face_);
        if (!editor_.Save(session_.Folders().UserTablePath()))
            return; // the error was shown; the editor stays open with its changes
    } catch (const std::exception& e) {
        face_.Fail(e.what()); // the hold timed out: the editor stays open
        return;
    }
    accept();
}

} // namespace rd
