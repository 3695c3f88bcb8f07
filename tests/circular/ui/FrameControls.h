#pragma once
// The circular board frame's controls, found by their object names, and the header list's rows
// read and selected through its model, as the frame's tests use them.
#include "support/WidgetLookup.h"
#include "util/ui/SortListView.h"
#include "util/ui/SortTreeView.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QItemSelectionModel>
#include <QObject>
#include <QStringList>

namespace rd::test {

inline TSortTreeView* HeaderList(const QObject* frame)
{
    return Control<TSortTreeView>(frame, "HeaderListView");
}

inline int HeaderRowCount(const QObject* frame)
{
    return HeaderList(frame)->model()->rowCount();
}

inline QModelIndex HeaderIndex(const QObject* frame, int row, int column = 0)
{
    return HeaderList(frame)->model()->index(row, column);
}

inline QString HeaderText(const QObject* frame, int row, int column)
{
    return HeaderIndex(frame, row, column).data().toString();
}

inline QStringList HeaderTexts(const QObject* frame, int column)
{
    QStringList texts;
    for (int row = 0; row < HeaderRowCount(frame); ++row)
        texts << HeaderText(frame, row, column);
    return texts;
}

inline bool HeaderBold(const QObject* frame, int row)
{
    return HeaderIndex(frame, row, 1).data(Qt::FontRole).value<QFont>().bold();
}

inline int HeaderImage(const QObject* frame, int row)
{
    const QVariant image = HeaderIndex(frame, row).data(TSortListView::ImageIndexRole);
    return image.isValid() ? image.toInt() : -1;
}

// A click on a row: it alone is selected and current.
inline void SelectHeaderRow(const QObject* frame, int row)
{
    HeaderList(frame)->setCurrentIndex(HeaderIndex(frame, row));
}

// A Ctrl+click that adds a row to the selection.
inline void AddHeaderRow(const QObject* frame, int row)
{
    HeaderList(frame)->selectionModel()->select(HeaderIndex(frame, row),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The row whose subject is `subject`; -1 when none.
inline int HeaderRowOf(const QObject* frame, const QString& subject)
{
    return static_cast<int>(HeaderTexts(frame, 1).indexOf(subject));
}

} // namespace rd::test
