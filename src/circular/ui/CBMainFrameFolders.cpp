// The circular board frame's folder tree: the folders with their counts, the folder shown in the
// header list, and moving circulars between folders (dragged onto the tree or by the menu).
#include "circular/ui/CBMainFrame.h"

#include "circular/CircularTables.h"
#include "circular/Move.h"
#include "circular/Signature.h"
#include "circular/ui/CBIcons.h"
#include "circular/ui/HeaderListModel.h"
#include "store/Schema.h"
#include "store/Session.h"
#include "util/Interaction.h"
#include "util/ui/QtText.h"
#include "util/ui/SortTreeView.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include <algorithm>

namespace rd {

namespace {

// Holds the count text of a counted folder's node. An empty or missing value means the delegate
// draws no count. RecountFolder sets it and FreeFolderModels clears it.
constexpr int kCountRole = Qt::UserRole + 2;

// Draws a counted folder's "(n)" after the node's text.
class FolderCountDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The node is drawn as usual first; the count is then drawn in the link colour just after the
    // measured text.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString count = index.data(kCountRole).toString();
        if (count.isEmpty())
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int textWidth = opt.fontMetrics.horizontalAdvance(opt.text);
        QRect countRect = textRect;
        // The count starts past the text by the focus margin plus 3 pixels. With the text starting
        // at 40, a margin of 2 and text 50 wide, the count begins at 95.
        countRect.setLeft(textRect.left() + margin + textWidth + 3);
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(QPalette::Link));
        painter->drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter, count);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString count = index.data(kCountRole).toString();
        if (!count.isEmpty())
            size.rwidth() += option.fontMetrics.horizontalAdvance(count) + 6;
        return size;
    }
};

