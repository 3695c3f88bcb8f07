// The composer: one run from typing to a circular in the outbox, then sent into the recipients'
// user boxes; the messages of every refused action; opening from the main window's commands,
// from a command text and for re-editing. With RELAYDESK_SCREENSHOTS=<folder> it saves a
// picture of a filled composer there.
#include "circular/ui/InputKairanForm.h"

#include "circular/Attachments.h"
#include "circular/ui/CBMainFrame.h"
#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "shell/SessionScript.h"
#include "support/ChartRecords.h"
#include "support/WidgetLookup.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Ini.h"
#include "util/ui/FileDropTarget.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QMimeData>
#include <QtTest>

#include <memory>

using namespace rd;
using rd::test::Control;

namespace {

// "subject|remark" of every header of a table file, in file order.
QStringList Headers(const std::string& path)
{
    // An absent table file yields an empty list, so a test can assert that nothing was saved
    // before any table exists.
    QStringList out;
    if (!FileExists(path))
        return out;
    TMemTable t;
    // Loads the whole table into memory; the loop below then visits its rows in file order,
    // joining subject and remark with '|'.
    TFileDataSet(t).LoadPlain(path);
    for (t.First(); !t.Eof(); t.Next())
        out << QString::fromStdString(t.FieldByName(rd::field::kSubject).AsString() + "|" +
                                      t.FieldByName(rd::field::kRemark).AsString());
    return out;
}

// The composer's controls the tests read and fill, found by their object names.
QListWidget* FileList(const QObject* form)
{
    return Control<QListWidget>(form, "FileListView");
}
QLineEdit* SendUsers(const QObject* form)
{
    return Control<QLineEdit>(form, "SendUserEdit");
}
QLineEdit* Subject(const QObject* form)
{
    return Control<QLineEdit>(form, "SubjectEdit");
}
QPlainTextEdit* Remark(const QObject* form)
{
    return Control<QPlainTextEdit>(form, "RemarkEdit");
}

} // namespace

// Each slot calls Start for a fresh office and folders, and cleanup tears them down after it, so
// no state carries from one slot to the next.
class InputKairanFormTest : public QObject {
    Q_OBJECT

private:
    // Owns the folders, the message face that records and answers messages, and the prompts;
    // everything below is built from references into it.
    std::unique_ptr<test::SessionFixture> fx;
    std::unique_ptr<TGBDM> session;
    std::unique_ptr<TCircularBoard> board;
    // Built from the session, the face and the board, so it must go before any of them.
    std::unique_ptr<TComposers> composers;
    // Texts of the tree items the stub picker selects, in this order; a text listed twice selects
    // the same item twice.
    QStringList picked; // the tree nodes the picker run chooses
    // Records the picker's SameUserMode on its last run, so a test can check whether a broadcast
    // or a sequential composer opened it.
    bool pickerSameUser = false;

    // Builds a company with two departments and three users, logs taro in and stubs out the picker
    // and the file dialog, so no modal window blocks the test.
    void Start(bool demoMode = false)
    {
        fx = std::make_unique<test::SessionFixture>();
        test::AddChartRecord(fx->server, "株式会社サンプル/");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/山田太郎/", "taro", "山田太郎");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/佐藤花子/", "hanako", "佐藤花子");
        test::AddChartRecord(fx->server, "株式会社サンプル/営業部/");
        test::AddChartRecord(fx->server, "株式会社サンプル/営業部/鈴木次郎/", "jiro", "鈴木次郎");
        fx->prompts.logins.push_back({"taro", "pw"});
        fx->prompts.passwords.push_back(std::nullopt);
        session = std::make_unique<TGBDM>(fx->folders, fx->face, fx->prompts, &fx->credentials);
        // Casts to int so that QCOMPARE compares the enum values.
        QCOMPARE(int(session->Start(false)), int(SessionStart::LoggedIn));
        EnsureLocalCircularTables(fx->folders);
        board = std::make_unique<TCircularBoard>(fx->folders, fx->face, session->UserName());
        composers = std::make_unique<TComposers>(*session, fx->face, *board, demoMode);
        // Instead of a modal run, shows the picker, selects every text in `picked`, presses Add,
        // hides it and reports success.
        composers->RunPicker = [this](TSelectSectionForm& picker, QWidget*) {
            picker.show();
            pickerSameUser = picker.Picker().SameUserMode;
            for (const QString& text : picked)
                picker.TreeItem(text)->setSelected(true);
            picker.AddBtnClick();
            picker.hide();
            return true;
        };
        // Returns no files, so an attach command that opens the file dialog adds nothing and never
        // waits for input.
        composers->OpenDialog = [](QWidget*) { return QStringList(); };
    }

    // The outbox, sent folder and per-user box header tables: the files Headers reads to see what
    // was stored where.
    std::string Outbox() const { return LocalFolderPath(fx->folders, folder::kOutbox) + schema::kHeader; }
    std::string Sent() const { return LocalFolderPath(fx->folders, folder::kSent) + schema::kHeader; }
    std::string Box(const std::string& id) const { return UserBoxPath(fx->folders, id) + schema::kHeader; }

