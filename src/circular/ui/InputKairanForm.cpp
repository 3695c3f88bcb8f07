/*
 * Composer windows for new and edited circulars, and TComposers, which opens, places, tracks and
 * closes them. Each TInputKairanForm builds its menu, toolbar, head, remark editor, attachment
 * list and drop target. It turns its fields into an OutboxCircular for the board's SaveAndSend or
 * SaveToOutbox. TComposers owns the shared section picker, the dialog callbacks the forms call
 * through it, and the composer size remembered in form.ini. It tracks forms through guarded
 * pointers, since each form deletes itself when closed. Closing a changed composer first asks
 * whether to save it to the outbox.
 */
#include "circular/ui/InputKairanForm.h"

#include "circular/Attachments.h"
#include "circular/Groups.h"
#include "circular/Outbox.h"
#include "circular/ComposeParams.h"
#include "circular/ui/AttachmentList.h"
#include "circular/ui/CBFileCommands.h"
#include "store/Session.h"
#include "store/ui/RichEditPopupMenu.h"
#include "util/Ini.h"
#include "util/Interaction.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/ui/FileDropTarget.h"
#include "util/ui/QtText.h"
#include "util/ui/WindowOps.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace rd {

namespace {

// Line breaks are "\r\n" in a stored remark and "\n" in the editor.
std::string StoredText(const QString& editor)
{
    // Example: "a\nb" in the editor is stored as "a\r\nb".
    QString text = editor;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return S(text);
}

// The two kind pictures: one author reaching everyone at once, or a route from one to the next.
QPixmap KindPicture(bool sequential)
{
    // The picture is drawn at twice the resolution with a device pixel ratio of 2, so it stays 40
    // by 40 logical pixels but sharp on high-density screens.
    const int scale = 2;
    QPixmap pm(40 * scale, 40 * scale);
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    auto person = [&](QPointF at, const QColor& c) {
        p.setPen(QPen(c.darker(140), 1));
        p.setBrush(c);
        p.drawEllipse(QRectF(at.x() - 3, at.y() - 7, 6, 6));
        QPainterPath body;
        body.moveTo(at.x() - 5, at.y() + 5);
        body.cubicTo(at.x() - 5, at.y() - 1, at.x() + 5, at.y() - 1, at.x() + 5, at.y() + 5);
        body.closeSubpath();
        p.drawPath(body);
    };
    auto arrow = [&](QPointF a, QPointF b) {
        p.setPen(QPen(QColor(90, 90, 90), 1.4));
        p.drawLine(a, b);
        // The line runs from the tip b back toward a; two 4-unit copies rotated 30 degrees each
        // way about b draw the arrowhead.
        QLineF l(b, a);
        QLineF h1 = l, h2 = l;
        h1.setLength(4);
        h2.setLength(4);
        h1.setAngle(l.angle() + 30);
        h2.setAngle(l.angle() - 30);
        p.drawLine(h1);
        p.drawLine(h2);
    };
    const QColor author(200, 90, 60), reader(70, 120, 200);
    if (sequential) {
        // In the sequential picture, the author and two readers stand in a row with arrows between
        // them; otherwise the author on the left points to three readers stacked on the right.
        person({7, 21}, author);
        person({20, 21}, reader);
        person({33, 21}, reader);
        arrow({11, 19}, {15, 19});
        arrow({24, 19}, {28, 19});
    } else {
        person({8, 22}, author);
        person({32, 9}, reader);
        person({32, 22}, reader);
        person({32, 35}, reader);
        arrow({13, 20}, {26, 9});
        arrow({13, 21}, {26, 21});
        arrow({13, 22}, {26, 33});
    }
    p.end();
    return pm;
}

// The picture of one kind, shown while the composer is of that kind.
QLabel* KindLabel(QWidget* parent, bool sequential)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(sequential ? "WorkFlowImage" : "NormalImage"));
    label->setPixmap(KindPicture(sequential));
    label->setToolTip(QString::fromUtf8(sequential ? "順次回覧板" : "一斉回覧板"));
    return label;
}

