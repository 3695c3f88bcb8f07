#include "settings/ui/UserOptForm.h"

#include "circular/CircularTables.h"
#include "store/Schema.h"
#include "store/Session.h"
#include "store/ui/RichEditPopupMenu.h"
#include "util/Clock.h"
#include "util/Interaction.h"
#include "util/ui/RdNumEdit.h"
#include "util/ui/Translations.h"
#include "util/ui/WindowOps.h"

#include "board/DisplayList.h"
#include "util/ui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <set>

namespace rd {

namespace {

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption)
{
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QString::fromUtf8(name));
    return c;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    return b;
}

QLineEdit* NewEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromUtf8(name));
    return e;
}

// A whole-number field: no decimals, typed with the input method off.
TRdNumEdit* NewNumber(QWidget* parent, const char* name)
{
    auto* e = new TRdNumEdit(parent);
    e->setObjectName(QString::fromUtf8(name));
    e->SetDecimalLength(0);
    e->SetImeMode(TRdNumEdit::imDisable);
    e->setFixedWidth(72);
    return e;
}

QLabel* NewLabel(QWidget* parent, const char* text)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

// Shown while `edit` holds 0: an interval of 0 never fires, which the check box beside it does
// not say.
QLabel* ZeroIntervalNote(TRdNumEdit* edit, const char* name, const char* text)
{
    auto* note = NewLabel(edit->parentWidget(), text);
    note->setObjectName(QString::fromLatin1(name));
    const auto update = [edit, note] {
        bool number = false;
        const long long value = edit->Text().trimmed().toLongLong(&number);
        note->setVisible(number && value == 0);
    };
    QObject::connect(edit, &TRdNumEdit::OnChange, note, update);
    update();
    return note;
}

// A row of widgets (nullptr: a stretch).
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets) {
        if (w)
            row->addWidget(w);
        else
            row->addStretch(1);
    }
    return row;
}

