// The circular board frame put together from its areas, its status bar, fonts and the stored
// layout. Each area's controls and events are in a file of its own: CBMainFrameFolders.cpp (the
// folder tree and moving between folders), CBMainFrameHeaderList.cpp, CBMainFrameDetail.cpp,
// CBMainFrameCommands.cpp (the main window's commands) and CBMainFrameSearch.cpp.
#include "circular/ui/CBMainFrame.h"

#include "circular/CircularTables.h"
#include "circular/Signature.h"
#include "circular/ui/CBMainFrameParts.h"
#include "circular/ui/HeaderListModel.h"
#include "store/Session.h"
#include "store/ui/FontSettingUi.h"
#include "util/ui/QtText.h"
#include "util/ui/SortListView.h"
#include "util/ui/SortTreeView.h"

#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace rd {

using namespace cbframe;
using enum THeaderListModel::Column;

TCBMainFrame::TCBMainFrame(TGBDM& session, Interaction& face, QWidget* parent)
    : QWidget(parent), session_(session), face_(face), shown_(session.Folders().LocalCircularFolder()),
      board_(session.Folders(), face, session.UserName())
{
    setObjectName(QStringLiteral("CBMainFrame"));
    board_.SetListener(this);
    BuildControls();
}

TCBMainFrame::~TCBMainFrame()
{
    try {
        shown_.Close(); // the pending read marks are written when the program ends
    } catch (...) {
    }
}

void TCBMainFrame::BuildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* split = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(split, 1);
    BuildFolderTree(split);
    rightSplitter_ = new QSplitter(Qt::Vertical, split);
    BuildHeaderList(rightSplitter_);

    auto* detail = new QWidget(rightSplitter_);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 2, 0, 0);
    detailLayout->setSpacing(2);
    detailLayout->addWidget(BuildHeaderPanel(detail));
    PageControl = new QTabWidget(detail);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setTabPosition(QTabWidget::South);
    PageControl->addTab(BuildContentPage(PageControl), QStringLiteral("内容"));
    BuildRecipientList(PageControl);
    PageControl->addTab(UserListView, QStringLiteral("回覧者"));
    detailLayout->addWidget(PageControl, 1);

    split->addWidget(FolderTreeView);
    split->addWidget(rightSplitter_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({149, 600});
    rightSplitter_->setStretchFactor(0, 0);
    rightSplitter_->setStretchFactor(1, 1);
    rightSplitter_->setSizes({252, 300});

    BuildStatusBar();
    outer->addWidget(CBStatusBar);
    BuildHeaderPopupMenu();
    BuildFilePopupMenu();
    BuildSearch();
    BuildExportMenus();
    UpdateCommandState();
}

void TCBMainFrame::BuildStatusBar()
{
    CBStatusBar = new QStatusBar(this);
    CBStatusBar->setObjectName(QStringLiteral("CBStatusBar"));
    CBStatusBar->setSizeGripEnabled(false);
    StatusPanel1 = NamedLabel(CBStatusBar, "StatusPanel1");
    StatusPanel1->setMinimumWidth(200);
    StatusPanel2 = NamedLabel(CBStatusBar, "StatusPanel2");
    StatusPanel2->setMinimumWidth(50);
    StatusPanel2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CBStatusBar->addPermanentWidget(StatusPanel1, 0);
    CBStatusBar->addPermanentWidget(StatusPanel2, 1);
}

void TCBMainFrame::SetStatus(const std::string& text)
{
    StatusPanel1->setText(Q(text));
}

void TCBMainFrame::ShowFolderStatus()
{
    if (searching_) {
        StatusPanel1->setText(Q(FolderStatusText("検索結果", HeaderListModel->rowCount())));
        return;
    }
    StatusPanel1->setText(shown_.IsOpen() ? Q(FolderStatusText(CurrentFolder(), HeaderListModel->rowCount()))
                                          : QString());
}

void TCBMainFrame::StatusText(const std::string& text)
{
    // When a delivery's progress ends, the shown folder's count comes back (painted as usual).
    if (text.empty()) {
        ShowFolderStatus();
        return;
    }
    SetStatus(text);
    // Painted at once: other events must not run inside a delivery, yet the person sees it move.
    StatusPanel1->repaint();
}

void TCBMainFrame::SettingsChanged()
{
    // The fonts apply even when the signature cannot be written; that failure is then the
    // caller's to report (the old signature file stays as it was).
    ApplyFonts();
    WriteSignature(LocalTablePath(session_.Folders(), kSignatureFile), signature_);
}

void TCBMainFrame::ApplyFonts()
{
    RemarkEdit->setFont(WithFontSetting(RemarkEdit->font(), session_.Folders().User.CBDisp));
    if (hooks_.applyEditorFont)
        hooks_.applyEditorFont();
}

void TCBMainFrame::showEvent(QShowEvent* event)
{
    ConnectHooks();
    UpdateCommandState();
    QWidget::showEvent(event);
}

void TCBMainFrame::StoreLayout(FormLayout& layout)
{
    layout.HeaderListHeight = HeaderListView->height();
    layout.HeaderColumnsWidth1 = HeaderListView->columnWidth(HSubject);
    layout.HeaderColumnsWidth2 = HeaderListView->columnWidth(HAuthor);
    layout.HeaderColumnsWidth3 = HeaderListView->columnWidth(HDate);
    layout.UserColumnsWidth2 = UserListView->columnWidth(UName);
    layout.UserColumnsWidth3 = UserListView->columnWidth(UComment);
    layout.UserColumnsWidth4 = UserListView->columnWidth(UDate);
}

void TCBMainFrame::ApplyLayout(const FormLayout& layout)
{
    const QList<int> sizes = rightSplitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (layout.HeaderListHeight > 0)
        rightSplitter_->setSizes({layout.HeaderListHeight, std::max(total - layout.HeaderListHeight, 100)});
    const std::pair<QTreeView*, std::pair<int, int>> widths[] = {
        {HeaderListView, {HSubject, layout.HeaderColumnsWidth1}},
        {HeaderListView, {HAuthor, layout.HeaderColumnsWidth2}},
        {HeaderListView, {HDate, layout.HeaderColumnsWidth3}},
        {UserListView, {UName, layout.UserColumnsWidth2}},
        {UserListView, {UComment, layout.UserColumnsWidth3}},
        {UserListView, {UDate, layout.UserColumnsWidth4}},
    };
    for (const auto& [view, column] : widths)
        if (column.second > 0)
            view->setColumnWidth(column.first, column.second);
}

QString TCBMainFrame::DisplayDateTime(const std::string& stored)
{
    return rd::DisplayDateTime(stored);
}

} // namespace rd