// The composer's attachment list as AddFiles sees it.
class ListViewAttachments : public TAttachmentList {
public:
    explicit ListViewAttachments(QListWidget* view) : view_(view) {}
    bool HasPath(const std::string& path) const override
    {
        // A linear scan with exact path comparison, letting the attacher ask whether a file is
        // already listed.
        for (int i = 0; i < view_->count(); ++i)
            if (GetFileItemPath(view_->item(i)) == path)
                return true;
        return false;
    }
    void AddFileItem(const std::string& caption, const std::string& path) override
    {
        rd::AddFileItem(view_, Q(caption), path);
    }

private:
    QListWidget* view_;
};

} // namespace

// ---- TInputKairanForm ------------------------------------------------------------------------

TInputKairanForm::TInputKairanForm(TComposers& owner) : QMainWindow(nullptr), owner_(owner)
{
    setObjectName(QStringLiteral("InputKairanForm"));
    // Because the window deletes itself when closed, TComposers holds it only through a pointer
    // that turns null.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildControls();
    // Both calls need widgets made by BuildControls: the remark editor and the two kind pictures;
    // a new composer starts as the all-at-once kind.
    ApplyEditorFont();
    SetWorkFlowFlg(false);
}

TInputKairanForm::~TInputKairanForm() = default;

void TInputKairanForm::BuildControls()
{
    resize(680, 560);
    BuildMenu();
    BuildToolBar();

    auto* central = new QWidget(this);
    QGridLayout* head = BuildHead(central);
    QWidget* remark = BuildRemarkEdit(central);
    QWidget* files = BuildFileList(central);
    // The popup's actions read FileListView when triggered, so the list must exist first.
    BuildFilePopupMenu();
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addLayout(head);
    layout->addWidget(remark, 1);
    layout->addWidget(files);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // The drop target comes last because it needs FileListView.
    BuildDropTarget();
}

void TInputKairanForm::BuildMenu()
{
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    connect(NamedAction(fileMenu, "SendMenu", "送信"), &QAction::triggered, this, &TInputKairanForm::SendBtnClick);
    connect(NamedAction(fileMenu, "SaveMenu", "送信箱へ保存"), &QAction::triggered, this,
            &TInputKairanForm::SaveBtnClick);
    fileMenu->addSeparator();
    connect(NamedAction(fileMenu, "AddFileMenu", "ファイルを添付"), &QAction::triggered, this,
            &TInputKairanForm::FileBtnClick);
    fileMenu->addSeparator();
    connect(NamedAction(fileMenu, "CloseMenu", "閉じる"), &QAction::triggered, this, &QWidget::close);
}

void TInputKairanForm::BuildToolBar()
{
    QToolBar* toolBar = addToolBar(QStringLiteral("ツールバー"));
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setMovable(false);
    // The bar is always shown: no right-click menu offering to hide it.
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const struct {
        QStyle::StandardPixmap icon;
        const char* name;
        const char* text;
        const char* tip;
        // A member function pointer, so each toolbar action connects directly to its slot.
        void (TInputKairanForm::*click)();
    } buttons[] = {
        {QStyle::SP_ArrowForward, "SendBtn", "送信", "送信", &TInputKairanForm::SendBtnClick},
        {QStyle::SP_DialogSaveButton, "SaveBtn", "保存", "送信箱へ保存", &TInputKairanForm::SaveBtnClick},
        {QStyle::SP_FileIcon, "FileBtn", "添付", "ファイルを添付", &TInputKairanForm::FileBtnClick},
    };
    for (const auto& b : buttons) {
        QAction* action = toolBar->addAction(style()->standardIcon(b.icon), QString::fromUtf8(b.text));
        action->setObjectName(QString::fromLatin1(b.name));
        action->setToolTip(QString::fromUtf8(b.tip));
        connect(action, &QAction::triggered, this, b.click);
    }
}

