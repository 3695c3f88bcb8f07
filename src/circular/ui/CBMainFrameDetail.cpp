// The circular board frame's detail view of the selected circular: the header panel, the page
// "内容" (remark and attachments) and the page "回覧者" (the recipients).
#include "circular/ui/CBMainFrame.h"

#include "circular/ui/AttachmentList.h"
#include "circular/ui/CBIcons.h"
#include "circular/ui/CBMainFrameParts.h"
#include "circular/ui/HeaderListModel.h"
#include "store/ui/RichEditPopupMenu.h"
#include "util/ui/QtText.h"
#include "util/ui/SortListView.h"
#include "util/ui/WindowOps.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTextEdit>

#include <algorithm>

namespace rd {

using namespace cbframe;

namespace {

// A long text in full, wrapped, with its line breaks; as plain text whatever it holds.
QString FullTextToolTip(const QString& text)
{
    // A tip that starts with a tag is shown by Qt as rich text, so the text is escaped. A comment
    // holding "<b>" then shows those characters rather than bold, and pre-wrap keeps its line
    // breaks.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

// Builds the header with the author and subject rows on the left and the sender panel on the
// right. The sender panel stays hidden until ShowDetail finds a sequential circular. The panel is
// also kept in HeaderPanel, and its labels are filled by ShowDetail and emptied by ClearDetail.
QWidget* TCBMainFrame::BuildHeaderPanel(QWidget* parent)
{
    HeaderPanel = new QFrame(parent);
    HeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    HeaderPanel->setFrameShape(QFrame::StyledPanel);
    auto* headerLayout = new QHBoxLayout(HeaderPanel);
    headerLayout->setContentsMargins(6, 4, 6, 4);
    auto* labels = new QGridLayout;
    labels->setHorizontalSpacing(4);
    labels->setVerticalSpacing(3);
    CreateUserLabel = NamedLabel(HeaderPanel, "CreateUserLabel");
    SubjectLabel = NamedLabel(HeaderPanel, "SubjectLabel");
    for (QLabel* l : {CreateUserLabel, SubjectLabel}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The Ignored horizontal policy makes a long subject or author clip inside the label
        // instead of widening the whole header.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QFont subjectFont = SubjectLabel->font();
    subjectFont.setBold(true);
    SubjectLabel->setFont(subjectFont);
    labels->addWidget(new QLabel(QStringLiteral("差出人："), HeaderPanel), 0, 0);
    labels->addWidget(CreateUserLabel, 0, 1);
    labels->addWidget(new QLabel(QStringLiteral("件名："), HeaderPanel), 1, 0);
    labels->addWidget(SubjectLabel, 1, 1);
    // Only the value column stretches, so the captions "差出人：" and "件名：" keep their natural width.
    labels->setColumnStretch(1, 1);
    // Stretch 1 gives the author and subject rows all spare width, and the sender panel keeps its
    // own size.
    headerLayout->addLayout(labels, 1);

    SendInfoPanel = new QWidget(HeaderPanel);
    SendInfoPanel->setObjectName(QStringLiteral("SendInfoPanel"));
    auto* sendLayout = new QGridLayout(SendInfoPanel);
    sendLayout->setContentsMargins(8, 0, 0, 0);
    sendLayout->setVerticalSpacing(3);
    SendUserLabel = NamedLabel(SendInfoPanel, "SendUserLabel");
    SendDateLabel = NamedLabel(SendInfoPanel, "SendDateLabel");
    sendLayout->addWidget(new QLabel(QStringLiteral("送付者："), SendInfoPanel), 0, 0);
    sendLayout->addWidget(SendUserLabel, 0, 1);
    sendLayout->addWidget(new QLabel(QStringLiteral("送付日時："), SendInfoPanel), 1, 0);
    sendLayout->addWidget(SendDateLabel, 1, 1);
    // Hidden by default so that a non-sequential circular, or no circular at all, shows no empty
    // sender rows.
    SendInfoPanel->setVisible(false);
    headerLayout->addWidget(SendInfoPanel, 0, Qt::AlignTop);
    return HeaderPanel;
}

// Builds the page "内容": the remark takes the spare width, and a narrow attachment column sits at
// its right. That column is hidden until there is something to list.
QWidget* TCBMainFrame::BuildContentPage(QWidget* parent)
{
    auto* content = new QWidget(parent);
    auto* contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(2);
    RemarkEdit = new QTextEdit(content);
    RemarkEdit->setObjectName(QStringLiteral("RemarkEdit"));
    RemarkEdit->setReadOnly(true);
    RemarkEdit->setAcceptRichText(false);
    RemarkEdit->setTabChangesFocus(false);
    RemarkEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RemarkEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Read-only but selectable by mouse and keyboard, so the remark can be copied.
    RemarkEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    UseRichEditPopupMenu(RemarkEdit);
    contentLayout->addWidget(RemarkEdit, 1);
    FileListView = new QListWidget(content);
    FileListView->setObjectName(QStringLiteral("FileListView"));
    FileListView->setViewMode(QListView::IconMode);
    FileListView->setIconSize(QSize(32, 32));
    FileListView->setGridSize(QSize(84, 78)); // two lines of caption
    FileListView->setWordWrap(true);
    FileListView->setMovement(QListView::Static);
    FileListView->setResizeMode(QListView::Adjust);
    FileListView->setFlow(QListView::LeftToRight);
    // A width of 88 against a grid cell of 84 leaves room for one cell per row, so the
    // left-to-right flow stacks the attachments in a single column.
    FileListView->setFixedWidth(88);
    // The custom menu is handled in BuildFilePopupMenu, which connects customContextMenuRequested;
    // without this policy that signal is not emitted.
    FileListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // ShowDetail shows the list only when the circular has at least one attachment.
    FileListView->setVisible(false);
    contentLayout->addWidget(FileListView);
    return content;
}

// Builds the page "回覧者". Its six columns follow the header labels in order: icon, order,
// recipient, comment, check date and sent. UIcon through USent index them.
void TCBMainFrame::BuildRecipientList(QWidget* parent)
{
    UserListView = new TSortListView(parent);
    UserListView->setObjectName(QStringLiteral("UserListView"));
    UserListView->setColumnCount(6);
    UserListView->setHeaderLabels({QString(), QStringLiteral("順番"), QStringLiteral("宛先"),
                                   QStringLiteral("コメント"), QStringLiteral("確認日時"), QStringLiteral("送付")});
    // The order and date columns are tagged as integer and date-time columns. The icon column is
    // tagged as an image column drawn from the one-image list set next.
    UserListView->SetColumnTag(UIcon, TSortListView::ctImage);
    UserListView->SetImageList({cbicons::Confirmed()});
    UserListView->SetColumnTag(USeq, TSortListView::ctInteger);
    UserListView->SetColumnTag(UDate, TSortListView::ctDateTime);
    UserListView->setRootIsDecorated(false);
    UserListView->setSelectionMode(QAbstractItemView::SingleSelection);
    UserListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    UserListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UserListView->setIconSize(QSize(16, 16));
    UserListView->setUniformRowHeights(true);
    UserListView->headerItem()->setTextAlignment(USeq, Qt::AlignCenter);
    UserListView->headerItem()->setTextAlignment(USent, Qt::AlignCenter);
    // The date column is measured from a sample date in display form plus 16 pixels and is never
    // under 165. A sample 150 wide gives 166, and one 120 wide gives 165.
    const int checkDate = UserListView->fontMetrics().horizontalAdvance(DisplayDateTime("2024/12/31 23:59:59")) + 16;
    for (auto [column, width] : {std::pair{UIcon, 24},
                                 {USeq, 40},
                                 {UName, 100},
                                 {UComment, 230},
                                 {UDate, std::max(165, checkDate)},
                                 {USent, 40}})
        UserListView->setColumnWidth(column, width);
    // The comment gives way, so that "送付" stays in sight; a long comment shows in full as a tip.
    UserListView->SetSpareWidthColumn(UComment);
}

// Must run after BuildContentPage, since it connects the signals of FileListView, which that
// method creates.
void TCBMainFrame::BuildFilePopupMenu()
{
    FilePopupMenu = new QMenu(this);
    FilePopupMenu->setObjectName(QStringLiteral("FilePopupMenu"));
    SaveFileMenuP = NamedAction(FilePopupMenu, "SaveFileMenuP", "名前を付けて保存");
    OpenFileMenuP = NamedAction(FilePopupMenu, "OpenFileMenuP", "開く");
    connect(SaveFileMenuP, &QAction::triggered, this, [this] {
        // Without a save hook the action does nothing; the context menu also disables it then.
        if (hooks_.saveAttachment)
            hooks_.saveAttachment();
    });
    connect(OpenFileMenuP, &QAction::triggered, this, [this] { OpenSelectedAttachment(); });
    // A double click opens the attachment the same way as the menu item "開く".
    connect(FileListView, &QListWidget::itemDoubleClicked, this, [this] { OpenSelectedAttachment(); });
    connect(FileListView, &QListWidget::itemSelectionChanged, this, [this] { FileListViewSelectItem(); });
    connect(FileListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QListWidgetItem* item = FileListView->itemAt(p);
        // A right click on empty space shows no menu.
        if (!item)
            return;
        FileListView->setCurrentItem(item); // the menu acts on the item under the pointer
        // Checked at each popup, because the save hook can be set after the menu was built.
        SaveFileMenuP->setEnabled(bool(hooks_.saveAttachment));
        // The point comes in viewport coordinates, so it is mapped through the viewport, not the
        // list widget itself.
        FilePopupMenu->popup(FileListView->viewport()->mapToGlobal(p));
    });
}

// Fills the header, content and recipient areas from one detail, replacing everything the previous
// circular left. Empty dates stay blank instead of being formatted.
void TCBMainFrame::ShowDetail(const CircularDetail& d)
{
    // The full-width spaces keep the author and the creation date apart on one label.
    CreateUserLabel->setText(Line(d.author) + QStringLiteral("　　　日時：　") + DisplayDateTime(d.createDate));
    SubjectLabel->setText(Line(d.subject));
    RemarkEdit->setPlainText(DisplayText(d.remark));
    SendUserLabel->setText(Line(d.sendUserName));
    // In the form of the author's date beside it, not as stored: one date form per header.
    SendDateLabel->setText(d.sendDate.empty() ? QString() : DisplayDateTime(d.sendDate));
    // The sender and send date are shown only for sequential circulars.
    SendInfoPanel->setVisible(d.sequential);

    // The list is hidden while it is emptied and refilled, and shown again only if an attachment
    // was added.
    FileListView->setVisible(false);
    ClearFileItems(FileListView);
    // The second status panel shows the selected attachment's path; the old selection is gone, so
    // it is cleared.
    StatusPanel2->clear();
    for (const std::string& path : d.attachments)
        AddFileItem(FileListView, Q(AttachmentCaption(path)), path);
    FileListView->setVisible(FileListView->count() > 0);

    // Painting is suspended while the rows are added, so the list is not redrawn once per
    // recipient.
    UserListView->setUpdatesEnabled(false);
    UserListView->clear();
    for (const RecipientRow& r : d.recipients) {
        auto* item = new QTreeWidgetItem(UserListView);
        UserListView->SetItemImage(item, r.image);
        item->setText(USeq, QString::number(r.position));
        item->setTextAlignment(USeq, Qt::AlignCenter);
        item->setText(UName, Line(r.name));
        item->setText(UComment, Line(r.comment));
        // The column shows the comment as one line; a non-empty comment also gets its full text as
        // a tip.
        if (!r.comment.empty())
            item->setToolTip(UComment, FullTextToolTip(DisplayText(r.comment)));
        // A recipient who has not checked the circular yet has no date and shows a blank cell.
        item->setText(UDate, r.checkDate.empty() ? QString() : DisplayDateTime(r.checkDate));
        // "済" marks a recipient the circular was delivered to.
        item->setText(USent, r.delivered ? QStringLiteral("済") : QString());
        item->setTextAlignment(USent, Qt::AlignCenter);
    }
    UserListView->setUpdatesEnabled(true);
    // Rows are added in the order of d.recipients. If a sort column was chosen, Resort puts them
    // back into that order.
    if (UserListView->IsSorted())
        UserListView->Resort();
}

// Empties every area ShowDetail fills and hides the sender panel and the attachment list as when
// nothing is selected.
void TCBMainFrame::ClearDetail()
{
    CreateUserLabel->clear();
    SubjectLabel->clear();
    RemarkEdit->clear();
    SendUserLabel->clear();
    SendDateLabel->clear();
    SendInfoPanel->setVisible(false);
    FileListView->setVisible(false);
    ClearFileItems(FileListView);
    StatusPanel2->clear();
    UserListView->clear();
}

void TCBMainFrame::FileListViewSelectItem()
{
    const auto selected = FileListView->selectedItems();
    // Shows the path of the first selected attachment, and nothing once the selection is empty.
    StatusPanel2->setText(selected.isEmpty() ? QString() : Q(GetFileItemPath(selected.front())));
}

void TCBMainFrame::OpenSelectedAttachment()
{
    OpenFileItem(FileListView, face_);
}

} // namespace rd