QFont ToQFont(const FontSetting& f)
{
    QFont font;
    font.setFamily(Q(f.name));
    if (f.size > 0)
        font.setPointSize(f.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

FontSetting FromQFont(const QFont& font)
{
    FontSetting f;
    f.name = S(font.family());
    f.size = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
    f.bold = font.bold();
    f.italic = font.italic();
    return f;
}

std::set<int> SelectedRows(QListWidget* list)
{
    std::set<int> rows;
    for (QListWidgetItem* item : list->selectedItems())
        rows.insert(list->row(item));
    return rows;
}

} // namespace

TUserOptForm::TUserOptForm(TGBDM& session, bool demoMode, QWidget* parent)
    : QDialog(parent), session_(session), demoMode_(demoMode)
{
    setObjectName(QStringLiteral("TUserOptForm"));
    setWindowTitle(QString::fromUtf8(useropttext::kCaption));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    hooks_.inputText = [this](const std::string& title, const std::string& prompt) -> std::optional<std::string> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, Q(title), Q(prompt), QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return S(text);
    };
    hooks_.chooseFont = [this](const QFont& initial) -> std::optional<QFont> {
        return ChooseFont(initial, this, QStringLiteral("フォント"));
    };
    hooks_.browseFolder = [](std::string& path, const std::string& title) { return BrowseForFolder(path, title); };

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(BuildGeneralPage(), QStringLiteral("全般"));
    PageControl->addTab(BuildCircularPage(), QStringLiteral("回覧板設定"));
    PageControl->addTab(BuildComposePage(), QStringLiteral("回覧板作成"));
    PageControl->addTab(BuildGroupPage(), QStringLiteral("回覧板グループ"));
    PageControl->addTab(BuildBoardPage(), QStringLiteral("掲示板表示"));
    PageControl->addTab(BuildFontPage(), QStringLiteral("フォント"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(NewOkCancelRow(this, OKBtn, CancelBtn));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    connect(OKBtn, &QPushButton::clicked, this, &TUserOptForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 560);
}

TUserOptForm::~TUserOptForm() = default;

QWidget* TUserOptForm::BuildGeneralPage()
{
    auto* page = new QWidget;
    auto* receive = new QGroupBox(QStringLiteral("受信"), page);
    TimerReceiveCheck = NewCheck(receive, "TimerReceiveCheck", "定期チェックを行う");
    ReceiveTimeEdit = NewNumber(receive, "ReceiveTimeEdit");
    ReceiveDispCheck =
        NewCheck(receive, "ReceiveDispCheck", "定期チェック時に新着があった場合は、メッセージを表示する");
    TrayNotifyCheck =
        NewCheck(receive, "TrayNotifyCheck", "メイン画面を表示していないときは、新着をデスクトップにも通知する");
    auto* receiveLayout = new QVBoxLayout(receive);
    receiveLayout->addLayout(
        Row({TimerReceiveCheck, ReceiveTimeEdit, NewLabel(receive, "分毎"),
             ZeroIntervalNote(ReceiveTimeEdit, "ReceiveTimeZeroLabel", "（0 のときはチェックしません）"), nullptr}));
    receiveLayout->addWidget(ReceiveDispCheck);
    receiveLayout->addWidget(TrayNotifyCheck);

    auto* backup = new QGroupBox(QStringLiteral("バックアップ"), page);
    TimerBackupCheck = NewCheck(backup, "TimerBackupCheck", "定期バックアップを行う");
    BackupTimeEdit = NewNumber(backup, "BackupTimeEdit");
    RDBackupEdit = NewEdit(backup, "RDBackupEdit");
    RelayBackBtn = NewButton(backup, "RelayBackBtn", "参照");
    KeijiBackPanel = new QWidget(backup);
    KeijiBackPanel->setObjectName(QStringLiteral("KeijiBackPanel"));
    KeijiBackupEdit = NewEdit(KeijiBackPanel, "KeijiBackupEdit");
    KeijiBackBtn = NewButton(KeijiBackPanel, "KeijiBackBtn", "参照");
    auto* keijiLayout = new QVBoxLayout(KeijiBackPanel);
    keijiLayout->setContentsMargins(0, 0, 0, 0);
    keijiLayout->addWidget(NewLabel(KeijiBackPanel, "サーバー掲示板バックアップフォルダ（管理者のみ）"));
    keijiLayout->addLayout(Row({KeijiBackupEdit, KeijiBackBtn}));
    auto* backupLayout = new QVBoxLayout(backup);
    backupLayout->addLayout(
        Row({TimerBackupCheck, BackupTimeEdit, NewLabel(backup, "時間毎"),
             ZeroIntervalNote(BackupTimeEdit, "BackupTimeZeroLabel", "（0 のときはバックアップしません）"), nullptr}));
    backupLayout->addWidget(NewLabel(backup, "Relaydeskデータ バックアップフォルダ"));
    backupLayout->addLayout(Row({RDBackupEdit, RelayBackBtn}));
    backupLayout->addWidget(KeijiBackPanel);

    auto* other = new QGroupBox(QStringLiteral("その他"), page);
    StartHideCheck = NewCheck(other, "StartHideCheck", "起動時にメイン画面を表示しない");
    auto* otherLayout = new QVBoxLayout(other);
    otherLayout->addWidget(StartHideCheck);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(receive);
    layout->addWidget(backup);
    layout->addWidget(other);
    layout->addStretch(1);

    connect(RelayBackBtn, &QPushButton::clicked, this, [this] { BrowseFolderEdit(RDBackupEdit); });
    connect(KeijiBackBtn, &QPushButton::clicked, this, [this] { BrowseFolderEdit(KeijiBackupEdit); });
    return page;
}

QWidget* TUserOptForm::BuildCircularPage()
{
    auto* page = new QWidget;
    auto* receive = new QGroupBox(QStringLiteral("受信"), page);
    StartReceiveCheck = NewCheck(receive, "StartReceiveCheck", "起動時に回覧板受信を行う");
    ReceiveLeavesCheck = NewCheck(receive, "ReceiveLeavesCheck", "受信回覧板をサーバーに残す");
    auto* note = NewLabel(receive, "（サーバーに残したままにすると、受信処理が遅くなります）");
    note->setContentsMargins(22, 0, 0, 0);
    auto* receiveLayout = new QVBoxLayout(receive);
    receiveLayout->addWidget(StartReceiveCheck);
    receiveLayout->addWidget(ReceiveLeavesCheck);
    receiveLayout->addWidget(note);

    auto* stop = new QGroupBox(QStringLiteral("停止回覧板"), page);
    StopTimeEdit = NewNumber(stop, "StopTimeEdit");
    TimerStopCheck = NewCheck(stop, "TimerStopCheck", "止まっている順次回覧板の監視を行う");
    StopCheckTimeEdit = NewNumber(stop, "StopCheckTimeEdit");
    StopCheckSelfCheck = NewCheck(stop, "StopCheckSelfCheck", "自分が送信した順次回覧板のみ監視する");
    auto* stopLayout = new QVBoxLayout(stop);
    stopLayout->addLayout(
        Row({NewLabel(stop, "最終確認日時からの経過時間："), StopTimeEdit, NewLabel(stop, "分"), nullptr}));
    stopLayout->addLayout(
        Row({TimerStopCheck, StopCheckTimeEdit, NewLabel(stop, "分毎"),
             ZeroIntervalNote(StopCheckTimeEdit, "StopCheckTimeZeroLabel", "（0 のときは監視しません）"), nullptr}));
    stopLayout->addWidget(StopCheckSelfCheck);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(receive);
    layout->addWidget(stop);
    layout->addStretch(1);
    return page;
}

QWidget* TUserOptForm::BuildComposePage()
{
    auto* page = new QWidget;
    SignatureEdit = new QTextEdit(page);
    SignatureEdit->setObjectName(QStringLiteral("SignatureEdit"));
    SignatureEdit->setAcceptRichText(false);
    SignatureEdit->setTabChangesFocus(false);
    SignatureEdit->setLineWrapMode(QTextEdit::NoWrap);
    SignatureEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SignatureEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SignatureEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SignatureEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        RichEditPopupMenu().PopupFor(SignatureEdit, SignatureEdit->viewport()->mapToGlobal(pos));
    });
    ReadCommentEdit = NewEdit(page, "ReadCommentEdit");
    ReadCommentEdit->setMaxLength(kReadCommentMaxLength);

    auto* files = new QGroupBox(QStringLiteral("添付ファイル"), page);
    FileCopyCheck = NewCheck(files, "FileCopyCheck", "ローカルPCのファイルを以下の共有フォルダにコピーする");
    FileCopyDirEdit = NewEdit(files, "FileCopyDirEdit");
    FileCopyDirBtn = NewButton(files, "FileCopyDirBtn", "参照");
    CreateDirSendTimeCheck = NewCheck(files, "CreateDirSendTimeCheck", "送信日時でフォルダを作成する");
    SendTimeDirFmtCombo = new QComboBox(files);
    SendTimeDirFmtCombo->setObjectName(QStringLiteral("SendTimeDirFmtCombo"));
    SendTimeDirFmtCombo->setEditable(true);
    SendTimeDirFmtCombo->setMaxVisibleItems(20);
    SendTimeDirFmtCombo->setInsertPolicy(QComboBox::NoInsert);
    SendTimeDirFmtCombo->setMinimumWidth(180);
    for (const auto& f : UserOptions::DateFormats())
        SendTimeDirFmtCombo->addItem(Q(f));
    STDirSampleLabel = new QLabel(files);
    STDirSampleLabel->setObjectName(QStringLiteral("STDirSampleLabel"));
    ShowFileCopyDialogCheck = NewCheck(files, "ShowFileCopyDialogCheck", "添付時に保存ダイアログを表示する");
    AllFileCopyCheck = NewCheck(files, "AllFileCopyCheck", "添付するすべてのファイルを上記の指定フォルダにコピーする");
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->addWidget(FileCopyCheck);
    filesLayout->addLayout(Row({FileCopyDirEdit, FileCopyDirBtn}));
    filesLayout->addWidget(CreateDirSendTimeCheck);
    auto* fmtRow = Row({NewLabel(files, "日付形式："), SendTimeDirFmtCombo, STDirSampleLabel, nullptr});
    fmtRow->setContentsMargins(22, 0, 0, 0);
    filesLayout->addLayout(fmtRow);
    filesLayout->addWidget(ShowFileCopyDialogCheck);
    filesLayout->addWidget(AllFileCopyCheck);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NewLabel(page, "署名："));
    layout->addWidget(SignatureEdit, 1);
    layout->addLayout(Row({NewLabel(page, "確認コメント："), ReadCommentEdit}));
    layout->addWidget(files);

    connect(FileCopyDirBtn, &QPushButton::clicked, this, [this] { BrowseFolderEdit(FileCopyDirEdit); });
    connect(SendTimeDirFmtCombo, &QComboBox::currentTextChanged, this, &TUserOptForm::SendTimeDirFmtComboChange);
    return page;
}

