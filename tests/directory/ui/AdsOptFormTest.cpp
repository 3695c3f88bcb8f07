// The directory settings dialog: its texts, the values it shows and takes back, Cancel, and the
// password going to the credential store only. Run by samba_dc.bash too, it fills the recipient
// picker from the live directory. With RELAYDESK_SCREENSHOTS=<folder> it saves pictures there.
#include "directory/ui/AdsOptForm.h"

#include "circular/CircularTables.h"
#include "circular/ui/SelectSectionForm.h"
#include "shell/SessionScript.h"
#include "support/WidgetLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace rd;

namespace {

// Does nothing unless RELAYDESK_SCREENSHOTS is set. Otherwise it saves the rendered widget under
// `name` in that folder.
void Shoot(QWidget& w, const QString& name)
{
    const QByteArray dir = qgetenv("RELAYDESK_SCREENSHOTS");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

// Collects the text of every label in the widget, so labels without object names can be checked by
// content.
QStringList Labels(QWidget& w)
{
    QStringList out;
    for (QLabel* l : w.findChildren<QLabel*>())
        out << l->text();
    return out;
}

} // namespace

class AdsOptFormTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheValuesAndTakesThemBackOnOk()
    {
        test::MemoryCredentials store;
        // The store keeps passwords in memory. "/home/x/" is the program folder that the store key
        // is built from.
        QtAdsPrompts prompts(&store, "/home/x/");
        TAdsSettings values;
        values.ServerName = "dc1";
        values.DomainName = "sample.co.jp";
        values.CompanyName = "株式会社サンプル";
        values.BindUser = "SAMPLE\\relaydesk";
        values.CAFile = "/etc/ssl/sample-ca.pem";

        TAdsOptForm& form = prompts.Form();
        // A zero-delay timer fires inside the dialog's event loop, after AdsSettings has shown the
        // form. Without it, AdsSettings would block and nothing would press OK.
        QTimer::singleShot(0, &form, [&] {
            QCOMPARE(form.windowTitle(), QStringLiteral("ActiveDirectory設定"));
            QCOMPARE(test::Control<QLineEdit>(&form, "ServerNameEdit")->text(), QStringLiteral("dc1"));
            QCOMPARE(test::Control<QLineEdit>(&form, "DomainEdit")->text(), QStringLiteral("sample.co.jp"));
            QCOMPARE(test::Control<QLineEdit>(&form, "CompanyEdit")->text(), QStringLiteral("株式会社サンプル"));
            QCOMPARE(test::Control<QLineEdit>(&form, "BindUserEdit")->text(), QStringLiteral("SAMPLE\\relaydesk"));
            QVERIFY(test::Control<QLineEdit>(&form, "BindPasswordEdit")->text().isEmpty());
            QVERIFY(test::Control<QLineEdit>(&form, "BindPasswordEdit")->isEnabled());
            QCOMPARE(test::Control<QLineEdit>(&form, "CAFileEdit")->text(), QStringLiteral("/etc/ssl/sample-ca.pem"));
            // Off by default, and the dialog says what turning it on means.
            QVERIFY(!test::Control<QCheckBox>(&form, "AllowPlainPasswordCheck")->isChecked());
            QVERIFY(test::Control<QLabel>(&form, "PlainPasswordWarningLabel")->isVisible());
            QVERIFY(
                test::Control<QLabel>(&form, "PlainPasswordWarningLabel")->text().startsWith(QStringLiteral("警告：")));
            QVERIFY(!test::Control<QLabel>(&form, "PasswordNoteLabel")->isVisible());
            const QStringList labels = Labels(form);
            for (const char* text :
                 {"サーバー名：", "ドメイン名：", "会社名：", "(ActiveDirectoryが動作しているサーバーの名前）",
                  "(ActiveDirectoryに設定した会社名）"})
                QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
            QVERIFY(test::Control<QPushButton>(&form, "OKBtn")->isDefault());
            QCOMPARE(test::Control<QPushButton>(&form, "CancelBtn")->text(), QStringLiteral("キャンセル"));
            Shoot(form, QStringLiteral("ads-settings.png"));
            // The surrounding spaces check that text is trimmed on OK: " dc2 " comes back as
            // "dc2".
            test::Control<QLineEdit>(&form, "ServerNameEdit")->setText(QStringLiteral(" dc2 "));
            // Index 1 of the combo is StartTLS, as the check after OK confirms.
            test::Control<QComboBox>(&form, "SecurityCombo")->setCurrentIndex(1);
            test::Control<QLineEdit>(&form, "CAFileEdit")->setText(QStringLiteral(" /etc/ssl/dc-ca.pem "));
            test::Control<QCheckBox>(&form, "AllowPlainPasswordCheck")->setChecked(true);
            test::Control<QLineEdit>(&form, "BindPasswordEdit")->setText(QStringLiteral("s3cret"));
            test::Control<QPushButton>(&form, "OKBtn")->click();
        });
        QVERIFY(prompts.AdsSettings(values));
        QCOMPARE(values.ServerName, std::string("dc2"));
        QCOMPARE(values.CompanyName, std::string("株式会社サンプル"));
        QVERIFY(values.Security == AdsSecurity::StartTls);
        QCOMPARE(values.CAFile, std::string("/etc/ssl/dc-ca.pem"));
        QVERIFY(values.AllowPlainPassword);
        // The password lives in the store only, under the program folder's directory entry.
        QCOMPARE(store.entries.at("/home/x/ActiveDirectory.ini"), std::string("s3cret"));
        QCOMPARE(prompts.StoredPassword().value_or(""), std::string("s3cret"));
        // After OK the password box is emptied, so the password stays only in the store.
        QVERIFY(test::Control<QLineEdit>(&form, "BindPasswordEdit")->text().isEmpty());
    }

