/*
 * Builds and drives a Qt dialog for choosing recipients, either from an organization tree or from
 * the member lists of groups, and for arranging the chosen ones in a numbered selection list. The
 * picker member holds all the rules and state. On each show that the application itself requests,
 * the dialog loads the picker and rebuilds every widget from it. After that, each button only
 * calls the picker and redraws the selection list from `picker_.Selection()`. Tree items and list
 * items store the raw addresses of the picker's nodes and models, so these widgets must be
 * refilled whenever the picker rebuilds its data. Tree selections are recorded in click order so
 * that nodes are added in the order the user picked them.
 */
#include "circular/ui/SelectSectionForm.h"

#include "circular/CircularTables.h"
#include "directory/AdsDataModule.h"
#include "directory/ui/OrgIcons.h"
#include "store/Schema.h"
#include "store/Session.h"
#include "util/Interaction.h"
#include "util/Text.h"
#include "util/ui/QtText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace rd {

namespace {

// Both roles sit above `Qt::UserRole` so they never clash with Qt's own roles: `kNodeRole` is used
// on column 0 of tree items, and `kModelRole` on list items.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kModelRole = Qt::UserRole + 2;

// Turning off `autoDefault` stops a focused button from taking the Enter key, so Enter reaches
// only the button marked as default (OK).
QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// The item must have been filled by `GroupComboClick` or `ShowSelection`, because only they set
// `kModelRole`. The pointer stays usable only while the picker keeps that model.
TSectionModel* ModelOf(QListWidgetItem* item)
{
    // The item carries the address of the model it was made for.
    return reinterpret_cast<TSectionModel*>( // NOLINT(performance-no-int-to-ptr)
        item->data(kModelRole).value<quintptr>());
}

} // namespace

// The controls are built here, but they stay empty until `FormShow` runs on the first show.
TSelectSectionForm::TSelectSectionForm(TGBDM& session, Interaction& face, QWidget* parent)
    : QDialog(parent), session_(session), face_(face), picker_(face)
{
    setObjectName(QStringLiteral("SelectSectionForm"));
    setWindowTitle(QStringLiteral("宛先選択"));
    // Clears the title-bar help button flag and keeps every other flag as it was.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(620, 460);
    BuildControls();
}

// The pages on the left, the add and remove buttons, the numbered selection with its order
// buttons on the right, and OK and Cancel below.
void TSelectSectionForm::BuildControls()
{
    // The stretch factors 5 and 4 share the spare width between the pages and the selection list.
    auto* body = new QHBoxLayout;
    body->addWidget(BuildPages(), 5);
    body->addLayout(BuildAddButtons());
    body->addLayout(BuildSelection(), 4);
    body->addLayout(BuildOrderButtons());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(BuildButtonRow());
    // This must run last, because `ConnectControls` uses every widget pointer that the Build steps
    // set.
    ConnectControls();
}

QWidget* TSelectSectionForm::BuildPages()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(BuildTreePage(PageControl), QStringLiteral("組織図"));
    // The group page is always added here; `FormShow` later removes it or adds it again to match
    // `DispGroup`.
    PageControl->addTab(BuildGroupPage(PageControl), QStringLiteral("回覧グループ"));
    return PageControl;
}

QWidget* TSelectSectionForm::BuildTreePage(QWidget* parent)
{
    treeTab_ = new QWidget(parent);
    TreeView = new QTreeWidget(treeTab_);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    // Several nodes can be selected at once; `TrackTreeSelection` records the order in which they
    // were picked.
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double-click adds the selection rather than toggling the node; `TreeViewDblClick` does its
    // own expanding.
    TreeView->setExpandsOnDoubleClick(false);
    auto* treeLayout = new QVBoxLayout(treeTab_);
    treeLayout->setContentsMargins(2, 2, 2, 2);
    treeLayout->addWidget(TreeView);
    return treeTab_;
}

QWidget* TSelectSectionForm::BuildGroupPage(QWidget* parent)
{
    GroupTabSheet = new QWidget(parent);
    GroupTabSheet->setObjectName(QStringLiteral("GroupTabSheet"));
    GroupCombo = new QComboBox(GroupTabSheet);
    GroupCombo->setObjectName(QStringLiteral("GroupCombo"));
    UserListBox = new QListWidget(GroupTabSheet);
    UserListBox->setObjectName(QStringLiteral("UserListBox"));
    UserListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(new QLabel(QStringLiteral("グループ名："), GroupTabSheet));
    groupRow->addWidget(GroupCombo, 1);
    auto* groupLayout = new QVBoxLayout(GroupTabSheet);
    groupLayout->setContentsMargins(4, 4, 4, 4);
    groupLayout->addLayout(groupRow);
    groupLayout->addWidget(UserListBox, 1);
    return GroupTabSheet;
}

