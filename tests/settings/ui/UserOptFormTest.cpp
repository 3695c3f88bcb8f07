// The user settings dialog on screen: its pages and controls filled from the settings, the checks
// of OK keeping it open with nothing stored, Cancel dropping every change (groups included), and
// what OK stores. With RELAYDESK_SCREENSHOTS=<folder> it saves a picture of every page there.
#include "circular/CircularTables.h"
#include "settings/ui/UserOptForm.h"
#include "shell/SessionScript.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "support/WidgetLookup.h"
#include "util/Clock.h"
#include "util/Paths.h"
#include "util/ui/RdNumEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using namespace rd;

// Each test calls Start itself, so it chooses whether the user is an administrator. cleanup clears
// every hook record between tests.
class UserOptFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SessionFixture> fx;
    std::unique_ptr<TGBDM> session;
    std::unique_ptr<TUserOptForm> form;
    // The stored signature uses CRLF; the dialog shows it with LF, and OK hands it back with CRLF.
    std::string signature = "山田\r\n総務部";
    std::vector<std::string> storedSignatures;
    // Each preset the member picker was opened with, in call order.
    std::vector<std::vector<RecipientEntry>> pickerShown;
    // What the picker answers: no value stands for a cancelled picker, an empty list for no
    // members.
    std::optional<std::vector<RecipientEntry>> pickerAnswer;
    // Answers for text prompts, used front first.
    std::vector<std::string> inputAnswers;

    // Logs in one user, administrator or not, and creates the local circular tables before the
    // form exists. Every dialog the form would open is then replaced by a hook: signature read and
    // write, member picker, text input, font chooser and both board lists. Tests can then script
    // and record them without any window.
    void Start(bool admin)
    {
        fx = std::make_unique<test::SessionFixture>();
        fx->AddUser("会社/総務部/", "taro", "山田太郎", "pw", admin);
        fx->prompts.logins.push_back({"taro", "pw"});
        session = std::make_unique<TGBDM>(fx->folders, fx->face, fx->prompts, &fx->credentials);
        QCOMPARE(int(session->Start(false)), int(SessionStart::LoggedIn));
        EnsureLocalCircularTables(fx->folders);
        form = std::make_unique<TUserOptForm>(*session, false);
        auto& h = form->DialogHooks();
        h.signature = [this] { return signature; };
        h.setSignature = [this](const std::string& s) { storedSignatures.push_back(s); };
        h.pickMembers = [this](const std::vector<RecipientEntry>& pre) {
            pickerShown.push_back(pre);
            return pickerAnswer;
        };
        // Takes answers front first; once they run out, each prompt is answered as cancelled.
        h.inputText = [this](const std::string&, const std::string&) -> std::optional<std::string> {
            if (inputAnswers.empty())
                return std::nullopt;
            std::string a = inputAnswers.front();
            inputAnswers.erase(inputAnswers.begin());
            return a;
        };
        // Always returns the same 14 point italic font, whatever font it is given.
        h.chooseFont = [](const QFont&) -> std::optional<QFont> {
            QFont f(QStringLiteral("Noto Serif CJK JP"));
            f.setPointSize(14);
            f.setItalic(true);
            return f;
        };
        // One displayed board is missing from the server list, which is the case the display page
        // marks as deleted.
        h.serverBoards = [] { return std::vector<std::string>{"お知らせ", "予定表", "雑談"}; };
        h.displayBoards = [] { return std::vector<std::string>{"予定表", "旧掲示板"}; };
    }

    // A control of the dialog, by its object name.
    template <class T>
    T* Ctl(const char* name)
    {
        return test::Control<T>(form.get(), name);
    }

    void Show()
    {
        form->show();
        // Waits until the window is exposed, so visibility checks and pictures see it on screen. A
        // failing QVERIFY here returns only from Show, not from the calling test.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void Shoot(const QString& name)
    {
        const QByteArray dir = qgetenv("RELAYDESK_SCREENSHOTS");
        if (!dir.isEmpty())
            form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
    }

    // Reads the send group table back from its local file, in table order, so the tests see what
    // OK wrote to disk rather than what the combo shows.
    std::vector<std::string> StoredGroupNames()
    {
        TMemTable t;
        TFileDataSet(t).LoadPlain(LocalTablePath(fx->folders, schema::kSendGroup));
        std::vector<std::string> names;
        for (t.First(); !t.Eof(); t.Next())
            names.push_back(t.FieldByName(rd::field::kGroupName).AsString());
        return names;
    }

private slots:
    void init()
    {
        // A fixed clock keeps the date samples of the folder name format the same on every run.
        Clock::SetNowSource([] { return LocalDateTime{2024, 5, 10, 8, 7, 6}; });
    }
    void cleanup()
    {
        // Form, session and fixture are released in reverse order of creation, and the clock goes
        // back to its default source.
        form.reset();
        session.reset();
        fx.reset();
        storedSignatures.clear();
        pickerShown.clear();
        inputAnswers.clear();
        pickerAnswer.reset();
        Clock::SetNowSource({});
    }

    void pagesAndControlsShowTheSettings()
    {
        Start(false);
        // The settings are changed before Show because the dialog fills its controls from them
        // when it is shown.
        UserSettings& u = fx->folders.User;
        u.ReceiveTime = 7;
        u.TimerBackup = true;
        u.KeijiBackupDir = "/srv/wb";
        u.SendTimeDirFmt = "GGE年MM月DD日";
        u.StopCheckSelf = false;
        Show();
        QCOMPARE(form->windowTitle(), QStringLiteral("ユーザー設定"));
        QStringList pages;
        for (int i = 0; i < Ctl<QTabWidget>("PageControl")->count(); ++i)
            pages << Ctl<QTabWidget>("PageControl")->tabText(i);
        QCOMPARE(pages, (QStringList{QStringLiteral("全般"), QStringLiteral("回覧板設定"), QStringLiteral("回覧板作成"),
                                     QStringLiteral("回覧板グループ"), QStringLiteral("掲示板表示"),
                                     QStringLiteral("フォント")}));
        QCOMPARE(Ctl<QTabWidget>("PageControl")->currentIndex(), 0);
        QCOMPARE(Ctl<TRdNumEdit>("ReceiveTimeEdit")->Text(), QStringLiteral("7"));
        QVERIFY(Ctl<QCheckBox>("TimerBackupCheck")->isChecked());
        QVERIFY(!Ctl<QCheckBox>("StopCheckSelfCheck")->isChecked());
        QVERIFY(Ctl<QCheckBox>("ShowFileCopyDialogCheck")->isChecked());
        QCOMPARE(Ctl<QLineEdit>("ReadCommentEdit")->text(), QStringLiteral("確認しました。"));
        QCOMPARE(Ctl<QTextEdit>("SignatureEdit")->toPlainText(), QStringLiteral("山田\n総務部"));
        // A non-administrator sees the server board folder but cannot edit it.
        QCOMPARE(Ctl<QLineEdit>("KeijiBackupEdit")->text(), QStringLiteral("/srv/wb"));
        QVERIFY(!Ctl<QLineEdit>("KeijiBackupEdit")->isEnabled());
        QVERIFY(!Ctl<QPushButton>("KeijiBackBtn")->isEnabled());
        // The user's format matches the seventh of the nine preset entries. The sample label
        // follows the edit text as it changes and is empty for an empty format.
        QCOMPARE(Ctl<QComboBox>("SendTimeDirFmtCombo")->count(), 9);
        QCOMPARE(Ctl<QComboBox>("SendTimeDirFmtCombo")->itemText(6), QStringLiteral("GGE年MM月DD日"));
        QCOMPARE(Ctl<QLabel>("STDirSampleLabel")->text(), QStringLiteral("例：令和6年05月10日"));
        Ctl<QComboBox>("SendTimeDirFmtCombo")->setEditText(QStringLiteral("YYYY-MM"));
        QCOMPARE(Ctl<QLabel>("STDirSampleLabel")->text(), QStringLiteral("例：2024-05"));
        Ctl<QComboBox>("SendTimeDirFmtCombo")->setEditText(QString());
        QCOMPARE(Ctl<QLabel>("STDirSampleLabel")->text(), QString());
        QCOMPARE(Ctl<QLineEdit>("FontNameEdit1")->text(), QString::fromStdString(DefaultJapaneseFontName()));
        QCOMPARE(Ctl<QLineEdit>("FontSizeEdit3")->text(), QStringLiteral("9"));
        QVERIFY(Ctl<QLineEdit>("FontNameEdit1")->isReadOnly());
        QCOMPARE(Ctl<QLabel>("FontPanel2")->text(), QStringLiteral("Aaあぁアァ亜宇"));
    }

    // For each interval edit, a value of 5 keeps its zero note hidden and 0 shows it.
    void aZeroIntervalSaysTheCheckIsOff()
    {
        Start(false);
        Show();
        const std::pair<const char*, const char*> rows[] = {{"ReceiveTimeEdit", "ReceiveTimeZeroLabel"},
                                                            {"BackupTimeEdit", "BackupTimeZeroLabel"},
                                                            {"StopCheckTimeEdit", "StopCheckTimeZeroLabel"}};
        for (const auto& [editName, noteName] : rows) {
            auto* edit = Ctl<TRdNumEdit>(editName);
            auto* note = Ctl<QLabel>(noteName);
            edit->SetText(QStringLiteral("5"));
            QVERIFY2(note->isHidden(), editName);
            edit->SetText(QStringLiteral("0"));
            QVERIFY2(!note->isHidden(), editName);
            QVERIFY(note->text().startsWith(QStringLiteral("（0 のときは")));
        }
    }

    // The backup folder is checked only when timer backup is on; with a missing folder, OK shows
    // the message and stores nothing. That includes the valid interval typed just before and the
    // signature.
    void okWithAMissingBackupFolderStoresNothing()
    {
        Start(false);
        Show();
        const UserSettings before = fx->folders.User;
        Ctl<QCheckBox>("TimerBackupCheck")->setChecked(true);
        Ctl<QLineEdit>("RDBackupEdit")->setText(QString::fromStdString(fx->dir / "missing"));
        Ctl<TRdNumEdit>("ReceiveTimeEdit")->SetText(QStringLiteral("9"));
        Ctl<QTabWidget>("PageControl")->setCurrentIndex(2);
        QTest::mouseClick(Ctl<QPushButton>("OKBtn"), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(fx->face.shown.back().text),
                 QStringLiteral("Relaydeskデータ バックアップフォルダに指定したフォルダが存在しません。"));
        QVERIFY(form->isVisible());
        QCOMPARE(Ctl<QTabWidget>("PageControl")->currentIndex(), 2); // stays on the page the user was on
        QVERIFY(fx->folders.User == before);
        QVERIFY(storedSignatures.empty());
    }

    // A group made through the hooks appears in the combo, yet Cancel writes no groups. Showing
    // the dialog again reloads from the stored state, so both the group and the check are gone.
    void cancelLeavesEverythingAsItWas()
    {
        Start(false);
        Show();
        const UserSettings before = fx->folders.User;
        Ctl<QCheckBox>("StartHideCheck")->setChecked(true);
        Ctl<QLineEdit>("ReadCommentEdit")->setText(QStringLiteral("了解"));
        inputAnswers = {"営業"};
        pickerAnswer = std::vector<RecipientEntry>{{"taro", "山田太郎"}};
        form->GrNewBtnClick();
        QCOMPARE(Ctl<QComboBox>("GroupCombo")->count(), 1);
        QCOMPARE(Ctl<QListWidget>("UserListBox")->item(0)->text(), QStringLiteral("山田太郎"));
        QTest::mouseClick(Ctl<QPushButton>("CancelBtn"), Qt::LeftButton);
        QCOMPARE(form->result(), int(QDialog::Rejected));
        QVERIFY(fx->folders.User == before);
        QVERIFY(storedSignatures.empty());
        QVERIFY(StoredGroupNames().empty());
        // Shown again: the group created in the cancelled visit is gone.
        Show();
        QCOMPARE(Ctl<QComboBox>("GroupCombo")->count(), 0);
        QVERIFY(!Ctl<QCheckBox>("StartHideCheck")->isChecked());
    }

    // Run as administrator, so the server board folder is editable. The group steps use the three
    // input answers in order: the first New takes the first name and a member, and the second
    // takes the second name but its picker is cancelled, leaving one group. The rename takes the
    // third answer, stored trimmed.
    void okStoresTheValuesAndWritesTheGroups()
    {
        Start(true);
        Show();
        QVERIFY(Ctl<QLineEdit>("KeijiBackupEdit")->isEnabled());
        Ctl<QCheckBox>("TimerReceiveCheck")->setChecked(true);
        Ctl<TRdNumEdit>("ReceiveTimeEdit")->SetText(QStringLiteral("3"));
        Ctl<TRdNumEdit>("StopCheckTimeEdit")->SetText(QString()); // an empty number keeps the former one
        Ctl<QLineEdit>("ReadCommentEdit")->setText(QStringLiteral("　了解しました "));
        Ctl<QTextEdit>("SignatureEdit")->setPlainText(QStringLiteral("新しい署名\n二行目"));
        Ctl<QCheckBox>("TrayNotifyCheck")->setChecked(false);
        inputAnswers = {" 営業 ", "総務", "  総務部  "};
        pickerAnswer = std::vector<RecipientEntry>{{"taro", "山田太郎"}};
        form->GrNewBtnClick();
        pickerAnswer.reset(); // a cancelled picker abandons the new group
        form->GrNewBtnClick();
        QCOMPARE(Ctl<QComboBox>("GroupCombo")->count(), 1);
        pickerAnswer = std::vector<RecipientEntry>{};
        Ctl<QComboBox>("GroupCombo")->setCurrentIndex(0);
        form->GrReNameBtnClick();
        QCOMPARE(Ctl<QComboBox>("GroupCombo")->currentText(), QStringLiteral("総務部"));
        // The picker opens with the group's current member, and the empty answer leaves the group
        // with no members.
        form->GrEditBtnClick();
        QCOMPARE(pickerShown.back(), (std::vector<RecipientEntry>{{"taro", "山田太郎"}}));
        QCOMPARE(Ctl<QListWidget>("UserListBox")->count(), 0);
        // FontBtnClick(1) sets one font from the chooser hook. The queued Ok confirms copying it
        // to the other fonts, which is why the third font's size now reads 14.
        form->FontBtnClick(1);
        fx->face.QueueAnswer(Answer::Ok);
        form->FontSameBtnClick(1);
        QCOMPARE(Ctl<QLineEdit>("FontNameEdit1")->text(), QStringLiteral("Noto Serif CJK JP"));
        QCOMPARE(Ctl<QLineEdit>("FontSizeEdit3")->text(), QStringLiteral("14"));
        QTest::mouseClick(Ctl<QPushButton>("OKBtn"), Qt::LeftButton);
        QCOMPARE(form->result(), int(QDialog::Accepted));
        const UserSettings& u = fx->folders.User;
        QVERIFY(u.TimerReceive);
        QCOMPARE(u.ReceiveTime, 3);
        // Cleared just before OK, the stop check interval keeps its former value of 120.
        QCOMPARE(u.StopCheckTime, 120);
        // Both the ideographic space in front and the ASCII space at the end are trimmed.
        QCOMPARE(u.ReadComment, std::string("了解しました"));
        QVERIFY(!u.TrayNotify);
        QCOMPARE(u.CBEdit.name, std::string("Noto Serif CJK JP"));
        QVERIFY(u.WBDisp.italic);
        QCOMPARE(u.WBDisp.size, 14);
        QCOMPARE(storedSignatures, (std::vector<std::string>{"新しい署名\r\n二行目"}));
        // Only the renamed group is written; the abandoned one left nothing behind.
        QCOMPARE(StoredGroupNames(), (std::vector<std::string>{"総務部"}));
    }

    // A displayed board gone from the server is marked deleted; removing it drops it for good,
    // and OK hands the page's list over.
    void displayPageEditsTheDisplayList()
    {
        // The hand-over hook is set before Show, so OK's call is caught.
        Start(false);
        std::vector<std::vector<std::string>> handedOver;
        form->DialogHooks().setDisplayBoards = [&](const std::vector<std::string>& v) { handedOver.push_back(v); };
        Show();
        auto texts = [](QListWidget* list) {
            QStringList t;
            for (int i = 0; i < list->count(); ++i)
                t << list->item(i)->text();
            return t;
        };
        QCOMPARE(texts(Ctl<QListWidget>("SelectList")),
                 (QStringList{QStringLiteral("予定表"), QStringLiteral("旧掲示板(削除)")}));
        QCOMPARE(texts(Ctl<QListWidget>("AllList")), (QStringList{QStringLiteral("お知らせ"), QStringLiteral("雑談")}));
        // Row 1 is made both current and selected, since the buttons act on the list's selection.
        Ctl<QListWidget>("SelectList")->setCurrentRow(1);
        Ctl<QListWidget>("SelectList")->item(1)->setSelected(true);
        // The deleted-marked board is gone from the server, so removing it does not put it back in
        // the server list.
        form->WBDeleteBtnClick();
        QCOMPARE(texts(Ctl<QListWidget>("SelectList")), (QStringList{QStringLiteral("予定表")}));
        QCOMPARE(texts(Ctl<QListWidget>("AllList")), (QStringList{QStringLiteral("お知らせ"), QStringLiteral("雑談")}));
        Ctl<QListWidget>("AllList")->setCurrentRow(1);
        Ctl<QListWidget>("AllList")->item(1)->setSelected(true);
        // Adding moves the second server board to the end of the displayed list, and OK hands over
        // the list once.
        form->WBAddBtnClick();
        QTest::mouseClick(Ctl<QPushButton>("OKBtn"), Qt::LeftButton);
        QCOMPARE(handedOver, (std::vector<std::vector<std::string>>{{"予定表", "雑談"}}));
    }

    // Runs its size checks even without RELAYDESK_SCREENSHOTS; only the pictures are skipped then.
    // A group is made first so the group page is not empty.
    void screenshotsOfEveryPage()
    {
        Start(true);
        fx->folders.User.SendTimeDirFmt = "YYYY年MM月DD日";
        inputAnswers = {"営業部"};
        pickerAnswer = std::vector<RecipientEntry>{{"taro", "山田太郎"}, {"hanako", "佐藤花子"}};
        Show();
        form->GrNewBtnClick();
        const char* names[] = {"general", "circular", "compose", "groups", "boards", "fonts"};
        for (int i = 0; i < Ctl<QTabWidget>("PageControl")->count(); ++i) {
            Ctl<QTabWidget>("PageControl")->setCurrentIndex(i);
            // Gives the newly selected page time to lay out before its sizes are compared.
            QTest::qWait(20);
            // Nothing is cut off: the page fits the dialog at its own size.
            QWidget* page = Ctl<QTabWidget>("PageControl")->widget(i);
            QVERIFY2(page->minimumSizeHint().width() <= page->width() &&
                         page->minimumSizeHint().height() <= page->height(),
                     names[i]);
            Shoot(QStringLiteral("user-settings-%1.png").arg(QString::fromUtf8(names[i])));
        }
    }
};

QTEST_MAIN(UserOptFormTest)
#include "UserOptFormTest.moc"
