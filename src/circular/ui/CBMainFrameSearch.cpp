// The circular board frame's search across the folders and its CSV export; the frame's other
// areas are in CBMainFrame*.cpp.
#include "circular/ui/CBMainFrame.h"

#include "circular/CsvExport.h"
#include "circular/Search.h"
#include "circular/ui/CBSearchBar.h"
#include "circular/ui/CsvExportForm.h"
#include "circular/ui/HeaderListModel.h"
#include "store/Session.h"
#include "util/Interaction.h"
#include "util/Paths.h"
#include "util/ui/QtText.h"
#include "util/ui/SortListView.h"
#include "util/ui/SortTreeView.h"
#include "util/ui/WindowOps.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace rd {

// Moves the header list into a new container that takes over its slot in rightSplitter_, with the
// search bar's filter row stacked above the list. This needs BuildHeaderList to have run and the
// list to be in the splitter already. The bar's searchRequested runs RunSearch, its cleared signal
// returns to the earlier folder through EndSearch(true), and the standard Find key focuses the
// search field.
void TCBMainFrame::BuildSearch()
{
    // The filters stand above the header list, in its place in the splitter.
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("HeaderListArea"));
    const int at = rightSplitter_->indexOf(HeaderListView);
    rightSplitter_->replaceWidget(at, area);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    searchBar_ = new TCBSearchBar(area);
    layout->addWidget(searchBar_->Filters());
    // The stretch factor 1 gives the list all the height the filter row does not take.
    layout->addWidget(HeaderListView, 1);
    HeaderListView->setColumnHidden(THeaderListModel::HFolder, true);
    // The width is set while the column is hidden, so RunSearch finds it ready when it shows the
    // column.
    HeaderListView->setColumnWidth(THeaderListModel::HFolder, 70);

    connect(searchBar_, &TCBSearchBar::searchRequested, this, [this] { RunSearch(); });
    connect(searchBar_, &TCBSearchBar::cleared, this, [this] { EndSearch(true); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName(QStringLiteral("SearchShortcut"));
    connect(find, &QShortcut::activated, this, [this] { searchBar_->Focus(); });
}

// Adds CSV export to the header menu and builds the recipient list's own menu. Both run ExportCsv,
// and the recipient list passes true so that recipients are the first choice.
void TCBMainFrame::BuildExportMenus()
{
    HeaderPopupMenu->addSeparator();
    ExportMenuP = NamedAction(HeaderPopupMenu, "ExportMenuP", "CSVに出力");
    connect(ExportMenuP, &QAction::triggered, this, [this] { ExportCsv(false); });

    // The detail view's menu, on its recipient list.
    UserPopupMenu = new QMenu(this);
    UserPopupMenu->setObjectName(QStringLiteral("UserPopupMenu"));
    UserExportMenuP = NamedAction(UserPopupMenu, "UserExportMenuP", "CSVに出力");
    connect(UserExportMenuP, &QAction::triggered, this, [this] { ExportCsv(true); });
    UserListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(UserListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The recipient menu opens only while exactly one circular is selected, because
        // SelectedGbid is empty otherwise.
        if (SelectedGbid().empty())
            return;
        UserPopupMenu->popup(UserListView->viewport()->mapToGlobal(p));
    });
}

// ---------------------------------------------------------------------------------------------
// Search

