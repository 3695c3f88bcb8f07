#pragma once
// The recipient picker (caption "宛先選択"): the organization chart (tab "組織図") and the user's
// circular groups (tab "回覧グループ") on the left, the numbered selection on the right. The
// rules live in TRecipientPicker; this window shows its state and forwards the buttons.
#include "circular/Picker.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace rd {

class Interaction;
class TGBDM;

class TSelectSectionForm : public QDialog {
    Q_OBJECT
public:
    TSelectSectionForm(TGBDM& session, Interaction& face, QWidget* parent = nullptr);
    ~TSelectSectionForm() override;

    // Published properties (see TRecipientPicker): set DispGroup, then SelectedList, then the
    // indexes and SameUserMode; read SelectedList after OK.
    void SetDispGroup(bool on) { picker_.DispGroup = on; }
    void SetSelectedList(const std::vector<TSectionModel>& list) { picker_.SetSelectedList(list); }
    std::vector<TSectionModel> SelectedList() const { return picker_.SelectedList(); }
    void SetDeleteOkIndex(int index) { picker_.DeleteOkIndex = index; }
    void SetSeqOkIndex(int index) { picker_.SeqOkIndex = index; }
    void SetSameUserMode(bool on) { picker_.SameUserMode = on; }
    TRecipientPicker& Picker() { return picker_; }

    // When users come from the directory: its user list.
    std::function<std::vector<TDirectoryUser>()> DirectoryUsers;

    void FormShow();
    void GroupComboClick();
    void AddBtnClick();
    void AllAddBtnClick();
    void DeleteBtnClick();
    void AllDeleteBtnClick();
    void UpBtnClick(int step);
    void TreeViewDblClick(QTreeWidgetItem* item);
    void PageControlChange();
    // The tree's user and section nodes by text (tests).
    QTreeWidgetItem* TreeItem(const QString& text) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The controls are built one area at a time; tests find them by their object names.
    void BuildControls();
    QWidget* BuildPages();
    QWidget* BuildTreePage(QWidget* parent);
    QWidget* BuildGroupPage(QWidget* parent);
    QLayout* BuildAddButtons();
    QLayout* BuildSelection();
    QLayout* BuildOrderButtons();
    QLayout* BuildButtonRow();
    void ConnectControls();
    void FillTree();
    void ShowSelection(int highlight);
    void TrackTreeSelection();
    TOrgNode* NodeOf(QTreeWidgetItem* item) const;

    TGBDM& session_;
    Interaction& face_;
    TRecipientPicker picker_;
    std::vector<QTreeWidgetItem*> selectionOrder_;
    // Controls, named as the window names them.
    QTabWidget* PageControl = nullptr;
    QTreeWidget* TreeView = nullptr;
    QWidget* GroupTabSheet = nullptr;
    QComboBox* GroupCombo = nullptr;
    QListWidget* UserListBox = nullptr;
    QListWidget* SelectListBox = nullptr;
    QLabel* SelectListLabel = nullptr; // "宛先（回覧順）" for a route, else "宛先"
    QPushButton* AllAddBtn = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* AllDeleteBtn = nullptr;
    QPushButton* UpBtn = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QWidget* treeTab_ = nullptr;
};

} // namespace rd