QWidget* TUserOptForm::BuildGroupPage()
{
    auto* page = new QWidget;
    GroupCombo = new QComboBox(page);
    GroupCombo->setObjectName(QStringLiteral("GroupCombo"));
    GroupCombo->setMinimumWidth(220);
    UserListBox = new QListWidget(page);
    UserListBox->setObjectName(QStringLiteral("UserListBox"));
    GrNewBtn = NewButton(page, "GrNewBtn", "グループ追加");
    GrDeleteBtn = NewButton(page, "GrDeleteBtn", "グループ削除");
    GrReNameBtn = NewButton(page, "GrReNameBtn", "グループ名変更");
    GrEditBtn = NewButton(page, "GrEditBtn", "メンバー編集");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {GrNewBtn, GrDeleteBtn, GrReNameBtn, GrEditBtn})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addLayout(Row({NewLabel(page, "グループ名："), GroupCombo, nullptr}));
    left->addWidget(UserListBox, 1);
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    connect(GroupCombo, &QComboBox::activated, this, &TUserOptForm::GroupComboClick);
    connect(GrNewBtn, &QPushButton::clicked, this, &TUserOptForm::GrNewBtnClick);
    connect(GrDeleteBtn, &QPushButton::clicked, this, &TUserOptForm::GrDeleteBtnClick);
    connect(GrReNameBtn, &QPushButton::clicked, this, &TUserOptForm::GrReNameBtnClick);
    connect(GrEditBtn, &QPushButton::clicked, this, &TUserOptForm::GrEditBtnClick);
    return page;
}