// When the selected image differs, it is added under the Selected mode for each of its sizes, so a
// selected node shows the other picture.
QIcon FolderIcon(const FolderInfo& info)
{
    QIcon icon = cbicons::Tree(info.image);
    if (info.selectedImage != info.image)
        for (const QSize& size : cbicons::Tree(info.selectedImage).availableSizes())
            icon.addPixmap(cbicons::Tree(info.selectedImage).pixmap(size), QIcon::Selected);
    return icon;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TFolderTreeView::TFolderTreeView(QWidget* parent) : QTreeWidget(parent)
{
    // Drop only: the tree is never a drag source, and whether a drop is taken is left to
    // acceptDrop.
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void TFolderTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags from outside the application have no source and are refused. The per-folder decision
    // is made in dragMoveEvent.
    if (event->source() && acceptDrop)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFolderTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Checked again at each node under the pointer; empty space or a folder that refuses the drop
    // shows no drop.
    if (item && acceptDrop && acceptDrop(event->source(), item))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFolderTreeView::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (!item || !acceptDrop || !acceptDrop(event->source(), item)) {
        event->ignore();
        return;
    }
    // The move rewrites the list the drag came from: run it once the drag has ended.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // With no dropped handler set, the drop is accepted but does nothing.
    if (dropped)
        dropped(item);
}

// ---------------------------------------------------------------------------------------------

void TCBMainFrame::BuildFolderTree(QWidget* parent)
{
    FolderTreeView = new TFolderTreeView(parent);
    FolderTreeView->setObjectName(QStringLiteral("FolderTreeView"));
    FolderTreeView->setHeaderHidden(true);
    FolderTreeView->setIndentation(19);
    FolderTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FolderTreeView->setItemDelegate(new FolderCountDelegate(FolderTreeView));
    FolderTreeView->setIconSize(QSize(16, 16));
    // The root node passes an empty folder name. The first argument tells whether the drag comes
    // from the header list.
    FolderTreeView->acceptDrop = [this](QObject* source, QTreeWidgetItem* item) {
        const bool root = item->parent() == nullptr;
        return AcceptsDrop(source == HeaderListView, CurrentFolder(), root ? std::string() : S(item->text(0)));
    };
    // The name is captured, not the item. The queued move may rebuild the tree before it runs, so
    // the item is looked up again, and a folder that has gone is skipped.
    FolderTreeView->dropped = [this](QTreeWidgetItem* item) {
        const QString name = item->text(0);
        QMetaObject::invokeMethod(
            this,
            [this, name] {
                if (QTreeWidgetItem* target = FolderItem(S(name)))
                    FolderTreeViewDragDrop(target);
            },
            Qt::QueuedConnection);
    };
    // Every change of the current node goes through FolderTreeViewChange, which ignores changes
    // while building_ is set.
    connect(FolderTreeView, &QTreeWidget::currentItemChanged, this, [this] { FolderTreeViewChange(); });
}

// Searches only the children of the first top-level node, the user's root, by their text. The root
// itself and unknown names give nullptr.
QTreeWidgetItem* TCBMainFrame::FolderItem(const std::string& name) const
{
    QTreeWidgetItem* root = FolderTreeView->topLevelItemCount() ? FolderTreeView->topLevelItem(0) : nullptr;
    if (!root)
        return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (S(root->child(i)->text(0)) == name)
            return root->child(i);
    return nullptr;
}

// While searching, the folder of the selected result counts as current. The root, or no current
// node, gives an empty name.
std::string TCBMainFrame::CurrentFolder() const
{
    if (searching_)
        return SearchSelectionFolder();
    QTreeWidgetItem* item = FolderTreeView->currentItem();
    if (!item || !item->parent())
        return {};
    return S(item->text(0));
}

// Built afresh from the session on each call, so the rights and stop time are always those of the
// moment.
FolderUser TCBMainFrame::User() const
{
    FolderUser user;
    user.loginID = session_.LoginID();
    user.hasAdminRights = session_.HasAdminRights();
    user.stopTime = session_.Folders().User.StopTime;
    return user;
}

// Reopens the user's group tables, then rebuilds the tree, counts the counted folders and shows
// the first one. A table failure is reported, but the tree is still built.
void TCBMainFrame::InitFolders()
{
    TDataFolders& folders = session_.Folders();
    try {
        EnsureLocalCircularTables(folders);
        // The circular groups are the user's own.
        TMemTable& groups = session_.GroupDataSet();
        TMemTable& members = session_.GroupUserDataSet();
        // The members are detached from the groups while both tables are reopened and linked again
        // only after both are open.
        members.SetMasterSource(nullptr);
        for (auto [table, file] : {std::pair{&groups, schema::kSendGroup}, {&members, schema::kSendGroupUser}}) {
            if (table->Active())
                table->Close();
            table->SetFileName(LocalTablePath(folders, file));
            table->Open();
        }
        members.SetIndexFieldNames(field::kGroupID);
        members.SetMasterFields(field::kGroupID);
        members.SetMasterSource(&groups);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }

    // The tree and folderModels_ are cleared together because the models are keyed by node
    // pointers that clear() deletes.
    FolderTreeView->clear();
    folderModels_.clear();
    auto* root = new QTreeWidgetItem(FolderTreeView, {Q(session_.UserName())});
    root->setIcon(0, cbicons::Tree(0));
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
    bool first = true;
    for (const FolderInfo& info : CircularFolders()) {
        auto* item = new QTreeWidgetItem(root, {QString::fromUtf8(info.name)});
        item->setIcon(0, FolderIcon(info));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
        // Only counted folders get a model; FolderCount gives -1 for the others.
        if (info.counted)
            folderModels_[item] = std::make_unique<TFolderModel>();
        if (first) {
            // Selecting the first folder must not load it yet.
            building_ = true;
            // With building_ set, the change handler returns at once. The folder is shown by the
            // explicit FolderTreeViewChange at the end, after the signature and counts are ready.
            FolderTreeView->setCurrentItem(item);
            building_ = false;
            first = false;
        }
    }
    // The signature is read before the first folder is shown.
    signature_ = ReadSignature(LocalTablePath(folders, kSignatureFile));
    for (const FolderInfo& info : CircularFolders())
        if (info.counted)
            RecountFolder(info.name);
    FolderTreeView->expandAll();
    FitFolderTreeWidth();   // the folders' counts are measured once they are expanded
    FolderTreeViewChange(); // shows the first folder
    ApplyFonts();
}

// Removes the count text so the delegate stops drawing counts, then drops the models; the nodes
// themselves stay.
void TCBMainFrame::FreeFolderModels()
{
    for (auto& [item, model] : folderModels_)
        item->setData(0, kCountRole, QVariant());
    folderModels_.clear();
}

int TCBMainFrame::FolderCount(const std::string& name) const
{
    QTreeWidgetItem* item = FolderItem(name);
    auto it = folderModels_.find(item);
    // Gives -1 both for a folder without a count and for an unknown name, since a null node is
    // never a key.
    return it == folderModels_.end() ? -1 : it->second->count;
}

// Recounts one counted folder. Any other name changes no count but still refits the tree's width
// and repaints it.
void TCBMainFrame::RecountFolder(const std::string& name)
{
    QTreeWidgetItem* item = FolderItem(name);
    auto it = folderModels_.find(item);
    if (it != folderModels_.end()) {
        try {
            it->second->count = shown_.CountFolder(name);
        } catch (const std::exception&) {
            // An unreadable folder keeps its last count; the command that failed reports it.
        }
        // Set even after a failed count, so the node keeps showing the last known number.
        item->setData(0, kCountRole, Q(FolderCountText(it->second->count)));
    }
    FitFolderTreeWidth();
    FolderTreeView->viewport()->update();
}

void TCBMainFrame::FitFolderTreeWidth()
{
    // A long count ("(100000)") is not cut off: the tree is never narrower than its widest node.
    const int widest = FolderTreeView->WidestNodeWidth() + 2 * FolderTreeView->frameWidth() + 4;
    // A widest node of 200 with a 1-pixel frame gives 206. The minimum is capped at 320 whatever
    // the nodes measure.
    FolderTreeView->setMinimumWidth(std::min(widest, 320));
}

// Ends any search, shows the current folder and turns to the recipients page (index 1) or the
// content page (index 0) as the folder requires.
void TCBMainFrame::FolderTreeViewChange()
{
    if (building_)
        return;
    if (searching_)
        EndSearch(false); // the person chose a folder: the results give way to it
    RefreshFolder(CurrentFolder());
    PageControl->setCurrentIndex(DetailPageFor(CurrentFolder()) == DetailPage::Recipients ? 1 : 0);
}

void TCBMainFrame::SelectFolder(const std::string& name)
{
    if (searching_)
        EndSearch(false);
    QTreeWidgetItem* item = FolderItem(name);
    if (!item)
        return;
    // Making the current node current again emits no change, so an already shown folder is
    // refreshed directly.
    if (FolderTreeView->currentItem() == item) {
        RefreshFolder(name);
    } else {
        FolderTreeView->setCurrentItem(item); // shows it through the change handler
    }
    FolderTreeView->setFocus();
    FolderTreeView->scrollToItem(item);
}

// While searching, reruns the search instead. A name other than the current folder does nothing.
// The selected circular is remembered so FillHeaderList can select it again.
void TCBMainFrame::RefreshFolder(const std::string& name)
{
    if (searching_) {
        RunSearch(); // a command changed a folder: its results may have moved or gone
        return;
    }
    if (name != CurrentFolder())
        return;
    BusyCursor busy(face_);
    const std::string keep = SelectedGbid();
    std::string failure;
    try {
        shown_.Show(name);
    } catch (const std::exception& e) {
        failure = e.what(); // the folder may still be shown (read marks that could not be written)
    }
    // The list is filled even after a failure, and the failure is reported only once the list
    // shows what could be read.
    FillHeaderList(keep);
    ShowFolderStatus();
    if (!failure.empty())
        face_.Fail(failure);
}

void TCBMainFrame::RefreshShownFolder()
{
    RefreshFolder(CurrentFolder());
}

void TCBMainFrame::SaveShownReadMarks()
{
    shown_.SavePendingMarks();
}

std::vector<std::string> TCBMainFrame::MoveSelected(const std::string& target)
{
    return rd::MoveSelected(shown_, SelectedGbids(), target);
}

// Lists each folder that would accept a drop of the selection from the shown folder. The menu is
// disabled when none would, or when nothing is selected.
void TCBMainFrame::FillMoveMenu()
{
    MoveMenuP->clear();
    const std::string shown = CurrentFolder();
    for (const FolderInfo& f : CircularFolders()) {
        if (!AcceptsDrop(true, shown, f.name))
            continue;
        const std::string target = f.name;
        QAction* action = MoveMenuP->addAction(FolderIcon(f), Q(target));
        // Queued like a drop: the move rewrites the list the menu was opened on.
        connect(action, &QAction::triggered, this, [this, target] {
            QMetaObject::invokeMethod(
                this, [this, target] { MoveToFolder(target); }, Qt::QueuedConnection);
        });
    }
    MoveMenuP->setEnabled(!MoveMenuP->isEmpty() && !SelectedGbids().empty());
}

void TCBMainFrame::FolderTreeViewDragDrop(QTreeWidgetItem* targetItem)
{
    MoveToFolder(S(targetItem->text(0)));
}

// The shown folder is taken before the move. A failure is reported, yet both folders are still
// recounted and the list refreshed, so whatever did move is shown.
void TCBMainFrame::MoveToFolder(const std::string& target)
{
    const std::string shownFolder = CurrentFolder();
    BusyCursor busy(face_);
    try {
        MoveSelected(target);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
    for (const std::string& name : {shownFolder, target})
        if (IsCountedFolder(name))
            RecountFolder(name);
    RefreshFolder(shownFolder);
}

void TCBMainFrame::OutboxSaved(bool isNew)
{
    // Only a new outbox entry changes the outbox count. The refresh below shows nothing unless the
    // outbox is current or a search runs.
    if (isNew)
        RecountFolder(folder::kOutbox);
    RefreshFolder(folder::kOutbox);
}

} // namespace rd