// The kind picture on the left, then the recipients and the subject.
QGridLayout* TInputKairanForm::BuildHead(QWidget* parent)
{
    NormalImage = KindLabel(parent, false);
    WorkFlowImage = KindLabel(parent, true);
    auto* sendUserBtn = new QPushButton(QStringLiteral("宛先"), parent);
    sendUserBtn->setObjectName(QStringLiteral("SendUserBtn"));
    sendUserBtn->setAutoDefault(false);
    connect(sendUserBtn, &QPushButton::clicked, this, &TInputKairanForm::SendUserBtnClick);
    SendUserEdit = new QLineEdit(parent);
    SendUserEdit->setObjectName(QStringLiteral("SendUserEdit"));
    // Recipients change only through the picker behind the 宛先 button.
    SendUserEdit->setReadOnly(true);
    SubjectEdit = new QLineEdit(parent);
    SubjectEdit->setObjectName(QStringLiteral("SubjectEdit"));
    auto* subjectLabel = new QLabel(QStringLiteral("件名"), parent);
    subjectLabel->setAlignment(Qt::AlignCenter);

    auto* head = new QGridLayout;
    // Both pictures share one cell spanning two rows; SetWorkFlowFlg keeps exactly one of them
    // visible.
    head->addWidget(NormalImage, 0, 0, 2, 1, Qt::AlignCenter);
    head->addWidget(WorkFlowImage, 0, 0, 2, 1, Qt::AlignCenter);
    head->addWidget(sendUserBtn, 0, 1);
    head->addWidget(SendUserEdit, 0, 2);
    head->addWidget(subjectLabel, 1, 1);
    head->addWidget(SubjectEdit, 1, 2);
    head->setColumnStretch(2, 1);
    return head;
}

QWidget* TInputKairanForm::BuildRemarkEdit(QWidget* parent)
{
    RemarkEdit = new QPlainTextEdit(parent);
    RemarkEdit->setObjectName(QStringLiteral("RemarkEdit"));
    RemarkEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab inserts a tab into the remark rather than moving focus.
    RemarkEdit->setTabChangesFocus(false);
    RemarkEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RemarkEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RemarkEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RemarkEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        RichEditPopupMenu().PopupFor(RemarkEdit, RemarkEdit->viewport()->mapToGlobal(pos));
    });
    return RemarkEdit;
}

