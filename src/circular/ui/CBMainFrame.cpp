#include "circular/ui/CBMainFrame.h"

#include "circular/CircularTables.h"
#include "circular/Move.h"
#include "circular/Signature.h"
#include "circular/ui/CBIcons.h"
#include "circular/ui/CBSearchBar.h"
#include "circular/ui/AttachmentList.h"
#include "circular/ui/HeaderListModel.h"
#include "store/Schema.h"
#include "store/Session.h"
#include "util/Error.h"
#include "util/Text.h"
#include "util/ui/SortListView.h"
#include "util/ui/SortTreeView.h"
#include "util/ui/WindowOps.h"
#include "store/ui/RichEditPopupMenu.h"
#include "store/ui/FontSettingUi.h"
#include "util/ui/QtText.h"

#include <QApplication>
#include <QDateTime>
#include <optional>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace rd {

namespace {

// Controls that tests and other windows find by name.
QLabel* NamedLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

constexpr int kCountRole = Qt::UserRole + 2;

// The header list's columns and the recipient list's.
using enum THeaderListModel::Column;
enum UserColumn { UIcon, USeq, UName, UComment, UDate, USent };

// Draws a counted folder's "(n)" after the node's text.
class FolderCountDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString count = index.data(kCountRole).toString();
        if (count.isEmpty())
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int textWidth = opt.fontMetrics.horizontalAdvance(opt.text);
        QRect countRect = textRect;
        countRect.setLeft(textRect.left() + margin + textWidth + 3);
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(QPalette::Link));
        painter->drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter, count);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString count = index.data(kCountRole).toString();
        if (!count.isEmpty())
            size.rwidth() += option.fontMetrics.horizontalAdvance(count) + 6;
        return size;
    }
};

// A long text in full, wrapped, with its line breaks; as plain text whatever it holds.
QString FullTextToolTip(const QString& text)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QIcon FolderIcon(const FolderInfo& info)
{
    QIcon icon = cbicons::Tree(info.image);
    if (info.selectedImage != info.image)
        for (const QSize& size : cbicons::Tree(info.selectedImage).availableSizes())
            icon.addPixmap(cbicons::Tree(info.selectedImage).pixmap(size), QIcon::Selected);
    return icon;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TFolderTreeView::TFolderTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void TFolderTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() && acceptDrop)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFolderTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item && acceptDrop && acceptDrop(event->source(), item))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFolderTreeView::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (!item || !acceptDrop || !acceptDrop(event->source(), item)) {
        event->ignore();
        return;
    }
    // The move rewrites the list the drag came from: run it once the drag has ended.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (dropped)
        dropped(item);
}

// ---------------------------------------------------------------------------------------------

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

void TCBMainFrame::BuildFolderTree(QWidget* parent)
{
    FolderTreeView = new TFolderTreeView(parent);
    FolderTreeView->setObjectName(QStringLiteral("FolderTreeView"));
    FolderTreeView->setHeaderHidden(true);
    FolderTreeView->setIndentation(19);
    FolderTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FolderTreeView->setItemDelegate(new FolderCountDelegate(FolderTreeView));
    FolderTreeView->setIconSize(QSize(16, 16));
    FolderTreeView->acceptDrop = [this](QObject* source, QTreeWidgetItem* item) {
        const bool root = item->parent() == nullptr;
        return AcceptsDrop(source == HeaderListView, CurrentFolder(), root ? std::string() : S(item->text(0)));
    };
    FolderTreeView->dropped = [this](QTreeWidgetItem* item) {
        const QString name = item->text(0);
        QMetaObject::invokeMethod(
            this,
            [this, name] {
                if (QTreeWidgetItem* target = FolderItem(S(name)))
                    FolderTreeViewDragDrop(target);
            },
            Qt::QueuedConnection);
    };
    connect(FolderTreeView, &QTreeWidget::currentItemChanged, this, [this] { FolderTreeViewChange(); });
}