    void cancelAndEscapeKeepTheValues()
    {
        // A null credential store leaves no place to save a password.
        QtAdsPrompts prompts(nullptr, "/home/x/");
        TAdsSettings values;
        values.ServerName = "dc1";
        TAdsOptForm& form = prompts.Form();
        QTimer::singleShot(0, &form, [&] {
            // No credential store: no password can be typed, and the dialog says why.
            QVERIFY(!test::Control<QLineEdit>(&form, "BindPasswordEdit")->isEnabled());
            QVERIFY(test::Control<QLabel>(&form, "PasswordNoteLabel")->isVisible());
            Shoot(form, QStringLiteral("ads-settings-no-keychain.png"));
            test::Control<QLineEdit>(&form, "ServerNameEdit")->setText(QStringLiteral("changed"));
            test::Control<QPushButton>(&form, "CancelBtn")->click();
        });
        // The first round leaves by Cancel and the second by Escape. Neither may write "changed"
        // into `values`, which keep "dc1".
        QVERIFY(!prompts.AdsSettings(values));
        QTimer::singleShot(0, &form, [&] {
            test::Control<QLineEdit>(&form, "ServerNameEdit")->setText(QStringLiteral("changed"));
            QTest::keyClick(&form, Qt::Key_Escape);
        });
        QVERIFY(!prompts.AdsSettings(values));
        QCOMPARE(values.ServerName, std::string("dc1"));
    }

    // Only with the domain controller that samba_dc.bash provides.
    void pickerShowsTheDirectory()
    {
        if (qEnvironmentVariableIsEmpty("RD_DC_SERVER"))
            QSKIP("run by samba_dc.bash, which provides the domain controller");
        test::SessionFixture fx;
        TAdsSettings s;
        s.ServerName = qEnvironmentVariable("RD_DC_SERVER").toStdString();
        s.DomainName = qEnvironmentVariable("RD_DC_DOMAIN").toStdString();
        s.CompanyName = qEnvironmentVariable("RD_DC_COMPANY").toStdString();
        s.BindUser = qEnvironmentVariable("RD_DC_BIND_USER").toStdString();
        s.Security = AdsSecurity::StartTls;
        s.CAFile = qEnvironmentVariable("RD_DC_CA").toStdString();
        // TAdsDM reads the settings from fx.home, so they must be saved before Create.
        SaveAdsSettings(fx.home, s);
        const std::string password = qEnvironmentVariable("RD_DC_BIND_PASSWORD").toStdString();
        TAdsDM ads(fx.home, fx.face, nullptr, [password] { return std::optional<std::string>(password); });
        ads.Create();

        fx.folders.AdsFlg = true;
        fx.folders.SetLoginID("yamada");
        QVERIFY(fx.folders.PrepareLocalFolders(fx.face));
        EnsureLocalCircularTables(fx.folders);
        TGBDM session(fx.folders, fx.face, fx.prompts, &fx.credentials);
        TSelectSectionForm form(session, fx.face);
        // The picker gets its rows from the live directory through this callback, not from the
        // local tables.
        form.DirectoryUsers = [&ads] { return ads.UserList(); };
        form.SetSelectedList({});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // QVERIFY2 needs a C string, so a no-message run passes "" and a failing run shows the
        // first message text.
        QVERIFY2(fx.face.shown.empty(), fx.face.shown.empty() ? "" : fx.face.shown[0].text.c_str());
        QTreeWidget* tree = test::Control<QTreeWidget>(&form, "TreeView");
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Company"));
        QTreeWidgetItem* tokyo = form.TreeItem(QStringLiteral("東京支店"));
        QVERIFY(tokyo);
        QCOMPARE(tokyo->parent()->text(0), QStringLiteral("営業部"));
        QCOMPARE(tokyo->child(0)->text(0), QStringLiteral("鈴木 花子"));
        tree->expandAll();
        form.TreeItem(QStringLiteral("営業部"))->setSelected(true);
        test::Control<QPushButton>(&form, "AddBtn")->click();
        // Adding 営業部 selects the three persons beneath it: kato and yamada directly, and suzuki
        // through 東京支店.
        QCOMPARE(form.SelectedList().size(), size_t(3));
        QCoreApplication::processEvents();
        Shoot(form, QStringLiteral("recipient-picker-directory.png"));
    }
};

QTEST_MAIN(AdsOptFormTest)
#include "AdsOptFormTest.moc"
