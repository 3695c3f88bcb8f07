/*
 * A table model over HeaderRow values, with an optional parallel list of folder names for search
 * results. SetRows replaces everything in one model reset. data formats cells only when the view
 * asks, caching each stored date's display text in a mutable map. SortRows reorders rows and
 * folders in place and remaps persistent indexes so the selection follows its rows. A drag carries
 * the selected rows' gbids under a private MIME type, one gbid per line.
 */
#include "circular/ui/HeaderListModel.h"

#include "util/Text.h"
#include "util/ui/SortListView.h"

#include <QDateTime>
#include <QMimeData>

#include <algorithm>
#include <numeric>

namespace rd {

namespace {

// Both mimeTypes and mimeData use this string, so a drop target must accept exactly this type to
// receive the gbids.
constexpr auto kGbidMime = "application/x-relaydesk-gbids";

} // namespace

QString DisplayDateTime(const std::string& stored)
{
    // When parsing fails, the stored text is shown unchanged.
    auto t = ParseDateTimeText(stored);
    if (!t)
        return QString::fromStdString(stored);
    // The sortable list reads these texts back for its date columns.
    return TSortListView::DateTimeText(
        QDateTime(QDate(t->year, t->month, t->day), QTime(t->hour, t->minute, t->second)));
}

THeaderListModel::THeaderListModel(QObject* parent) : QAbstractTableModel(parent)
{
    bold_.setBold(true);
}

void THeaderListModel::SetRows(std::vector<HeaderRow> rows, std::vector<std::string> folders)
{
    beginResetModel();
    rows_ = std::move(rows);
    folders_ = std::move(folders);
    // folders_ stays either empty or exactly one entry per row. Example: 3 rows with 2 folders
    // gives a third folder of "", and 3 rows with 4 folders drops the fourth.
    folders_.resize(folders_.empty() ? 0 : rows_.size());
    // The dates seen so far mostly come back at the next refresh; a cache grown large starts anew.
    if (dates_.size() > 20000)
        dates_.clear();
    endResetModel();
}

int THeaderListModel::RowOf(std::string_view gbid) const
{
    return TShownFolder::IndexOf(rows_, gbid);
}

void THeaderListModel::ClearBold(int row)
{
    // Rows that are out of range or not bold emit nothing.
    if (row < 0 || row >= rowCount() || !rows_[static_cast<size_t>(row)].bold)
        return;
    rows_[static_cast<size_t>(row)].bold = false;
    // Only FontRole changes, across every column of the row.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::FontRole});
}

int THeaderListModel::RowOf(std::string_view gbid, std::string_view folder) const
{
    // An empty gbid never matches. A folder's rows have an empty Folder(), so an empty folder
    // argument matches them; the first row matching both values wins.
    for (size_t i = 0; i < rows_.size() && !gbid.empty(); ++i)
        if (rows_[i].gbid == gbid && Folder(static_cast<int>(i)) == folder)
            return static_cast<int>(i);
    return -1;
}

std::string THeaderListModel::Folder(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < folders_.size() ? folders_[static_cast<size_t>(row)] : std::string();
}

int THeaderListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int THeaderListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const QString& THeaderListModel::DateText(const std::string& stored) const
{
    auto it = dates_.find(stored);
    if (it == dates_.end())
        it = dates_.emplace(stored, stored.empty() ? QString() : DisplayDateTime(stored)).first;
    return it->second;
}

QVariant THeaderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const HeaderRow& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case HSubject: // rows keep one line whatever a stored text holds
            return QString::fromStdString(OneLineText(r.subject));
        case HAuthor:
            return QString::fromStdString(OneLineText(r.author));
        case HDate:
            return DateText(r.createDate);
        case HFolder:
            return QString::fromStdString(Folder(index.row()));
        default:
            return {};
        }
    case Qt::DecorationRole:
        // A negative or out-of-range image index shows no icon.
        if (index.column() == HIcon && r.image >= 0 && r.image < images_.size())
            return images_[r.image];
        return {};
    case Qt::FontRole:
        // An invalid QVariant lets the view use its own font for rows already opened.
        return r.bold ? QVariant(bold_) : QVariant();
    case GbidRole:
        return QString::fromStdString(r.gbid);
    case TSortListView::ImageIndexRole:
        return r.image;
    default:
        return {};
    }
}

QVariant THeaderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case HSubject:
        return QStringLiteral("件名");
    case HAuthor:
        return QStringLiteral("差出人");
    case HDate:
        return QStringLiteral("送信日時");
    case HFolder:
        return QStringLiteral("フォルダ");
    default:
        return QString();
    }
}

Qt::ItemFlags THeaderListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells are not editable; every valid cell can start a drag.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList THeaderListModel::mimeTypes() const
{
    return {QString::fromLatin1(kGbidMime)};
}

QMimeData* THeaderListModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(indexes.size()));
    for (const QModelIndex& i : indexes)
        rows.push_back(i.row());
    // The view passes one index per selected cell, so a row selected across 5 columns appears 5
    // times. Sorting and removing duplicates keeps each row once, in row order. Example: rows {2,
    // 0, 2} give "gbid0\ngbid2\n".
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray gbids;
    for (int row : rows)
        gbids += QByteArray::fromStdString(rows_.at(static_cast<size_t>(row)).gbid) + '\n';
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kGbidMime), gbids);
    // The returned object is handed to Qt's drag, which takes ownership of it.
    return mime;
}

void THeaderListModel::SortRows(int column, SortKind kind, const SortState& state)
{
    const size_t n = rows_.size();
    // Each cell is read once into a key; dates from their stored form, which orders the same.
    std::vector<SortKey> keys;
    keys.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const HeaderRow& r = rows_[i];
        std::string text;
        if (column == HSubject)
            text = OneLineText(r.subject);
        else if (column == HAuthor)
            text = OneLineText(r.author);
        else if (column == HDate)
            text = kind == SortKind::DateTime ? r.createDate : DateText(r.createDate).toStdString();
        else if (column == HFolder)
            text = Folder(static_cast<int>(i));
        // The icon column, or any other column, gives an empty text, so only r.image can set such
        // rows apart in the key.
        keys.push_back(MakeSortKey(kind, text, r.image));
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps rows with equal keys in their present order; each comparison passes
    // through state.Apply before the less-than-zero test.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return state.Apply(CompareSortKeys(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)])) < 0;
    });
    // An order that is unchanged emits no layout signals, so the view does no relayout.
    bool same = true;
    for (size_t i = 0; i < n && same; ++i)
        same = order[i] == static_cast<int>(i);
    if (same)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRow(n);
    // newRow inverts order, because order[i] is the old row placed at i. Example: order {2, 0, 1}
    // gives newRow {1, 2, 0}.
    for (size_t i = 0; i < n; ++i)
        newRow[static_cast<size_t>(order[i])] = static_cast<int>(i);
    // The persistent indexes, such as the selection and the current item, must be remapped between
    // the two layout signals while they still refer to the old rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.append(index(newRow[static_cast<size_t>(i.row())], i.column()));
    std::vector<HeaderRow> sorted;
    sorted.reserve(n);
    std::vector<std::string> sortedFolders;
    for (int i : order) {
        sorted.push_back(std::move(rows_[static_cast<size_t>(i)]));
        // Folders move only when present, keeping folders_ either empty or the same size as rows_.
        if (!folders_.empty())
            sortedFolders.push_back(std::move(folders_[static_cast<size_t>(i)]));
    }
    rows_ = std::move(sorted);
    folders_ = std::move(sortedFolders);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace rd