QWidget* TUserOptForm::BuildBoardPage()
{
    auto* page = new QWidget;
    auto* all = new QGroupBox(QStringLiteral("選択可能掲示板"), page);
    AllList = new QListWidget(all);
    AllList->setObjectName(QStringLiteral("AllList"));
    AllList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    (new QVBoxLayout(all))->addWidget(AllList);
    auto* shown = new QGroupBox(QStringLiteral("表示掲示板"), page);
    SelectList = new QListWidget(shown);
    SelectList->setObjectName(QStringLiteral("SelectList"));
    SelectList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    (new QVBoxLayout(shown))->addWidget(SelectList);
    WBAddBtn = NewButton(page, "WBAddBtn", "->");
    WBDeleteBtn = NewButton(page, "WBDeleteBtn", "<-");
    UpBtn = NewButton(page, "UpBtn", "▲");
    DownBtn = NewButton(page, "DownBtn", "▼");
    for (QPushButton* b : {WBAddBtn, WBDeleteBtn, UpBtn, DownBtn})
        b->setFixedWidth(40);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(WBAddBtn);
    middle->addWidget(WBDeleteBtn);
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addStretch(1);
    right->addWidget(UpBtn);
    right->addWidget(DownBtn);
    right->addStretch(1);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(all, 1);
    layout->addLayout(middle);
    layout->addWidget(shown, 1);
    layout->addLayout(right);

    connect(WBAddBtn, &QPushButton::clicked, this, &TUserOptForm::WBAddBtnClick);
    connect(WBDeleteBtn, &QPushButton::clicked, this, &TUserOptForm::WBDeleteBtnClick);
    connect(AllList, &QListWidget::itemDoubleClicked, this, &TUserOptForm::WBAddBtnClick);
    connect(SelectList, &QListWidget::itemDoubleClicked, this, &TUserOptForm::WBDeleteBtnClick);
    connect(UpBtn, &QPushButton::clicked, this, [this] { MoveDisplayItem(true); });
    connect(DownBtn, &QPushButton::clicked, this, [this] { MoveDisplayItem(false); });
    return page;
}

