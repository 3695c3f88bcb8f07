#pragma once
// The circular board's search: the field that stands in the tool bar (with its "条件" button) and
// the row of filters above the header list. It only gathers the query; the frame runs it.
#include "circular/Search.h"

#include <QObject>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

namespace rd {

class TCBSearchBar : public QObject {
    Q_OBJECT
public:
    // The filter row is made a child of `filtersParent`; the field too, until a tool bar takes it.
    explicit TCBSearchBar(QWidget* filtersParent);

    QWidget* Field() const { return field_; }
    QWidget* Filters() const { return filters_; }
    SearchQuery Query() const;
    // Ctrl+F: the field takes the focus with its text selected.
    void Focus();
    // Empties the field and the filters; `announce`: says cleared() when a search was on.
    void Clear(bool announce = true);

protected:
    // Esc in the field ends the search, whatever the field itself would do with the key.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The words or a filter changed (typing pauses a moment first); the query is not empty.
    void searchRequested();
    // The field and the filters are empty again.
    void cleared();

private:
    void BuildField(QWidget* parent);
    void BuildFilters(QWidget* parent);
    void Changed();

    QWidget* field_ = nullptr;
    QLineEdit* SearchEdit = nullptr;
    QToolButton* SearchFilterBtn = nullptr;
    QWidget* filters_ = nullptr;
    QComboBox* SearchFolderCombo = nullptr;
    QCheckBox* SearchFromCheck = nullptr;
    QDateEdit* SearchFromEdit = nullptr;
    QCheckBox* SearchToCheck = nullptr;
    QDateEdit* SearchToEdit = nullptr;
    QComboBox* SearchKindCombo = nullptr;
    QComboBox* SearchStateCombo = nullptr;
    QPushButton* SearchResetBtn = nullptr;
    QTimer* typing_ = nullptr;
    bool active_ = false;
    bool quiet_ = false;
};

} // namespace rd
