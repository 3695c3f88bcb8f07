// Printing to PDF read back with pdftotext, line by line against the printed lines; the path
// change dialog's checks and focus; the commands in the main window (one print job per selected
// circular in list order, the preview and PDF items, the path change with its count, saving an
// attachment of the detail view). With RELAYDESK_SCREENSHOTS=<folder> it saves the dialog and
// the first printed page (rendered by pdftoppm) there.
#include "circular/ui/AttachmentList.h"
#include "circular/ui/CBChangePathForm.h"
#include "circular/ui/CBFileCommands.h"
#include "circular/ui/CBMainFrame.h"
#include "circular/ui/FrameControls.h"
#include "circular/ui/InputKairanForm.h"
#include "shell/SessionScript.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "util/Clock.h"

#include "circular/FoldersTestFixture.h"
#include "circular/AttachmentPaths.h"
#include "circular/Attachments.h"
#include "circular/Folders.h"
#include "util/Error.h"
#include "util/Interaction.h"
#include "util/Paths.h"
#include "util/ScratchFolder.h"
#include "util/ui/SortListView.h"
#include "util/ui/TextPrinter.h"
#include "support/WidgetLookup.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

using namespace rd;
using testing_folders::Circular;
using testing_folders::LocalFolders;

namespace {

// A line as compared: read back, blanks are positions (a run compares as one, none at the ends).
QString Comparable(const QString& line)
{
    return line.simplified();
}

// The text layer reads back as printed, also where the font shares a glyph between a kanji and
// a radical (一 and ⼀, 日 and ⽇, 斉 and ⻫).
bool SameReadBack(const QString& read, const QString& expected)
{
    // Plain equality is used, so a glyph shared between a kanji and a radical only passes if
    // pdftotext returns the same code point as the printed text.
    return read == expected;
}

// Reports the first mismatch with qWarning, so a failed QVERIFY has its cause in the log. The
// count is checked first, which keeps the indexing below in range for both lists.
bool SameLines(const QStringList& read, const QStringList& expected)
{
    if (read.size() != expected.size()) {
        qWarning() << "read" << read.size() << "lines, expected" << expected.size();
        return false;
    }
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (!SameReadBack(read[i], expected[i])) {
            qWarning() << "line" << i << "read" << read[i] << "expected" << expected[i];
            return false;
        }
    }
    return true;
}

// The text pdftotext reads from the file: pages split at form feeds, lines as compared.
QList<QStringList> PdfPages(const QString& pdf)
{
    QProcess p;
    // -layout keeps the printed column positions, so blanks come back where they were printed;
    // -enc UTF-8 matches fromUtf8 below; "-" sends the text to standard output instead of a file.
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // On a timeout of 60 seconds or a nonzero exit the result is an empty list, which callers
    // treat as failure, as the QVERIFY2 on pages.isEmpty() does.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QList<QStringList> pages;
    // pdftotext ends every page with a form feed, so splitting gives one more piece than there are
    // pages. That last piece is empty or only blanks and is dropped on the next line.
    QStringList texts = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!texts.isEmpty() && texts.back().trimmed().isEmpty())
        texts.removeLast();
    for (const QString& text : texts) {
        QStringList lines;
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines << Comparable(line);
        // Blank lines at the bottom of a page are not compared. A page that reads back with two
        // trailing empty lines keeps only its text lines.
        while (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        pages << lines;
    }
    return pages;
}

// Normalizes the printed lines with the same Comparable rule as the lines read back, so both sides
// of SameLines follow one blank rule.
QStringList Expected(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& l : lines)
        out << Comparable(QString::fromStdString(l));
    return out;
}

// Counts into the test's own counter: the command drops its printer when it is done.
class NoPrinter : public TPrinter {
public:
    // Holds a reference so the count survives after the command has destroyed this printer.
    explicit NoPrinter(int& jobs) : jobs_(jobs) {}
    // Check throws the no-printer error, which sends the print command into its without-printer
    // branch, where ChooseWithoutPrinter is asked. No job should reach PrintJob, and the test
    // expects jobs to stay 0.
    void Check() override { throw Error(printtext::kNoPrinter); }
    void PrintJob(const std::string&, const std::vector<std::string>&) override { ++jobs_; }

private:
    int& jobs_;
};

