// The circular board frame's header list: the circulars of the shown folder (or a search's
// results), their selection, and the list's menu.
#include "circular/ui/CBMainFrame.h"

#include "circular/ui/CBIcons.h"
#include "circular/ui/HeaderListModel.h"
#include "util/Interaction.h"
#include "util/Text.h"
#include "util/ui/SortListView.h"
#include "util/ui/SortTreeView.h"
#include "util/ui/WindowOps.h"

#include <QFontMetrics>
#include <QMenu>

#include <algorithm>
#include <optional>

namespace rd {

using enum THeaderListModel::Column;

// Creates the header list's view and its model, which is parented to the view and so goes with it,
// then wires three view signals. A selection change goes to HeaderListViewSelectItem, a
// double-click to HeaderListViewDblClick, and a right-click request to ShowPopup. Every column
// gets a fixed starting width, and the subject column is the one passed to SetSpareWidthColumn.
void TCBMainFrame::BuildHeaderList(QWidget* parent)
{
    HeaderListView = new TSortTreeView(parent);
    HeaderListView->setObjectName(QStringLiteral("HeaderListView"));
    HeaderListModel = new THeaderListModel(HeaderListView);
    // The model gets five header images from cbicons::Header with indexes 0 to 4, in that order.
    HeaderListModel->SetImages(
        {cbicons::Header(0), cbicons::Header(1), cbicons::Header(2), cbicons::Header(3), cbicons::Header(4)});
    QFont bold = HeaderListView->font();
    bold.setBold(true);
    HeaderListModel->SetBoldFont(bold);
    HeaderListView->setModel(HeaderListModel);
    HeaderListView->SetColumnTag(HIcon, TSortListView::ctImage);
    HeaderListView->SetColumnTag(HDate, TSortListView::ctDateTime);
    HeaderListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    HeaderListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HeaderListView->setDragEnabled(true);
    HeaderListView->setDragDropMode(QAbstractItemView::DragOnly);
    HeaderListView->setDefaultDropAction(Qt::CopyAction);
    HeaderListView->setContextMenuPolicy(Qt::CustomContextMenu);
    HeaderListView->setIconSize(QSize(32, 16));
    HeaderListView->setColumnWidth(HIcon, 42);
    HeaderListView->setColumnWidth(HSubject, 300);
    HeaderListView->setColumnWidth(HAuthor, 100);
    // Room for a bold date in the locale's format, which may be long ("2024/12/31 23時59分59秒").
    const int date = QFontMetrics(bold).horizontalAdvance(DisplayDateTime("2024/12/31 23:59:59")) + 16;
    // The date column is never narrower than 165 pixels: a sample that measures 170 pixels in bold
    // gives 170 + 16 = 186, while one that measures 140 gives 156, so 165 is used.
    HeaderListView->setColumnWidth(HDate, std::max(165, date));
    HeaderListView->SetSpareWidthColumn(HSubject);
    // This also fires while the model is being refilled; HeaderListViewSelectItem ignores those
    // changes through filling_.
    connect(HeaderListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { HeaderListViewSelectItem(); });
    connect(HeaderListView, &QAbstractItemView::doubleClicked, this, [this] { HeaderListViewDblClick(); });
    connect(HeaderListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowPopup(p); });
}

// Builds the header list's right-click menu. Re-edit and read-confirm both run the double-click
// handler, which chooses between confirm and re-edit by the current folder. The clear,
// route-change and delete items call optional hooks and do nothing while their hook is unset. The
// move submenu starts empty and is refilled by FillMoveMenu each time ShowPopup opens the menu.
void TCBMainFrame::BuildHeaderPopupMenu()
{
    HeaderPopupMenu = new QMenu(this);
    HeaderPopupMenu->setObjectName(QStringLiteral("HeaderPopupMenu"));
    ReEditMenuP = NamedAction(HeaderPopupMenu, "ReEditMenuP", "再編集");
    HeaderPopupMenu->addSeparator();
    ReadOkMenuP = NamedAction(HeaderPopupMenu, "ReadOkMenuP", "回覧板確認");
    ReadClearMenuP = NamedAction(HeaderPopupMenu, "ReadClearMenuP", "回覧板確認クリア");
    RouteChangeMenuP = NamedAction(HeaderPopupMenu, "RouteChangeMenuP", "ルート変更");
    HeaderPopupMenu->addSeparator();
    // The folders a drag onto the folder tree may move to; filled when the menu opens.
    MoveMenuP = HeaderPopupMenu->addMenu(QStringLiteral("移動"));
    MoveMenuP->setObjectName(QStringLiteral("MoveMenuP"));
    DeleteMenuP = NamedAction(HeaderPopupMenu, "DeleteMenuP", "回覧板を削除(Del)");
    connect(ReEditMenuP, &QAction::triggered, this, [this] { HeaderListViewDblClick(); });
    connect(ReadOkMenuP, &QAction::triggered, this, [this] { HeaderListViewDblClick(); });
    connect(ReadClearMenuP, &QAction::triggered, this, [this] {
        if (hooks_.clearConfirm)
            hooks_.clearConfirm();
    });
    connect(RouteChangeMenuP, &QAction::triggered, this, [this] {
        if (hooks_.routeChange)
            hooks_.routeChange();
    });
    connect(DeleteMenuP, &QAction::triggered, this, [this] {
        if (hooks_.deleteSelected)
            hooks_.deleteSelected();
    });
}