void TCBMainFrame::BuildHeaderList(QWidget* parent)
{
    HeaderListView = new TSortTreeView(parent);
    HeaderListView->setObjectName(QStringLiteral("HeaderListView"));
    HeaderListModel = new THeaderListModel(HeaderListView);
    HeaderListModel->SetImages(
        {cbicons::Header(0), cbicons::Header(1), cbicons::Header(2), cbicons::Header(3), cbicons::Header(4)});
    QFont bold = HeaderListView->font();
    bold.setBold(true);
    HeaderListModel->SetBoldFont(bold);
    HeaderListView->setModel(HeaderListModel);
    HeaderListView->SetColumnTag(HIcon, TSortListView::ctImage);
    HeaderListView->SetColumnTag(HDate, TSortListView::ctDateTime);
    HeaderListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    HeaderListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HeaderListView->setDragEnabled(true);
    HeaderListView->setDragDropMode(QAbstractItemView::DragOnly);
    HeaderListView->setDefaultDropAction(Qt::CopyAction);
    HeaderListView->setContextMenuPolicy(Qt::CustomContextMenu);
    HeaderListView->setIconSize(QSize(32, 16));
    HeaderListView->setColumnWidth(HIcon, 42);
    HeaderListView->setColumnWidth(HSubject, 300);
    HeaderListView->setColumnWidth(HAuthor, 100);
    // Room for a bold date in the locale's format, which may be long ("2024/12/31 23時59分59秒").
    const int date = QFontMetrics(bold).horizontalAdvance(DisplayDateTime("2024/12/31 23:59:59")) + 16;
    HeaderListView->setColumnWidth(HDate, std::max(165, date));
    HeaderListView->SetSpareWidthColumn(HSubject);
    connect(HeaderListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { HeaderListViewSelectItem(); });
    connect(HeaderListView, &QAbstractItemView::doubleClicked, this, [this] { HeaderListViewDblClick(); });
    connect(HeaderListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowPopup(p); });
}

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
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QFont subjectFont = SubjectLabel->font();
    subjectFont.setBold(true);
    SubjectLabel->setFont(subjectFont);
    labels->addWidget(new QLabel(QStringLiteral("差出人："), HeaderPanel), 0, 0);
    labels->addWidget(CreateUserLabel, 0, 1);
    labels->addWidget(new QLabel(QStringLiteral("件名："), HeaderPanel), 1, 0);
    labels->addWidget(SubjectLabel, 1, 1);
    labels->setColumnStretch(1, 1);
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
    SendInfoPanel->setVisible(false);
    headerLayout->addWidget(SendInfoPanel, 0, Qt::AlignTop);
    return HeaderPanel;
}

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
    FileListView->setFixedWidth(88);
    FileListView->setContextMenuPolicy(Qt::CustomContextMenu);
    FileListView->setVisible(false);
    contentLayout->addWidget(FileListView);
    return content;
}