// The attachments: icons in rows, hidden while there is none.
QWidget* TInputKairanForm::BuildFileList(QWidget* parent)
{
    FileListView = new QListWidget(parent);
    FileListView->setObjectName(QStringLiteral("FileListView"));
    FileListView->setViewMode(QListView::IconMode);
    FileListView->setFlow(QListView::LeftToRight);
    FileListView->setWrapping(true);
    FileListView->setResizeMode(QListView::Adjust);
    FileListView->setMovement(QListView::Static);
    FileListView->setIconSize(QSize(32, 32));
    FileListView->setGridSize(QSize(110, 64));
    FileListView->setWordWrap(true);
    FileListView->setMaximumHeight(84);
    FileListView->setSelectionMode(QAbstractItemView::SingleSelection);
    FileListView->setContextMenuPolicy(Qt::NoContextMenu);
    // Mouse presses reach the viewport while key presses reach the view itself, so both need the
    // filter for right-click and Delete.
    FileListView->viewport()->installEventFilter(this);
    FileListView->installEventFilter(this);
    FileListView->hide();
    connect(FileListView, &QListWidget::itemDoubleClicked, this, &TInputKairanForm::OpenFileClick);
    connect(FileListView, &QListWidget::itemSelectionChanged, this, [this] {
        QList<QListWidgetItem*> selected = FileListView->selectedItems();
        if (selected.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(Q(GetFileItemPath(selected.front())));
    });
    return FileListView;
}

void TInputKairanForm::BuildFilePopupMenu()
{
    FilePopupMenu = new QMenu(this);
    FilePopupMenu->setObjectName(QStringLiteral("FilePopupMenu"));
    connect(NamedAction(FilePopupMenu, "SaveAsFileP", "名前を付けて保存"), &QAction::triggered, this, [this] {
        SaveFileItemAs(FileListView, owner_.Face(), [this](const std::string& name) {
            // Without a save-as callback, no name is given.
            return owner_.SaveAsDialog ? owner_.SaveAsDialog(this, name) : std::nullopt;
        });
    });
    connect(NamedAction(FilePopupMenu, "FileOpenP", "開く"), &QAction::triggered, this,
            &TInputKairanForm::OpenFileClick);
    connect(NamedAction(FilePopupMenu, "FileDeleteP", "削除"), &QAction::triggered, this,
            &TInputKairanForm::DeleteFileClick);
}

// Files dropped anywhere on the window become attachments.
void TInputKairanForm::BuildDropTarget()
{
    auto* dropTarget = new TDropDst(this);
    dropTarget->setObjectName(QStringLiteral("DropTarget"));
    dropTarget->SetErrorFace(&owner_.Face());
    dropTarget->SetTarget(htForm);
    dropTarget->SetControl(FileListView);
    // The drop position is not used.
    dropTarget->OnFileDrop = [this](TDropDst*, const QStringList& files, int x, int y) { FileDrop(files, x, y); };
    dropTarget->Loaded();
}

bool TInputKairanForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FileListView->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
            // The right-click is consumed, so the list's own press handling does not run.
            PopupItemMenu(FileListView, FilePopupMenu, me->button(), me->position().toPoint());
            return true;
        }
    }
    if (watched == FileListView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteFileClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TInputKairanForm::ApplyEditorFont()
{
    const FontSetting& f = owner_.Session().Folders().User.CBEdit;
    QFont font(Q(f.name));
    // The size is at least 1 point. Example: a stored size of 0 gives 1.
    font.setPointSize(std::max(1, f.size));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    RemarkEdit->setFont(font);
}

void TInputKairanForm::SetWorkFlowFlg(bool sequential)
{
    workFlowFlg_ = sequential;
    WorkFlowImage->setVisible(sequential);
    NormalImage->setVisible(!sequential);
    setWindowTitle(Q(KindText(sequential) + "作成"));
}

void TInputKairanForm::SetSubject(const std::string& subject)
{
    SubjectEdit->setText(Q(subject));
}

void TInputKairanForm::SetRemark(const std::string& remark)
{
    // The remark is displayed through DisplayText.
    RemarkEdit->setPlainText(DisplayText(remark));
}

void TInputKairanForm::ShowSendUsers()
{
    std::vector<RecipientEntry> entries;
    for (const TSectionModel& m : SendUserList)
        entries.push_back({m.UserID, m.UserName});
    // The field shows recipients only as text; SendUserList holds the actual entries.
    SendUserEdit->setText(Q(RecipientsText(entries)));
}

OutboxCircular TInputKairanForm::Circular() const
{
    OutboxCircular c;
    c.workFlowFlg = workFlowFlg_;
    for (const TSectionModel& m : SendUserList)
        c.recipients.push_back({m.UserID, m.UserName});
    c.subject = S(SubjectEdit->text());
    // The remark leaves the editor with "\r\n" line breaks.
    c.remark = StoredText(RemarkEdit->toPlainText());
    for (int i = 0; i < FileListView->count(); ++i)
        c.attachments.push_back(GetFileItemPath(FileListView->item(i)));
    // ReplaceID is empty for a new circular or for an edit that does not keep its identifier.
    c.replaceID = ReplaceID;
    return c;
}

void TInputKairanForm::UpdateFileListVisible()
{
    FileListView->setVisible(FileListView->count() > 0);
}

bool TInputKairanForm::AddFiles(const std::vector<std::string>& paths)
{
    ListViewAttachments list(FileListView);
    TAttacher attacher(owner_.Face(), AttachSettings::From(owner_.Session().Folders().User, owner_.DemoMode()), list);
    attacher.SaveDialog = [this](const std::string& proposed) -> std::optional<std::string> {
        return owner_.SaveDialog ? owner_.SaveDialog(this, proposed) : std::nullopt;
    };
    bool all = false;
    // The list's visibility is updated even when AddFiles throws, since files may already have
    // been added; the exception is then rethrown.
    try {
        all = attacher.AddFiles(paths);
    } catch (...) {
        UpdateFileListVisible();
        throw;
    }
    UpdateFileListVisible();
    return all;
}

void TInputKairanForm::FileBtnClick()
{
    // The open dialog comes back while AddFiles reports that not every file was added; the loop
    // ends on a cancelled or missing dialog (empty list) or on full success.
    for (;;) {
        QStringList chosen = owner_.OpenDialog ? owner_.OpenDialog(this) : QStringList();
        if (chosen.isEmpty())
            return;
        std::vector<std::string> paths;
        for (const QString& f : chosen)
            paths.push_back(S(f));
        if (AddFiles(paths))
            return;
    }
}

void TInputKairanForm::FileDrop(const QStringList& files, int, int)
{
    std::vector<std::string> paths;
    for (const QString& f : files)
        paths.push_back(S(f));
    // A drop's result is ignored; nothing is retried.
    AddFiles(paths);
}

void TInputKairanForm::DeleteFileClick()
{
    if (FileListView->selectedItems().isEmpty())
        return;
    // Any answer other than Yes keeps the file.
    if (owner_.Face().Info(attachtext::kDeleteFile, Buttons::YesNo) != Answer::Yes)
        return;
    DeleteFileItem(FileListView);
    UpdateFileListVisible();
}

void TInputKairanForm::OpenFileClick()
{
    OpenFileItem(FileListView, owner_.Face());
}

void TInputKairanForm::SendUserBtnClick()
{
    TSelectSectionForm& picker = owner_.Picker();
    picker.SetDispGroup(true);
    picker.SetSelectedList(SendUserList);
    // Same-user mode follows the composer's kind.
    picker.SetSameUserMode(workFlowFlg_);
    // A cancelled picker leaves the recipients unchanged.
    if (!owner_.RunPicker(picker, this))
        return;
    SendUserList = picker.SelectedList();
    ShowSendUsers();
    SubjectEdit->setFocus();
}

bool TInputKairanForm::CheckInput()
{
    // The check reads the recipients text shown in the field, not SendUserList.
    return rd::CheckInput(S(SendUserEdit->text()), S(SubjectEdit->text()), StoredText(RemarkEdit->toPlainText()),
                          owner_.Face());
}

void TInputKairanForm::SendBtnClick()
{
    if (!CheckInput())
        return;
    std::string gbid;
    {
        // The busy cursor is scoped so it ends before the window closes.
        BusyCursor busy(owner_.Face());
        gbid = owner_.Board().SaveAndSend(Circular()).gbid;
        // An empty gbid means the circular was not sent.
        if (gbid.empty())
            return; // nothing is sent; the composer stays open
    }
    // done_ keeps closeEvent from asking about saving.
    done_ = true;
    close();
}

bool TInputKairanForm::SaveToOutbox()
{
    if (!CheckInput())
        return false;
    BusyCursor busy(owner_.Face());
    if (owner_.Board().SaveToOutbox(Circular()).empty())
        return false; // the failure was shown; the typed circular stays in the composer
    if (owner_.OutboxSaved)
        owner_.OutboxSaved(ReplaceID.empty());
    return true;
}

void TInputKairanForm::SaveBtnClick()
{
    if (!SaveToOutbox())
        return;
    done_ = true;
    close();
}

void TInputKairanForm::closeEvent(QCloseEvent* event)
{
    // The fields are compared with the snapshot MarkOpened took, so an unchanged composer closes
    // without a question.
    if (!done_ && ComposerChanged(opened_, Circular())) {
        switch (owner_.Face().Ask(kSaveOnCloseText, Buttons::YesNoCancel)) {
        case Answer::Yes:
            // When saving fails, the window stays open so the typed circular is not lost.
            if (!SaveToOutbox()) {
                event->ignore();
                return;
            }
            break;
        case Answer::No:
            break;
        // Cancel, or any other answer, keeps the window open.
        default:
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
    // The size is remembered only when the close goes ahead, including after a send or save.
    if (event->isAccepted())
        owner_.RememberSize(size());
}

// ---- TComposers ------------------------------------------------------------------------------

TComposers::TComposers(TGBDM& session, Interaction& face, TCircularBoard& board, bool demoMode, QObject* parent)
    : QObject(parent), session_(session), face_(face), board_(board), demoMode_(demoMode)
{
    // The default picker runner centres the picker over the given window and reports whether it
    // was accepted.
    RunPicker = [](TSelectSectionForm& picker, QWidget* over) {
        if (over)
            picker.move(over->geometry().center() - picker.rect().center());
        return picker.exec() == QDialog::Accepted;
    };
    OpenDialog = [](QWidget* over) {
        return QFileDialog::getOpenFileNames(over, QStringLiteral("ファイルを添付"), QString(),
                                             QString::fromUtf8(attachtext::kOpenFilter) + QStringLiteral(";;"));
    };
    // The forms call these callbacks through their owner, so replacing one here changes every
    // composer.
    SaveAsDialog = AttachmentSaveDialog;
    SaveDialog = [](QWidget* over, const std::string& proposed) -> std::optional<std::string> {
        QString chosen = QFileDialog::getSaveFileName(over, QStringLiteral("名前を付けて保存"), Q(proposed),
                                                      QString::fromUtf8(attachtext::kOpenFilter));
        if (chosen.isEmpty())
            return std::nullopt;
        return S(chosen);
    };
}

TComposers::~TComposers()
{
    // Open composers are deleted without asking whether to save.
    CloseAll();
}

TSelectSectionForm& TComposers::Picker()
{
    if (!picker_)
        picker_ = std::make_unique<TSelectSectionForm>(session_, face_);
    return *picker_;
}

std::vector<TInputKairanForm*> TComposers::OpenComposers() const
{
    std::vector<TInputKairanForm*> out;
    for (auto& p : open_)
        if (p)
            out.push_back(p.data());
    return out;
}

TInputKairanForm* TComposers::ShowComposer(const ComposerStart& start)
{
    // Entries whose forms deleted themselves are dropped first, so the cascade below counts only
    // open composers.
    std::erase_if(open_, [](auto& p) { return p.isNull(); });
    auto* form = new TInputKairanForm(*this);
    open_.emplace_back(form);
    // The remembered size is capped to the screen's available area and raised to the minimum size
    // hint. Example: 3000x2000 on a 1920x1040 area gives 1920x1040.
    if (const QSize size = RememberedSize(); size.isValid())
        form->resize(size.boundedTo(form->screen() ? form->screen()->availableGeometry().size() : size)
                         .expandedTo(form->minimumSizeHint()));
    // several composers: each a little below and right of the one before
    QRect screen = form->screen() ? form->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    QPoint origin = screen.center() - form->rect().center();
    // open_ already includes the new form, so the first composer gets offset 0, the second 24, the
    // eighth 168, and the ninth 0 again.
    int offset = static_cast<int>((open_.size() - 1) % 8) * 24;
    form->move(origin + QPoint(offset, offset));

    if (start.isNew) {
        form->SetSubject(start.subject);
        // Only new circulars get the signature; an empty result leaves the editor blank.
        std::string text = RemarkWithSignature(start.remark, Signature ? Signature() : std::string());
        if (!text.empty())
            form->SetRemark(text);
        if (!start.files.empty())
            form->SetFileList(start.files);
        form->SetWorkFlowFlg(start.workFlow);
    } else if (start.loaded) {
        form->SetSubject(start.loaded->subject);
        form->SetRemark(start.loaded->remark);
        form->SetWorkFlowFlg(start.loaded->workFlowFlg);
        // Keeping the identifier makes saving replace the stored circular; without it the edit is
        // saved as a new one.
        form->ReplaceID = start.keepIdentifier ? start.loadedGbid : std::string();
        // Loaded attachments pass through AddFiles, so the same checks and dialogs apply as for
        // newly chosen files.
        form->AddFiles(start.loaded->attachments);
        for (const RecipientEntry& r : start.loaded->recipients) {
            TSectionModel m;
            m.UserName = r.userName;
            m.UserID = r.userID;
            form->SendUserList.push_back(std::move(m));
        }
        form->ShowSendUsers();
    }
    // The snapshot is taken after every field is filled, so loaded content counts as unchanged.
    form->MarkOpened();
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

TInputKairanForm* TComposers::NewCircular(bool sequential)
{
    return ShowComposer({.workFlow = sequential});
}

TInputKairanForm* TComposers::EditCircular(bool keepIdentifier, const std::string& folderName, const std::string& gbid)
{
    // c lives until ShowComposer returns, and ShowComposer copies what it needs from it.
    OutboxCircular c = LoadCircularForEdit(session_.Folders(), folderName, gbid);
    return ShowComposer({.isNew = false,
                         .keepIdentifier = keepIdentifier,
                         .workFlow = c.workFlowFlg,
                         .loaded = &c,
                         .loadedGbid = gbid});
}

TInputKairanForm* TComposers::ComposeFromParams(const std::string& commandText)
{
    ComposeParams p = ParseComposeParams(commandText);
    return ShowComposer({.files = p.Files, .remark = p.Remark, .subject = p.Subject});
}

void TComposers::ApplyEditorFont()
{
    for (TInputKairanForm* f : OpenComposers())
        f->ApplyEditorFont();
}

bool TComposers::CloseAllAsking()
{
    for (TInputKairanForm* f : OpenComposers()) {
        // The person sees which circular the question is about.
        f->show();
        f->raise();
        f->activateWindow();
        // close() returns false when the person cancels or the save fails; the remaining composers
        // stay open, and those already closed stay closed.
        if (!f->close())
            return false;
    }
    return true;
}

// The last composer's size, in form.ini beside the main window's layout. A layout that cannot
// be read or written is no reason to stop anyone composing: errors are ignored.
QSize TComposers::RememberedSize() const
{
    try {
        const IniFile ini(session_.Folders().FormIniPath());
        const long long w = ini.ReadInteger(kSizeSection, "Width", 0);
        const long long h = ini.ReadInteger(kSizeSection, "Height", 0);
        // A missing, non-positive or oversized value gives an invalid size, and ShowComposer then
        // keeps the default 680x560.
        if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide)
            return {static_cast<int>(w), static_cast<int>(h)};
    } catch (const std::exception&) {
    }
    return {};
}

void TComposers::RememberSize(const QSize& size)
{
    // An unchanged size writes nothing.
    if (size == RememberedSize())
        return;
    try {
        IniFile ini(session_.Folders().FormIniPath());
        ini.WriteInteger(kSizeSection, "Width", size.width());
        ini.WriteInteger(kSizeSection, "Height", size.height());
        ini.Save();
    } catch (const std::exception&) {
    }
}

void TComposers::CloseAll()
{
    // Deleting directly skips closeEvent, so nothing is asked or saved; the list of forms is
    // collected before any deletion.
    for (TInputKairanForm* f : OpenComposers())
        delete f;
    open_.clear();
}

} // namespace rd
