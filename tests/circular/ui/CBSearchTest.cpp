// The circular board's search in the main window: results of every folder with their folder,
// a result opened as in its folder, the filters, clearing back to the folder shown before, and
// "CSVに出力" through its dialog. With RELAYDESK_SCREENSHOTS=<folder> it saves pictures of the
// results and of the dialog there.
#include "circular/CircularBoard.h"
#include "circular/ui/CBMainFrame.h"
#include "circular/ui/CsvExportForm.h"
#include "circular/ui/FrameControls.h"
#include "circular/ui/FrameSession.h"
#include "shell/SessionScript.h"
#include "shell/ui/MainForm.h"
#include "util/Codec.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace rd;
using namespace rd::test;

namespace {

// Each test slot calls Start for a fresh fixture, session and window, and cleanup drops them all
// again, so no circular or folder state carries over from one test to the next.
class CBSearchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::SessionFixture> fx;
    std::unique_ptr<TGBDM> session;
    std::unique_ptr<TMainForm> main;
    // Points into the window built in Start; the test never deletes it, and cleanup only clears
    // the pointer after the window is gone.
    TCBMainFrame* frame = nullptr;

    // Taro sends three circulars and then receives. He is a recipient of the first two but not of
    // the 忘年会 one, which goes only to hanako, so 未確認 ends up holding exactly 2.
    void Start()
    {
        fx = std::make_unique<test::SessionFixture>();
        session = test::LogInTaroOfThree(*fx);
        QVERIFY(session);
        main = std::make_unique<TMainForm>(*session, fx->face, false);
        frame = new TCBMainFrame(*session, fx->face);
        frame->AttachTo(*main);
        QVERIFY(test::ShowMainWindow(*main));
        Send("全社会議のお知らせ", "明日１０時から会議です。", {{"taro", "山田太郎"}, {"hanako", "佐藤花子"}});
        Send("ＰＣ更新のお願い", "Windows11へ移行します。", {{"taro", "山田太郎"}, {"jiro", "鈴木次郎"}});
        Send("忘年会の出欠", "会費は5000円です。", {{"hanako", "佐藤花子"}});
        main->MenuAction(MainCommand::Receive)->trigger();
        QCOMPARE(frame->FolderCount("未確認"), 2);
    }

    // An empty id from SaveToOutbox means the save failed, so sending is only tried with a real
    // id.
    void Send(const char* subject, const char* remark, std::vector<RecipientEntry> to)
    {
        OutboxCircular c;
        c.recipients = std::move(to);
        c.subject = subject;
        c.remark = remark;
        const std::string gbid = frame->Board().SaveToOutbox(c);
        QVERIFY(!gbid.empty());
        QVERIFY(frame->Board().SendOutbox(gbid));
    }

