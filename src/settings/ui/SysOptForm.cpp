/*
 * Two settings dialogs on one session. TSysOptForm edits the server data folder, the "don't start
 * without the server" flag and an automatic login. TServerOptForm edits settings shared by all
 * users and the defaults for new users. Each builds its widgets once in its constructor and
 * refills them from its options_ object in showEvent each time it is shown. On OK it gathers the
 * controls into a values struct for options_.Accept and closes only when that returns true; a
 * thrown exception goes to the session's Face().Fail and the dialog stays open.
 */
#include "settings/ui/SysOptForm.h"

#include "board/DisplayList.h"
#include "store/Session.h"
#include "util/ui/RdNumEdit.h"
#include "util/ui/WindowOps.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace rd {

// Only builds the widgets; their contents come from options_ in showEvent, so a dialog object can
// be shown again and start from the stored values each time.
TSysOptForm::TSysOptForm(TGBDM& session, QWidget* parent) : QDialog(parent), session_(session), options_(session)
{
    setWindowTitle(QStringLiteral("システム設定"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Folder panel
    auto* folderPanel = new QWidget(this);
    serverDataEdit_ = new QLineEdit(folderPanel);
    serverDataEdit_->setObjectName(QStringLiteral("ServerDataEdit"));
    serverDataEdit_->setMinimumWidth(320);
    folderDispBtn_ = new QPushButton(QStringLiteral("参照"), folderPanel);
    folderDispBtn_->setObjectName(QStringLiteral("FolderDispBtn"));
    // Without this, the browse button would become the dialog's default while focused, and Enter
    // would open the folder browser instead of pressing OK.
    folderDispBtn_->setAutoDefault(false);
    serverNoneQuitCheck_ =
        new QCheckBox(QStringLiteral("サーバーに接続できない場合は起動しない（スタートアップ起動時）"), folderPanel);
    serverNoneQuitCheck_->setObjectName(QStringLiteral("ServerNoneQuitCheck"));
    auto* folderLayout = new QVBoxLayout(folderPanel);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->addWidget(new QLabel(QStringLiteral("サーバーデータフォルダ："), folderPanel));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(serverDataEdit_, 1);
    folderRow->addWidget(folderDispBtn_);
    folderLayout->addLayout(folderRow);
    folderLayout->addWidget(serverNoneQuitCheck_);

    // Login panel
    userPanel_ = new QWidget(this);
    userPanel_->setObjectName(QStringLiteral("UserPanel"));
    userCheck_ = new QCheckBox(QStringLiteral("以下のユーザーで常にログインを行う"), userPanel_);
    userCheck_->setObjectName(QStringLiteral("UserCheck"));
    userIDLabel_ = new QLabel(QStringLiteral("ログインＩＤ："), userPanel_);
    userIDEdit_ = NewPlainLineEdit(userPanel_, "UserIDEdit");
    passwordLabel_ = new QLabel(QStringLiteral("パスワード："), userPanel_);
    passwordEdit_ = NewPlainLineEdit(userPanel_, "PasswordEdit");
    passwordEdit_->setEchoMode(QLineEdit::Password);
    noteLabel_ = new QLabel(userPanel_);
    noteLabel_->setObjectName(QStringLiteral("CredentialNoteLabel"));
    auto* userLayout = new QGridLayout(userPanel_);
    userLayout->setContentsMargins(0, 8, 0, 0);
    userLayout->addWidget(userCheck_, 0, 0, 1, 2);
    userLayout->addWidget(userIDLabel_, 1, 0);
    userLayout->addWidget(userIDEdit_, 1, 1);
    userLayout->addWidget(passwordLabel_, 2, 0);
    userLayout->addWidget(passwordEdit_, 2, 1);
    userLayout->addWidget(noteLabel_, 3, 0, 1, 2);
    userLayout->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folderPanel);
    layout->addWidget(userPanel_);
    layout->addLayout(NewOkCancelRow(this, okBtn_, cancelBtn_));
    // The dialog's size follows the layout's size hint, so hiding the login panel or the note
    // label shrinks the window rather than leaving blank space.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(userCheck_, &QCheckBox::clicked, this, &TSysOptForm::UserCheckClick);
    connect(folderDispBtn_, &QPushButton::clicked, this, &TSysOptForm::FolderDispBtnClick);
    connect(okBtn_, &QPushButton::clicked, this, &TSysOptForm::OkBtnClick);
    connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
}

bool TSysOptForm::Execute(bool startupMode)
{
    // The mode is set before exec because exec shows the dialog, and showEvent reads the mode to
    // decide whether the login panel is visible.
    SetStartupMode(startupMode);
    return exec() == QDialog::Accepted;
}

void TSysOptForm::showEvent(QShowEvent* event)
{
    // Reloaded on every show, so edits from an earlier cancelled run are thrown away.
    const SystemOptions::Values v = options_.Load();
    userPanel_->setVisible(SystemOptions::LoginPanelVisible(startupMode_));
    serverDataEdit_->setText(QString::fromStdString(v.ServerDataEdit));
    serverNoneQuitCheck_->setChecked(v.ServerNoneQuit);
    userCheck_->setChecked(v.UserCheck);
    userIDEdit_->setText(QString::fromStdString(v.UserID));
    passwordEdit_->setText(QString::fromStdString(v.Password));
    const QString note = DisplayText(options_.CredentialNote());
    noteLabel_->setText(note);
    // An empty note is hidden so it takes no row in the fixed-size layout.
    noteLabel_->setVisible(!note.isEmpty());
    // Called directly because setChecked does not emit clicked, and the enabled state must match
    // the loaded check box before the user touches it.
    UserCheckClick();
    // Recomputes the fixed size now, after the panel and note visibility changed, so the window
    // opens at its final size.
    layout()->activate();
    QDialog::showEvent(event);
}

void TSysOptForm::UserCheckClick()
{
    const bool on = userCheck_->isChecked();
    // The ID fields follow a static rule, while the password's enabled state is asked of options_,
    // so the two can differ for the same check state.
    userIDLabel_->setEnabled(SystemOptions::UserIDEditEnabled(on));
    userIDEdit_->setEnabled(SystemOptions::UserIDEditEnabled(on));
    passwordLabel_->setEnabled(options_.PasswordEditEnabled(on));
    passwordEdit_->setEnabled(options_.PasswordEditEnabled(on));
}

void TSysOptForm::FolderDispBtnClick()
{
    // The trimmed text becomes the browser's starting folder; the edit is replaced only when the
    // browse succeeds, so a cancel keeps what was typed.
    std::string path = serverDataEdit_->text().trimmed().toStdString();
    if (BrowseForFolder(path, SystemOptions::kBrowsePrompt))
        serverDataEdit_->setText(QString::fromStdString(path));
}

void TSysOptForm::OkBtnClick()
{
    SystemOptions::Values v;
    // Passed untrimmed; any trimming or checking of the folder is left to Accept.
    v.ServerDataEdit = serverDataEdit_->text().toStdString();
    v.ServerNoneQuit = serverNoneQuitCheck_->isChecked();
    v.UserCheck = userCheck_->isChecked();
    v.UserID = userIDEdit_->text().toStdString();
    // A disabled password field contributes an empty string, so text it still shows is never
    // handed to Accept.
    v.Password = passwordEdit_->isEnabled() ? passwordEdit_->text().toStdString() : std::string();
    try {
        // A false answer keeps the dialog open for correction; Accept is expected to have told the
        // user why.
        if (options_.Accept(v, startupMode_))
            accept();
    } catch (const std::exception& e) {
        session_.Face().Fail(e.what());
    }
}

TServerOptForm::TServerOptForm(TGBDM& session, QWidget* parent) : QDialog(parent), session_(session), options_(session)
{
    setWindowTitle(QStringLiteral("共通設定"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl"));
    pages->addTab(BuildCircularPage(), QStringLiteral("回覧板設定"));
    pages->addTab(BuildNewUserPage(), QStringLiteral("新規ユーザーの初期設定"));
    // NewOkCancelRow fills okBtn_ and this pointer through its parameters; the cancel button is
    // kept only long enough to connect it.
    QPushButton* cancel = nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("下記の設定は全ユーザーの共通設定となります。"), this));
    layout->addWidget(pages);
    layout->addLayout(NewOkCancelRow(this, okBtn_, cancel));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(okBtn_, &QPushButton::clicked, this, &TServerOptForm::OkBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* TServerOptForm::BuildCircularPage()
{
    // Created without a parent; addTab reparents the page to the tab widget, which then owns it.
    auto* page = new QWidget;
    auto* box = new QGroupBox(QStringLiteral("回覧板設定"), page);
    workFlowAdminSendCheck_ = new QCheckBox(QStringLiteral("順次回覧時は管理者にも送付する"), box);
    workFlowAdminSendCheck_->setObjectName(QStringLiteral("WorkFlowAdminSendCheck"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(workFlowAdminSendCheck_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(box);
    layout->addStretch(1);
    return page;
}

QWidget* TServerOptForm::BuildNewUserPage()
{
    auto* page = new QWidget;
    // Makes each check box a child of the page with the given object name, so it can be found by
    // name.
    auto check = [page](const char* name, const char* caption) {
        auto* c = new QCheckBox(QString::fromUtf8(caption), page);
        c->setObjectName(QString::fromUtf8(name));
        return c;
    };
    startReceiveCheck_ = check("NewStartReceiveCheck", "起動時に回覧板受信を行う");
    timerReceiveCheck_ = check("NewTimerReceiveCheck", "定期チェックを行う");
    receiveTimeEdit_ = new TRdNumEdit(page);
    receiveTimeEdit_->setObjectName(QStringLiteral("NewReceiveTimeEdit"));
    // Zero decimals limit the interval to whole minutes, matching the "分毎" label beside it.
    receiveTimeEdit_->SetDecimalLength(0);
    receiveTimeEdit_->SetImeMode(TRdNumEdit::imDisable);
    receiveTimeEdit_->setFixedWidth(72);
    receiveDispCheck_ = check("NewReceiveDispCheck", "定期チェック時に新着があった場合は、メッセージを表示する");
    trayNotifyCheck_ = check("NewTrayNotifyCheck", "メイン画面を表示していないときは、新着をデスクトップにも通知する");
    boardList_ = new QListWidget(page);
    boardList_->setObjectName(QStringLiteral("NewBoardList"));
    boardList_->setMinimumHeight(96);

    auto* timerRow = new QHBoxLayout;
    timerRow->addWidget(timerReceiveCheck_);
    timerRow->addWidget(receiveTimeEdit_);
    timerRow->addWidget(new QLabel(QStringLiteral("分毎"), page));
    timerRow->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("まだ設定を保存していないユーザーに適用されます。"), page));
    layout->addWidget(startReceiveCheck_);
    layout->addLayout(timerRow);
    layout->addWidget(receiveDispCheck_);
    layout->addWidget(trayNotifyCheck_);
    layout->addWidget(new QLabel(QStringLiteral("表示する掲示板："), page));
    layout->addWidget(boardList_);
    return page;
}

void TServerOptForm::showEvent(QShowEvent* event)
{
    workFlowAdminSendCheck_->setChecked(options_.LoadWorkFlowAdminSend());
    const NewUserDefaults d = options_.LoadNewUserDefaults();
    startReceiveCheck_->setChecked(d.StartReceive);
    timerReceiveCheck_->setChecked(d.TimerReceive);
    receiveTimeEdit_->SetText(QString::fromStdString(d.ReceiveTime));
    receiveDispCheck_->setChecked(d.ReceiveDisp);
    trayNotifyCheck_->setChecked(d.TrayNotify);
    // Cleared first because showEvent runs on every show; otherwise each reopening would append
    // the server boards again.
    boardList_->clear();
    for (const auto& name : options_.ServerBoards()) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), boardList_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Only boards the server lists appear here. A name in d.Boards that the server no longer
        // has is never shown, and OK drops it, because OK rebuilds Boards from this list alone.
        item->setCheckState(ContainsBoard(d.Boards, name) ? Qt::Checked : Qt::Unchecked);
    }
    QDialog::showEvent(event);
}

void TServerOptForm::OkBtnClick()
{
    NewUserDefaults d;
    d.StartReceive = startReceiveCheck_->isChecked();
    d.TimerReceive = timerReceiveCheck_->isChecked();
    // Kept as the field's text; whether it is an acceptable number is for Accept to decide.
    d.ReceiveTime = receiveTimeEdit_->Text().toStdString();
    d.ReceiveDisp = receiveDispCheck_->isChecked();
    d.TrayNotify = trayNotifyCheck_->isChecked();
    // Boards are collected in list order, which is the order ServerBoards returned.
    for (int i = 0; i < boardList_->count(); ++i)
        if (boardList_->item(i)->checkState() == Qt::Checked)
            d.Boards.push_back(boardList_->item(i)->text().toStdString());
    try {
        // As in the system dialog, only a true answer closes the dialog; an exception is shown
        // through the session's face and leaves it open.
        if (options_.Accept(workFlowAdminSendCheck_->isChecked(), d))
            accept();
    } catch (const std::exception& e) {
        session_.Face().Fail(e.what());
    }
}

} // namespace rd