private slots:
    // Resets in the reverse order of construction, because each object holds references into the
    // ones reset after it.
    void cleanup()
    {
        composers.reset();
        board.reset();
        session.reset();
        fx.reset();
    }

    void typingToSending()
    {
        Start();
        // False opens a broadcast composer (its title and NormalImage are checked below); true
        // opens a sequential one.
        QPointer<TInputKairanForm> form = composers->NewCircular(false);
        QVERIFY(QTest::qWaitForWindowExposed(form.data()));
        QCOMPARE(form->windowTitle(), QStringLiteral("一斉回覧板作成"));
        QVERIFY(Control<QLabel>(form, "NormalImage")->isVisible());
        QVERIFY(!Control<QLabel>(form, "WorkFlowImage")->isVisible());
        QVERIFY(!FileList(form)->isVisible());
        QVERIFY(form->parentWidget() == nullptr); // a window of its own in the task bar

        // With no recipients, the send only shows the first message of the three checked below and
        // needs no answer.
        form->SendBtnClick(); // no recipients
        picked = {QStringLiteral("総務部")};
        Control<QPushButton>(form, "SendUserBtn")->click();
        QVERIFY(!pickerSameUser);
        // Picking the department 総務部 adds both of its members, joined with ", " in chart order.
        QCOMPARE(SendUsers(form)->text(), QStringLiteral("山田太郎, 佐藤花子"));
        fx->face.QueueAnswer(Answer::No);
        // The missing-subject question is answered No, so the send stops there.
        form->SendBtnClick(); // no subject: No
        Subject(form)->setText(QStringLiteral("会議のお知らせ"));
        fx->face.QueueAnswer(Answer::No);
        form->SaveBtnClick(); // no remark: No
        QCOMPARE(fx->face.Texts(),
                 (std::vector<std::string>{"宛先がありません。", "件名がありませんが、よろしいですか？",
                                           "内容がありませんが、よろしいですか？"}));
        // None of the refused actions wrote anything, so the outbox table still does not exist.
        QVERIFY(Headers(Outbox()).isEmpty());
        QVERIFY(!form.isNull());

        fx->face.shown.clear();
        // Typed with \n; the stored header below holds \r\n, so line ends are converted on saving.
        Remark(form)->setPlainText(QStringLiteral("明日10時から会議です。\n資料をご確認ください。"));
        const std::string local = fx->dir / "local.txt";
        test::ScratchFolder::Put(local, "x");
        // In normal mode a local path is refused. The batch stops at the refused entry: 議事録.pdf
        // before it is kept, 予定表.xlsx after it is dropped, and AddFiles returns false.
        QVERIFY(!form->AddFiles({"//fileserver/share/会議/議事録.pdf", local, "//fileserver/share/会議/予定表.xlsx"}));
        // A path already in the list is skipped without a message, and the call still counts as a
        // success.
        QVERIFY(form->AddFiles({"//fileserver/share/会議/議事録.pdf"})); // already there: nothing
        QCOMPARE(fx->face.Texts(),
                 std::vector<std::string>{"共有フォルダから指定してください。\r\n\r\n[" + local + "]"});
        QCOMPARE(FileList(form)->count(), 1);
        QVERIFY(FileList(form)->isVisible());
        QCOMPARE(FileList(form)->item(0)->text(), QStringLiteral("議事録.pdf"));
        // Selecting an attachment shows its full share path in the status bar, since the list
        // itself shows only the file name.
        FileList(form)->setCurrentRow(0);
        QCOMPARE(Control<QStatusBar>(form, "StatusBar")->currentMessage(),
                 QStringLiteral("//fileserver/share/会議/議事録.pdf"));

        if (const char* dir = std::getenv("RELAYDESK_SCREENSHOTS")) {
            // Lets pending layout and paint events run so that the grab shows the filled form.
            QCoreApplication::processEvents();
            form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/composer.png"));
        }

        fx->face.shown.clear();
        form->SendBtnClick();
        // On failure, reports the first message text that was shown.
        QVERIFY2(fx->face.shown.empty(), fx->face.shown.empty() ? "" : fx->face.shown.front().text.c_str());
        // The composer closes and deletes itself after a successful send; QTRY polls until the
        // QPointer goes null.
        QTRY_VERIFY(form.isNull());
        const QString stored = QStringLiteral("会議のお知らせ|明日10時から会議です。\r\n資料をご確認ください。");
        // Sending leaves nothing in the outbox: the header goes to the sent folder and to the box
        // of each recipient, the sender taro included, while jiro in 営業部 gets nothing.
        QVERIFY(Headers(Outbox()).isEmpty());
        QCOMPARE(Headers(Sent()), QStringList{stored});
        QCOMPARE(Headers(Box("hanako")), QStringList{stored});
        QCOMPARE(Headers(Box("taro")), QStringList{stored});
        QVERIFY(Headers(Box("jiro")).isEmpty());
    }

    void failedSaveOrSendKeepsTheComposerOpen()
    {
        // A member-function pointer per button, so that the save and the send run through the same
        // steps.
        const struct {
            const char* button;
            void (TInputKairanForm::*click)();
        } buttons[] = {{"送信箱へ保存", &TInputKairanForm::SaveBtnClick}, {"送信", &TInputKairanForm::SendBtnClick}};
        for (const auto& b : buttons) {
            Start();
            QPointer<TInputKairanForm> form = composers->NewCircular(false);
            picked = {QStringLiteral("佐藤花子")};
            form->SendUserBtnClick();
            Subject(form)->setText(QStringLiteral("予定の確認"));
            Remark(form)->setPlainText(QStringLiteral("長い文章を入力しました。"));
            // Writes junk over the outbox header table so that loading it fails on either button.
            test::ScratchFolder::Put(Outbox(), "damaged"); // the outbox cannot be read
            (form.data()->*b.click)();
            QVERIFY2(!fx->face.shown.empty(), b.button);
            // Gives a deferred close time to happen, so the visibility check below can catch one.
            QTest::qWait(20);
            QVERIFY2(!form.isNull() && form->isVisible(), b.button);
            QCOMPARE(Subject(form)->text(), QStringLiteral("予定の確認"));
            QCOMPARE(Remark(form)->toPlainText(), QStringLiteral("長い文章を入力しました。"));
            QVERIFY(Headers(Box("hanako")).isEmpty());
            // Called by hand because this slot runs Start once per button, and the framework calls
            // cleanup only after the slot returns.
            cleanup();
        }
    }

    void closingAChangedComposerAsksToSave()
    {
        // `answers` are queued for the close, `texts` are the messages expected from it, and
        // `saved` is the expected outbox row count afterwards.
        struct Case {
            const char* what;
            bool recipient;      // a recipient picked
            const char* subject; // typed (nullptr: nothing typed)
            std::vector<Answer> answers;
            std::vector<std::string> texts;
            bool closed;
            int saved;
        };
        const std::string ask = kSaveOnCloseText;
        // Unchanged: no question. Cancel keeps the form open, No closes without saving, and Yes
        // saves one row. Yes without recipients shows the failed save's message, and the form
        // stays open.
        const Case cases[] = {
            {"unchanged", false, nullptr, {}, {}, true, 0},
            {"cancel", true, "下書き", {Answer::Cancel}, {ask}, false, 0},
            {"no", true, "下書き", {Answer::No}, {ask}, true, 0},
            {"yes", true, "下書き", {Answer::Yes}, {ask}, true, 1},
            {"yes without recipients", false, "下書き", {Answer::Yes}, {ask, "宛先がありません。"}, false, 0},
        };
        for (const Case& c : cases) {
            Start();
            QPointer<TInputKairanForm> form = composers->NewCircular(false);
            if (c.recipient) {
                picked = {QStringLiteral("佐藤花子")};
                form->SendUserBtnClick();
            }
            // The remark is filled together with the subject, so a save triggered by Yes does not
            // also ask about an empty remark.
            if (c.subject) {
                Subject(form)->setText(QString::fromUtf8(c.subject));
                Remark(form)->setPlainText(QStringLiteral("本文"));
            }
            fx->face.shown.clear();
            for (Answer a : c.answers)
                fx->face.QueueAnswer(a);
            form->close();
            QVERIFY2(fx->face.Texts() == c.texts, c.what);
            if (c.closed)
                QTRY_VERIFY2(form.isNull(), c.what);
            else
                QVERIFY2(!form.isNull() && form->isVisible(), c.what);
            // A Yes that ends in a failed save still leaves the outbox empty.
            QVERIFY2(Headers(Outbox()).size() == c.saved, c.what);
            if (!c.closed)
                QCOMPARE(Subject(form)->text(), QString::fromUtf8(c.subject));
            cleanup();
        }

        // A circular opened again from the outbox and closed unchanged: nothing is asked.
        Start();
        // Saves one circular so that it can be reopened from the outbox by its gbid.
        QPointer<TInputKairanForm> form = composers->NewCircular(false);
        picked = {QStringLiteral("佐藤花子")};
        form->SendUserBtnClick();
        Subject(form)->setText(QStringLiteral("再編集"));
        Remark(form)->setPlainText(QStringLiteral("本文"));
        form->SaveBtnClick();
        QTRY_VERIFY(form.isNull());
        TMemTable headers;
        TFileDataSet(headers).LoadPlain(Outbox());
        headers.First();
        // A composer that was only filled from a stored circular counts as unchanged, so closing
        // it asks nothing.
        form = composers->EditCircular(true, folder::kOutbox, headers.FieldByName(field::kGbid).AsString());
        fx->face.shown.clear();
        form->close();
        QTRY_VERIFY(form.isNull());
        QVERIFY(fx->face.shown.empty());
    }

    void endingTheProgramAsksForEveryChangedComposer()
    {
        Start();
        // Three composers open at once; only first and second are changed, and they are asked
        // about in the order they were opened.
        QPointer<TInputKairanForm> unchanged = composers->NewCircular(false);
        QPointer<TInputKairanForm> first = composers->NewCircular(false);
        QPointer<TInputKairanForm> second = composers->NewCircular(false);
        picked = {QStringLiteral("佐藤花子")};
        for (TInputKairanForm* f : {first.data(), second.data()}) {
            f->SendUserBtnClick();
            Remark(f)->setPlainText(QStringLiteral("本文"));
        }
        Subject(first)->setText(QStringLiteral("一通目"));
        Subject(second)->setText(QStringLiteral("二通目"));

        // はい saves the first; キャンセル on the second keeps it and the program running.
        fx->face.QueueAnswer(Answer::Yes);
        fx->face.QueueAnswer(Answer::Cancel);
        // Yes saves the first; Cancel on the second makes the call return false and stops closing
        // the rest.
        QVERIFY(!composers->CloseAllAsking());
        QCOMPARE(fx->face.Texts(), (std::vector<std::string>{kSaveOnCloseText, kSaveOnCloseText}));
        // The unchanged composer closed without a question, even though the run as a whole was
        // cancelled.
        QTRY_VERIFY(unchanged.isNull() && first.isNull());
        QVERIFY(!second.isNull() && second->isVisible());
        QCOMPARE(Headers(Outbox()), QStringList{QStringLiteral("一通目|本文")});

        fx->face.shown.clear();
        fx->face.QueueAnswer(Answer::No);
        // No closes the second without saving, so the outbox keeps just the one row saved above.
        QVERIFY(composers->CloseAllAsking());
        QCOMPARE(fx->face.Texts(), std::vector<std::string>{kSaveOnCloseText});
        QTRY_VERIFY(second.isNull());
        QCOMPARE(Headers(Outbox()).size(), 1);
    }

    void aComposerOpensAtTheSizeTheLastOneClosedAt()
    {
        Start();
        QPointer<TInputKairanForm> form = composers->NewCircular(false);
        const QSize opened = form->size();
        // Grows the form by 90×60 so the stored size differs from the default.
        const QSize chosen = opened + QSize(90, 60);
        form->resize(chosen);
        form->close();
        QTRY_VERIFY(form.isNull());
        // A sequential composer takes the size the broadcast one closed at, so one size is shared
        // by both kinds.
        form = composers->NewCircular(true);
        QCOMPARE(form->size(), chosen);
        form->close();
        QTRY_VERIFY(form.isNull());

        // A size no screen holds is not taken.
        IniFile ini(fx->folders.FormIniPath());
        // Writes a negative width into the size settings the composer reads; it is rejected, and
        // the form falls back to its default size.
        ini.WriteInteger("InputKairanForm", "Width", -5);
        ini.Save();
        form = composers->NewCircular(false);
        QCOMPARE(form->size(), opened);
    }

    void openDialogFilterListsEveryFile()
    {
        const QString filter = QString::fromUtf8(attachtext::kOpenFilter);
        // Takes the text between the first '(' and the next ')' as the space-separated patterns;
        // for example "Files (*.a *.b)" yields "*.a *.b".
        const QString patterns = filter.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
        // Names with no extension, or with several dots, must match too.
        for (const char* name : {"README", "Makefile", "議事録.pdf", "a.b.c", "報告書"})
            QVERIFY2(QDir::match(patterns, QString::fromUtf8(name)), name);
    }

    void attachmentActionsAskAndReport()
    {
        Start();
        QPointer<TInputKairanForm> form = composers->NewCircular(true);
        QCOMPARE(form->windowTitle(), QStringLiteral("順次回覧板作成"));
        QVERIFY(Control<QLabel>(form, "WorkFlowImage")->isVisibleTo(form));
        // The same user listed twice; the check after the picker run reads the SameUserMode it was
        // given.
        picked = {QStringLiteral("山田太郎"), QStringLiteral("山田太郎")};
        form->SendUserBtnClick();
        QVERIFY(pickerSameUser); // a route may pass one user twice

        // A path on a share that is not mounted is still accepted when added; the problem is
        // reported only when the file is opened.
        QVERIFY(form->AddFiles({"//nowhere/share/gone.txt"}));
        FileList(form)->setCurrentRow(0);
        form->OpenFileClick();
        fx->face.QueueAnswer(Answer::No);
        // No keeps the file. The next delete has no queued answer and goes ahead, so both asked
        // the same question.
        form->DeleteFileClick();
        QCOMPARE(FileList(form)->count(), 1);
        form->DeleteFileClick();
        QCOMPARE(FileList(form)->count(), 0);
        // The attachment list is hidden again once it is empty.
        QVERIFY(!FileList(form)->isVisibleTo(form));
        QCOMPARE(fx->face.Texts(), (std::vector<std::string>{attachtext::NotMounted("//nowhere/share"),
                                                             "選択されたファイルを削除します。よろしいですか？",
                                                             "選択されたファイルを削除します。よろしいですか？"}));
    }

    void commandTextSignatureAndReEdit()
    {
        Start();
        // The signature's CRLFs show up as \n in the remark editor.
        composers->Signature = [] { return std::string("--\r\n総務部 山田"); };
        // Fields are separated by ';'; the quoted File value keeps its space and comma as one
        // path.
        QPointer<TInputKairanForm> first = composers->ComposeFromParams(
            "Subject=資料送付;Remark=ご確認ください。;File=\"//fileserver/share/a b,c.txt\"");
        QPointer<TInputKairanForm> second = composers->NewCircular(false);
        QCOMPARE(composers->OpenComposers().size(), size_t(2)); // several at once
        // A new composer's remark is an empty line followed by the signature; a command-text
        // remark is followed directly by a newline and the signature.
        QCOMPARE(Remark(second)->toPlainText(), QStringLiteral("\n--\n総務部 山田"));
        second->close();
        QCOMPARE(Subject(first)->text(), QStringLiteral("資料送付"));
        QCOMPARE(Remark(first)->toPlainText(), QStringLiteral("ご確認ください。\n--\n総務部 山田"));
        QCOMPARE(FileList(first)->item(0)->text(), QStringLiteral("a b,c.txt"));

        picked = {QStringLiteral("佐藤花子")};
        first->SendUserBtnClick();
        bool saved = false, added = false;
        // isNew is true when a save adds an outbox row and false when it replaces one.
        composers->OutboxSaved = [&](bool isNew) {
            saved = true;
            added = isNew;
        };
        first->SaveBtnClick();
        QTRY_VERIFY(first.isNull());
        QVERIFY(saved && added);
        QCOMPARE(Headers(Outbox()).size(), 1);

        TMemTable outbox;
        TFileDataSet(outbox).LoadPlain(Outbox());
        const std::string gbid = outbox.FieldByName(rd::field::kGbid).AsString();
        QPointer<TInputKairanForm> again = composers->EditCircular(true, folder::kOutbox, gbid);
        // Reopening restores the recipients and attachments, and ReplaceID holds the gbid, so the
        // next save overwrites that row instead of adding one.
        QCOMPARE(again->ReplaceID, gbid);
        QCOMPARE(SendUsers(again)->text(), QStringLiteral("佐藤花子"));
        QCOMPARE(FileList(again)->count(), 1);
        Subject(again)->setText(QStringLiteral("資料送付（改訂）"));
        again->SaveBtnClick();
        QTRY_VERIFY(again.isNull());
        QVERIFY(!added);
        QStringList headers = Headers(Outbox());
        // Still one row, now holding the new subject.
        QCOMPARE(headers.size(), 1);
        QVERIFY(headers.front().startsWith(QStringLiteral("資料送付（改訂）|")));
        QVERIFY(fx->face.shown.empty());
    }

    void filesDroppedAnywhereBecomeAttachmentsInOrder()
    {
        // Demo mode lets local paths through, so the dropped files are not refused.
        Start(true); // demo mode: local paths pass
        QPointer<TInputKairanForm> form = composers->NewCircular(false);
        QVERIFY(QTest::qWaitForWindowExposed(form.data()));
        // The names are swapped against the variable order, so the checks below prove drop order
        // is kept and the names are not sorted.
        const std::string a = fx->dir / "b.txt", b = fx->dir / "a.txt", folder = fx->dir / "資料";
        test::ScratchFolder::Put(a, "1");
        test::ScratchFolder::Put(b, "2");
        ForceFolders(folder);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b)),
                      QUrl::fromLocalFile(QString::fromStdString(folder))});
        // Dropped on the remark's viewport; the drop target still turns the URLs into attachments,
        // a folder included, and leaves the remark text alone.
        QWidget* target = Remark(form)->viewport();
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QCOMPARE(FileList(form)->count(), 3);
        QCOMPARE(FileList(form)->item(0)->text(), QStringLiteral("b.txt"));
        QCOMPARE(FileList(form)->item(1)->text(), QStringLiteral("a.txt"));
        QCOMPARE(FileList(form)->item(2)->text(), QStringLiteral("資料"));
        QVERIFY(Remark(form)->toPlainText().isEmpty()); // not pasted into the remark

        // With drops turned off, a drop on the file list adds nothing and shows no message.
        Control<TDropDst>(form, "DropTarget")->SetAcceptDrop(false);
        const std::string c = fx->dir / "c.txt";
        test::ScratchFolder::Put(c, "3");
        QMimeData more;
        more.setUrls({QUrl::fromLocalFile(QString::fromStdString(c))});
        QDropEvent refused(QPointF(at), Qt::CopyAction, &more, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FileList(form)->viewport(), &refused);
        QCOMPARE(FileList(form)->count(), 3);
        QVERIFY(fx->face.shown.empty());
    }

    void mainWindowCommandsOpenComposers()
    {
        Start();
        TMainForm main(*session, fx->face, false);
        auto* frame = new TCBMainFrame(*session, fx->face);
        // Composers are wired to the frame and the main form before the frame is attached, so the
        // main window's commands reach them.
        AttachComposers(*composers, *frame, main);
        frame->AttachTo(main);
        QVERIFY(main.CommandEnabled(MainCommand::NewBroadcast));
        main.MenuAction(MainCommand::NewSequential)->trigger();
        QCOMPARE(composers->OpenComposers().size(), size_t(1));
        // The NewSequential command opens a composer with the work-flow flag set.
        QVERIFY(composers->OpenComposers().front()->WorkFlowFlg());
        main.ComposeFromParams("Subject=転送");
        QCOMPARE(composers->OpenComposers().size(), size_t(2));
        for (TInputKairanForm* c : composers->OpenComposers()) // each its own task bar entry
            QVERIFY(c->isWindow() && c->isVisible() && !c->parentWidget() && !c->isModal());
        // Closes every composer without asking; then the frame's folder models are freed while
        // main still exists.
        composers->CloseAll();
        frame->FreeFolderModels();
    }
};

QTEST_MAIN(InputKairanFormTest)
#include "InputKairanFormTest.moc"
