// The system settings dialog and the common settings dialog on screen: panels, enabling,
// messages and what OK writes.
#include "shell/SessionScript.h"

#include "settings/ui/SysOptForm.h"
#include "util/Ini.h"

#include "util/ui/RdNumEdit.h"

#include <QCheckBox>
#include <QListWidget>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <memory>

using namespace rd;

// Each test gets a fresh fixture and session from init, so settings written by one test never
// reach the next.
class SysOptFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SessionFixture> f;
    std::unique_ptr<TGBDM> session;

    // Does nothing unless RELAYDESK_SCREENSHOTS names a folder.
    void Shoot(QWidget& w, const QString& name)
    {
        const QByteArray dir = qgetenv("RELAYDESK_SCREENSHOTS");
        if (!dir.isEmpty())
            w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
    }

private slots:
    // The startup configuration is read before the session is built from the fixture's members.
    // The session is never started, so no user is logged in.
    void init()
    {
        f = std::make_unique<test::SessionFixture>();
        f->folders.ReadStartupConfig();
        session = std::make_unique<TGBDM>(f->folders, f->face, f->prompts, &f->credentials);
    }
    void cleanup()
    {
        // Torn down in reverse order of creation: the session goes first because it was built from
        // the fixture's members.
        session.reset();
        f.reset();
    }

    // Startup mode hides the login panel, and the server data edit starts from the fixture's
    // server folder. Turning the mode off and showing again brings the panel back, without the
    // credential note while a store is available.
    void startupModeHidesTheLoginPanel()
    {
        TSysOptForm form(*session);
        QCOMPARE(form.windowTitle(), QStringLiteral("システム設定"));
        form.SetStartupMode(true);
        form.show();
        QVERIFY(!form.UserPanel()->isVisible());
        QCOMPARE(form.ServerDataEdit()->text(), QString::fromStdString(f->server));
        Shoot(form, QStringLiteral("system-settings-startup.png"));
        form.hide();
        form.SetStartupMode(false);
        form.show();
        QVERIFY(form.UserPanel()->isVisible());
        QVERIFY(!form.CredentialNoteLabel()->isVisible());
        // Lets the re-shown dialog lay out and paint before the picture.
        QTest::qWait(50);
        Shoot(form, QStringLiteral("system-settings-menu.png"));
    }

    void theLoginEditsFollowTheCheckBox()
    {
        TSysOptForm form(*session);
        form.SetStartupMode(false);
        form.show();
        QVERIFY(!form.UserCheck()->isChecked());
        QVERIFY(!form.UserIDEdit()->isEnabled() && !form.PasswordEdit()->isEnabled());
        // Clicked near the left edge, where the check indicator sits, so the click toggles the
        // box.
        QTest::mouseClick(form.UserCheck(), Qt::LeftButton, {}, QPoint(5, form.UserCheck()->height() / 2));
        QVERIFY(form.UserCheck()->isChecked());
        QVERIFY(form.UserIDEdit()->isEnabled() && form.PasswordEdit()->isEnabled());
        QCOMPARE(form.PasswordEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(form.UserIDEdit()->maxLength(), 20);
    }

    // Two refusals in turn: a folder that does not exist, then an existing folder that is not a
    // data folder. Each one shows a message, leaves the dialog open and keeps what was typed.
    void refusedFolderKeepsTheDialogOpenWithTheEntries()
    {
        TSysOptForm form(*session);
        form.SetStartupMode(false);
        form.show();
        const QString typed = QString::fromStdString(f->dir / "nowhere");
        form.ServerDataEdit()->setText(typed);
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        QCOMPARE(f->face.Texts(), std::vector<std::string>{"指定したサーバーデータフォルダが存在しません。"});
        QVERIFY(form.isVisible());
        QCOMPARE(form.ServerDataEdit()->text(), typed);

        form.ServerDataEdit()->setText(QString::fromStdString(f->dir.Path()));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        QCOMPARE(f->face.Texts().back(), std::string("Relaydeskのデータフォルダを指定してください。"));
        QVERIFY(form.isVisible());
    }

    // A valid OK closes the dialog as accepted and shows no message. It writes the setting to the
    // home ini, the trimmed login ID to login.ini, and the password to the credential store under
    // the program folder.
    void okWritesTheSettingsAndTheAutomaticLogin()
    {
        TSysOptForm form(*session);
        form.SetStartupMode(false);
        form.show();
        form.ServerNoneQuitCheck()->setChecked(true);
        form.UserCheck()->click();
        form.UserIDEdit()->setText(QStringLiteral(" tanaka "));
        form.PasswordEdit()->setText(QStringLiteral("Pass-1"));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(f->face.shown.empty());
        QVERIFY(IniFile(f->home + "Relaydesk.ini").ReadBool("System", "ServerNoneQuit", false));
        QCOMPARE(IniFile(f->home + "login.ini").ReadString("System", "LoginID"), std::string("tanaka"));
        QCOMPARE(f->credentials.entries.at(f->folders.ProgramFolder()), std::string("Pass-1"));

        // Shown again, it shows what was stored.
        form.show();
        // Showing again reloads the edits from what OK stored.
        QVERIFY(form.UserCheck()->isChecked());
        QCOMPARE(form.UserIDEdit()->text(), QStringLiteral("tanaka"));
        QCOMPARE(form.PasswordEdit()->text(), QStringLiteral("Pass-1"));
        // reject closes the dialog without going through OK again.
        form.reject();
    }

    // With no credential store, the note label carries the store message with CRLF turned into LF,
    // as the label shows it. Ticking the check box then enables only the ID edit.
    void withoutACredentialStoreThePasswordIsOffAndTheDialogSaysWhy()
    {
        f->credentials.available = false;
        TSysOptForm form(*session);
        form.SetStartupMode(false);
        form.show();
        QVERIFY(form.CredentialNoteLabel()->isVisible());
        QCOMPARE(
            form.CredentialNoteLabel()->text(),
            QString::fromUtf8(SystemOptions::kNoCredentialStore).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        form.UserCheck()->click();
        QVERIFY(form.UserIDEdit()->isEnabled());
        QVERIFY(!form.PasswordEdit()->isEnabled());
        QTest::qWait(50);
        Shoot(form, QStringLiteral("system-settings-no-keychain.png"));
    }

    // Controls are found by object name; OK writes to the server's ini, not the home one.
    void commonSettingsDialog()
    {
        TServerOptForm form(*session);
        QCOMPARE(form.windowTitle(), QStringLiteral("共通設定"));
        auto* check = form.findChild<QCheckBox*>(QStringLiteral("WorkFlowAdminSendCheck"));
        QVERIFY(check);
        form.show();
        QVERIFY(!check->isChecked());
        QCOMPARE(check->text(), QStringLiteral("順次回覧時は管理者にも送付する"));
        check->setChecked(true);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("OkBtn")), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(IniFile(f->server + "Relaydesk.ini").ReadBool("System", "WorkFlowAdminSend", false));
        form.show();
        QVERIFY(check->isChecked());
        Shoot(form, QStringLiteral("common-settings.png"));
        form.hide();

        // The page of the new users' defaults: the server's boards to tick, an interval.
        std::ofstream(f->server + "掲示板/連絡.txt").put('\n');
        std::ofstream(f->server + "掲示板/予定.txt").put('\n');
        form.show();
        auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl"));
        QVERIFY(pages);
        QCOMPARE(pages->tabText(1), QStringLiteral("新規ユーザーの初期設定"));
        pages->setCurrentIndex(1);
        auto* timer = form.findChild<QCheckBox*>(QStringLiteral("NewTimerReceiveCheck"));
        auto* minutes = form.findChild<TRdNumEdit*>(QStringLiteral("NewReceiveTimeEdit"));
        auto* boards = form.findChild<QListWidget*>(QStringLiteral("NewBoardList"));
        QVERIFY(timer && minutes && boards);
        QCOMPARE(boards->count(), 2);
        timer->setChecked(true);
        minutes->SetText(QStringLiteral("10"));
        // Only one board is ticked, so the stored Boards value holds just that name.
        boards->findItems(QStringLiteral("連絡"), Qt::MatchExactly).front()->setCheckState(Qt::Checked);
        QTest::qWait(50);
        Shoot(form, QStringLiteral("common-settings-new-users.png"));
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("OkBtn")), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        const IniFile ini(f->server + "Relaydesk.ini");
        QVERIFY(ini.ReadBool("NewUser", "TimerReceive", false));
        // The expected value is written as long long so both QCOMPARE arguments have the same type
        // as ReadInteger's result.
        QCOMPARE(ini.ReadInteger("NewUser", "ReceiveTime", 0), 10LL);
        QCOMPARE(ini.ReadString("NewUser", "Boards"), std::string("連絡"));
    }
};

QTEST_MAIN(SysOptFormTest)
#include "SysOptFormTest.moc"
