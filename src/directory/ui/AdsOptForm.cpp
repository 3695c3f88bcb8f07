/*
 * Runs the settings dialog for the directory connection: the form edits a copy of TAdsSettings in
 * Values and keeps the typed bind password apart in BindPassword. QtAdsPrompts owns one form,
 * created on first use. It copies the caller's settings in before exec and copies them back only
 * on accept. A non-empty typed password goes to the credential store under a key built from the
 * program folder, and StoredPassword reads it back. CreateAdsDM gives TAdsDM that reader as its
 * password source.
 */
#include "directory/ui/AdsOptForm.h"

#include "store/Session.h"
#include "util/ui/WindowOps.h"
#include "util/ui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace rd {

namespace {

// Takes the field's text without surrounding whitespace, so a server name pasted with a trailing
// space is stored without it.
std::string S(const QLineEdit* e)
{
    return e->text().trimmed().toStdString();
}

// A hint label under a field, in a font 0.9 times its default size (10pt becomes 9pt); parented so
// Qt deletes it with the form.
QLabel* Hint(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    l->setFont(f);
    return l;
}

} // namespace

TAdsOptForm::TAdsOptForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AdsOptForm"));
    setWindowTitle(QStringLiteral("ActiveDirectory設定"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(260);
        return e;
    };
    ServerNameEdit = edit("ServerNameEdit");
    DomainEdit = edit("DomainEdit");
    CompanyEdit = edit("CompanyEdit");

    auto* grid = new QGridLayout;
    int row = 0;
    // Each call takes two grid rows, label and field in the first and the hint under the field in
    // the second, so row advances by 2.
    auto addRow = [&](const QString& label, QWidget* field, const QString& hint) {
        grid->addWidget(new QLabel(label, this), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(field, row++, 1);
        grid->addWidget(Hint(hint, this), row++, 1);
    };
    addRow(QStringLiteral("サーバー名："), ServerNameEdit,
           QStringLiteral("(ActiveDirectoryが動作しているサーバーの名前）"));
    addRow(QStringLiteral("ドメイン名："), DomainEdit,
           QStringLiteral("(ActiveDirectoryが動作しているサーバーのドメイン名、\n"
                          "　省略せずに入力してください。例：sample.co.jp）"));
    addRow(QStringLiteral("会社名："), CompanyEdit, QStringLiteral("(ActiveDirectoryに設定した会社名）"));

    // How the server is reached.
    auto* connection = new QGroupBox(QStringLiteral("接続"), this);
    BindUserEdit = edit("BindUserEdit");
    BindPasswordEdit = edit("BindPasswordEdit");
    BindPasswordEdit->setEchoMode(QLineEdit::Password);
    // The item order must match AdsSecurity, since FormShow and OKBtnClick cast the current index
    // to and from that enum.
    SecurityCombo = new QComboBox(connection);
    SecurityCombo->setObjectName(QStringLiteral("SecurityCombo"));
    SecurityCombo->addItem(QStringLiteral("LDAP（暗号化なし、389番）"));
    SecurityCombo->addItem(QStringLiteral("StartTLS（389番）"));
    SecurityCombo->addItem(QStringLiteral("LDAPS（636番）"));
    auto* cgrid = new QGridLayout(connection);
    cgrid->addWidget(new QLabel(QStringLiteral("接続アカウント："), connection), 0, 0,
                     Qt::AlignRight | Qt::AlignVCenter);
    cgrid->addWidget(BindUserEdit, 0, 1);
    cgrid->addWidget(
        Hint(QStringLiteral("(Kerberosのチケットがないときに使うアカウント。例：SAMPLE\\relaydesk）"), connection), 1,
        1);
    cgrid->addWidget(new QLabel(QStringLiteral("パスワード："), connection), 2, 0, Qt::AlignRight | Qt::AlignVCenter);
    cgrid->addWidget(BindPasswordEdit, 2, 1);
    cgrid->addWidget(Hint(QStringLiteral("(空欄のときは保存済みのパスワードを使います）"), connection), 3, 1);
    cgrid->addWidget(new QLabel(QStringLiteral("接続方式："), connection), 4, 0, Qt::AlignRight | Qt::AlignVCenter);
    cgrid->addWidget(SecurityCombo, 4, 1);
    CAFileEdit = edit("CAFileEdit");
    CAFileBtn = new QPushButton(QStringLiteral("参照..."), connection);
    CAFileBtn->setObjectName(QStringLiteral("CAFileBtn"));
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(CAFileEdit);
    caRow->addWidget(CAFileBtn);
    cgrid->addWidget(new QLabel(QStringLiteral("CA証明書ファイル："), connection), 5, 0,
                     Qt::AlignRight | Qt::AlignVCenter);
    cgrid->addLayout(caRow, 5, 1);
    cgrid->addWidget(
        Hint(QStringLiteral("(サーバーの証明書を発行したCAの証明書。空欄のときはシステムのCA証明書を使います）"),
             connection),
        6, 1);
    AllowPlainPasswordCheck =
        new QCheckBox(QStringLiteral("暗号化なしの接続（LDAP）でも接続アカウントのパスワードを送る"), connection);
    AllowPlainPasswordCheck->setObjectName(QStringLiteral("AllowPlainPasswordCheck"));
    cgrid->addWidget(AllowPlainPasswordCheck, 7, 0, 1, 2);
    PlainPasswordWarningLabel = new QLabel(QStringLiteral("警告：パスワードが暗号化されずにネットワークを流れ、"
                                                          "盗み見られるおそれがあります。\n"
                                                          "通常はオフにして、StartTLSかLDAPSを使ってください。"),
                                           connection);
    PlainPasswordWarningLabel->setObjectName(QStringLiteral("PlainPasswordWarningLabel"));
    PlainPasswordWarningLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    cgrid->addWidget(PlainPasswordWarningLabel, 8, 0, 1, 2);
    PasswordNoteLabel = new QLabel(QStringLiteral("このパソコンではパスワードを安全に保存できないため、\n"
                                                  "接続アカウントのパスワードは記憶できません。\n"
                                                  "Kerberosのチケットで接続してください。"),
                                   connection);
    PasswordNoteLabel->setObjectName(QStringLiteral("PasswordNoteLabel"));
    // Hidden at first; SetCredentialStoreAvailable shows it when no credential store is available.
    PasswordNoteLabel->hide();
    cgrid->addWidget(PasswordNoteLabel, 9, 0, 1, 2);

    QHBoxLayout* buttons = NewOkCancelRow(this, OKBtn, CancelBtn);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(connection);
    layout->addLayout(buttons);
    // The dialog keeps the size its layout needs, and resizes when the note label is shown or
    // hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKBtn, &QPushButton::clicked, this, &TAdsOptForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(CAFileBtn, &QPushButton::clicked, this, &TAdsOptForm::CAFileBtnClick);
}

void TAdsOptForm::CAFileBtnClick()
{
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("CA証明書ファイルの選択"), CAFileEdit->text(),
                                     QStringLiteral("証明書 (*.pem *.crt *.cer);;すべてのファイル (*)"));
    // The file dialog returns an empty name on cancel, so the previous path stays.
    if (!file.isEmpty())
        CAFileEdit->setText(file);
}

