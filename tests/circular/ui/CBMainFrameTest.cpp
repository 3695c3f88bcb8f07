// The circular board frame in the main window: a circular sent with the engine to the logged-in
// user arrives through "受信", counts in the tree, stands bold in 未確認 until selected and shows
// its details. With RELAYDESK_SCREENSHOTS=<folder> it also fills every folder and saves pictures
// of the main window there.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/ui/CBMainFrame.h"
#include "circular/ui/FrameControls.h"
#include "circular/ui/FrameSession.h"
#include "shell/SessionScript.h"
#include "shell/ui/MainForm.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "support/OtherClient.h"
#include "util/Clock.h"
#include "util/Ini.h"
#include "util/Paths.h"
#include "util/Text.h"
#include "util/ui/SortListView.h"
#include "util/ui/SortTreeView.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace rd;
using namespace rd::test;

namespace {

// Records the texts the status panel painted while a command ran.
class PaintedTexts : public QObject {
public:
    // Filters the label's own events, so every paint of the status panel passes through
    // eventFilter.
    explicit PaintedTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList texts;
    std::function<void()> onPaint; // looks at the window while the command runs

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Records only a nonempty text that differs from the last one recorded, so repeated paints
        // of the same progress text appear once.
        if (watched == label_ && event->type() == QEvent::Paint && !label_->text().isEmpty() &&
            (texts.isEmpty() || texts.back() != label_->text())) {
            texts << label_->text();
            // onPaint runs while the command that caused the paint is still running, so it can
            // check the window state mid-command.
            if (onPaint)
                onPaint();
        }
        // Returning false lets the paint go on to the label as usual.
        return false;
    }

private:
    QLabel* label_;
};

using test::OtherClient;

// The main window's size on a first start (the tests' windows are larger).
const QSize kDefaultMainSize(760, 712);

// Collects one column of every top-level row in display order, so a whole column can be compared
// as a list.
QStringList Texts(QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

} // namespace

class CBMainFrameTest : public QObject {
    Q_OBJECT

private:
    // Rebuilt by Start for each test and destroyed by Finish through cleanup, so no state carries
    // from one test to the next.
    std::unique_ptr<test::SessionFixture> fx;
    std::unique_ptr<TGBDM> session;
    std::unique_ptr<TMainForm> main;
    TCBMainFrame* frame = nullptr;

    // `beforeWindow` runs once the user is logged in, before the main window exists.
    void Start(const std::function<void()>& beforeWindow = {})
    {
        // A new fixture and login for each test. Then the optional hook runs, then the window is
        // built and the frame is attached before showing.
        fx = std::make_unique<test::SessionFixture>();
        session = test::LogInTaroOfThree(*fx);
        QVERIFY(session);
        if (beforeWindow)
            beforeWindow();
        main = std::make_unique<TMainForm>(*session, fx->face, false);
        frame = new TCBMainFrame(*session, fx->face);
        frame->AttachTo(*main);
        QVERIFY(test::ShowMainWindow(*main));
    }

    // Frees the folder models first, then destroys the window, session and fixture in reverse
    // order of creation. frame is cleared so no later test reaches the old one.
    void Finish()
    {
        if (main)
            main->Circular()->FreeFolderModels();
        main.reset();
        session.reset();
        fx.reset();
        frame = nullptr;
    }

    // Searches only the root's direct children by their shown name, and returns nullptr when no
    // folder has that name.
    QTreeWidgetItem* Folder(const QString& name)
    {
        QTreeWidgetItem* root = Control<TFolderTreeView>(frame, "FolderTreeView")->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == name)
                return root->child(i);
        return nullptr;
    }