    // Return in the main window's search field is what starts the search over every folder.
    void Search(const QString& words)
    {
        auto* edit = Control<QLineEdit>(main.get(), "SearchEdit");
        edit->setText(words);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Column 4 holds each row's folder and is visible only while searching.
    QStringList Folders() { return HeaderTexts(frame, 4); }

    // Without the variable this returns at once. processEvents lets pending repaints finish so the
    // picture shows the current state.
    void Shoot(QWidget* w, const char* file)
    {
        const QByteArray dir = qgetenv("RELAYDESK_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        QApplication::processEvents();
        QVERIFY(w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(file)));
    }

private slots:
    // The folder models are freed while the window still exists. Then the window goes before the
    // session and the session before the fixture, since the window was built on both.
    void cleanup()
    {
        if (main)
            main->Circular()->FreeFolderModels();
        main.reset();
        session.reset();
        fx.reset();
        frame = nullptr;
    }

    void resultsOfEveryFolderAndBackToTheFolderShownBefore()
    {
        Start();
        // Taro sent all three circulars, so 送信済 shows 3. That status text is kept to check that
        // ending the search brings it back unchanged.
        frame->SelectFolder("送信済");
        const QString sentStatus = Control<QLabel>(frame, "StatusPanel1")->text();
        QCOMPARE(sentStatus, QStringLiteral("[送信済] - 3件"));

        Search(QStringLiteral("会議"));
        QVERIFY(frame->Searching());
        // 会議 matches only the first circular, yet it yields three rows: one each from 未確認, 回覧中 and
        // 送信済, all the folders it sits in.
        QCOMPARE(Folders(),
                 (QStringList{QStringLiteral("未確認"), QStringLiteral("回覧中"), QStringLiteral("送信済")}));
        QVERIFY(!HeaderList(frame)->isColumnHidden(4));
        QCOMPARE(Control<QLabel>(frame, "StatusPanel1")->text(), QStringLiteral("[検索結果] - 3件"));
        QVERIFY(HeaderBold(frame, 0)); // not yet opened in 未確認

        // Opened as in its folder: details, the read mark, the commands of that folder.
        SelectHeaderRow(frame, 0);
        QCOMPARE(Control<QLabel>(frame, "SubjectLabel")->text(), QStringLiteral("全社会議のお知らせ"));
        QCOMPARE(QString::fromStdString(frame->CurrentFolder()), QStringLiteral("未確認"));
        QCOMPARE(QString::fromStdString(frame->Shown().Folder()), QStringLiteral("未確認"));
        // Opening the row marks it read, so it is no longer bold.
        QVERIFY(!HeaderBold(frame, 0));
        SelectHeaderRow(frame, 2);
        QCOMPARE(QString::fromStdString(frame->CurrentFolder()), QStringLiteral("送信済"));
        AddHeaderRow(frame, 0);
        QVERIFY(frame->CurrentFolder().empty()); // two folders

        // Width and case; the filters.
        Search(QStringLiteral("ｐｃ　windows１１"));
        QCOMPARE(static_cast<int>(HeaderTexts(frame, 1).count(QStringLiteral("ＰＣ更新のお願い"))), 3);
        Control<QToolButton>(main.get(), "SearchFilterBtn")->click();
        QVERIFY(Control<QWidget>(frame, "SearchFilterBar")->isVisible());
        Control<QComboBox>(frame, "SearchFolderCombo")->setCurrentText(QStringLiteral("回覧中"));
        QCOMPARE(Folders(), QStringList{QStringLiteral("回覧中")});
        Control<QLineEdit>(main.get(), "SearchEdit")->clear();
        Control<QComboBox>(frame, "SearchStateCombo")->setCurrentText(QStringLiteral("確認待ち"));
        // With the words cleared, the state filter alone keeps the search going over 回覧中.
        QCOMPARE(HeaderRowCount(frame), 3); // every circular in 回覧中 waits: filters alone search
        Control<QComboBox>(frame, "SearchFolderCombo")->setCurrentIndex(0);
        // Index 0 lifts the folder filter. 5000円 is only in the 忘年会 remark, and taro is not its
        // recipient, so it shows twice: in 回覧中 and in 送信済.
        Search(QStringLiteral("5000円"));
        QCOMPARE(HeaderTexts(frame, 1), (QStringList{QStringLiteral("忘年会の出欠"), QStringLiteral("忘年会の出欠")}));
        SelectHeaderRow(frame, 0);
        Shoot(main.get(), "cb-search.png");

        // Esc in the field: the words and filters go, the folder shown before comes back.
        Control<QLineEdit>(main.get(), "SearchEdit")->setFocus(); // Esc is the field's own key
        QTest::keyClick(Control<QLineEdit>(main.get(), "SearchEdit"), Qt::Key_Escape);
        QVERIFY(!frame->Searching());
        // The view returns to the folder shown before the first search, not to the folder of the
        // selected result.
        QCOMPARE(QString::fromStdString(frame->CurrentFolder()), QStringLiteral("送信済"));
        QVERIFY(HeaderList(frame)->isColumnHidden(4));
        QCOMPARE(Control<QLabel>(frame, "StatusPanel1")->text(), sentStatus);
        QVERIFY(!Control<QWidget>(frame, "SearchFilterBar")->isVisible());
        QCOMPARE(Control<QComboBox>(frame, "SearchStateCombo")->currentIndex(), 0);

        // Choosing a folder in the tree ends a search too, showing that folder.
        Search(QStringLiteral("会議"));
        QVERIFY(frame->Searching());
        frame->SelectFolder("回覧中");
        QVERIFY(!frame->Searching());
        QCOMPARE(Control<QLabel>(frame, "StatusPanel1")->text(), QStringLiteral("[回覧中] - 3件"));
        QVERIFY(Control<QLineEdit>(main.get(), "SearchEdit")->text().isEmpty());
        // Any message shown during the test fails it, and its text becomes the failure reason.
        QVERIFY2(fx->face.shown.empty(), fx->face.shown.empty() ? "" : fx->face.shown.front().text.c_str());
    }

    void exportThroughTheDialog()
    {
        Start();
        frame->SelectFolder("回覧中");
        SelectHeaderRow(frame, HeaderRowOf(frame, QStringLiteral("全社会議のお知らせ")));
        const std::string sjis = fx->dir / "回覧者.csv";
        TCsvExportForm* form = frame->ExportForm();
        // The trigger below does not return until the dialog closes, so the checks and the OK
        // click are queued to run inside the dialog's own event loop.
        QTimer::singleShot(0, form, [&] {
            // These are the defaults: the selected circular's recipients, in UTF-8, with a file
            // name built from its subject.
            QVERIFY(Control<QRadioButton>(form, "RecipientsRadio")->isChecked());
            QVERIFY(Control<QRadioButton>(form, "Utf8Radio")->isChecked());
            QVERIFY(
                Control<QLineEdit>(form, "FileEdit")->text().endsWith(QStringLiteral("回覧者_全社会議のお知らせ.csv")));
            Control<QRadioButton>(form, "ShiftJisRadio")->setChecked(true);
            Control<QLineEdit>(form, "FileEdit")->setText(QString::fromStdString(sjis));
            Shoot(form, "csv-export-dialog.png");
            Control<QPushButton>(form, "OkBtn")->click();
        });
        Control<QAction>(frame, "ExportMenuP")->trigger();
        // The Shift_JIS output is turned back into UTF-8 before the texts are compared.
        const std::string text = Cp932ToUtf8(ReadWholeFile(sjis));
        // rfind at position 0 is a starts-with check. Taro is the first recipient, and his
        // confirmation time follows unchecked.
        QVERIFY(text.rfind("順番,氏名,ID,確認日時,コメント,状態\r\n1,山田太郎,taro,", 0) == 0);
        // Hanako has not confirmed yet, so her time and comment are empty.
        QVERIFY(text.find("2,佐藤花子,hanako,,,未確認\r\n") != std::string::npos);

        // The whole folder, in UTF-8 with its byte order mark.
        const std::string all = fx->dir / "回覧中.csv";
        // The same form object serves the second export, so only the choices that differ are set.
        QTimer::singleShot(0, form, [&] {
            Control<QRadioButton>(form, "AllRadio")->setChecked(true);
            Control<QLineEdit>(form, "FileEdit")->setText(QString::fromStdString(all));
            Control<QPushButton>(form, "OkBtn")->click();
        });
        Control<QAction>(frame, "ExportMenuP")->trigger();
        const std::string list = ReadWholeFile(all);
        QVERIFY(list.rfind("\xEF\xBB\xBF作成日時,差出人,件名,種別,宛先数,確認済数,未確認の宛先\r\n", 0) == 0);
        // The leading comma follows the unchecked creation time. The row reads: 一斉 type, 1
        // recipient, 0 confirmed, hanako still unconfirmed.
        QVERIFY(list.find(",山田太郎,忘年会の出欠,一斉,1,0,佐藤花子\r\n") != std::string::npos);
        QVERIFY2(fx->face.shown.empty(), fx->face.shown.empty() ? "" : fx->face.shown.front().text.c_str());
    }
};

} // namespace

QTEST_MAIN(CBSearchTest)
#include "CBSearchTest.moc"
