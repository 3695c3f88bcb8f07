#pragma once
// The rows of the circular board's header list as a model: the list view asks only for the rows
// it paints, so a folder of 100,000 circulars costs no widget item per circular and no date
// formatted before it is seen. Each distinct stored date is formatted once.
#include "circular/Folders.h"
#include "util/ui/SortTreeView.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QIcon>
#include <QList>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rd {

// A stored date-time text in the system's short date and long time format; a text that is not a
// date-time as it is.
QString DisplayDateTime(const std::string& stored);

class THeaderListModel : public QAbstractTableModel, public ISortableModel {
    Q_OBJECT
public:
    // HFolder shows only in search results, where rows come from every folder.
    enum Column { HIcon, HSubject, HAuthor, HDate, HFolder, ColumnCount };
    // The gbid of a row, in every column.
    static constexpr int GbidRole = Qt::UserRole + 1;

    explicit THeaderListModel(QObject* parent = nullptr);

    // The pictures of the icon column, by image index.
    void SetImages(const QList<QIcon>& images) { images_ = images; }
    // The font of a circular not yet opened.
    void SetBoldFont(const QFont& font) { bold_ = font; }

    // `folders`: the folder of each row, for search results (empty when the rows are one folder's).
    void SetRows(std::vector<HeaderRow> rows, std::vector<std::string> folders = {});
    const HeaderRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
    // The folder of a search result's row; empty for a folder's rows.
    std::string Folder(int row) const;
    // The row of a circular (exact comparison); -1 when absent.
    int RowOf(std::string_view gbid) const;
    // The row of a circular in a folder (search results hold one row per folder); -1 when absent.
    int RowOf(std::string_view gbid, std::string_view folder) const;
    // The circular was opened: its row is no longer bold.
    void ClearBold(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A drag carries the gbids of the dragged circulars, one a line.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    void SortRows(int column, SortKind kind, const SortState& state) override;

private:
    const QString& DateText(const std::string& stored) const;

    std::vector<HeaderRow> rows_;
    std::vector<std::string> folders_; // per row, or empty
    QList<QIcon> images_;
    QFont bold_;
    mutable std::unordered_map<std::string, QString> dates_; // stored text -> shown text
};

} // namespace rd