// Keeps only the title of each job, in the order the jobs arrive, so the test can compare it with
// the order of the list.
class RecordingPrinter : public TPrinter {
public:
    void PrintJob(const std::string& title, const std::vector<std::string>& lines) override
    {
        titles << QString::fromStdString(title);
    }
    QStringList titles;
};

// Separators are listed as "-", so positions found with indexOf count them and items split by a
// separator do not look adjacent.
QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

} // namespace

class CBFileCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Stops the whole test early when pdftotext is not on the path, because PdfPages would
    // otherwise return an empty list and every PDF check would fail with no cause given.
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext (poppler-utils, installed by scripts/setup) is needed");
    }

    // The three circulars cover a header with attachments, a folder and several recipients, one
    // with almost nothing set, and one whose remark runs past a page.
    void PrintedPdfReadsBackLineByLine()
    {
        LocalFolders folders;
        Circular full{"20240501090000taro", "2024/05/01 09:00:00", "定例会議のお知らせ", "山田太郎", "taro", true};
        full.files = {"//fs/share/議事録.txt", "//fs/share/資料/", "//fs/share/図面.png"};
        full.recipients = {{"a", "2024/05/01 10:00:00"}, {"b", "2024/05/02 11:30:05"}, {"c", ""}, {"d", ""}};
        // The remark uses CRLF line breaks and contains the kanji that share glyphs with radicals,
        // so the read-back check covers both.
        full.remark = "来週の定例会議は第二会議室で行います。\r\n資料を確認してください。\r\n日時：一日 山田 斉藤";
        Circular bare{"20240502090000jiro", "2024/05/02 09:00:00", "連絡", "鈴木次郎", "jiro", false};
        bare.recipients = {{"a", ""}};
        Circular longRemark{"20240503090000hana", "2024/05/03 09:00:00", "長い本文", "佐藤花子", "hana", false};
        longRemark.recipients = {{"b", "2024/05/03 12:00:00"}};
        longRemark.remark.clear();
        // Builds 120 remark lines joined by CRLF, with no separator before the first line.
        for (int i = 1; i <= 120; ++i)
            longRemark.remark += (i > 1 ? "\r\n" : "") + ("本文の" + std::to_string(i) + "行目です。");
        for (const Circular& c : {full, bare, longRemark})
            folders.Add(folder::kCirculating, c);

        // The shown folder over 回覧中 is what PrintSelected looks up the gbids in.
        TShownFolder shown(folders.local);
        shown.Show(folder::kCirculating);
        ScriptedInteraction face;
        test::ScratchFolder dir;
        for (const Circular& c : {full, bare, longRemark}) {
            // A fresh collecting printer for each circular, so documents holds exactly that
            // circular's document.
            TCollectingPrinter printer;
            QVERIFY(PrintSelected(shown, {c.gbid}, printer, face));
            QCOMPARE(printer.documents.size(), std::size_t(1));
            const std::string pdf = dir / (c.gbid + ".pdf");
            // Renders the collected document into the scratch PDF that pdftotext reads back below.
            WritePdf(pdf, printer.documents);
            const QList<QStringList> pages = PdfPages(QString::fromStdString(pdf));
            QVERIFY2(!pages.isEmpty(), pdf.c_str());
            QStringList read;
            // Pages are joined before comparing, so the lines are checked in order whatever page
            // they fell on. The page count is checked separately below.
            for (const QStringList& page : pages)
                read << page;
            // The first printed line is empty: pdftotext drops the blank top of the page.
            QStringList expected = Expected(printer.documents[0].lines);
            // The leading empty line is stripped from the expected lines as well, so both lists
            // start at the first printed text.
            while (!expected.isEmpty() && expected.front().isEmpty())
                expected.removeFirst();
            while (!read.isEmpty() && read.front().isEmpty())
                read.removeFirst();
            QVERIFY(SameLines(read, expected));
            if (c.gbid == longRemark.gbid) {
                QVERIFY(pages.size() >= 2); // a remark longer than a page goes on
            } else {
                QCOMPARE(pages.size(), qsizetype(1));
            }
            const QString shots = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
            // Only the full circular is rendered, at 60 dpi and only its first page. The output
            // file name gets its page suffix from pdftoppm.
            if (!shots.isEmpty() && c.gbid == full.gbid) {
                QProcess::execute(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                   QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                   QString::fromStdString(pdf), shots + QStringLiteral("/printed-page")});
            }
        }
    }

    void CommandsInTheMainWindow()
    {
        test::SessionFixture fx;
        fx.AddUser("会社/総務部/", "taro", "山田太郎", "pw");
        fx.prompts.logins.push_back({"taro", "pw"});
        // The session logs in with the scripted credentials added above. Start(false) must report
        // LoggedIn before a main window is built on it.
        auto session = std::make_unique<TGBDM>(fx.folders, fx.face, fx.prompts, &fx.credentials);
        QCOMPARE(int(session->Start(false)), int(SessionStart::LoggedIn));
        auto main = std::make_unique<TMainForm>(*session, fx.face, false);
        TCBMainFrame* frame = InstallCircularBoard(*main, *session, fx.face);
        // The command object is found by its object name among the frame's children. The test
        // swaps the dialogs and the printer factory on it.
        auto* commands = frame->findChild<TCBFileCommands*>(QStringLiteral("CBFileCommands"));
        QVERIFY(commands);
        main->resize(900, 600);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));

        // Three circulars in 送信, saved one minute apart.
        for (int i = 0; i < 3; ++i) {
            // The clock is fixed at minute i for each save, so the three are one minute apart and
            // the newest-first order is fixed: 件名3, 件名2, 件名1.
            Clock::SetNowSource([i] { return LocalDateTime{2024, 5, 1, 9, i, 0}; });
            OutboxCircular c;
            c.recipients = {{"taro", "山田太郎"}};
            c.subject = "件名" + std::to_string(i + 1);
            c.remark = "本文";
            c.attachments = {"//fileserver/旧/資料" + std::to_string(i + 1) + ".txt"};
            QVERIFY(!frame->Board().SaveToOutbox(c).empty());
        }
        // An empty source puts the normal clock back for the rest of the test.
        Clock::SetNowSource({});
        frame->SelectFolder(folder::kOutbox);
        QCOMPARE(test::HeaderRowCount(frame), 3);

        // "印刷プレビュー" and "PDFに出力" stand right after "回覧板印刷".
        const QStringList menu = MenuTexts(main->MenuOf(QStringLiteral("回覧板(&R)")));
        const qsizetype print = menu.indexOf(QStringLiteral("回覧板印刷"));
        QCOMPARE(menu.mid(print, 3), (QStringList{QStringLiteral("回覧板印刷"), QStringLiteral("印刷プレビュー"),
                                                  QStringLiteral("PDFに出力")}));

        // One job per selected circular, in list order (newest first here), after the question.
        RecordingPrinter* printer = nullptr;
        // The factory records the printer it hands to the command, so the test can read the titles
        // that print job received.
        commands->NewPrinter = [&printer] {
            auto p = std::make_unique<RecordingPrinter>();
            printer = p.get();
            return p;
        };
        // Adds rows 0 and 2, which hold 件名3 and 件名1. listOrder takes their subjects from column 1
        // in list order.
        test::AddHeaderRow(frame, 0);
        test::AddHeaderRow(frame, 2);
        QStringList listOrder{test::HeaderText(frame, 0, 1), test::HeaderText(frame, 2, 1)};
        QVERIFY(main->CommandEnabled(MainCommand::Print));
        main->MenuAction(MainCommand::Print)->trigger();
        QVERIFY(printer);
        QCOMPARE(printer->titles, listOrder);
        // The print question is the only message shown for the whole print run.
        QCOMPARE(fx.face.Texts(), std::vector<std::string>{printtext::kQuestion});

        // The same circulars as one PDF, each from a new page, without the question (no paper);
        // the file name offered is the first one's subject.
        test::ScratchFolder dir;
        const std::string pdf = dir / "回覧板.pdf";
        std::string offered;
        // The stub records the proposed file name and answers with the scratch path, as if the
        // user had accepted a location.
        commands->PdfFileDialog = [&](const std::string& proposed) {
            offered = proposed;
            return std::optional<std::string>(pdf);
        };
        test::Control<QAction>(main.get(), "PrintPdfMenu")->trigger();
        QCOMPARE(offered, listOrder[0].toStdString() + ".pdf");
        // face is not cleared, so this still holding only the earlier question shows that the PDF
        // command added no message of its own.
        QCOMPARE(fx.face.Texts(), std::vector<std::string>{printtext::kQuestion});
        const QList<QStringList> pages = PdfPages(QString::fromStdString(pdf));
        // Two pages for two circulars: each starts a new page, and the subject of each is found on
        // its own page.
        QCOMPARE(pages.size(), qsizetype(2));
        QVERIFY(std::any_of(pages[0].begin(), pages[0].end(), [&](const QString& l) {
            return SameReadBack(l, QStringLiteral("件名：") + listOrder[0]);
        }));
        QVERIFY(std::any_of(pages[1].begin(), pages[1].end(), [&](const QString& l) {
            return SameReadBack(l, QStringLiteral("件名：") + listOrder[1]);
        }));

        // Without a printer "回覧板印刷" offers the preview and the PDF; neither asks the question.
        using Choice = TCBFileCommands::WithoutPrinter;
        struct Case {
            Choice choice;
            int previews, pdfs;
        };
        // Each choice is paired with the previews and PDF dialogs it must cause. Cancel causes
        // neither.
        for (const Case& c : {Case{Choice::Preview, 1, 0}, Case{Choice::Pdf, 0, 1}, Case{Choice::Cancel, 0, 0}}) {
            fx.face.shown.clear();
            int jobs = 0;
            commands->NewPrinter = [&jobs] { return std::make_unique<NoPrinter>(jobs); };
            int offers = 0, previews = 0, pdfs = 0;
            commands->ChooseWithoutPrinter = [&] {
                ++offers;
                return c.choice;
            };
            commands->ShowPreview = [&](const std::vector<TextDocument>& documents) {
                // A preview that does not hold exactly the two selected documents adds 100, so the
                // previews compare fails.
                previews += documents.size() == 2 ? 1 : 100;
            };
            commands->PdfFileDialog = [&](const std::string&) {
                ++pdfs;
                // An empty optional acts as a cancelled file dialog, so no file is written.
                return std::optional<std::string>();
            };
            main->MenuAction(MainCommand::Print)->trigger();
            QCOMPARE(offers, 1);
            QCOMPARE(previews, c.previews);
            QCOMPARE(pdfs, c.pdfs);
            QCOMPARE(jobs, 0);
            QVERIFY(fx.face.shown.empty());
        }

        // The path change rewrites all three and the detail view shows the new place.
        fx.face.shown.clear();
        // OldPath is in a different letter case ("FILESERVER") from the saved attachments, yet all
        // three are rewritten. For example, //fileserver/旧/資料1.txt becomes //nas/新/資料1.txt.
        commands->RunPathForm = [&](TCBChangePathForm& form) {
            form.OldPath = "//FILESERVER/旧/";
            form.NewPath = "//nas/新/";
            return true;
        };
        main->MenuAction(MainCommand::ChangeAttachmentPaths)->trigger();
        QCOMPARE(fx.face.Texts(), std::vector<std::string>{"3個の添付ファイルのファイルパスを変更しました。"});
        test::HeaderList(frame)->clearSelection();
        // Row 2 alone is 件名1, whose single attachment shows the rewritten path in the detail view.
        test::AddHeaderRow(frame, 2);
        QCOMPARE(test::Control<QListWidget>(frame, "FileListView")->count(), 1);
        const std::string moved = GetFileItemPath(test::Control<QListWidget>(frame, "FileListView")->item(0));
        QCOMPARE(moved, std::string("//nas/新/資料1.txt"));
        fx.face.shown.clear();
        // A second run finds nothing left under the old prefix and reports kNoneChanged instead of
        // a count.
        main->MenuAction(MainCommand::ChangeAttachmentPaths)->trigger();
        QCOMPARE(fx.face.Texts(), std::vector<std::string>{pathtext::kNoneChanged});

        // "名前を付けて保存" of the detail view: the file is not there.
        fx.face.shown.clear();
        // Selecting the attachment in the detail view enables its context-menu save item.
        test::Control<QListWidget>(frame, "FileListView")->item(0)->setSelected(true);
        bool asked = false;
        commands->SaveDialog = [&](const std::string&) {
            asked = true;
            return std::optional<std::string>();
        };
        QVERIFY(test::Control<QAction>(frame, "SaveFileMenuP")->isEnabled());
        test::Control<QAction>(frame, "SaveFileMenuP")->trigger();
        // The save dialog is never opened: the missing folder is reported first, named without its
        // trailing separator (//nas/新).
        QVERIFY(!asked);
        QCOMPARE(fx.face.Texts(), std::vector<std::string>{attachtext::NotMounted("//nas/新")});

        // Frees the folder models while the window and session are still alive, before the
        // unique_ptrs destroy them at scope end.
        main->Circular()->FreeFolderModels();
    }

    void PathFormChecksAndFocus()
    {
        ScriptedInteraction face;
        TCBChangePathForm form(face);
        // Prepare runs before each showing. The last check shows that it empties both edits.
        form.Prepare();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("添付ファイルパス変更"));
        test::ScratchFolder dir;
        // A folder that exists, written without a trailing separator. The accepted case expects
        // the form to add one.
        const QString existing = QString::fromStdString(WithoutTrailingSeparator(dir.Path()));
        struct Case {
            QString oldText, newText;
            const char* message;
            QLineEdit* focus;
        };
        // Three rejections: an empty old path; a new path of only an ideographic space, which
        // counts as empty; a new folder that does not exist.
        const Case cases[] = {
            {QString(), existing, pathtext::kOldEmpty, test::Control<QLineEdit>(&form, "OldPathEdit")},
            {QStringLiteral("//fs/old"), QStringLiteral("　"), pathtext::kNewEmpty,
             test::Control<QLineEdit>(&form, "NewPathEdit")},
            {QStringLiteral("//fs/old"), existing + QStringLiteral("/none"), pathtext::kNewMissing,
             test::Control<QLineEdit>(&form, "NewPathEdit")},
        };
        for (const Case& c : cases) {
            face.shown.clear();
            test::Control<QLineEdit>(&form, "OldPathEdit")->setText(c.oldText);
            test::Control<QLineEdit>(&form, "NewPathEdit")->setText(c.newText);
            // The form is activated so the focus check below sees the widget the form focused.
            form.activateWindow();
            QTest::mouseClick(test::Control<QPushButton>(&form, "OkBtn"), Qt::LeftButton);
            QCOMPARE(face.Texts(), std::vector<std::string>{c.message});
            QCOMPARE(face.shown[0].kind, MessageKind::Information);
            // After each rejection the form stays open, the message is an information, and focus
            // is on the edit that caused it.
            QVERIFY(form.isVisible());
            QCOMPARE(QApplication::focusWidget(), c.focus);
        }

        // "参照" puts the chosen folder into its own edit.
        form.BrowseFolder = [](std::string& path) {
            // The stub gets the edit's text with its blanks trimmed, and its result replaces the
            // edit: " a " becomes //fs/share/a移動後.
            path = "//fs/share/" + path + "移動後";
            return true;
        };
        test::Control<QLineEdit>(&form, "NewPathEdit")->setText(QStringLiteral(" a "));
        QTest::mouseClick(test::Control<QPushButton>(&form, "NewPathBtn"), Qt::LeftButton);
        QCOMPARE(test::Control<QLineEdit>(&form, "NewPathEdit")->text(), QStringLiteral("//fs/share/a移動後"));

        const QString shots = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
        if (!shots.isEmpty()) {
            test::Control<QLineEdit>(&form, "OldPathEdit")->setText(QStringLiteral("//fileserver/共有/旧フォルダ"));
            test::Control<QLineEdit>(&form, "NewPathEdit")->setText(existing);
            form.grab().save(shots + QStringLiteral("/path-change-dialog.png"));
        }

        face.shown.clear();
        // Accepted input is trimmed and gets a trailing separator: " //fs/old " becomes //fs/old/,
        // and the existing folder gains a "/".
        test::Control<QLineEdit>(&form, "OldPathEdit")->setText(QStringLiteral(" //fs/old "));
        test::Control<QLineEdit>(&form, "NewPathEdit")->setText(existing);
        QTest::mouseClick(test::Control<QPushButton>(&form, "OkBtn"), Qt::LeftButton);
        QVERIFY(face.shown.empty());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.OldPath, std::string("//fs/old/"));
        QCOMPARE(form.NewPath, existing.toStdString() + "/");

        // Shown again: both edits empty.
        form.Prepare();
        QVERIFY(test::Control<QLineEdit>(&form, "OldPathEdit")->text().isEmpty() &&
                test::Control<QLineEdit>(&form, "NewPathEdit")->text().isEmpty());
    }
};

QTEST_MAIN(CBFileCommandsTest)
#include "CBFileCommandsTest.moc"