void TCBMainFrame::BuildRecipientList(QWidget* parent)
{
    UserListView = new TSortListView(parent);
    UserListView->setObjectName(QStringLiteral("UserListView"));
    UserListView->setColumnCount(6);
    UserListView->setHeaderLabels({QString(), QStringLiteral("順番"), QStringLiteral("宛先"),
                                   QStringLiteral("コメント"), QStringLiteral("確認日時"), QStringLiteral("送付")});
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

void TCBMainFrame::BuildHeaderPopupMenu()
{
    HeaderPopupMenu = new QMenu(this);
    HeaderPopupMenu->setObjectName(QStringLiteral("HeaderPopupMenu"));
    ReEditMenuP = NamedAction(HeaderPopupMenu, "ReEditMenuP", "再編集");
    HeaderPopupMenu->addSeparator();
    ReadOkMenuP = NamedAction(HeaderPopupMenu, "ReadOkMenuP", "回覧板確認");
    ReadClearMenuP = NamedAction(HeaderPopupMenu, "ReadClearMenuP", "回覧板確認クリア");
    RouteChangeMenuP = NamedAction(HeaderPopupMenu, "RouteChangeMenuP", "ルート変更");
    HeaderPopupMenu->addSeparator();
    // The folders a drag onto the folder tree may move to; filled when the menu opens.
    MoveMenuP = HeaderPopupMenu->addMenu(QStringLiteral("移動"));
    MoveMenuP->setObjectName(QStringLiteral("MoveMenuP"));
    DeleteMenuP = NamedAction(HeaderPopupMenu, "DeleteMenuP", "回覧板を削除(Del)");
    connect(ReEditMenuP, &QAction::triggered, this, [this] { HeaderListViewDblClick(); });
    connect(ReadOkMenuP, &QAction::triggered, this, [this] { HeaderListViewDblClick(); });
    connect(ReadClearMenuP, &QAction::triggered, this, [this] {
        if (hooks_.clearConfirm)
            hooks_.clearConfirm();
    });
    connect(RouteChangeMenuP, &QAction::triggered, this, [this] {
        if (hooks_.routeChange)
            hooks_.routeChange();
    });
    connect(DeleteMenuP, &QAction::triggered, this, [this] {
        if (hooks_.deleteSelected)
            hooks_.deleteSelected();
    });
}

void TCBMainFrame::BuildFilePopupMenu()
{
    FilePopupMenu = new QMenu(this);
    FilePopupMenu->setObjectName(QStringLiteral("FilePopupMenu"));
    SaveFileMenuP = NamedAction(FilePopupMenu, "SaveFileMenuP", "名前を付けて保存");
    OpenFileMenuP = NamedAction(FilePopupMenu, "OpenFileMenuP", "開く");
    connect(SaveFileMenuP, &QAction::triggered, this, [this] {
        if (hooks_.saveAttachment)
            hooks_.saveAttachment();
    });
    connect(OpenFileMenuP, &QAction::triggered, this, [this] { OpenSelectedAttachment(); });
    connect(FileListView, &QListWidget::itemDoubleClicked, this, [this] { OpenSelectedAttachment(); });
    connect(FileListView, &QListWidget::itemSelectionChanged, this, [this] { FileListViewSelectItem(); });
    connect(FileListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QListWidgetItem* item = FileListView->itemAt(p);
        if (!item)
            return;
        FileListView->setCurrentItem(item); // the menu acts on the item under the pointer
        SaveFileMenuP->setEnabled(bool(hooks_.saveAttachment));
        FilePopupMenu->popup(FileListView->viewport()->mapToGlobal(p));
    });
}

// ---------------------------------------------------------------------------------------------
// Folders

QTreeWidgetItem* TCBMainFrame::FolderItem(const std::string& name) const
{
    QTreeWidgetItem* root = FolderTreeView->topLevelItemCount() ? FolderTreeView->topLevelItem(0) : nullptr;
    if (!root)
        return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (S(root->child(i)->text(0)) == name)
            return root->child(i);
    return nullptr;
}

std::string TCBMainFrame::CurrentFolder() const
{
    if (searching_)
        return SearchSelectionFolder();
    QTreeWidgetItem* item = FolderTreeView->currentItem();
    if (!item || !item->parent())
        return {};
    return S(item->text(0));
}

FolderUser TCBMainFrame::User() const
{
    FolderUser user;
    user.loginID = session_.LoginID();
    user.hasAdminRights = session_.HasAdminRights();
    user.stopTime = session_.Folders().User.StopTime;
    return user;
}

void TCBMainFrame::InitFolders()
{
    TDataFolders& folders = session_.Folders();
    try {
        EnsureLocalCircularTables(folders);
        // The circular groups are the user's own.
        TMemTable& groups = session_.GroupDataSet();
        TMemTable& members = session_.GroupUserDataSet();
        members.SetMasterSource(nullptr);
        for (auto [table, file] : {std::pair{&groups, schema::kSendGroup}, {&members, schema::kSendGroupUser}}) {
            if (table->Active())
                table->Close();
            table->SetFileName(LocalTablePath(folders, file));
            table->Open();
        }
        members.SetIndexFieldNames(field::kGroupID);
        members.SetMasterFields(field::kGroupID);
        members.SetMasterSource(&groups);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }

    FolderTreeView->clear();
    folderModels_.clear();
    auto* root = new QTreeWidgetItem(FolderTreeView, {Q(session_.UserName())});
    root->setIcon(0, cbicons::Tree(0));
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
    bool first = true;
    for (const FolderInfo& info : CircularFolders()) {
        auto* item = new QTreeWidgetItem(root, {QString::fromUtf8(info.name)});
        item->setIcon(0, FolderIcon(info));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
        if (info.counted)
            folderModels_[item] = std::make_unique<TFolderModel>();
        if (first) {
            // Selecting the first folder must not load it yet.
            building_ = true;
            FolderTreeView->setCurrentItem(item);
            building_ = false;
            first = false;
        }
    }
    signature_ = ReadSignature(LocalTablePath(folders, kSignatureFile));
    for (const FolderInfo& info : CircularFolders())
        if (info.counted)
            RecountFolder(info.name);
    FolderTreeView->expandAll();
    FitFolderTreeWidth();   // the folders' counts are measured once they are expanded
    FolderTreeViewChange(); // shows the first folder
    ApplyFonts();
}