QWidget* TUserOptForm::BuildFontPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const char* titles[] = {"回覧板作成", "回覧板表示", "掲示板表示"};
    for (std::size_t n = 0; n < 3; ++n) {
        const std::string k = std::to_string(n + 1);
        auto* box = new QGroupBox(QString::fromUtf8(titles[n]), page);
        FontNameEdit[n] = NewEdit(box, ("FontNameEdit" + k).c_str());
        FontSizeEdit[n] = NewEdit(box, ("FontSizeEdit" + k).c_str());
        for (QLineEdit* e : {FontNameEdit[n], FontSizeEdit[n]}) {
            e->setReadOnly(true);
            QPalette grey = e->palette();
            grey.setColor(QPalette::Base, grey.color(QPalette::Window));
            e->setPalette(grey);
        }
        FontSizeEdit[n]->setFixedWidth(48);
        FontPanel[n] = new QLabel(QStringLiteral("Aaあぁアァ亜宇"), box);
        FontPanel[n]->setObjectName(Q("FontPanel" + k));
        FontPanel[n]->setFrameShape(QFrame::StyledPanel);
        FontPanel[n]->setAlignment(Qt::AlignCenter);
        FontPanel[n]->setMinimumHeight(44);
        FontBtn[n] = NewButton(box, ("FontBtn" + k).c_str(), "フォント変更");
        FontSameBtn[n] = NewButton(box, ("FontSameBtn" + k).c_str(), "すべて同じ");
        auto* grid = new QGridLayout(box);
        grid->addWidget(NewLabel(box, "フォント："), 0, 0);
        grid->addWidget(FontNameEdit[n], 0, 1);
        grid->addWidget(NewLabel(box, "サイズ："), 0, 2);
        grid->addWidget(FontSizeEdit[n], 0, 3);
        grid->addWidget(FontBtn[n], 0, 4);
        grid->addWidget(FontPanel[n], 1, 0, 1, 4);
        grid->addWidget(FontSameBtn[n], 1, 4, Qt::AlignTop);
        grid->setColumnStretch(1, 1);
        layout->addWidget(box);
        connect(FontBtn[n], &QPushButton::clicked, this, [this, n] { FontBtnClick(static_cast<int>(n)); });
        connect(FontSameBtn[n], &QPushButton::clicked, this, [this, n] { FontSameBtnClick(static_cast<int>(n)); });
    }
    layout->addStretch(1);
    return page;
}

bool TUserOptForm::Execute()
{
    return exec() == QDialog::Accepted;
}