void TCBMainFrame::RunSearch()
{
    // An empty query, with no words and no filters, ends the search and returns to the folder
    // shown before it. Otherwise the steps are: remember the single selected circular, enter
    // search mode on the first run, save pending read marks, search, load the hits, and select the
    // remembered circular again.
    const SearchQuery query = searchBar_->Query();
    if (query.Empty()) {
        EndSearch(true);
        return;
    }
    // Kept to select again: the circular and where it stood.
    const std::vector<int> rows = SelectedRows();
    std::string keepGbid, keepFolder;
    if (rows.size() == 1) {
        keepGbid = HeaderListModel->Row(rows.front()).gbid;
        // In search mode a row's folder comes from the model, because results span folders;
        // otherwise it is the folder shown.
        keepFolder = searching_ ? HeaderListModel->Folder(rows.front()) : CurrentFolder();
    }
    // Only the first search of a run records the folder to return to; later searches, as the words
    // change, keep that folder.
    if (!searching_) {
        folderBeforeSearch_ = CurrentFolder();
        searching_ = true;
        building_ = true; // no folder is shown while results are
        FolderTreeView->setCurrentItem(nullptr);
        FolderTreeView->clearSelection();
        building_ = false;
        HeaderListView->setColumnHidden(THeaderListModel::HFolder, false);
    }
    BusyCursor busy(face_);
    std::vector<SearchHit> hits;
    try {
        shown_.SavePendingMarks(); // the results read the files: the read marks belong there first
    } catch (const std::exception&) {
        // they wait for the next save; the results show those circulars bold meanwhile
    }
    try {
        // A failed search is reported and leaves `hits` empty, so the list then shows no rows.
        hits = SearchCirculars(session_.Folders().LocalCircularFolder(), query, session_.Folders().User.StopTime);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
    std::vector<HeaderRow> found;
    std::vector<std::string> folders;
    found.reserve(hits.size());
    folders.reserve(hits.size());
    // Each hit is split into two parallel vectors, so that found[i] lives in folders[i].
    for (SearchHit& h : hits) {
        found.push_back(std::move(h.row));
        folders.push_back(std::move(h.folder));
    }
    filling_ = true;
    HeaderListModel->SetRows(std::move(found), std::move(folders));
    if (HeaderListView->IsSorted())
        HeaderListView->Resort();
    filling_ = false;
    int again = HeaderListModel->RowOf(keepGbid, keepFolder);
    if (again < 0)
        again = HeaderListModel->RowOf(keepGbid); // it moved to another folder
    // The row is made current after filling_ is cleared, so HeaderListViewSelectItem opens that
    // row's folder and shows its detail.
    if (again >= 0) {
        const QModelIndex index = HeaderListModel->index(again, 0);
        HeaderListView->setCurrentIndex(index);
        HeaderListView->scrollTo(index);
    } else {
        ClearDetail();
        UpdateCommandState();
    }
    ShowFolderStatus();
}

// Leaves search mode and does nothing when no search is on, so a repeated call is harmless.
// Passing false to Clear keeps the bar from emitting cleared, which is wired back to
// EndSearch(true). The list is emptied under filling_, the detail is cleared, and shown_ is
// closed. With `showFolderBefore`, it selects the folder recorded when the search began, or the
// first top-level folder if none was recorded, and it refreshes the current folder if that item no
// longer exists.
void TCBMainFrame::EndSearch(bool showFolderBefore)
{
    if (!searching_)
        return;
    searching_ = false;
    searchBar_->Clear(false);
    HeaderListView->setColumnHidden(THeaderListModel::HFolder, true);
    filling_ = true;
    HeaderListModel->SetRows({});
    filling_ = false;
    ClearDetail();
    try {
        shown_.Close();
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
    if (!showFolderBefore)
        return; // the folder being chosen is shown by the caller
    QTreeWidgetItem* item =
        folderBeforeSearch_.empty() ? FolderTreeView->topLevelItem(0) : FolderItem(folderBeforeSearch_);
    if (item)
        FolderTreeView->setCurrentItem(item); // shows it through the change handler
    else
        RefreshFolder(CurrentFolder());
}

// Returns the folder that every selected result row shares, and an empty string when the rows span
// folders or nothing is selected. For example, rows in A and A give "A", while rows in A and B
// give "".
std::string TCBMainFrame::SearchSelectionFolder() const
{
    std::string common;
    for (int row : SelectedRows()) {
        const std::string f = HeaderListModel->Folder(row);
        if (!common.empty() && f != common)
            return {};
        common = f;
    }
    return common;
}

void TCBMainFrame::ShowSearchSelectionFolder()
{
    const std::string f = SearchSelectionFolder();
    // Nothing is done when shown_ already holds that folder open, or when no folder is needed and
    // the shown folder is already empty. A folder with the same name that is not open is shown
    // again.
    if (f == shown_.Folder() && (f.empty() || shown_.IsOpen()))
        return;
    try {
        if (f.empty())
            shown_.Close();
        else
            shown_.Show(f);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

// Turns the selected rows into folder-and-id pairs. In search mode each row carries its own
// folder, and otherwise every row carries the current folder.
std::vector<CircularRef> TCBMainFrame::SelectedCirculars() const
{
    std::vector<CircularRef> refs;
    const std::string shownFolder = searching_ ? std::string() : CurrentFolder();
    for (int row : SelectedRows())
        refs.push_back({searching_ ? HeaderListModel->Folder(row) : shownFolder, HeaderListModel->Row(row).gbid});
    return refs;
}

// ---------------------------------------------------------------------------------------------
// CSV export

TCsvExportForm* TCBMainFrame::ExportForm()
{
    // The form is created on first use, parented to the top window, and reused on later exports.
    if (!exportForm_)
        exportForm_ = new TCsvExportForm(window());
    return exportForm_;
}

void TCBMainFrame::ExportCsv(bool fromDetail)
{
    const std::vector<CircularRef> selected = SelectedCirculars();
    const std::string folderName = searching_ ? std::string() : CurrentFolder();
    // With no selection, no current folder and no search running, there is nothing to export.
    if (selected.empty() && folderName.empty() && !searching_)
        return;
    TCsvExportForm::Offer offer;
    // Recipients are offered only for exactly one circular, and the whole-list choice only from
    // the header list's menu.
    offer.recipients = selected.size() == 1;
    offer.selected = !selected.empty();
    if (!fromDetail)
        offer.allText = searching_ ? QStringLiteral("検索結果のすべての回覧板 (1行に1件)")
                                   : Q("[" + folderName + "] のすべての回覧板 (1行に1件)");
    // Picks the first choice. For example, the detail menu or one selected row gives Recipients,
    // three selected rows give Selected, and none gives All.
    offer.initial = fromDetail || selected.size() == 1 ? TCsvExportForm::Content::Recipients
                    : selected.empty()                 ? TCsvExportForm::Content::All
                                                       : TCsvExportForm::Content::Selected;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Starts in the user's documents folder and falls back to the home folder when the documents
    // folder does not exist.
    offer.folder = QDir(documents).exists() ? documents : QDir::homePath();
    const std::vector<int> rows = SelectedRows();
    offer.recipientsName =
        Q(CsvFileName("回覧者_", rows.size() == 1 ? HeaderListModel->Row(rows.front()).subject : std::string()));
    offer.listName = Q(CsvFileName("回覧板_", searching_ ? std::string("検索結果") : folderName));
    const auto choice = ExportForm()->Run(offer);
    if (!choice)
        return;

    const std::string path = S(choice->path);
    if (QFileInfo::exists(choice->path) &&
        face_.Info("「" + FileNameOf(path) + "」は既に存在します。上書きしますか？", Buttons::YesNo) != Answer::Yes)
        return;
    BusyCursor busy(face_);
    try {
        const std::string local = session_.Folders().LocalCircularFolder();
        std::vector<CsvRow> csv;
        if (choice->content == TCsvExportForm::Content::Recipients) {
            // Uses the first selected circular; offer.recipients was set only when exactly one is
            // selected.
            csv = RecipientCsvRows(local, selected.front().gbid);
        } else if (choice->content == TCsvExportForm::Content::Selected) {
            csv = CircularListCsvRows(local, selected);
        } else if (searching_) {
            std::vector<CircularRef> all;
            for (int row = 0; row < HeaderListModel->rowCount(); ++row)
                all.push_back({HeaderListModel->Folder(row), HeaderListModel->Row(row).gbid});
            csv = CircularListCsvRows(local, all);
        } else {
            csv = CircularListCsvRows(local, FolderCirculars(local, folderName));
        }
        WriteCsvFile(path, csv, choice->encoding);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
        return;
    }
    // Reached only on success, because a failure is reported and returns above.
    StatusPanel2->setText(Q("CSVに出力しました：" + path));
}

} // namespace rd
