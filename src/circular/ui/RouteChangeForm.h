#pragma once
// The route change dialog (caption "ルート変更"): the route of a sequential circular with the
// next recipient at the top, and the buttons "不在", "不在クリア", "宛先変更", the send button
// and "キャンセル"; in author mode a comment menu on the rows. The rules live in TRouteChange.
#include "circular/RouteChange.h"

#include <QDialog>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace rd {

class TSortListView;

class TCBRouteChangeForm : public QDialog {
    Q_OBJECT
public:
    explicit TCBRouteChangeForm(QWidget* parent = nullptr);

    // Opens the recipient picker on the route; true with the new list on OK.
    std::function<bool(const TRouteChange::PickerSetup& setup, std::vector<TSectionModel>& list)> runPicker;
    // The confirmation dialog in edit mode (the comment menu).
    std::function<bool(ReadCheckRequest&)> runReadCheck;

    // Shows the route modally; true when closed with the send button. Any other close leaves
    // the discarding to the caller.
    bool Run(TRouteChange& route);

    void FuzaiBtnClick();
    void FuzaiClearBtnClick();
    void SendUserBtnClick();
    void SendBtnClick();
    void CommentEdit();
    void CommentClear();
    // Fills the list and the top panel from the route.
    void RefreshRoute();

private:
    // The controls, found by their object names (tests do so too).
    QLabel* TitlePanel = nullptr;
    QLineEdit* NextNameEdit = nullptr;
    TSortListView* UserListView = nullptr;
    QPushButton* FuzaiBtn = nullptr;
    QPushButton* FuzaiClearBtn = nullptr;
    QPushButton* SendUserBtn = nullptr;
    QPushButton* SendBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QMenu* CommentPopupMenu = nullptr;
    QAction* CmmentEditMenuP = nullptr;
    QAction* CmmentClearMenuP = nullptr;

    int CurrentRow() const;
    void ShowPopup(const QPoint& pos);

    TRouteChange* route_ = nullptr;
};

} // namespace rd
