/*
 * Sets up tree widgets as flat, whole-row lists and sorts them by its own rules when a column
 * header is clicked. state_.ColumnClick decides column and direction, then Resort builds one
 * SortKey per top-level item from the column text, the kind given by the column's tag and the
 * item's image index, stable-sorts them and reinserts the items while keeping current item,
 * selection and scroll position. Date-time columns try the locale display format, then the short
 * date alone, then ParseListDateTime. The spare-width column is refitted whenever the viewport is
 * resized.
 */
#include "util/ui/SortListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>

#include <algorithm>
#include <utility>
#include <vector>

namespace rd {

namespace {

// Long time formats may end in a zone name, which a list does not need.
QString WithoutZone(QString format)
{
    // Removes a standalone run of 't' letters, Qt's time-zone placeholder, together with the
    // spaces before it: "HH:mm:ss t" becomes "HH:mm:ss". The expression is compiled once.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    return format.remove(zone).trimmed();
}

QString DisplayFormat(const QLocale& locale)
{
    // The same format serves both DateTimeText and the first parse attempt, so texts written by
    // the list read back to the same second.
    return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
           WithoutZone(locale.timeFormat(QLocale::LongFormat));
}

long long CivilSeconds(const QDate& d, const QTime& t)
{
    // 2440588 is the Julian day of 1970-01-01, so 1970-01-02 12:00:00 gives (2440589 - 2440588) *
    // 86400 + 43200 = 129600; an invalid time counts as midnight and no time zone is applied.
    constexpr qint64 unixEpochJulianDay = 2440588;
    return (d.toJulianDay() - unixEpochJulianDay) * 86400LL + (t.isValid() ? t.msecsSinceStartOfDay() / 1000 : 0);
}

} // namespace

void SetUpSortableList(QTreeView& view)
{
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setAllColumnsShowFocus(true);
    view.setItemsExpandable(false);
    // Qt's own sorting stays off so that it never reorders the items behind Resort.
    view.setSortingEnabled(false); // the view sorts by its own rules
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.header()->setSectionsClickable(true);
    // The indicator stays hidden until Resort first sorts by a column.
    view.header()->setSortIndicatorShown(false);
    view.header()->setStretchLastSection(false);
}

TSortListView::TSortListView(QWidget* parent) : QTreeWidget(parent)
{
    SetUpSortableList(*this);
    connect(header(), &QHeaderView::sectionClicked, this, &TSortListView::ColumnClick);
}

void TSortListView::SetSpareWidthColumn(int column, int minimumWidth)
{
    spare_ = SpareWidthColumn{column, minimumWidth};
    // Fitted at once, then again on every viewport resize.
    spare_.Fit(*this);
}

bool TSortListView::viewportEvent(QEvent* event)
{
    // The base handler runs first so the viewport already has its new width when the column is
    // fitted.
    const bool handled = QTreeWidget::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        spare_.Fit(*this);
    return handled;
}

void SpareWidthColumn::Fit(QTreeView& view)
{
    const int columns = view.header()->count();
    // fitting stops re-entry while setColumnWidth is running; a hidden list is skipped and
    // fittedWidth stays unchanged until it is shown.
    if (fitting || column < 0 || column >= columns || !view.isVisible())
        return;
    const int available = view.viewport()->width();
    if (available <= 0)
        return;
    int others = 0;
    for (int c = 0; c < columns; ++c)
        if (c != column && !view.isColumnHidden(c))
            others += view.columnWidth(c);
    const int current = view.columnWidth(column);
    const int fill = available - others;
    int target = current;
    // With width 500, other columns 350 and this column 200, fill is 150 and the column shrinks to
    // max(150, minimum). If the list then grows to 600 with this column at 150, fill is 250 and it
    // widens to 250. While fittedWidth is 0 the column is never widened.
    if (fill < current)
        target = std::max(fill, minimum); // no scroll bar for a few pixels
    else if (fittedWidth > 0 && available > fittedWidth)
        target = fill; // the list grew: the column takes the spare width
    // Recorded even when no width changes, so the next call compares against this width.
    fittedWidth = available;
    if (target == current)
        return;
    fitting = true;
    view.setColumnWidth(column, target);
    fitting = false;
}

int TSortListView::AddColumn(const QString& caption, int width, int tag)
{
    // A new tree widget starts with one placeholder column: the first added column takes it.
    const bool fresh = tags_.isEmpty() && columnCount() == 1;
    // Only the very first AddColumn reuses column 0; every later call, or a call after tags were
    // set, appends a column.
    const int column = fresh ? 0 : columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, caption);
    setColumnWidth(column, width);
    SetColumnTag(column, tag);
    return column;
}

void TSortListView::SetColumnTag(int column, int tag)
{
    if (column < 0)
        return;
    // Columns without a tag are padded as text so that tags_ indexes match column numbers.
    while (tags_.size() <= column)
        tags_.append(ctText);
    tags_[column] = tag;
}

int TSortListView::ColumnTag(int column) const
{
    // Any column outside tags_, including -1, sorts as text.
    return column >= 0 && column < tags_.size() ? tags_[column] : ctText;
}