void TCBMainFrame::FreeFolderModels()
{
    for (auto& [item, model] : folderModels_)
        item->setData(0, kCountRole, QVariant());
    folderModels_.clear();
}

int TCBMainFrame::FolderCount(const std::string& name) const
{
    QTreeWidgetItem* item = FolderItem(name);
    auto it = folderModels_.find(item);
    return it == folderModels_.end() ? -1 : it->second->count;
}

void TCBMainFrame::RecountFolder(const std::string& name)
{
    QTreeWidgetItem* item = FolderItem(name);
    auto it = folderModels_.find(item);
    if (it != folderModels_.end()) {
        try {
            it->second->count = shown_.CountFolder(name);
        } catch (const std::exception&) {
            // An unreadable folder keeps its last count; the command that failed reports it.
        }
        item->setData(0, kCountRole, Q(FolderCountText(it->second->count)));
    }
    FitFolderTreeWidth();
    FolderTreeView->viewport()->update();
}

void TCBMainFrame::FitFolderTreeWidth()
{
    // A long count ("(100000)") is not cut off: the tree is never narrower than its widest node.
    const int widest = FolderTreeView->WidestNodeWidth() + 2 * FolderTreeView->frameWidth() + 4;
    FolderTreeView->setMinimumWidth(std::min(widest, 320));
}

void TCBMainFrame::FolderTreeViewChange()
{
    if (building_)
        return;
    if (searching_)
        EndSearch(false); // the person chose a folder: the results give way to it
    RefreshFolder(CurrentFolder());
    PageControl->setCurrentIndex(DetailPageFor(CurrentFolder()) == DetailPage::Recipients ? 1 : 0);
}

void TCBMainFrame::SelectFolder(const std::string& name)
{
    if (searching_)
        EndSearch(false);
    QTreeWidgetItem* item = FolderItem(name);
    if (!item)
        return;
    if (FolderTreeView->currentItem() == item) {
        RefreshFolder(name);
    } else {
        FolderTreeView->setCurrentItem(item); // shows it through the change handler
    }
    FolderTreeView->setFocus();
    FolderTreeView->scrollToItem(item);
}

void TCBMainFrame::RefreshFolder(const std::string& name)
{
    if (searching_) {
        RunSearch(); // a command changed a folder: its results may have moved or gone
        return;
    }
    if (name != CurrentFolder())
        return;
    BusyCursor busy(face_);
    const std::string keep = SelectedGbid();
    std::string failure;
    try {
        shown_.Show(name);
    } catch (const std::exception& e) {
        failure = e.what(); // the folder may still be shown (read marks that could not be written)
    }
    FillHeaderList(keep);
    ShowFolderStatus();
    if (!failure.empty())
        face_.Fail(failure);
}

void TCBMainFrame::FillHeaderList(const std::string& select)
{
    filling_ = true;
    std::vector<HeaderRow> rows;
    try {
        rows = shown_.Rows(User());
    } catch (const std::exception& e) {
        filling_ = false;
        face_.Fail(e.what());
        rows.clear();
    }
    filling_ = true;
    HeaderListModel->SetRows(std::move(rows)); // also clears the selection
    if (HeaderListView->IsSorted())
        HeaderListView->Resort();
    filling_ = false;
    const int remembered = select.empty() ? -1 : HeaderListModel->RowOf(select);
    if (remembered >= 0) {
        const QModelIndex index = HeaderListModel->index(remembered, 0);
        HeaderListView->setCurrentIndex(index); // shows its details
        HeaderListView->scrollTo(index);
    } else {
        ClearDetail();
        UpdateCommandState();
    }
}

// ---------------------------------------------------------------------------------------------
// Circulars