void TAdsOptForm::showEvent(QShowEvent* event)
{
    // Only shows caused by the program (show or exec) reload the fields; a spontaneous show, such
    // as restoring the window, keeps the user's unsaved edits.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TAdsOptForm::SetCredentialStoreAvailable(bool available)
{
    // Without a store a typed password could not be kept, so the field is disabled and the note
    // explains why.
    BindPasswordEdit->setEnabled(available);
    PasswordNoteLabel->setVisible(!available);
}

void TAdsOptForm::FormShow()
{
    ServerNameEdit->setText(Q(Values.ServerName));
    DomainEdit->setText(Q(Values.DomainName));
    CompanyEdit->setText(Q(Values.CompanyName));
    BindUserEdit->setText(Q(Values.BindUser));
    // The password field always starts empty, so the stored password is never shown; left empty,
    // it keeps the stored one.
    BindPasswordEdit->clear();
    SecurityCombo->setCurrentIndex(static_cast<int>(Values.Security));
    CAFileEdit->setText(Q(Values.CAFile));
    AllowPlainPasswordCheck->setChecked(Values.AllowPlainPassword);
    // Clears a password left from an earlier run of the dialog, so a cancel cannot pass on an old
    // value.
    BindPassword.clear();
    ServerNameEdit->setFocus();
}

void TAdsOptForm::OKBtnClick()
{
    Values.ServerName = S(ServerNameEdit);
    Values.DomainName = S(DomainEdit);
    Values.CompanyName = S(CompanyEdit);
    Values.BindUser = S(BindUserEdit);
    Values.Security = static_cast<AdsSecurity>(SecurityCombo->currentIndex());
    Values.CAFile = S(CAFileEdit);
    Values.AllowPlainPassword = AllowPlainPasswordCheck->isChecked();
    // The password is taken as typed, without trimming, since spaces may belong to it; the field
    // is then cleared so it does not stay in the widget.
    BindPassword = BindPasswordEdit->text().toStdString();
    BindPasswordEdit->clear();
    accept();
}

QtAdsPrompts::QtAdsPrompts(CredentialStore* credentials, std::string programFolder)
    : credentials_(credentials), key_(std::move(programFolder) + kAdsIniName)
{
}

QtAdsPrompts::~QtAdsPrompts()
{
    // form_ has no parent window, so this owner deletes it.
    delete form_;
}

TAdsOptForm& QtAdsPrompts::Form()
{
    // Created on the first call and reused for later ones, keeping its position and layout.
    if (!form_)
        form_ = new TAdsOptForm;
    return *form_;
}

bool QtAdsPrompts::AdsSettings(TAdsSettings& values)
{
    TAdsOptForm& form = Form();
    // The form works on a copy; the caller's values change only when the dialog is accepted.
    form.Values = values;
    form.SetCredentialStoreAvailable(credentials_ && credentials_->Available());
    if (form.exec() != QDialog::Accepted)
        return false;
    values = form.Values;
    // Written only when a password was typed and the store is available; an empty field leaves the
    // stored password unchanged.
    if (!form.BindPassword.empty() && credentials_ && credentials_->Available())
        credentials_->WritePassword(key_, form.BindPassword);
    // Cleared so the clear-text password does not stay in the form between calls.
    form.BindPassword.clear();
    return true;
}

std::optional<std::string> QtAdsPrompts::StoredPassword() const
{
    // No store means no password; otherwise the result is whatever ReadPassword gives for the key.
    if (!credentials_ || !credentials_->Available())
        return std::nullopt;
    return credentials_->ReadPassword(key_);
}

std::unique_ptr<TAdsDM> CreateAdsDM(TGBDM& session, Interaction& face, QtAdsPrompts& prompts)
{
    // The lambda holds prompts by reference, so prompts must outlive the returned TAdsDM; Create
    // runs before the object is handed back.
    auto ads = std::make_unique<TAdsDM>(session.Folders().ProgramFolder(), face, &prompts,
                                        [&prompts] { return prompts.StoredPassword(); });
    ads->Create();
    return ads;
}

} // namespace rd
