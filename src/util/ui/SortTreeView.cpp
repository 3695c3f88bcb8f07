/*
 * Sorts a tree view's rows through its model when a column header is clicked. Each click goes to
 * the shared SortState, and Resort then shows the header's sort indicator. When the model
 * implements ISortableModel, Resort also asks it to reorder its rows by the column's sort kind,
 * which comes from that column's tag. A column with no tag set counts as TSortListView::ctText.
 * The spare-width column is fitted again whenever the viewport is resized.
 */
#include "util/ui/SortTreeView.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

namespace rd {

TSortTreeView::TSortTreeView(QWidget* parent) : QTreeView(parent)
{
    SetUpSortableList(*this);
    connect(header(), &QHeaderView::sectionClicked, this, &TSortTreeView::ColumnClick);
}

void TSortTreeView::SetColumnTag(int column, int tag)
{
    if (column < 0)
        return;
    // Missing entries are filled with ctText, so setting a tag on column 3 of an empty list leaves
    // columns 0 to 2 as text.
    while (tags_.size() <= column)
        tags_.append(TSortListView::ctText);
    tags_[column] = tag;
}

int TSortTreeView::ColumnTag(int column) const
{
    return column >= 0 && column < tags_.size() ? tags_[column] : TSortListView::ctText;
}

void TSortTreeView::ColumnClick(int column)
{
    state_.ColumnClick(column, header()->count());
    Resort();
}

void TSortTreeView::Resort()
{
    if (!IsSorted())
        return;
    const int column = SortColumn();
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    auto* sortable = dynamic_cast<ISortableModel*>(model());
    // A model without ISortableModel still gets the header indicator but is not reordered. Fewer
    // than two rows have nothing to order.
    if (!sortable || model()->rowCount() < 2)
        return;
    // The scroll offset is saved across the reorder so the view stays where the user was instead
    // of jumping.
    const int scroll = verticalScrollBar()->value();
    sortable->SortRows(column, SortKindOfTag(ColumnTag(column)), state_);
    verticalScrollBar()->setValue(scroll);
}

void TSortTreeView::SetSpareWidthColumn(int column, int minimumWidth)
{
    spare_ = SpareWidthColumn{column, minimumWidth};
    spare_.Fit(*this);
}

bool TSortTreeView::viewportEvent(QEvent* event)
{
    // The base class handles the event first, so the viewport already has its new size when the
    // spare column is fitted.
    const bool handled = QTreeView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        spare_.Fit(*this);
    return handled;
}

} // namespace rd
