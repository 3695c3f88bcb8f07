// The backup and restore commands in the main window: connected and enabled for the users they
// are offered to, run from the menu, and the progress window with its cancel button. With
// RELAYDESK_SCREENSHOTS set to a folder, a picture of the progress window is saved there.
#include "shell/SessionScript.h"

#include "settings/ui/BackupForms.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "store/UserTable.h"
#include "util/Paths.h"

#include <QAction>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <memory>

using namespace rd;

namespace {

struct LoggedIn {
    test::SessionFixture f;
    std::unique_ptr<TGBDM> session;

    explicit LoggedIn(const char* id, const char* password)
    {
        TUserTable(f.server + "cb_user.gbd").SetPassword("Administrator", "kolve");
        f.AddUser("デモ商事/総務部/", "tanaka", "田中 一郎", "pw", true);
        f.AddUser("デモ商事/営業部/", "sato", "佐藤 次郎", "pw", false);
        session = std::make_unique<TGBDM>(f.folders, f.face, f.prompts, &f.credentials);
        f.prompts.logins.push_back({id, password});
        if (session->Start(false) != SessionStart::LoggedIn)
            qFatal("login failed");
    }
};

struct FolderAnswers : BackupDialogs {
    std::deque<std::string> paths;
    std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override
    {
        if (paths.empty())
            return std::nullopt;
        std::string p = paths.front();
        paths.pop_front();
        return p;
    }
    std::optional<std::string> SaveOrgChartFile() override { return std::nullopt; }
    std::optional<std::string> OpenOrgChartFile() override { return std::nullopt; }
};

} // namespace

class BackupFormsTest : public QObject {
    Q_OBJECT
private slots:
    void commandsAreEnabledForTheUsersTheyAreOfferedTo()
    {
        struct Case {
            const char* id;
            const char* password;
            bool boards, org;
        } cases[] = {
            {"sato", "pw", false, false}, {"tanaka", "pw", true, false}, {"Administrator", "kolve", true, true}};
        for (const Case& c : cases) {
            LoggedIn s(c.id, c.password);
            TMainForm form(*s.session, s.f.face, false);
            FolderAnswers dialogs;
            AttachBackupCommands(form, *s.session, s.f.face, dialogs);
            QVERIFY(form.CommandEnabled(MainCommand::BackupRelaydesk));
            QVERIFY(form.CommandEnabled(MainCommand::RestoreRelaydesk));
            QCOMPARE(form.CommandEnabled(MainCommand::BackupBoard), c.boards);
            QCOMPARE(form.CommandEnabled(MainCommand::RestoreBoard), c.boards);
            QCOMPARE(form.CommandEnabled(MainCommand::BackupOrgChart), c.org);
            QCOMPARE(form.CommandEnabled(MainCommand::RestoreOrgChart), c.org);
        }
    }

    void theMenuItemRunsTheBackup()
    {
        LoggedIn s("sato", "pw");
        TMainForm form(*s.session, s.f.face, false);
        FolderAnswers dialogs;
        AttachBackupCommands(form, *s.session, s.f.face, dialogs);
        const std::string target = s.f.dir / "backup";
        dialogs.paths = {target};
        s.f.face.shown.clear();
        form.MenuAction(MainCommand::BackupRelaydesk)->trigger();
        QCOMPARE(s.f.face.Texts(), std::vector<std::string>{backup_texts::kBackedUp});
        QVERIFY(FolderExists(target + "/回覧板"));
        QVERIFY(FolderExists(target + "/掲示板"));
    }

    void progressWindowCancels()
    {
        QWidget parent;
        parent.resize(500, 300);
        QtBackupDialogs dialogs(&parent);
        CopyProgress progress = dialogs.BeginCopy(true);
        QProgressDialog* window = dialogs.Progress();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("BackupProgressDialog"));
        QCOMPARE(window->windowTitle(), QStringLiteral("復元"));
        QVERIFY(progress(0, 10));
        QVERIFY(progress(3, 10));
        QCOMPARE(window->maximum(), 10);
        QCOMPARE(window->value(), 3);
        auto* cancel = window->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
        const QByteArray shots = qgetenv("RELAYDESK_SCREENSHOTS");
        if (!shots.isEmpty()) {
            window->show();
            QTest::qWait(100);
            window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/backup-progress.png"));
        }
        cancel->click();
        QVERIFY(!progress(4, 10));
        dialogs.EndCopy();
        QVERIFY(!dialogs.Progress());
        QVERIFY(progress(5, 10)); // nothing left to cancel
    }
};

QTEST_MAIN(BackupFormsTest)
#include "BackupFormsTest.moc"