void TUserOptForm::showEvent(QShowEvent* event)
{
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

UserOptions TUserOptForm::Options() const
{
    UserOptions::Environment env;
    env.hasAdminRights = session_.HasAdminRights();
    env.demoMode = demoMode_;
    env.programFolder = session_.Folders().ProgramFolder();
    return UserOptions(env, session_.Face());
}

void TUserOptForm::FormShow()
{
    PageControl->setCurrentIndex(0);
    const std::string signature = hooks_.signature ? hooks_.signature() : std::string();
    const UserOptionValues v = UserOptions::Load(session_.Folders().User, signature);
    TimerReceiveCheck->setChecked(v.TimerReceive);
    ReceiveTimeEdit->SetText(Q(v.ReceiveTime));
    ReceiveDispCheck->setChecked(v.ReceiveDisp);
    TrayNotifyCheck->setChecked(v.TrayNotify);
    TimerBackupCheck->setChecked(v.TimerBackup);
    BackupTimeEdit->SetText(Q(v.BackupTime));
    RDBackupEdit->setText(Q(v.RDBackup));
    KeijiBackupEdit->setText(Q(v.KeijiBackup));
    SetControlEnabled(KeijiBackPanel, Options().KeijiBackupEnabled());
    StartHideCheck->setChecked(v.StartHide);
    StartReceiveCheck->setChecked(v.StartReceive);
    ReceiveLeavesCheck->setChecked(v.ReceiveLeaves);
    StopTimeEdit->SetText(Q(v.StopTime));
    TimerStopCheck->setChecked(v.TimerStopCheck);
    StopCheckTimeEdit->SetText(Q(v.StopCheckTime));
    StopCheckSelfCheck->setChecked(v.StopCheckSelf);
    SignatureEdit->setPlainText(DisplayText(v.Signature));
    ReadCommentEdit->setText(Q(v.ReadComment));
    FileCopyCheck->setChecked(v.FileCopy);
    FileCopyDirEdit->setText(Q(v.FileCopyDir));
    CreateDirSendTimeCheck->setChecked(v.CreateDirSendTime);
    SendTimeDirFmtCombo->setEditText(Q(v.SendTimeDirFmt));
    SendTimeDirFmtComboChange();
    ShowFileCopyDialogCheck->setChecked(v.ShowFileCopyDialog);
    AllFileCopyCheck->setChecked(v.AllFileCopy);

    const TDataFolders& folders = session_.Folders();
    groups_ = std::make_unique<TGroupEditor>(LocalTablePath(folders, schema::kSendGroup),
                                             LocalTablePath(folders, schema::kSendGroupUser));
    try {
        groups_->Load();
    } catch (const std::exception& e) {
        session_.Face().Fail(e.what());
    }
    FillGroups(0);
    FillDisplayPage();
    for (int n = 0; n < 3; ++n)
        ShowFont(n, v.Fonts[static_cast<std::size_t>(n)]);
}

void TUserOptForm::done(int result)
{
    // Whatever closes the dialog, group changes not written by OK are dropped.
    if (groups_ && result != QDialog::Accepted)
        groups_->Discard();
    groups_.reset();
    shown_ = false;
    QDialog::done(result);
}

void TUserOptForm::SendTimeDirFmtComboChange()
{
    STDirSampleLabel->setText(Q(UserOptions::DateFormatSample(S(SendTimeDirFmtCombo->currentText()), Clock::Now())));
}

void TUserOptForm::BrowseFolderEdit(QLineEdit* edit)
{
    std::string path = S(edit->text().trimmed());
    if (hooks_.browseFolder && hooks_.browseFolder(path, useropttext::kBrowseTitle))
        edit->setText(Q(path));
}

// ---- Groups ---------------------------------------------------------------------------------

void TUserOptForm::FillGroups(int select)
{
    GroupCombo->clear();
    if (groups_)
        for (const auto& name : groups_->Names())
            GroupCombo->addItem(Q(name));
    if (select >= 0 && select < GroupCombo->count())
        GroupCombo->setCurrentIndex(select);
    GroupComboClick();
}

void TUserOptForm::GroupComboClick()
{
    UserListBox->clear();
    const int index = GroupCombo->currentIndex();
    if (!groups_ || index < 0)
        return;
    for (const auto& m : groups_->Members(index))
        UserListBox->addItem(Q(m.userName));
}

void TUserOptForm::GrNewBtnClick()
{
    if (!groups_ || !hooks_.inputText || !hooks_.pickMembers)
        return;
    const auto name = hooks_.inputText(grouptext::kNewTitle, grouptext::kNamePrompt);
    if (!name)
        return;
    if (auto index = groups_->Add(*name, hooks_.pickMembers))
        FillGroups(*index);
}

void TUserOptForm::GrEditBtnClick()
{
    const int index = GroupCombo->currentIndex();
    if (!groups_ || index < 0 || !hooks_.pickMembers)
        return;
    if (groups_->EditMembers(index, hooks_.pickMembers))
        GroupComboClick();
}

void TUserOptForm::GrDeleteBtnClick()
{
    const int index = GroupCombo->currentIndex();
    if (!groups_ || index < 0)
        return;
    if (auto select = groups_->Delete(index, session_.Face()))
        FillGroups(*select);
}

void TUserOptForm::GrReNameBtnClick()
{
    const int index = GroupCombo->currentIndex();
    if (!groups_ || index < 0 || !hooks_.inputText)
        return;
    const auto name = hooks_.inputText(grouptext::kRenameTitle, grouptext::kNamePrompt);
    if (name && groups_->Rename(index, *name))
        FillGroups(index);
}

// ---- Display page -----------------------------------------------------------------------------

void TUserOptForm::FillDisplayPage()
{
    display_ = std::make_unique<TBoardDisplayPage>();
    std::vector<std::string> server, shown;
    try {
        if (hooks_.serverBoards)
            server = hooks_.serverBoards();
    } catch (const std::exception& e) {
        session_.Face().Fail(e.what());
    }
    if (hooks_.displayBoards)
        shown = hooks_.displayBoards();
    display_->Fill(shown, server);
    ShowDisplayLists();
}

void TUserOptForm::ShowDisplayLists()
{
    AllList->clear();
    SelectList->clear();
    for (const auto& name : display_->AllList())
        AllList->addItem(Q(name));
    for (const auto& name : display_->SelectList())
        SelectList->addItem(Q(name));
}

void TUserOptForm::WBAddBtnClick()
{
    if (!display_)
        return;
    AllList->hide();
    display_->Add(SelectedRows(AllList), AllList->currentRow());
    ShowDisplayLists();
    AllList->show();
}

void TUserOptForm::WBDeleteBtnClick()
{
    if (!display_)
        return;
    display_->Remove(SelectedRows(SelectList), SelectList->currentRow());
    ShowDisplayLists();
}

void TUserOptForm::MoveDisplayItem(bool up)
{
    if (!display_)
        return;
    const int current = SelectList->currentRow();
    const int now = up ? display_->MoveUp(current) : display_->MoveDown(current);
    ShowDisplayLists();
    if (now >= 0)
        SelectList->setCurrentRow(now);
    SelectList->setFocus();
}

// ---- Fonts ------------------------------------------------------------------------------------

void TUserOptForm::ShowFont(int n, const FontSetting& font)
{
    const auto i = static_cast<std::size_t>(n);
    FontNameEdit[i]->setText(Q(font.name));
    FontSizeEdit[i]->setText(QString::number(font.size));
    FontPanel[i]->setFont(ToQFont(font));
}

FontSetting TUserOptForm::ReadFont(int n) const
{
    const auto i = static_cast<std::size_t>(n);
    FontSetting f = FromQFont(FontPanel[i]->font());
    // The name as shown (a font the system substitutes keeps the name chosen).
    f.name = S(FontNameEdit[i]->text());
    return f;
}

void TUserOptForm::FontBtnClick(int n)
{
    const auto i = static_cast<std::size_t>(n);
    if (!hooks_.chooseFont)
        return;
    if (auto font = hooks_.chooseFont(FontPanel[i]->font()))
        ShowFont(n, FromQFont(*font));
}

void TUserOptForm::FontSameBtnClick(int n)
{
    if (session_.Face().Info(useropttext::kAllSameFont, Buttons::OkCancel) != Answer::Ok)
        return;
    std::array<FontSetting, 3> fonts{ReadFont(0), ReadFont(1), ReadFont(2)};
    UserOptions::ApplySameFont(fonts, n);
    for (int i = 0; i < 3; ++i)
        if (i != n)
            ShowFont(i, fonts[static_cast<std::size_t>(i)]);
}

// ---- OK ---------------------------------------------------------------------------------------

UserOptionValues TUserOptForm::Values() const
{
    UserOptionValues v;
    v.TimerReceive = TimerReceiveCheck->isChecked();
    v.ReceiveTime = S(ReceiveTimeEdit->Text());
    v.ReceiveDisp = ReceiveDispCheck->isChecked();
    v.TrayNotify = TrayNotifyCheck->isChecked();
    v.TimerBackup = TimerBackupCheck->isChecked();
    v.BackupTime = S(BackupTimeEdit->Text());
    v.RDBackup = S(RDBackupEdit->text());
    v.KeijiBackup = S(KeijiBackupEdit->text());
    v.StartHide = StartHideCheck->isChecked();
    v.StartReceive = StartReceiveCheck->isChecked();
    v.ReceiveLeaves = ReceiveLeavesCheck->isChecked();
    v.StopTime = S(StopTimeEdit->Text());
    v.TimerStopCheck = TimerStopCheck->isChecked();
    v.StopCheckTime = S(StopCheckTimeEdit->Text());
    v.StopCheckSelf = StopCheckSelfCheck->isChecked();
    // The signature file keeps Windows line breaks.
    v.Signature = S(SignatureEdit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    v.ReadComment = S(ReadCommentEdit->text());
    v.FileCopy = FileCopyCheck->isChecked();
    v.FileCopyDir = S(FileCopyDirEdit->text());
    v.CreateDirSendTime = CreateDirSendTimeCheck->isChecked();
    v.SendTimeDirFmt = S(SendTimeDirFmtCombo->currentText());
    v.ShowFileCopyDialog = ShowFileCopyDialogCheck->isChecked();
    v.AllFileCopy = AllFileCopyCheck->isChecked();
    for (int n = 0; n < 3; ++n)
        v.Fonts[static_cast<std::size_t>(n)] = ReadFont(n);
    return v;
}

void TUserOptForm::OKBtnClick()
{
    const UserOptionValues v = Values();
    if (!Options().Check(v))
        return;
    // The groups are written first: when that fails nothing is stored and the dialog stays open,
    // so no setting is taken over while the groups are lost.
    if (groups_) {
        try {
            groups_->Save();
        } catch (const std::exception& e) {
            session_.Face().Fail(e.what());
            return;
        }
    }
    std::string signature;
    UserOptions::Store(v, session_.Folders().User, signature);
    if (hooks_.setSignature)
        hooks_.setSignature(signature);
    if (display_ && hooks_.setDisplayBoards)
        hooks_.setDisplayBoards(display_->Result());
    accept();
}

} // namespace rd