// Reloads the rows of the shown folder and selects the circular `select` again if it is still
// there. filling_ is held while the model is replaced and re-sorted, so the selection changes
// those steps raise never reach HeaderListViewSelectItem. If reading the rows throws, the failure
// is reported and the list is left empty.
void TCBMainFrame::FillHeaderList(const std::string& select)
{
    filling_ = true;
    std::vector<HeaderRow> rows;
    try {
        rows = shown_.Rows(User());
    } catch (const std::exception& e) {
        filling_ = false;
        face_.Fail(e.what());
        rows.clear();
    }
    filling_ = true;
    HeaderListModel->SetRows(std::move(rows)); // also clears the selection
    if (HeaderListView->IsSorted())
        HeaderListView->Resort();
    filling_ = false;
    // An empty `select` skips the lookup, and a negative RowOf means the circular is gone.
    const int remembered = select.empty() ? -1 : HeaderListModel->RowOf(select);
    // Setting the current index happens after filling_ is cleared, so its selection change shows
    // the detail. With no row to select, no selection change follows, so the detail and the
    // command state are reset here by hand.
    if (remembered >= 0) {
        const QModelIndex index = HeaderListModel->index(remembered, 0);
        HeaderListView->setCurrentIndex(index); // shows its details
        HeaderListView->scrollTo(index);
    } else {
        ClearDetail();
        UpdateCommandState();
    }
}

// Collects the selected rows as model row numbers, sorted ascending whatever order they were
// picked in, for example {5, 2, 3} becomes {2, 3, 5}.
std::vector<int> TCBMainFrame::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : HeaderListView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Returns a circular's id only when exactly one row is selected, and an empty string for none or
// several.
std::string TCBMainFrame::SelectedGbid() const
{
    const std::vector<int> rows = SelectedRows();
    return rows.size() == 1 ? HeaderListModel->Row(rows.front()).gbid : std::string();
}

std::vector<std::string> TCBMainFrame::SelectedGbids() const
{
    std::vector<std::string> gbids;
    for (int row : SelectedRows())
        gbids.push_back(HeaderListModel->Row(row).gbid);
    return gbids;
}

// Reacts to a user's selection change. During a search it first points shown_ at the folder the
// selection shares, so that Select can read from it. With no selection only the command state
// updates, and with several the detail is left untouched. With one row, the detail is loaded
// through shown_.Select, and a failure is reported with the earlier detail kept on screen.
void TCBMainFrame::HeaderListViewSelectItem()
{
    if (filling_)
        return;
    if (searching_)
        ShowSearchSelectionFolder();
    const std::vector<int> selected = SelectedRows();
    if (selected.empty()) {
        UpdateCommandState();
        return;
    }
    if (selected.size() != 1)
        return; // the detail view keeps the earlier circular
    const int row = selected.front();
    const std::string gbid = HeaderListModel->Row(row).gbid;
    BusyCursor busy(face_);
    std::optional<CircularDetail> detail;
    try {
        detail = shown_.Select(gbid);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
    // MarkedRead is asked only for bold rows. The bold goes only when it reports true, even if
    // Select failed.
    if (HeaderListModel->Row(row).bold && shown_.MarkedRead(gbid))
        HeaderListModel->ClearBold(row);
    if (detail)
        ShowDetail(*detail);
    UpdateCommandState();
}

// Serves double-clicks and both the re-edit and read-confirm menu items. In the unconfirmed and
// confirmed folders it runs the confirm hook, and in the outbox and sent folders it runs the
// re-edit hook. In any other folder, or with the needed hook unset, it does nothing.
void TCBMainFrame::HeaderListViewDblClick()
{
    const std::string f = CurrentFolder();
    if ((f == folder::kUnconfirmed || f == folder::kConfirmed) && hooks_.confirm)
        hooks_.confirm();
    else if ((f == folder::kOutbox || f == folder::kSent) && hooks_.reEdit)
        hooks_.reEdit();
}

// The command state is updated before the menu opens so its items' enabled states match the
// current selection. `pos` is in viewport coordinates, so it is mapped from the viewport to screen
// coordinates.
void TCBMainFrame::ShowPopup(const QPoint& pos)
{
    // Only a right-click on an item opens the menu.
    if (!HeaderListView->indexAt(pos).isValid())
        return;
    UpdateCommandState();
    FillMoveMenu();
    HeaderPopupMenu->popup(HeaderListView->viewport()->mapToGlobal(pos));
}

// Scrolls to the row with the latest createDate without changing the selection. Rows whose date
// does not parse are skipped, and because of the strict `<` a tie keeps the earlier row. For
// example, with 10:00 in row 0, an unparsable date in row 1 and 12:00 in row 2, it scrolls to row
// 2. If no date parses, nothing scrolls.
void TCBMainFrame::ScrollToNewest()
{
    int newest = -1;
    std::optional<LocalDateTime> newestDate;
    for (int row = 0; row < HeaderListModel->rowCount(); ++row) {
        const auto date = ParseDateTimeText(HeaderListModel->Row(row).createDate);
        if (date && (!newestDate || *newestDate < *date)) {
            newestDate = date;
            newest = row;
        }
    }
    if (newest >= 0)
        HeaderListView->scrollTo(HeaderListModel->index(newest, 0));
}

} // namespace rd
