#pragma once
// TSortListView: a report-style list that sorts its items when a column header is clicked.
// The kind of each column comes from its tag (see rd::SortKindOfTag); the comparison rules and the
// click state live in util/SortCompare.h.
#include "util/SortCompare.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QTreeWidget>

#include <optional>

namespace rd {

// An optional comparer that replaces the built-in comparison of two items.
class IListCompare {
public:
    virtual ~IListCompare() = default;
    // -1, 0 or 1 for the ascending order of the two items by the column.
    virtual int Compare(int sortColumn, QTreeWidgetItem* first, QTreeWidgetItem* second) = 0;
};

// The column that takes a list's spare width: when the list grows it widens to fill the list, and
// when the columns no longer fit it narrows (not below `minimum`) so that no horizontal scroll bar
// is needed. Other widths stay as set. Column -1: none.
struct SpareWidthColumn {
    int column = -1;
    int minimum = 0;
    int fittedWidth = 0; // the list width the columns were last fitted to
    bool fitting = false;
    void Fit(QTreeView& view);
};

// One row per line, whole rows selected, sorted by the list's own rules on a header click.
void SetUpSortableList(QTreeView& view);

class TSortListView : public QTreeWidget {
    Q_OBJECT
public:
    // Column tags: 1 integer, 2 currency, 3 floating point, 4 image, 5 date and time, other text.
    enum ColumnTag { ctText = 0, ctInteger = 1, ctCurrency = 2, ctFloat = 3, ctImage = 4, ctDateTime = 5 };
    Q_ENUM(ColumnTag)
    // Column 0 data role that keeps an item's image index.
    static constexpr int ImageIndexRole = Qt::UserRole + 0x4D49;

    explicit TSortListView(QWidget* parent = nullptr);

    // Adds a column with its caption, width in pixels and tag; returns its index.
    int AddColumn(const QString& caption, int width, int tag = ctText);
    void SetColumnTag(int column, int tag);
    int ColumnTag(int column) const;

    // Images of the items, shown in column 0 and compared by index in image columns.
    void SetImageList(const QList<QIcon>& images);
    const QList<QIcon>& ImageList() const { return images_; }
    void SetItemImage(QTreeWidgetItem* item, int imageIndex);
    static int ItemImageIndex(const QTreeWidgetItem* item);

    IListCompare* ListCompareInterFace() const { return compare_; }
    void SetListCompareInterFace(IListCompare* compare) { compare_ = compare; }

    // How a date-time column reads its texts; by default the format that DateTimeText writes,
    // then "yyyy/mm/dd hh:nn:ss".
    void SetDateTimeParser(DateTimeParser parser) { parser_ = std::move(parser); }
    // A date-time as the lists show it: the locale's short date and long time (without zone).
    static QString DateTimeText(const QDateTime& t, const QLocale& locale = QLocale());
    static std::optional<long long> ParseDateTimeText(const QString& text, const QLocale& locale = QLocale());

    bool IsSorted() const { return state_.IsSorted(); }
    int SortColumn() const { return state_.SortColumn(); }
    bool SortDescending() const { return state_.Descending(); }
    // Sorts again by the current column and direction, after the items were refilled.
    void Resort();
    // What a click on a column header does.
    void ColumnClick(int column);
    // The comparison in the current direction; 0 while no column was clicked.
    int CompareItems(QTreeWidgetItem* first, QTreeWidgetItem* second) const;

    // The column that takes the spare width: when the list grows it widens to fill the list, and
    // when the columns no longer fit it narrows (not below `minimumWidth`) so that no horizontal
    // scroll bar is needed. Other widths stay as set. -1: none (the default).
    void SetSpareWidthColumn(int column, int minimumWidth = 100);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    SortKey KeyOf(QTreeWidgetItem* item, int column, SortKind kind) const;

    SortState state_;
    QList<int> tags_;
    QList<QIcon> images_;
    IListCompare* compare_ = nullptr;
    DateTimeParser parser_;
    SpareWidthColumn spare_;
};

} // namespace rd