void TSortListView::SetImageList(const QList<QIcon>& images)
{
    images_ = images;
    // Each top-level item gets the icon for its stored index from the new list; child items are
    // not touched.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        SetItemImage(item, ItemImageIndex(item));
    }
}

void TSortListView::SetItemImage(QTreeWidgetItem* item, int imageIndex)
{
    if (!item)
        return;
    item->setData(0, ImageIndexRole, imageIndex);
    // An index outside the list is still stored but shows no icon, so a later SetImageList can
    // show it.
    item->setIcon(0, imageIndex >= 0 && imageIndex < images_.size() ? images_[imageIndex] : QIcon());
}

int TSortListView::ItemImageIndex(const QTreeWidgetItem* item)
{
    if (!item)
        return -1;
    const QVariant v = item->data(0, ImageIndexRole);
    // Items that never got an image read -1.
    return v.isValid() ? v.toInt() : -1;
}

QString TSortListView::DateTimeText(const QDateTime& t, const QLocale& locale)
{
    return locale.toString(t, DisplayFormat(locale));
}

std::optional<long long> TSortListView::ParseDateTimeText(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A full date and time wins; a date alone counts as midnight; anything else goes to
    // ParseListDateTime.
    const QDateTime full = locale.toDateTime(trimmed, DisplayFormat(locale));
    if (full.isValid())
        return CivilSeconds(full.date(), full.time());
    const QDate day = locale.toDate(trimmed, locale.dateFormat(QLocale::ShortFormat));
    if (day.isValid())
        return CivilSeconds(day, QTime());
    return ParseListDateTime(trimmed.toStdString());
}

SortKey TSortListView::KeyOf(QTreeWidgetItem* item, int column, SortKind kind) const
{
    const QString text = item->text(column); // a missing sub-item reads as empty
    if (kind == SortKind::DateTime) {
        // Without a custom parser the default wraps ParseDateTimeText with the default locale; it
        // is rebuilt for each call.
        const DateTimeParser parse = parser_ ? parser_ : DateTimeParser([](std::string_view t) {
            return ParseDateTimeText(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
        });
        return MakeSortKey(kind, text.toStdString(), ItemImageIndex(item), parse);
    }
    return MakeSortKey(kind, text.toStdString(), ItemImageIndex(item));
}

int TSortListView::CompareItems(QTreeWidgetItem* first, QTreeWidgetItem* second) const
{
    if (!IsSorted())
        return 0;
    const int column = SortColumn();
    // A custom comparer bypasses the tags; state_.Apply turns its ascending result into the
    // current direction.
    if (compare_)
        return state_.Apply(compare_->Compare(column, first, second));
    const SortKind kind = SortKindOfTag(ColumnTag(column));
    return state_.Apply(CompareSortKeys(KeyOf(first, column, kind), KeyOf(second, column, kind)));
}

void TSortListView::ColumnClick(int column)
{
    state_.ColumnClick(column, columnCount());
    Resort();
}

void TSortListView::Resort()
{
    if (!IsSorted())
        return;
    const int column = SortColumn();
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);

    const int count = topLevelItemCount();
    // The indicator is updated even for lists with fewer than two items, which have nothing to
    // reorder.
    if (count < 2)
        return;
    // Each cell is read once; ties keep their order.
    struct Entry {
        QTreeWidgetItem* item;
        SortKey key;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(count));
    const SortKind kind = SortKindOfTag(ColumnTag(column));
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        // With a custom comparer the keys are left empty, because the comparer reads the items
        // themselves.
        entries.push_back({item, compare_ ? SortKey{} : KeyOf(item, column, kind)});
    }
    // stable_sort keeps the current order of equal items, so sorting an already sorted list
    // changes nothing.
    std::stable_sort(entries.begin(), entries.end(), [this, column](const Entry& a, const Entry& b) {
        const int r = compare_ ? compare_->Compare(column, a.item, b.item) : CompareSortKeys(a.key, b.key);
        return state_.Apply(r) < 0;
    });
    bool same = true;
    // When the sorted order already matches the list, no item is taken out and no selection or
    // scroll state is touched.
    for (int i = 0; i < count && same; ++i)
        same = entries[static_cast<size_t>(i)].item == topLevelItem(i);
    if (same)
        return;

    // Taking the items out loses selection and current item: keep them and say nothing meanwhile.
    QTreeWidgetItem* current = currentItem();
    const int currentCol = currentColumn();
    const QList<QTreeWidgetItem*> selected = selectedItems();
    const int scroll = verticalScrollBar()->value();
    // blockSignals returns the previous state, which is restored at the end so that a caller's own
    // blocking stays in force.
    const bool blocked = blockSignals(true);
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    // takeChildren removes the items without deleting them, so the same objects are added back in
    // sorted order.
    invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> ordered;
    ordered.reserve(count);
    for (const Entry& e : entries)
        ordered.append(e.item);
    addTopLevelItems(ordered);
    if (current)
        setCurrentItem(current, currentCol < 0 ? 0 : currentCol, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
    // The saved offset is restored so the visible rows stay where they were.
    verticalScrollBar()->setValue(scroll);
    setUpdatesEnabled(updates);
    blockSignals(blocked);
}

} // namespace rd
