#pragma once
// TSortTreeView: the sortable report-style list over a model, for lists too long to hold one
// item object per row. It sorts by the same rules and clicks as TSortListView, but the model
// orders its own rows from the values it holds, so a sort never reads back a shown text.
#include "util/SortCompare.h"
#include "util/ui/SortListView.h"

#include <QList>
#include <QTreeView>

namespace rd {

// A model that a TSortTreeView can sort.
class ISortableModel {
public:
    virtual ~ISortableModel() = default;
    // Orders the rows stably by `column` read as `kind`, in the direction of `state`, keeping the
    // view's selection and current row on the same rows.
    virtual void SortRows(int column, SortKind kind, const SortState& state) = 0;
};

class TSortTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TSortTreeView(QWidget* parent = nullptr);

    // Column tags as TSortListView's (TSortListView::ctImage, ctDateTime, ...).
    void SetColumnTag(int column, int tag);
    int ColumnTag(int column) const;

    bool IsSorted() const { return state_.IsSorted(); }
    int SortColumn() const { return state_.SortColumn(); }
    bool SortDescending() const { return state_.Descending(); }
    // Sorts again by the current column and direction, after the model was refilled.
    void Resort();
    // What a click on a column header does.
    void ColumnClick(int column);

    // As TSortListView::SetSpareWidthColumn.
    void SetSpareWidthColumn(int column, int minimumWidth = 100);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    SortState state_;
    QList<int> tags_;
    SpareWidthColumn spare_;
};

} // namespace rd