std::vector<int> TCBMainFrame::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : HeaderListView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string TCBMainFrame::SelectedGbid() const
{
    const std::vector<int> rows = SelectedRows();
    return rows.size() == 1 ? HeaderListModel->Row(rows.front()).gbid : std::string();
}

std::vector<std::string> TCBMainFrame::SelectedGbids() const
{
    std::vector<std::string> gbids;
    for (int row : SelectedRows())
        gbids.push_back(HeaderListModel->Row(row).gbid);
    return gbids;
}

void TCBMainFrame::HeaderListViewSelectItem()
{
    if (filling_)
        return;
    if (searching_)
        ShowSearchSelectionFolder();
    const std::vector<int> selected = SelectedRows();
    if (selected.empty()) {
        UpdateCommandState();
        return;
    }
    if (selected.size() != 1)
        return; // the detail view keeps the earlier circular
    const int row = selected.front();
    const std::string gbid = HeaderListModel->Row(row).gbid;
    BusyCursor busy(face_);
    std::optional<CircularDetail> detail;
    try {
        detail = shown_.Select(gbid);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
    if (HeaderListModel->Row(row).bold && shown_.MarkedRead(gbid))
        HeaderListModel->ClearBold(row);
    if (detail)
        ShowDetail(*detail);
    UpdateCommandState();
}

void TCBMainFrame::ShowDetail(const CircularDetail& d)
{
    CreateUserLabel->setText(Line(d.author) + QStringLiteral("　　　日時：　") + DisplayDateTime(d.createDate));
    SubjectLabel->setText(Line(d.subject));
    RemarkEdit->setPlainText(DisplayText(d.remark));
    SendUserLabel->setText(Line(d.sendUserName));
    // In the form of the author's date beside it, not as stored: one date form per header.
    SendDateLabel->setText(d.sendDate.empty() ? QString() : DisplayDateTime(d.sendDate));
    SendInfoPanel->setVisible(d.sequential);

    FileListView->setVisible(false);
    ClearFileItems(FileListView);
    StatusPanel2->clear();
    for (const std::string& path : d.attachments)
        AddFileItem(FileListView, Q(AttachmentCaption(path)), path);
    FileListView->setVisible(FileListView->count() > 0);

    UserListView->setUpdatesEnabled(false);
    UserListView->clear();
    for (const RecipientRow& r : d.recipients) {
        auto* item = new QTreeWidgetItem(UserListView);
        UserListView->SetItemImage(item, r.image);
        item->setText(USeq, QString::number(r.position));
        item->setTextAlignment(USeq, Qt::AlignCenter);
        item->setText(UName, Line(r.name));
        item->setText(UComment, Line(r.comment));
        if (!r.comment.empty())
            item->setToolTip(UComment, FullTextToolTip(DisplayText(r.comment)));
        item->setText(UDate, r.checkDate.empty() ? QString() : DisplayDateTime(r.checkDate));
        item->setText(USent, r.delivered ? QStringLiteral("済") : QString());
        item->setTextAlignment(USent, Qt::AlignCenter);
    }
    UserListView->setUpdatesEnabled(true);
    if (UserListView->IsSorted())
        UserListView->Resort();
}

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

void TCBMainFrame::HeaderListViewDblClick()
{
    const std::string f = CurrentFolder();
    if ((f == folder::kUnconfirmed || f == folder::kConfirmed) && hooks_.confirm)
        hooks_.confirm();
    else if ((f == folder::kOutbox || f == folder::kSent) && hooks_.reEdit)
        hooks_.reEdit();
}

void TCBMainFrame::ShowPopup(const QPoint& pos)
{
    // Only a right-click on an item opens the menu.
    if (!HeaderListView->indexAt(pos).isValid())
        return;
    UpdateCommandState();
    FillMoveMenu();
    HeaderPopupMenu->popup(HeaderListView->viewport()->mapToGlobal(pos));
}

void TCBMainFrame::FileListViewSelectItem()
{
    const auto selected = FileListView->selectedItems();
    StatusPanel2->setText(selected.isEmpty() ? QString() : Q(GetFileItemPath(selected.front())));
}

void TCBMainFrame::OpenSelectedAttachment()
{
    OpenFileItem(FileListView, face_);
}

std::vector<std::string> TCBMainFrame::MoveSelected(const std::string& target)
{
    return rd::MoveSelected(shown_, SelectedGbids(), target);
}

void TCBMainFrame::FillMoveMenu()
{
    MoveMenuP->clear();
    const std::string shown = CurrentFolder();
    for (const FolderInfo& f : CircularFolders()) {
        if (!AcceptsDrop(true, shown, f.name))
            continue;
        const std::string target = f.name;
        QAction* action = MoveMenuP->addAction(FolderIcon(f), Q(target));
        // Queued like a drop: the move rewrites the list the menu was opened on.
        connect(action, &QAction::triggered, this, [this, target] {
            QMetaObject::invokeMethod(
                this, [this, target] { MoveToFolder(target); }, Qt::QueuedConnection);
        });
    }
    MoveMenuP->setEnabled(!MoveMenuP->isEmpty() && !SelectedGbids().empty());
}

void TCBMainFrame::FolderTreeViewDragDrop(QTreeWidgetItem* targetItem)
{
    MoveToFolder(S(targetItem->text(0)));
}

void TCBMainFrame::MoveToFolder(const std::string& target)
{
    const std::string shownFolder = CurrentFolder();
    BusyCursor busy(face_);
    try {
        MoveSelected(target);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
    for (const std::string& name : {shownFolder, target})
        if (IsCountedFolder(name))
            RecountFolder(name);
    RefreshFolder(shownFolder);
}

void TCBMainFrame::OutboxSaved(bool isNew)
{
    if (isNew)
        RecountFolder(folder::kOutbox);
    RefreshFolder(folder::kOutbox);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TCBMainFrame::SetCommand(MainCommand command, bool enabled)
{
    if (!main_)
        return;
    if (QAction* tool = main_->CircularToolAction(command))
        tool->setEnabled(enabled);
}

void TCBMainFrame::UpdateCommandState()
{
    ConnectHooks();
    CommandState state;
    try {
        state = shown_.Commands(SelectedGbid(), User());
    } catch (const std::exception&) {
        state = {};
    }
    struct Row {
        MainCommand command;
        QAction* popup;
        bool hooked;
        bool enabled;
    };
    const Row rows[] = {
        {MainCommand::Confirm, ReadOkMenuP, bool(hooks_.confirm), state.confirm},
        {MainCommand::ConfirmClear, ReadClearMenuP, bool(hooks_.clearConfirm), state.clearConfirm},
        {MainCommand::ReEdit, ReEditMenuP, bool(hooks_.reEdit), state.reEdit},
        {MainCommand::ChangeRoute, RouteChangeMenuP, bool(hooks_.routeChange), state.routeChange},
    };
    for (const Row& r : rows) {
        // A command not built yet stays disabled.
        r.popup->setEnabled(r.hooked && r.enabled);
        if (r.hooked)
            SetCommand(r.command, r.enabled);
    }
    DeleteMenuP->setEnabled(bool(hooks_.deleteSelected));
}

void TCBMainFrame::SetStatus(const std::string& text)
{
    StatusPanel1->setText(Q(text));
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

// ---------------------------------------------------------------------------------------------
// The main window

void TCBMainFrame::AttachTo(CommandHost& main)
{
    main_ = &main;
    main.ConnectCommand(MainCommand::SendReceive, [this] { SendReceiveCommand(); });
    main.ConnectCommand(MainCommand::SendOutbox, [this] { SendOutboxCommand(); });
    main.ConnectCommand(MainCommand::Receive, [this] { RunCommand([this] { main_->ReceiveNow(); }); });
    main.SetReceiveNow([this] { return ReceiveNow(); });
    main.AddCircularToolWidget(searchBar_->Field());
    ConnectHooks();
    main.SetCircularPanel(this); // builds the folders (InitFolders)
    // What a kill left of a confirmation or route change is finished at start, not only at the
    // next receive.
    board_.FinishPendingPushes();
    UpdateCommandState();
}

void TCBMainFrame::ConnectHooks()
{
    // Commands built elsewhere are offered once their entry point is set, also when it is set
    // after the frame joined the main window.
    if (!main_)
        return;
    const std::pair<MainCommand, std::function<void()>> hooked[] = {
        {MainCommand::NewBroadcast,
         hooks_.newCircular ? std::function<void()>([this] { hooks_.newCircular(false); }) : nullptr},
        {MainCommand::NewSequential,
         hooks_.newCircular ? std::function<void()>([this] { hooks_.newCircular(true); }) : nullptr},
        {MainCommand::ReEdit, hooks_.reEdit ? std::function<void()>([this] { hooks_.reEdit(); }) : nullptr},
        {MainCommand::Confirm, hooks_.confirm ? std::function<void()>([this] { hooks_.confirm(); }) : nullptr},
        {MainCommand::ConfirmClear,
         hooks_.clearConfirm ? std::function<void()>([this] { hooks_.clearConfirm(); }) : nullptr},
        {MainCommand::ChangeRoute,
         hooks_.routeChange ? std::function<void()>([this] { hooks_.routeChange(); }) : nullptr},
        {MainCommand::Delete,
         hooks_.deleteSelected ? std::function<void()>([this] { hooks_.deleteSelected(); }) : nullptr},
    };
    for (const auto& [command, hook] : hooked) {
        if (!hook || connected_.count(command))
            continue;
        connected_.insert(command);
        main_->ConnectCommand(command, [this, run = hook] { RunCommand(run); });
    }
}

void TCBMainFrame::showEvent(QShowEvent* event)
{
    ConnectHooks();
    UpdateCommandState();
    QWidget::showEvent(event);
}

void TCBMainFrame::RunCommand(const std::function<void()>& work)
{
    // What the core did not report itself ends the command with its own text.
    try {
        work();
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

int TCBMainFrame::ReceiveNow()
{
    BusyCursor busy(face_);
    return Receive();
}

int TCBMainFrame::Receive()
{
    // Receiving many circulars takes a while on this thread: say so until the list shows them.
    const QString before = StatusPanel1->text();
    StatusText(kReceivingText);
    const int taken = board_.ReceiveCirculars();
    if (StatusPanel1->text() == QString::fromUtf8(kReceivingText))
        StatusPanel1->setText(before);
    StatusText(ReceivedText(taken));
    if (taken > 0 && SelectedGbid().empty())
        ScrollToNewest(); // nobody reads another one: the newcomers are in view
    return taken;
}

std::string TCBMainFrame::ReceivedText(int taken)
{
    return taken > 0 ? "新着の回覧板が" + std::to_string(taken) + "件あります。" : std::string(kNoNewCircularsText);
}

void TCBMainFrame::ScrollToNewest()
{
    int newest = -1;
    std::optional<LocalDateTime> newestDate;
    for (int row = 0; row < HeaderListModel->rowCount(); ++row) {
        const auto date = ParseDateTimeText(HeaderListModel->Row(row).createDate);
        if (date && (!newestDate || *newestDate < *date)) {
            newestDate = date;
            newest = row;
        }
    }
    if (newest >= 0)
        HeaderListView->scrollTo(HeaderListModel->index(newest, 0));
}

void TCBMainFrame::SendReceiveCommand()
{
    RunCommand([this] {
        BusyCursor busy(face_);
        board_.SendOutbox();
        Receive();
    });
}

void TCBMainFrame::SendOutboxCommand()
{
    RunCommand([this] {
        BusyCursor busy(face_);
        board_.SendOutbox();
    });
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

void TCBMainFrame::EnableButton(BoardButton button, bool enabled)
{
    if (!main_)
        return;
    // The toolbar buttons; the menu cannot be reached while the command holds the thread.
    switch (button) {
    case BoardButton::SendReceive:
        SetCommand(MainCommand::SendReceive, enabled);
        break;
    case BoardButton::SendOutbox:
        SetCommand(MainCommand::SendOutbox, enabled);
        break;
    case BoardButton::Receive:
        SetCommand(MainCommand::Receive, enabled);
        break;
    }
}

void TCBMainFrame::RefreshShownFolder()
{
    RefreshFolder(CurrentFolder());
}

void TCBMainFrame::SaveShownReadMarks()
{
    shown_.SavePendingMarks();
}

// ---------------------------------------------------------------------------------------------
// Layout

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

// ---------------------------------------------------------------------------------------------

QString TCBMainFrame::DisplayDateTime(const std::string& stored)
{
    return rd::DisplayDateTime(stored);
}

} // namespace rd
