// The user settings dialog's six pages, laid out one builder each; what the dialog does with
// them is in UserOptForm.cpp.
#include "settings/ui/UserOptForm.h"

#include "store/ui/RichEditPopupMenu.h"
#include "util/ui/QtText.h"
#include "util/ui/RdNumEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <string>

namespace rd {

namespace {

// The object name is set from name so that tests can find the check box; the caption is taken as
// UTF-8.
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
    // In a QDialog push buttons are auto-default, so a focused one would take the Enter key;
    // turning that off keeps Enter from triggering these page buttons.
    b->setAutoDefault(false);
    return b;
}

// A line edit with only its object name set; the caller lays it out.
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
    // A fixed width of 72 pixels keeps the number fields from stretching in the rows they sit in.
    e->setFixedWidth(72);
    return e;
}

QLabel* NewLabel(QWidget* parent, const char* text)
{
    // A plain caption label with no object name, so tests cannot find it by name.
    return new QLabel(QString::fromUtf8(text), parent);
}

// Shown while `edit` holds 0: an interval of 0 never fires, which the check box beside it does
// not say.
QLabel* ZeroIntervalNote(TRdNumEdit* edit, const char* name, const char* text)
{
    // The note is parented to the edit's parent, so it lives in the same group box as the edit.
    auto* note = NewLabel(edit->parentWidget(), text);
    note->setObjectName(QString::fromLatin1(name));
    const auto update = [edit, note] {
        bool number = false;
        // The trimmed text is parsed as an integer: "0" or " 00 " shows the note, while "" (not a
        // number) or "5" hides it.
        const long long value = edit->Text().trimmed().toLongLong(&number);
        note->setVisible(number && value == 0);
    };
    // The note is the connection's context, so the connection ends when the note is destroyed; the
    // lambda holds its own copies of both pointers.
    QObject::connect(edit, &TRdNumEdit::OnChange, note, update);
    // Run once now so the note starts matching the edit's current text; later changes arrive
    // through OnChange.
    update();
    return note;
}

// A row of widgets (nullptr: a stretch).
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    // A nullptr adds a stretch of factor 1; ending a row with one, as in {check, edit, label,
    // note, nullptr}, keeps the widgets packed to the left.
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets) {
        if (w)
            row->addWidget(w);
        else
            row->addStretch(1);
    }
    return row;
}

} // namespace

// The builder assigns the member pointers that FormShow and Values dereference, and hooks the two
// folder buttons up to BrowseFolderEdit.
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
    // The server board label, edit and button share one panel, so FormShow can enable or disable
    // them together through SetControlEnabled.
    KeijiBackPanel = new QWidget(backup);
    KeijiBackPanel->setObjectName(QStringLiteral("KeijiBackPanel"));
    KeijiBackupEdit = NewEdit(KeijiBackPanel, "KeijiBackupEdit");
    KeijiBackBtn = NewButton(KeijiBackPanel, "KeijiBackBtn", "参照");
    auto* keijiLayout = new QVBoxLayout(KeijiBackPanel);
    // Zero margins keep the panel's contents aligned with the other rows of the backup box.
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

    // The lambdas capture this and read the member pointers when clicked; both edits are assigned
    // above, before the connections are made.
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
    // The left margin of 22 indents the note under the check boxes' captions.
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
    // This elapsed-time field has no zero note; only the two check intervals get one.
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
    // Plain text only, with Tab typed into the signature rather than moving focus; Values turns
    // the line breaks into CRLF.
    SignatureEdit->setAcceptRichText(false);
    SignatureEdit->setTabChangesFocus(false);
    SignatureEdit->setLineWrapMode(QTextEdit::NoWrap);
    SignatureEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SignatureEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With CustomContextMenu, QTextEdit reports the position in viewport coordinates, which is why
    // the point is mapped through viewport() before the menu opens.
    SignatureEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SignatureEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        RichEditPopupMenu().PopupFor(SignatureEdit, SignatureEdit->viewport()->mapToGlobal(pos));
    });
    ReadCommentEdit = NewEdit(page, "ReadCommentEdit");
    // kReadCommentMaxLength caps the length of text that can be typed or pasted into the field.
    ReadCommentEdit->setMaxLength(kReadCommentMaxLength);

    auto* files = new QGroupBox(QStringLiteral("添付ファイル"), page);
    FileCopyCheck = NewCheck(files, "FileCopyCheck", "ローカルPCのファイルを以下の共有フォルダにコピーする");
    FileCopyDirEdit = NewEdit(files, "FileCopyDirEdit");
    FileCopyDirBtn = NewButton(files, "FileCopyDirBtn", "参照");
    CreateDirSendTimeCheck = NewCheck(files, "CreateDirSendTimeCheck", "送信日時でフォルダを作成する");
    SendTimeDirFmtCombo = new QComboBox(files);
    SendTimeDirFmtCombo->setObjectName(QStringLiteral("SendTimeDirFmtCombo"));
    // The combo is editable, so any format can be typed; NoInsert keeps typed text out of the
    // list, and Values reads currentText whether it was typed or picked.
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
    // With an editable combo, currentTextChanged also fires while typing, so the sample follows
    // each keystroke as well as picks from the list.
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

    // activated fires only on the user's choice, not on setCurrentIndex; that is why FillGroups
    // calls GroupComboClick itself.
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
    // ExtendedSelection lets several rows be picked with Shift or Ctrl, and SelectedRows passes
    // them all to the model at once.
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
    // A double-click acts like the arrow buttons and moves the whole current selection, which
    // includes the clicked item.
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
    // The title order fixes the font indices 0 to 2 used by ShowFont, ReadFont and Values.
    const char* titles[] = {"回覧板作成", "回覧板表示", "掲示板表示"};
    for (std::size_t n = 0; n < 3; ++n) {
        // Object names end in n + 1; for example n = 0 gives "FontNameEdit1", "FontPanel1" and
        // "FontSameBtn1".
        const std::string k = std::to_string(n + 1);
        auto* box = new QGroupBox(QString::fromUtf8(titles[n]), page);
        FontNameEdit[n] = NewEdit(box, ("FontNameEdit" + k).c_str());
        FontSizeEdit[n] = NewEdit(box, ("FontSizeEdit" + k).c_str());
        // Both fields are read-only and painted in the window colour, so the font changes only
        // through the font button.
        for (QLineEdit* e : {FontNameEdit[n], FontSizeEdit[n]}) {
            e->setReadOnly(true);
            QPalette grey = e->palette();
            grey.setColor(QPalette::Base, grey.color(QPalette::Window));
            e->setPalette(grey);
        }
        FontSizeEdit[n]->setFixedWidth(48);
        // The sample mixes Latin letters, kana and kanji, so the panel shows how the chosen font
        // draws each kind of script.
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
        // The panel spans columns 0 to 3 of the second row, and the "same" button sits in column
        // 4, aligned to the top.
        grid->addWidget(FontPanel[n], 1, 0, 1, 4);
        grid->addWidget(FontSameBtn[n], 1, 4, Qt::AlignTop);
        grid->setColumnStretch(1, 1);
        layout->addWidget(box);
        // n is captured by value on each pass, so each pair of buttons reaches its own font index.
        connect(FontBtn[n], &QPushButton::clicked, this, [this, n] { FontBtnClick(static_cast<int>(n)); });
        connect(FontSameBtn[n], &QPushButton::clicked, this, [this, n] { FontSameBtnClick(static_cast<int>(n)); });
    }
    layout->addStretch(1);
    return page;
}

} // namespace rd
