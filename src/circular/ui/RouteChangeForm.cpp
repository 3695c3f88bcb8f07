/*
 * Builds the modal route change dialog and drives it from a TRouteChange that Run lends it only
 * while exec runs. Each button and menu command calls one method of the route, then RefreshRoute
 * rebuilds the list and the top panel from the route. The view keeps no state of its own beyond
 * the current row. The recipient picker and the comment editor come in through the runPicker and
 * runReadCheck hooks. Only the send button accepts, and only when ConfirmSend returns true.
 */
#include "circular/ui/RouteChangeForm.h"

#include "circular/ui/CBIcons.h"
#include "circular/ui/CBMainFrame.h"
#include "util/ui/SortListView.h"
#include "util/ui/QtText.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace rd {

namespace {
// Column indices of UserListView, in the same order as the header labels set in the constructor;
// CIcon holds the row image.
enum Column { CIcon, CSeq, CName, CComment, CDate, CSent };
} // namespace

TCBRouteChangeForm::TCBRouteChangeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CBRouteChangeForm"));
    setWindowTitle(QStringLiteral("ルート変更"));
    setModal(true);
    resize(720, 380);

    auto* top = new QHBoxLayout;
    TitlePanel = new QLabel(this);
    TitlePanel->setObjectName(QStringLiteral("TitlePanel"));
    TitlePanel->setAlignment(Qt::AlignCenter);
    TitlePanel->setMinimumWidth(110);
    TitlePanel->setStyleSheet(QStringLiteral("background: #1f4e99; color: white; font-weight: bold; padding: 4px;"));
    NextNameEdit = new QLineEdit(this);
    NextNameEdit->setObjectName(QStringLiteral("NextNameEdit"));
    NextNameEdit->setReadOnly(true);
    top->addWidget(TitlePanel);
    top->addWidget(NextNameEdit, 1);

    UserListView = new TSortListView(this);
    UserListView->setObjectName(QStringLiteral("UserListView"));
    UserListView->setColumnCount(6);
    UserListView->setHeaderLabels({QString(), QStringLiteral("順番"), QStringLiteral("宛先"),
                                   QStringLiteral("コメント"), QStringLiteral("確認日時"), QStringLiteral("送付")});
    UserListView->SetImageList({cbicons::Confirmed()});
    UserListView->setRootIsDecorated(false);
    UserListView->setSelectionMode(QAbstractItemView::SingleSelection);
    UserListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    UserListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With sorting off, list rows stay in the order of route_->Rows(). CurrentRow,
    // topLevelItem(Selected()) and the row passed to the route all rely on list index and route
    // row being the same number.
    UserListView->setSortingEnabled(false);
    UserListView->setColumnWidth(CIcon, 28);
    UserListView->setColumnWidth(CSeq, 44);
    UserListView->setColumnWidth(CName, 120);
    UserListView->setColumnWidth(CComment, 200);
    UserListView->setColumnWidth(CDate, 180);
    UserListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(UserListView, &QWidget::customContextMenuRequested, this, &TCBRouteChangeForm::ShowPopup);

    CommentPopupMenu = new QMenu(this);
    CommentPopupMenu->setObjectName(QStringLiteral("CommentPopupMenu"));
    CmmentEditMenuP = CommentPopupMenu->addAction(QStringLiteral("コメント修正"));
    CmmentEditMenuP->setObjectName(QStringLiteral("CmmentEditMenuP"));
    CmmentClearMenuP = CommentPopupMenu->addAction(QStringLiteral("コメントクリア"));
    CmmentClearMenuP->setObjectName(QStringLiteral("CmmentClearMenuP"));
    connect(CmmentEditMenuP, &QAction::triggered, this, &TCBRouteChangeForm::CommentEdit);
    connect(CmmentClearMenuP, &QAction::triggered, this, &TCBRouteChangeForm::CommentClear);

    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Without auto-default, a button does not become the one that Enter presses just because
        // it has focus.
        b->setAutoDefault(false);
        return b;
    };
    FuzaiBtn = button("FuzaiBtn", QStringLiteral("不在"));
    FuzaiClearBtn = button("FuzaiClearBtn", QStringLiteral("不在クリア"));
    SendUserBtn = button("SendUserBtn", QStringLiteral("宛先変更"));
    // Left blank here; RefreshRoute sets its text from the route each time.
    SendBtn = button("SendBtn", QString());
    SendBtn->setMinimumWidth(120);
    CancelBtn = button("CancelBtn", QStringLiteral("キャンセル"));
    connect(FuzaiBtn, &QPushButton::clicked, this, &TCBRouteChangeForm::FuzaiBtnClick);
    connect(FuzaiClearBtn, &QPushButton::clicked, this, &TCBRouteChangeForm::FuzaiClearBtnClick);
    connect(SendUserBtn, &QPushButton::clicked, this, &TCBRouteChangeForm::SendUserBtnClick);
    connect(SendBtn, &QPushButton::clicked, this, &TCBRouteChangeForm::SendBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FuzaiBtn);
    buttons->addWidget(FuzaiClearBtn);
    buttons->addWidget(SendUserBtn);
    buttons->addStretch(1);
    buttons->addWidget(SendBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(UserListView, 1);
    layout->addLayout(buttons);
}