QLayout* TSelectSectionForm::BuildAddButtons()
{
    AllAddBtn = Button(this, "AllAddBtn", QStringLiteral(">>"));
    AddBtn = Button(this, "AddBtn", QStringLiteral(">"));
    DeleteBtn = Button(this, "DeleteBtn", QStringLiteral("<"));
    AllDeleteBtn = Button(this, "AllDeleteBtn", QStringLiteral("<<"));
    for (QPushButton* b : {AllAddBtn, AddBtn, DeleteBtn, AllDeleteBtn})
        b->setFixedWidth(44);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(AllAddBtn);
    middle->addWidget(AddBtn);
    middle->addSpacing(16);
    middle->addWidget(DeleteBtn);
    middle->addWidget(AllDeleteBtn);
    middle->addStretch();
    return middle;
}

QLayout* TSelectSectionForm::BuildSelection()
{
    SelectListBox = new QListWidget(this);
    SelectListBox->setObjectName(QStringLiteral("SelectListBox"));
    SelectListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* right = new QVBoxLayout;
    SelectListLabel = new QLabel(QStringLiteral("宛先"), this);
    SelectListLabel->setObjectName(QStringLiteral("SelectListLabel"));
    right->addWidget(SelectListLabel);
    right->addWidget(SelectListBox, 1);
    return right;
}

QLayout* TSelectSectionForm::BuildOrderButtons()
{
    UpBtn = Button(this, "UpBtn", QStringLiteral("▲"));
    // `Button1` is the move-down button; its handler at the connect step passes a step of +1.
    Button1 = Button(this, "Button1", QStringLiteral("▼"));
    UpBtn->setFixedWidth(32);
    Button1->setFixedWidth(32);
    auto* order = new QVBoxLayout;
    order->addStretch();
    order->addWidget(UpBtn);
    order->addWidget(Button1);
    order->addStretch();
    return order;
}