private slots:
    // Runs after every test function, also after a failed one.
    void cleanup() { Finish(); }

    void treeHasTheUserAndTheSevenFolders()
    {
        Start();
        QTreeWidgetItem* root = Control<TFolderTreeView>(frame, "FolderTreeView")->topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("山田太郎"));
        QCOMPARE(root->childCount(), 7);
        QCOMPARE(QString::fromStdString(frame->CurrentFolder()), QStringLiteral("未確認"));
        QCOMPARE(Control<QLabel>(frame, "StatusPanel1")->text(), QStringLiteral("[未確認] - 0件"));
        QCOMPARE(frame->FolderCount("未確認"), 0);
        QCOMPARE(frame->FolderCount("確認済"), -1);
        QVERIFY(main->CommandEnabled(MainCommand::Receive));
        QVERIFY(main->CommandEnabled(MainCommand::SendReceive));
        QVERIFY(main->CommandEnabled(MainCommand::SendOutbox));
        // Commands built elsewhere are offered only once their entry point is set, even after
        // the frame joined the window.
        QVERIFY(!main->CommandEnabled(MainCommand::NewBroadcast));
        QVERIFY(!main->CommandEnabled(MainCommand::Confirm));
        bool sequential = false;
        // Setting the newCircular hook and then calling UpdateCommandState enables NewSequential.
        // Triggering it passes true for a sequential circular.
        frame->CommandHooks().newCircular = [&](bool s) { sequential = s; };
        frame->UpdateCommandState();
        QVERIFY(main->CommandEnabled(MainCommand::NewSequential));
        main->MenuAction(MainCommand::NewSequential)->trigger();
        QVERIFY(sequential);
        // Confirm stays off, since its hook was never set.
        QVERIFY(!main->CommandEnabled(MainCommand::Confirm));
        QVERIFY(!Control<QAction>(frame, "ReadOkMenuP")->isEnabled());
        QVERIFY(fx->face.shown.empty());
    }

    void sentToMyselfArrivesThroughReceive()
    {
        Start();
        PaintedTexts progress(Control<QLabel>(frame, "StatusPanel1"));
        OutboxCircular c;
        c.recipients = {{"taro", "山田太郎"}, {"hanako", "佐藤花子"}};
        c.subject = "会議のお知らせ";
        c.remark = "明日10時から会議です。\r\n資料をご確認ください。";
        c.attachments = {"//fileserver/share/会議/議事録.pdf"};
        // SaveToOutbox returns the new gbid, and an empty string on failure.
        const std::string gbid = frame->Board().SaveToOutbox(c);
        QVERIFY(!gbid.empty());
        // Tells the frame the outbox changed, which brings the 送信 count to 1.
        frame->OutboxSaved(true);
        QCOMPARE(frame->FolderCount("送信"), 1);

        bool enabledWhileSending = false;
        // Checked at each new progress text. A single moment with either send command enabled
        // makes the flag true for good.
        progress.onPaint = [&] {
            enabledWhileSending |= main->CircularToolAction(MainCommand::SendOutbox)->isEnabled() ||
                                   main->CircularToolAction(MainCommand::SendReceive)->isEnabled();
        };
        main->MenuAction(MainCommand::SendOutbox)->trigger();
        progress.onPaint = nullptr;
        QVERIFY(!enabledWhileSending);
        QCOMPARE(frame->FolderCount("送信"), 0);
        QCOMPARE(frame->FolderCount("回覧中"), 1);
        // Sending paints one progress text per recipient, in the form "subject - recipient name".
        QVERIFY(progress.texts.contains(QStringLiteral("会議のお知らせ - 山田太郎")));
        QVERIFY(progress.texts.contains(QStringLiteral("会議のお知らせ - 佐藤花子")));
        QVERIFY2(main->CircularToolAction(MainCommand::SendOutbox)->isEnabled(), "enabled again after sending");
        // The progress goes and the shown folder's count comes back.
        QCOMPARE(Control<QLabel>(frame, "StatusPanel1")->text(), QStringLiteral("[未確認] - 0件"));

        // The circular sent to the logged-in user arrives in 未確認, while the sent copy stays in
        // 回覧中.
        main->MenuAction(MainCommand::Receive)->trigger();
        QVERIFY(progress.texts.contains(QStringLiteral("受信中...")));
        QVERIFY2(fx->face.shown.empty(), fx->face.shown.empty() ? "" : fx->face.shown.front().text.c_str());
        QCOMPARE(frame->FolderCount("未確認"), 1);
        QCOMPARE(frame->FolderCount("回覧中"), 1);
        QVERIFY(main->CommandEnabled(MainCommand::Receive));

        // 未確認 is shown: the new circular stands there, bold until selected.
        QCOMPARE(HeaderRowCount(frame), 1);
        QCOMPARE(HeaderText(frame, 0, 1), QStringLiteral("会議のお知らせ"));
        QCOMPARE(HeaderText(frame, 0, 2), QStringLiteral("山田太郎"));
        QVERIFY(HeaderBold(frame, 0));
        // Image index 0 marks a row with attachments.
        QCOMPARE(HeaderImage(frame, 0), 0); // attachments
        // The status bar tells what the receive brought.
        QCOMPARE(Control<QLabel>(frame, "StatusPanel1")->text(), QStringLiteral("新着の回覧板が1件あります。"));
        // Nothing is selected yet after the receive, so the detail labels are empty.
        QVERIFY(Control<QLabel>(frame, "SubjectLabel")->text().isEmpty());

        // Selecting the row clears its bold at once. The stored read mark follows at the next
        // reload, as checked below.
        SelectHeaderRow(frame, 0);
        QVERIFY(!HeaderBold(frame, 0));
        QCOMPARE(Control<QLabel>(frame, "SubjectLabel")->text(), QStringLiteral("会議のお知らせ"));
        QVERIFY(Control<QLabel>(frame, "CreateUserLabel")->text().startsWith(QStringLiteral("山田太郎　　　日時：　")));
        // CRLF in the stored remark is shown as a single line break.
        QCOMPARE(Control<QTextEdit>(frame, "RemarkEdit")->toPlainText(),
                 QStringLiteral("明日10時から会議です。\n資料をご確認ください。"));
        // The send info panel stays hidden for a received circular, while the attachment list is
        // shown.
        QVERIFY(!Control<QWidget>(frame, "SendInfoPanel")->isVisibleTo(frame));
        QVERIFY(Control<QListWidget>(frame, "FileListView")->isVisibleTo(frame));
        QCOMPARE(Control<QListWidget>(frame, "FileListView")->count(), 1);
        QCOMPARE(Control<QListWidget>(frame, "FileListView")->item(0)->text(), QStringLiteral("議事録.pdf"));
        Control<QListWidget>(frame, "FileListView")->setCurrentRow(0);
        QCOMPARE(Control<QLabel>(frame, "StatusPanel2")->text(), QStringLiteral("//fileserver/share/会議/議事録.pdf"));
        QCOMPARE(Texts(Control<TSortListView>(frame, "UserListView"), 1),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(Texts(Control<TSortListView>(frame, "UserListView"), 2),
                 (QStringList{QStringLiteral("山田太郎"), QStringLiteral("佐藤花子")}));
        QCOMPARE(Texts(Control<TSortListView>(frame, "UserListView"), 5),
                 (QStringList{QStringLiteral("済"), QStringLiteral("済")}));
        QCOMPARE(Control<QTabWidget>(frame, "PageControl")->currentIndex(), 0);

        // The read mark is written at the next reload and survives it.
        frame->SelectFolder("回覧中");
        // Opening 回覧中 switches to the recipients tab (index 1). 未確認 showed the first tab.
        QCOMPARE(Control<QTabWidget>(frame, "PageControl")->currentIndex(), 1);
        QCOMPARE(HeaderRowCount(frame), 1);
        QVERIFY2(!HeaderBold(frame, 0), "never bold outside 未確認");
        frame->SelectFolder("未確認");
        QVERIFY(!HeaderBold(frame, 0));
        QCOMPARE(frame->FolderCount("未確認"), 1); // read circulars still count

        // The selection stays across a refresh; the root empties the list.
        SelectHeaderRow(frame, 0);
        // The selection is restored by gbid after the reload, so the details stay on the same
        // circular.
        frame->RefreshFolder("未確認");
        QCOMPARE(QString::fromStdString(frame->SelectedGbid()), QString::fromStdString(gbid));
        QCOMPARE(Control<QLabel>(frame, "SubjectLabel")->text(), QStringLiteral("会議のお知らせ"));
        // Selecting the tree's root item shows no folder: the list, status text and details all
        // empty.
        Control<TFolderTreeView>(frame, "FolderTreeView")
            ->setCurrentItem(Control<TFolderTreeView>(frame, "FolderTreeView")->topLevelItem(0));
        QCOMPARE(HeaderRowCount(frame), 0);
        QVERIFY(Control<QLabel>(frame, "StatusPanel1")->text().isEmpty());
        QVERIFY(Control<QLabel>(frame, "SubjectLabel")->text().isEmpty());
        QVERIFY(fx->face.shown.empty());
    }

    void lineBreaksInASubjectShowAsBlanksAndRowsStayOneLine()
    {
        Start();
        OutboxCircular c;
        c.recipients = {{"hanako", "佐藤花子"}};
        // CR, LF and tab are mixed in the subject. The row and the label show each run of them as
        // one blank, so "会議の\r\n日程\tについて" becomes "会議の 日程 について".
        c.subject = "会議の\r\n日程\tについて";
        frame->Board().SaveToOutbox(c);
        c.subject = "一行の件名";
        frame->Board().SaveToOutbox(c);
        frame->OutboxSaved(true);
        frame->SelectFolder("送信");
        QCOMPARE(HeaderRowCount(frame), 2);
        // Saved within one second the two are equally new, so either may stand first.
        const int row = HeaderText(frame, 0, 1) == QStringLiteral("一行の件名") ? 1 : 0;
        // The row chosen above is the one holding the multi-line subject.
        QCOMPARE(HeaderText(frame, row, 1), QStringLiteral("会議の 日程 について"));
        SelectHeaderRow(frame, row);
        QCOMPARE(Control<QLabel>(frame, "SubjectLabel")->text(), QStringLiteral("会議の 日程 について"));
        // A row shorter than two line spacings shows its subject on one line.
        const int lineSpacing = HeaderList(frame)->fontMetrics().lineSpacing();
        for (int i = 0; i < 2; ++i) {
            const int height = HeaderList(frame)->visualRect(HeaderIndex(frame, i, 1)).height();
            QVERIFY2(height < 2 * lineSpacing, QByteArray::number(height).constData());
        }
        // Only what is shown changes.
        TMemTable header;
        // The header file on disk still holds the raw subject with its breaks, so only the display
        // is changed.
        header.LoadFromFile(LocalFolderPath(session->Folders(), "送信") + schema::kHeader);
        QVERIFY(header.Locate(rd::field::kSubject, {Variant(std::string("会議の\r\n日程\tについて"))}, false));
    }

    void subjectColumnTakesTheWidthWhenTheWindowGrows()
    {
        Start();
        TSortTreeView* list = HeaderList(frame);
        // The author column's width is kept to check that growth goes only to the subject column.
        const int author = list->columnWidth(2);
        const int subject = list->columnWidth(1);
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        main->resize(main->width() + 200, main->height());
        QApplication::processEvents();
        // All 200 extra pixels go to the subject column. The columns still fill the viewport
        // exactly, so no horizontal scroll appears.
        QVERIFY(list->columnWidth(1) >= subject + 200);
        int columns = 0;
        for (int c = 0; c < list->header()->count(); ++c)
            columns += list->columnWidth(c);
        QCOMPARE(columns, list->viewport()->width());
        QCOMPARE(list->columnWidth(2), author);
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    // At the first-start window size, the recipients tab must show column 5 (送付) in full without
    // scrolling.
    void recipientColumnsFitTheDefaultWindow()
    {
        Start();
        main->resize(kDefaultMainSize);
        Control<QTabWidget>(frame, "PageControl")->setCurrentIndex(1);
        QApplication::processEvents();
        auto* list = Control<TSortListView>(frame, "UserListView");
        QVERIFY(list->isVisible());
        const int sent = 5;
        QVERIFY2(list->header()->sectionViewportPosition(sent) + list->columnWidth(sent) <= list->viewport()->width(),
                 "送付 out of sight");
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    void dropOnlyOntoAllowedFoldersAndMove()
    {
        Start();
        OutboxCircular c;
        c.recipients = {{"taro", "山田太郎"}};
        c.subject = "移動テスト";
        frame->Board().SaveToOutbox(c);
        frame->OutboxSaved(true);
        frame->SelectFolder("送信");
        QCOMPARE(HeaderRowCount(frame), 1);
        // A null target stands for the tree's root item, which is not a folder.
        auto accepts = [&](QObject* source, const char* target) {
            return Control<TFolderTreeView>(frame, "FolderTreeView")
                ->acceptDrop(source, target ? Folder(QString::fromUtf8(target))
                                            : Control<TFolderTreeView>(frame, "FolderTreeView")->topLevelItem(0));
        };
        // From 送信 only 送信済 and ごみ箱 accept a drop. 回覧中, 送信 itself, the root, and a drag started
        // from the tree itself are all refused.
        QVERIFY(accepts(HeaderList(frame), "送信済"));
        QVERIFY(accepts(HeaderList(frame), "ごみ箱"));
        QVERIFY(!accepts(HeaderList(frame), "回覧中"));
        QVERIFY(!accepts(HeaderList(frame), "送信"));
        QVERIFY(!accepts(HeaderList(frame), nullptr));
        QVERIFY(!accepts(Control<TFolderTreeView>(frame, "FolderTreeView"), "ごみ箱"));

        HeaderList(frame)->selectAll();
        // The move can finish through the event loop, so QTRY_COMPARE polls until 送信 is empty or
        // its timeout runs out.
        Control<TFolderTreeView>(frame, "FolderTreeView")->dropped(Folder(QStringLiteral("ごみ箱")));
        QTRY_COMPARE(frame->FolderCount("送信"), 0);
        QCOMPARE(HeaderRowCount(frame), 0);
        frame->SelectFolder("ごみ箱");
        QCOMPARE(HeaderTexts(frame, 1), QStringList{QStringLiteral("移動テスト")});
    }

    void moveMenuOffersTheFoldersADropAllows()
    {
        Start();
        OutboxCircular c;
        c.recipients = {{"taro", "山田太郎"}};
        c.subject = "メニューで移動";
        frame->Board().SaveToOutbox(c);
        frame->OutboxSaved(true);
        frame->SelectFolder("送信");
        SelectHeaderRow(frame, 0);
        TSortTreeView* list = HeaderList(frame);
        // Requests the context menu at the middle of the selected row, as a right click there
        // would.
        emit list->customContextMenuRequested(list->visualRect(HeaderIndex(frame, 0, 1)).center());
        auto* menu = Control<QMenu>(frame, "MoveMenuP");
        QStringList targets;
        for (QAction* a : menu->actions())
            targets << a->text();
        // The move menu lists the same two folders that accept a drop from 送信.
        QCOMPARE(targets, (QStringList{QStringLiteral("送信済"), QStringLiteral("ごみ箱")}));
        QVERIFY(menu->isEnabled());
        Control<QMenu>(frame, "HeaderPopupMenu")->close();
        menu->actions().at(0)->trigger();
        QTRY_COMPARE(HeaderRowCount(frame), 0);
        frame->SelectFolder("送信済");
        QCOMPARE(HeaderTexts(frame, 1), QStringList{QStringLiteral("メニューで移動")});
    }

    void headerDatesShareOneFormAndLongCommentsShowInFull()
    {
        Start();
        // A second client with its own folder under the test folder, sharing the same server,
        // sends as hanako.
        OtherClient hanako(fx->dir / "hanako/", fx->server, "hanako", "佐藤花子");
        Clock::SetNowSource([] { return LocalDateTime{2024, 12, 3, 14, 5, 0}; });
        const std::string gbid =
            hanako.Send({true, {{"taro", "山田太郎"}, {"jiro", "鈴木次郎"}}, "出張報告書", "", {}});
        Clock::SetNowSource({});
        main->MenuAction(MainCommand::Receive)->trigger();
        // The comment holds markup, a CRLF, and 120 extra characters, to check escaping, line
        // joining and a tooltip that shows the text in full.
        const std::string comment = "拝見しました。<b>費用</b>の欄を\r\n確認させてください。" + std::string(120, 'x');
        {
            TMemTable rec;
            TFileDataSet file(rec);
            // Writes taro's comment straight into the local recipient table. SavePlain writes it
            // back and Release lets go of the file before the refresh reads it.
            file.LoadPlain(LocalTablePath(session->Folders(), schema::kSendUser));
            for (rec.First(); !rec.Eof(); rec.Next()) {
                if (rec.FieldByName(rd::field::kGbid).AsString() == gbid &&
                    rec.FieldByName(rd::field::kSendUserID).AsString() == "taro") {
                    rec.Edit();
                    rec.FieldByName(rd::field::kComment).SetAsString(comment);
                    rec.Post();
                }
            }
            file.SavePlain();
            file.Release();
        }
        // The refresh makes the frame read the edited table again.
        frame->RefreshFolder("未確認");
        SelectHeaderRow(frame, 0);
        const QString created =
            Control<QLabel>(frame, "CreateUserLabel")->text().section(QStringLiteral("日時：　"), 1);
        QVERIFY(!created.isEmpty());
        QCOMPARE(Control<QLabel>(frame, "SendDateLabel")->text(), created);
        QTreeWidgetItem* taro = Control<TSortListView>(frame, "UserListView")->topLevelItem(0);
        // The cell shows the comment on one line. The tooltip's plain text is the whole comment
        // with its markup shown as text and the CRLF as one break.
        QVERIFY(!taro->text(3).contains(QLatin1Char('\n')));
        QTextDocument tip;
        tip.setHtml(taro->toolTip(3));
        QCOMPARE(tip.toPlainText(), QStringLiteral("拝見しました。<b>費用</b>の欄を\n確認させてください。") +
                                        QString(120, QLatin1Char('x')));
    }

    void sortOrderAndDetailSurviveRefreshAndMultipleSelection()
    {
        Start();
        const char* subjects[] = {"b 予算", "A 会議", "c 研修"};
        int minute = 0;
        for (const char* subject : subjects) {
            // Each subject is saved one minute later than the one before, so the list's default
            // newest-first order is c, A, b.
            Clock::SetNowSource([m = minute++] { return LocalDateTime{2024, 6, 1, 9, m, 0}; });
            OutboxCircular c;
            c.recipients = {{"hanako", "佐藤花子"}};
            c.subject = subject;
            frame->Board().SaveToOutbox(c);
        }
        Clock::SetNowSource({});
        frame->OutboxSaved(true);
        frame->SelectFolder("送信");
        QCOMPARE(HeaderTexts(frame, 1),
                 (QStringList{QStringLiteral("c 研修"), QStringLiteral("A 会議"), QStringLiteral("b 予算")}));
        // Clicking the subject header sorts ascending, and the refresh below keeps that order.
        HeaderList(frame)->ColumnClick(1);
        const QStringList ascending{QStringLiteral("A 会議"), QStringLiteral("b 予算"), QStringLiteral("c 研修")};
        QCOMPARE(HeaderTexts(frame, 1), ascending);
        frame->RefreshFolder("送信");
        QCOMPARE(HeaderTexts(frame, 1), ascending);

        // A second circular added with Ctrl keeps the first one's details.
        SelectHeaderRow(frame, 0);
        QCOMPARE(Control<QLabel>(frame, "SubjectLabel")->text(), QStringLiteral("A 会議"));
        // Adding row 2 to the selection keeps row 0's details. With two rows selected SelectedGbid
        // is empty, while SelectedGbids holds both.
        AddHeaderRow(frame, 2);
        QCOMPARE(HeaderList(frame)->selectionModel()->selectedRows().size(), 2);
        QCOMPARE(Control<QLabel>(frame, "SubjectLabel")->text(), QStringLiteral("A 会議"));
        QVERIFY(frame->SelectedGbid().empty());
        QCOMPARE(frame->SelectedGbids().size(), size_t(2));
    }

    void listSizesComeFromFormIniAndAreWrittenOnExit()
    {
        const std::pair<const char*, const char*> keys[] = {
            {"HeaderListView", "Height"},        {"HeaderListView", "ColumnsWidth1"},
            {"HeaderListView", "ColumnsWidth2"}, {"HeaderListView", "ColumnsWidth3"},
            {"UserListView", "ColumnsWidth2"},   {"UserListView", "ColumnsWidth3"},
            {"UserListView", "ColumnsWidth4"},
        };
        // Writes the values 150 to 156 in key order into the form ini, before the window that
        // reads them is built.
        Start([&] {
            ForceFolders(fx->folders.LocalDataFolder());
            IniFile ini(fx->folders.FormIniPath());
            int value = 150;
            for (const auto& [section, key] : keys)
                ini.WriteInteger(section, key, value++);
            ini.Save();
        });
        // A short wait lets queued layout events run before the sizes are read.
        QTest::qWait(20);
        // Each list size matches its ini key: the header list's height 150 and widths 151-153, the
        // recipient list's widths 154-156.
        QCOMPARE(HeaderList(frame)->height(), 150);
        QCOMPARE(HeaderList(frame)->columnWidth(1), 151);
        QCOMPARE(HeaderList(frame)->columnWidth(2), 152);
        QCOMPARE(HeaderList(frame)->columnWidth(3), 153);
        QCOMPARE(Control<TSortListView>(frame, "UserListView")->columnWidth(2), 154);
        QCOMPARE(Control<TSortListView>(frame, "UserListView")->columnWidth(3), 155);
        QCOMPARE(Control<TSortListView>(frame, "UserListView")->columnWidth(4), 156);

        HeaderList(frame)->setColumnWidth(1, 260);
        Control<TSortListView>(frame, "UserListView")->setColumnWidth(4, 190);
        const int height = HeaderList(frame)->height();
        // Only the two changed widths change in the ini. The header list's ColumnsWidth2 is still
        // 152 as first written.
        main->SaveWindowLayout(); // what "終了" does
        IniFile ini(fx->folders.FormIniPath());
        QCOMPARE(ini.ReadInteger("HeaderListView", "Height", 0), height);
        QCOMPARE(ini.ReadInteger("HeaderListView", "ColumnsWidth1", 0), 260);
        QCOMPARE(ini.ReadInteger("HeaderListView", "ColumnsWidth2", 0), 152);
        QCOMPARE(ini.ReadInteger("UserListView", "ColumnsWidth4", 0), 190);
    }

    // Not a check: pictures for a person to judge.
    void screenshots();
};

void CBMainFrameTest::screenshots()
{
    // Without the variable the test is skipped, so a normal run neither builds this data nor
    // writes files.
    const QString dir = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
    if (dir.isEmpty())
        QSKIP("RELAYDESK_SCREENSHOTS not set");
    // The default locale is saved and restored at the end, so the Japanese locale does not carry
    // into other tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan)); // as the program sets it
    Start();
    const std::string server = fx->server;
    OtherClient hanako(fx->dir / "hanako/", server, "hanako", "佐藤花子");
    OtherClient jiro(fx->dir / "jiro/", server, "jiro", "鈴木次郎");
    // Fixes the clock to a given day and time, so each send and save below gets a fixed time.
    auto at = [](int day, int hour, int minute) {
        Clock::SetNowSource([=] { return LocalDateTime{2024, 12, day, hour, minute, 0}; });
    };
    auto r = [](const char* id, const char* name) { return RecipientEntry{id, name}; };

    at(2, 9, 15);
    const std::string minutes = hanako.Send({false,
                                             {r("taro", "山田太郎"), r("jiro", "鈴木次郎")},
                                             "全社会議の議事録",
                                             "12月の全社会議の議事録です。\r\n各自ご確認ください。",
                                             {"//fileserver/share/会議/議事録.pdf", "//fileserver/share/会議/資料/"}});
    at(3, 14, 5);
    const std::string report = hanako.Send({true,
                                            {r("taro", "山田太郎"), r("jiro", "鈴木次郎")},
                                            "出張報告書の回覧",
                                            "大阪出張の報告書です。\r\n順にご確認のうえ、次の方へ回してください。",
                                            {"//fileserver/share/報告/出張報告.docx"}});
    at(4, 11, 40);
    const std::string party = jiro.Send({false,
                                         {r("taro", "山田太郎"), r("hanako", "佐藤花子")},
                                         "忘年会のお知らせ",
                                         "12月20日（金）18時30分から\r\n会場：駅前の和食店",
                                         {}});
    at(5, 8, 0);
    frame->Board().SaveToOutbox({true,
                                 {r("hanako", "佐藤花子"), r("jiro", "鈴木次郎")},
                                 "来客予定の共有",
                                 "来週の来客予定です。",
                                 {"//fileserver/share/予定/来客.xlsx"}});
    // Sends the outbox now, so 来客予定の共有 goes to 回覧中. The two circulars saved after it stay in 送信.
    frame->Board().SendOutbox();
    at(5, 9, 30);
    frame->Board().SaveToOutbox(
        {false, {r("hanako", "佐藤花子")}, "備品の発注について", "コピー用紙を発注します。", {}});
    at(5, 9, 35);
    frame->Board().SaveToOutbox({false, {r("jiro", "鈴木次郎")}, "下書き：年末の予定", "", {}});
    frame->OutboxSaved(true);
    at(5, 9, 50); // the moment the pictures are taken
    main->MenuAction(MainCommand::Receive)->trigger();

    // taro confirms the broadcast minutes by hand in his local tables: confirmation itself is
    // another window's command.
    {
        TMemTable rec;
        TFileDataSet file(rec);
        file.LoadPlain(LocalTablePath(session->Folders(), schema::kSendUser));
        for (rec.First(); !rec.Eof(); rec.Next()) {
            const std::string id = rec.FieldByName(rd::field::kSendUserID).AsString();
            const std::string gbid = rec.FieldByName(rd::field::kGbid).AsString();
            // The minutes get a check date and a comment for every recipient, the party notice
            // only for taro's row. The values differ between taro's rows and the others.
            if (gbid == minutes || (id == "taro" && gbid == party)) {
                rec.Edit();
                rec.FieldByName(rd::field::kCheckDate)
                    .SetAsString(id == "taro" ? "2024/12/02 10:03:12" : "2024/12/02 13:45:00");
                rec.FieldByName(rd::field::kComment).SetAsString(id == "taro" ? "確認しました。" : "了解です。");
                rec.Post();
            }
        }
        file.SavePlain();
        file.Release();
    }
    frame->SelectFolder("未確認");
    // Moves the minutes to 確認済, then recounts and reloads 未確認 so its count and rows agree with the
    // move.
    SelectHeaderRow(frame, HeaderRowOf(frame, QStringLiteral("全社会議の議事録")));
    frame->MoveSelected("確認済");
    frame->RecountFolder("未確認");
    frame->RefreshFolder("未確認");
    frame->Board().UpdateCirculationState({minutes, party, report});

    // The selection is cleared first, so a subject not in the folder leaves nothing selected. A
    // page of -1 leaves the tab the folder chose.
    auto shoot = [&](const char* folderName, const QString& subject, int page, const QString& file) {
        frame->SelectFolder(folderName);
        HeaderList(frame)->clearSelection();
        if (HeaderRowOf(frame, subject) >= 0)
            SelectHeaderRow(frame, HeaderRowOf(frame, subject));
        if (page >= 0)
            Control<QTabWidget>(frame, "PageControl")->setCurrentIndex(page);
        QApplication::processEvents();
        QVERIFY(main->grab().save(dir + QLatin1Char('/') + file));
    };
    shoot("未確認", QStringLiteral("出張報告書の回覧"), 0, QStringLiteral("cb-unconfirmed.png"));
    // With no row selected, the unread rows show in bold.
    shoot("未確認", QString(), -1, QStringLiteral("cb-unconfirmed-bold.png"));
    shoot("確認済", QStringLiteral("全社会議の議事録"), 1, QStringLiteral("cb-confirmed-recipients.png"));
    shoot("回覧中", QStringLiteral("来客予定の共有"), -1, QStringLiteral("cb-circulating.png"));
    shoot("送信", QStringLiteral("備品の発注について"), -1, QStringLiteral("cb-outbox.png"));
    // The last picture is taken at the size of a first start.
    main->resize(kDefaultMainSize);
    shoot("確認済", QStringLiteral("全社会議の議事録"), 1, QStringLiteral("cb-default-size.png"));
    QLocale::setDefault(before);
    Clock::SetNowSource({});
    // The whole setup, receive and moves must have shown no message. If one was shown, the first
    // one is reported.
    QVERIFY2(fx->face.shown.empty(), fx->face.shown.empty() ? "" : fx->face.shown.front().text.c_str());
}

QTEST_MAIN(CBMainFrameTest)
#include "CBMainFrameTest.moc"