bool TCBRouteChangeForm::Run(TRouteChange& route)
{
    // route_ points at the caller's route only until exec returns. RefreshRoute and ShowPopup
    // check it for null, but the button handlers do not, so they must only run while Run is
    // active.
    route_ = &route;
    RefreshRoute();
    const bool ok = exec() == QDialog::Accepted;
    route_ = nullptr;
    return ok;
}

void TCBRouteChangeForm::RefreshRoute()
{
    if (!route_)
        return;
    UserListView->clear();
    for (const RecipientRow& r : route_->Rows()) {
        auto* item = new QTreeWidgetItem(UserListView);
        UserListView->SetItemImage(item, r.image);
        item->setText(CSeq, QString::number(r.position));
        item->setTextAlignment(CSeq, Qt::AlignCenter);
        item->setText(CName, Q(r.name));
        item->setText(CComment, Q(r.comment));
        // An empty check date leaves the cell blank instead of being formatted.
        item->setText(CDate, r.checkDate.empty() ? QString() : TCBMainFrame::DisplayDateTime(r.checkDate));
        item->setText(CSent, r.delivered ? QStringLiteral("済") : QString());
        item->setTextAlignment(CSent, Qt::AlignCenter);
    }
    // topLevelItem returns null for an index out of range, such as -1, and then no row is
    // selected.
    if (QTreeWidgetItem* item = UserListView->topLevelItem(route_->Selected())) {
        UserListView->setCurrentItem(item);
        UserListView->scrollToItem(item);
    }
    UserListView->setFocus();
    TitlePanel->setText(Q(route_->TitleText()));
    NextNameEdit->setText(Q(route_->NextNameText()));
    SendBtn->setText(Q(route_->SendButtonText()));
}

int TCBRouteChangeForm::CurrentRow() const
{
    QTreeWidgetItem* item = UserListView->currentItem();
    // -1 when no row is current.
    return item ? UserListView->indexOfTopLevelItem(item) : -1;
}

void TCBRouteChangeForm::FuzaiBtnClick()
{
    route_->Fuzai();
    RefreshRoute();
}

void TCBRouteChangeForm::FuzaiClearBtnClick()
{
    route_->FuzaiClear();
    RefreshRoute();
}

void TCBRouteChangeForm::SendUserBtnClick()
{
    const TRouteChange::PickerSetup setup = route_->PickerList();
    std::vector<TSectionModel> list;
    if (runPicker && runPicker(setup, list)) {
        // The route learns the row under the cursor before the new list is applied, or row 0 when
        // none is current (-1 clamps to 0). The list is refreshed even when the picker was
        // cancelled or is missing.
        route_->Select(std::max(CurrentRow(), 0));
        route_->ApplyRoute(list);
    }
    RefreshRoute();
}

void TCBRouteChangeForm::SendBtnClick()
{
    // A false answer keeps the dialog open with the route as it is.
    if (route_->ConfirmSend())
        accept();
}

void TCBRouteChangeForm::CommentEdit()
{
    const int row = CurrentRow();
    // The comment menu does nothing when no row is current or no comment editor hook is set.
    if (row < 0 || !runReadCheck)
        return;
    route_->CommentEdit(row, runReadCheck);
    RefreshRoute();
}

void TCBRouteChangeForm::CommentClear()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    route_->CommentClear(row);
    RefreshRoute();
}

void TCBRouteChangeForm::ShowPopup(const QPoint& pos)
{
    // Author mode only; a right-click selects the row first.
    if (!route_ || !route_->AuthorMode())
        return;
    // The position comes in viewport coordinates, as itemAt expects. It is mapped from the
    // viewport to the screen to place the popup.
    QTreeWidgetItem* item = UserListView->itemAt(pos);
    if (!item)
        return;
    UserListView->setCurrentItem(item);
    CommentPopupMenu->popup(UserListView->viewport()->mapToGlobal(pos));
}

} // namespace rd