QLayout* TSelectSectionForm::BuildButtonRow()
{
    OkBtn = Button(this, "OkBtn", QStringLiteral("OK"));
    // Because the other buttons have `autoDefault` off, Enter always accepts the dialog through
    // OK.
    OkBtn->setDefault(true);
    CancelBtn = Button(this, "CancelBtn", QStringLiteral("キャンセル"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(OkBtn);
    bottom->addWidget(CancelBtn);
    return bottom;
}

void TSelectSectionForm::ConnectControls()
{
    // `activated` fires only when the user makes a choice, not on `setCurrentIndex`, so `FormShow`
    // calls `GroupComboClick` itself.
    connect(GroupCombo, &QComboBox::activated, this, [this] { GroupComboClick(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });
    connect(TreeView, &QTreeWidget::itemSelectionChanged, this, [this] { TrackTreeSelection(); });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { TreeViewDblClick(item); });
    // A double-click on a member or on a chosen entry works as a shortcut for Add or Delete.
    connect(UserListBox, &QListWidget::itemDoubleClicked, this, [this] { AddBtnClick(); });
    connect(SelectListBox, &QListWidget::itemDoubleClicked, this, [this] { DeleteBtnClick(); });
    connect(AllAddBtn, &QPushButton::clicked, this, &TSelectSectionForm::AllAddBtnClick);
    connect(AddBtn, &QPushButton::clicked, this, &TSelectSectionForm::AddBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TSelectSectionForm::DeleteBtnClick);
    connect(AllDeleteBtn, &QPushButton::clicked, this, &TSelectSectionForm::AllDeleteBtnClick);
    // Both order buttons share one handler; the sign of the step picks the direction.
    connect(UpBtn, &QPushButton::clicked, this, [this] { UpBtnClick(-1); });
    connect(Button1, &QPushButton::clicked, this, [this] { UpBtnClick(+1); });
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TSelectSectionForm::~TSelectSectionForm() = default;

// Returns null for a null item. Otherwise it reads back the address that `FillTree` stored in
// column 0.
TOrgNode* TSelectSectionForm::NodeOf(QTreeWidgetItem* item) const
{
    // The item carries the node's address, which the form set itself.
    return item ? reinterpret_cast<TOrgNode*>( // NOLINT(performance-no-int-to-ptr)
                      item->data(0, kNodeRole).value<quintptr>())
                : nullptr;
}

// Walks every item in pre-order and compares column 0 text. When texts repeat, the first item in
// tree order wins; when nothing matches, it returns null.
QTreeWidgetItem* TSelectSectionForm::TreeItem(const QString& text) const
{
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
        if ((*it)->text(0) == text)
            return *it;
    return nullptr;
}

void TSelectSectionForm::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restore after
    // minimizing. Reloading only on application shows keeps the user's unsaved choices through
    // those events.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TSelectSectionForm::FormShow()
{
    // Only a route has an order; a broadcast and a group list their members.
    SelectListLabel->setText(picker_.SameUserMode ? QStringLiteral("宛先（回覧順）") : QStringLiteral("宛先"));
    TDataFolders& folders = session_.Folders();
    TRecipientPicker::Sources sources;
    sources.userTablePath = folders.UserTablePath();
    // A `DirectoryUsers` function set by the caller takes precedence. In directory mode without
    // one, a lambda asks the session's directory. Outside directory mode, `directoryUsers` keeps
    // its default value.
    if (session_.AdsFlg() && DirectoryUsers) {
        sources.directoryUsers = DirectoryUsers;
    } else if (session_.AdsFlg()) {
        // The session's directory source, or an empty chart when there is none.
        auto* ads = dynamic_cast<TAdsDM*>(session_.Directory());
        // The lambda delays the directory fetch until the picker calls it. If the cast fails, it
        // yields an empty list.
        sources.directoryUsers = [ads]() -> std::vector<TDirectoryUser> {
            return ads ? ads->UserList() : std::vector<TDirectoryUser>{};
        };
    }
    sources.groupTablePath = LocalTablePath(folders, schema::kSendGroup);
    sources.groupMemberTablePath = LocalTablePath(folders, schema::kSendGroupUser);
    sources.serverReachable = [this, &folders] { return folders.ServerFolderReachable(face_, true); };
    // This must run before `FillTree` and `ShowSelection`, because both read the picker's tree and
    // selection as `Show` leaves them.
    picker_.Show(sources);

    FillTree();
    ShowSelection(-1);
    UserListBox->clear();
    GroupCombo->clear();
    if (picker_.DispGroup) {
        for (const TRecipientGroup& g : picker_.Groups())
            GroupCombo->addItem(Line(g.GroupName));
        if (GroupCombo->count() > 0)
            GroupCombo->setCurrentIndex(0);
        // This call also runs when the combo is empty, in which case it passes index -1 on to
        // `GroupMembers`.
        GroupComboClick();
    }
    // Removing a tab does not delete its widget, so `GroupTabSheet` survives in order to be
    // appended again on a later show.
    bool shown = PageControl->indexOf(GroupTabSheet) >= 0;
    if (picker_.DispGroup && !shown)
        PageControl->addTab(GroupTabSheet, QStringLiteral("回覧グループ"));
    else if (!picker_.DispGroup && shown)
        PageControl->removeTab(PageControl->indexOf(GroupTabSheet));
    // The tree page is always index 0, because the group tab is only ever added after it.
    PageControl->setCurrentIndex(0);
    // `setCurrentIndex(0)` emits nothing when page 0 is already current, so the Add-all button
    // state is refreshed directly.
    PageControlChange();
    TreeView->setFocus();
}

void TSelectSectionForm::FillTree()
{
    // `selectionOrder_` points at tree items that `clear` deletes, so it must be emptied first.
    selectionOrder_.clear();
    TreeView->clear();
    // A lambda cannot refer to itself, so it receives itself as `self`. Each node is expanded only
    // after its children exist, because expanding a childless item has no lasting effect.
    auto add = [&](auto&& self, QTreeWidgetItem* parentItem, TOrgNode* node) -> void {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(TreeView);
        item->setText(0, Line(node->Text));
        item->setIcon(0, OrgNodeIcon(node->ImageIndex));
        item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
        for (auto& child : node->Children())
            self(self, item, child.get());
        item->setExpanded(node->Expanded);
    };
    for (auto& root : picker_.Tree().Roots())
        add(add, nullptr, root.get());
}

// Rebuilds the whole list, numbering each entry by its zero-based row through `LineText`. A
// highlight of -1, or any row out of range, selects nothing.
void TSelectSectionForm::ShowSelection(int highlight)
{
    SelectListBox->clear();
    const auto& selection = picker_.Selection();
    for (std::size_t i = 0; i < selection.size(); ++i) {
        auto* item = new QListWidgetItem(Line(TRecipientPicker::LineText(static_cast<int>(i), selection[i]->UserName)),
                                         SelectListBox);
        item->setData(kModelRole, QVariant::fromValue(reinterpret_cast<quintptr>(selection[i])));
    }
    if (highlight >= 0 && highlight < SelectListBox->count()) {
        SelectListBox->setCurrentRow(highlight);
        SelectListBox->scrollToItem(SelectListBox->item(highlight));
    }
}

// Drops items that are no longer selected, then appends new ones. For example, picking C and then
// A with Ctrl: `selectedItems` may return [A, C], but C is already recorded, so the order becomes
// [C, A].
void TSelectSectionForm::TrackTreeSelection()
{
    QList<QTreeWidgetItem*> now = TreeView->selectedItems();
    std::erase_if(selectionOrder_, [&](QTreeWidgetItem* i) { return !now.contains(i); });
    for (QTreeWidgetItem* i : now)
        if (std::find(selectionOrder_.begin(), selectionOrder_.end(), i) == selectionOrder_.end())
            selectionOrder_.push_back(i);
}

void TSelectSectionForm::GroupComboClick()
{
    UserListBox->clear();
    for (TSectionModel* m : picker_.GroupMembers(GroupCombo->currentIndex())) {
        auto* item = new QListWidgetItem(Line(m->UserName), UserListBox);
        item->setData(kModelRole, QVariant::fromValue(reinterpret_cast<quintptr>(m)));
    }
}

void TSelectSectionForm::PageControlChange()
{
    // The picker decides whether Add-all is allowed, given whether the group page is current.
    AllAddBtn->setEnabled(picker_.AllAddEnabled(PageControl->currentWidget() == GroupTabSheet));
}

// Highlights the last row only when the list grew. For example, 3 entries before and 2 added gives
// 5, so row 4 is highlighted; if nothing was added (0), nothing is highlighted.
void TSelectSectionForm::AddBtnClick()
{
    std::size_t before = picker_.Selection().size();
    if (PageControl->currentWidget() == GroupTabSheet) {
        // No group is chosen, so the member list has nothing that could be added.
        if (GroupCombo->currentIndex() < 0)
            return;
        std::vector<TSectionModel*> models;
        for (int i = 0; i < UserListBox->count(); ++i)
            if (UserListBox->item(i)->isSelected())
                models.push_back(ModelOf(UserListBox->item(i)));
        picker_.AddModels(models);
    } else {
        std::vector<const TOrgNode*> nodes;
        // Uses the click order, not tree order, so nodes join the selection in the order the user
        // picked them.
        for (QTreeWidgetItem* item : selectionOrder_)
            if (TOrgNode* node = NodeOf(item))
                nodes.push_back(node);
        picker_.AddNodes(nodes);
    }
    int count = static_cast<int>(picker_.Selection().size());
    ShowSelection(count > static_cast<int>(before) ? count - 1 : -1);
}

void TSelectSectionForm::TreeViewDblClick(QTreeWidgetItem* item)
{
    // Ignores a double-click on an item that is not part of the current selection.
    if (!item || !item->isSelected())
        return;
    item->setExpanded(true);
    // Opens the node's whole subtree, then adds every selected node, not only the one that was
    // double-clicked.
    TreeView->expandRecursively(TreeView->indexFromItem(item));
    AddBtnClick();
}

void TSelectSectionForm::AllAddBtnClick()
{
    // Add-all applies only to a chosen group on the group page; on the tree page it does nothing.
    if (PageControl->currentWidget() != GroupTabSheet || GroupCombo->currentIndex() < 0)
        return;
    picker_.AllAdd(GroupCombo->currentIndex());
    ShowSelection(-1);
}

void TSelectSectionForm::DeleteBtnClick()
{
    // Rows are collected in ascending order; the picker decides which of them may actually be
    // removed.
    std::vector<int> rows;
    for (int i = 0; i < SelectListBox->count(); ++i)
        if (SelectListBox->item(i)->isSelected())
            rows.push_back(i);
    if (rows.empty())
        return;
    picker_.Delete(rows);
    ShowSelection(-1);
}

void TSelectSectionForm::AllDeleteBtnClick()
{
    picker_.AllDelete();
    ShowSelection(-1);
}

void TSelectSectionForm::UpBtnClick(int step)
{
    int current = SelectListBox->currentRow();
    // The current row must also be selected, not merely focused, before anything moves.
    if (current < 0 || !SelectListBox->currentItem()->isSelected())
        return;
    // `Move` returns the row after the move. For example, row 2 with step -1 gives 1 and a redraw
    // that highlights row 1. An unchanged row means nothing moved, so the list is not rebuilt.
    int now = picker_.Move(current, step);
    if (now != current)
        ShowSelection(now);
}

} // namespace rd
