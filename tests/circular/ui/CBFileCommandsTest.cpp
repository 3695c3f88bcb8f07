// Printing to PDF read back with pdftotext, line by line against the printed lines; the path
// change dialog's checks and focus. With RELAYDESK_SCREENSHOTS=<folder> it saves the dialog and
// the first printed page (rendered by pdftoppm) there.
#include "circular/ui/CBChangePathForm.h"
#include "circular/ui/CBFileCommands.h"

#include "circular/FoldersTestFixture.h"
#include "circular/AttachmentPaths.h"
#include "circular/Folders.h"
#include "util/Interaction.h"
#include "util/Paths.h"
#include "util/ScratchFolder.h"
#include "util/ui/TextPrinter.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

using namespace rd;
using testing_folders::Circular;
using testing_folders::LocalFolders;

namespace {

// A line as compared: read back, blanks are positions (a run compares as one, none at the ends)
// and a few kanji come back as their compatibility forms (the embedded font shares the glyph),
// so both sides are compared in Unicode NFKC.
QString Comparable(const QString& line)
{
    return line.normalized(QString::NormalizationForm_KC).simplified();
}

// The text pdftotext reads from the file: pages split at form feeds, lines as compared.
QList<QStringList> PdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                           QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QList<QStringList> pages;
    QStringList texts = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!texts.isEmpty() && texts.back().trimmed().isEmpty())
        texts.removeLast();
    for (const QString& text : texts) {
        QStringList lines;
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines << Comparable(line);
        while (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        pages << lines;
    }
    return pages;
}

QStringList Expected(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& l : lines)
        out << Comparable(QString::fromStdString(l));
    return out;
}

} // namespace

class CBFileCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext (poppler-utils, installed by scripts/setup) is needed");
    }

    void PrintedPdfReadsBackLineByLine()
    {
        LocalFolders folders;
        Circular full{"20240501090000taro", "2024/05/01 09:00:00", "定例会議のお知らせ", "山田太郎", "taro", true};
        full.files = {"//fs/share/議事録.txt", "//fs/share/資料/", "//fs/share/図面.png"};
        full.recipients = {{"a", "2024/05/01 10:00:00"}, {"b", "2024/05/02 11:30:05"}, {"c", ""}, {"d", ""}};
        full.remark = "来週の定例会議は第二会議室で行います。\r\n資料を確認してください。";
        Circular bare{"20240502090000jiro", "2024/05/02 09:00:00", "連絡", "鈴木次郎", "jiro", false};
        bare.recipients = {{"a", ""}};
        Circular longRemark{"20240503090000hana", "2024/05/03 09:00:00", "長い本文", "佐藤花子", "hana", false};
        longRemark.recipients = {{"b", "2024/05/03 12:00:00"}};
        longRemark.remark.clear();
        for (int i = 1; i <= 120; ++i)
            longRemark.remark += (i > 1 ? "\r\n" : "") + ("本文の" + std::to_string(i) + "行目です。");
        for (const Circular& c : {full, bare, longRemark})
            folders.Add(folder::kCirculating, c);

        TShownFolder shown(folders.local);
        shown.Show(folder::kCirculating);
        ScriptedInteraction face;
        test::ScratchFolder dir;
        for (const Circular& c : {full, bare, longRemark}) {
            TCollectingPrinter printer;
            QVERIFY(PrintSelected(shown, {c.gbid}, printer, face));
            QCOMPARE(printer.documents.size(), std::size_t(1));
            const std::string pdf = dir / (c.gbid + ".pdf");
            WritePdf(pdf, printer.documents);
            const QList<QStringList> pages = PdfPages(QString::fromStdString(pdf));
            QVERIFY2(!pages.isEmpty(), pdf.c_str());
            QStringList read;
            for (const QStringList& page : pages)
                read << page;
            // The first printed line is empty: pdftotext drops the blank top of the page.
            QStringList expected = Expected(printer.documents[0].lines);
            while (!expected.isEmpty() && expected.front().isEmpty())
                expected.removeFirst();
            while (!read.isEmpty() && read.front().isEmpty())
                read.removeFirst();
            QCOMPARE(read, expected);
            if (c.gbid == longRemark.gbid) {
                QVERIFY(pages.size() >= 2); // a remark longer than a page goes on
            } else {
                QCOMPARE(pages.size(), qsizetype(1));
            }
            const QString shots = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
            if (!shots.isEmpty() && c.gbid == full.gbid) {
                QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                                              QStringLiteral("60"), QStringLiteral("-f"), QStringLiteral("1"),
                                                              QStringLiteral("-l"), QStringLiteral("1"),
                                                              QString::fromStdString(pdf),
                                                              shots + QStringLiteral("/printed-page")});
            }
        }
    }

    void PathFormChecksAndFocus()
    {
        ScriptedInteraction face;
        TCBChangePathForm form(face);
        form.Prepare();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("添付ファイルパス変更"));
        test::ScratchFolder dir;
        const QString existing = QString::fromStdString(WithoutTrailingSeparator(dir.Path()));
        struct Case {
            QString oldText, newText;
            const char* message;
            QLineEdit* focus;
        };
        const Case cases[] = {
            {QString(), existing, pathtext::kOldEmpty, form.OldPathEdit},
            {QStringLiteral("//fs/old"), QStringLiteral("　"), pathtext::kNewEmpty, form.NewPathEdit},
            {QStringLiteral("//fs/old"), existing + QStringLiteral("/none"), pathtext::kNewMissing, form.NewPathEdit},
        };
        for (const Case& c : cases) {
            face.shown.clear();
            form.OldPathEdit->setText(c.oldText);
            form.NewPathEdit->setText(c.newText);
            form.activateWindow();
            QTest::mouseClick(form.OkBtn, Qt::LeftButton);
            QCOMPARE(face.Texts(), std::vector<std::string>{c.message});
            QCOMPARE(face.shown[0].kind, MessageKind::Information);
            QVERIFY(form.isVisible());
            QCOMPARE(QApplication::focusWidget(), c.focus);
        }

        // "参照" puts the chosen folder into its own edit.
        form.BrowseFolder = [](std::string& path) {
            path = "//fs/share/" + path + "移動後";
            return true;
        };
        form.NewPathEdit->setText(QStringLiteral(" a "));
        QTest::mouseClick(form.NewPathBtn, Qt::LeftButton);
        QCOMPARE(form.NewPathEdit->text(), QStringLiteral("//fs/share/a移動後"));

        const QString shots = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
        if (!shots.isEmpty()) {
            form.OldPathEdit->setText(QStringLiteral("//fileserver/共有/旧フォルダ"));
            form.NewPathEdit->setText(existing);
            form.grab().save(shots + QStringLiteral("/path-change-dialog.png"));
        }

        face.shown.clear();
        form.OldPathEdit->setText(QStringLiteral(" //fs/old "));
        form.NewPathEdit->setText(existing);
        QTest::mouseClick(form.OkBtn, Qt::LeftButton);
        QVERIFY(face.shown.empty());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.OldPath, std::string("//fs/old/"));
        QCOMPARE(form.NewPath, existing.toStdString() + "/");

        // Shown again: both edits empty.
        form.Prepare();
        QVERIFY(form.OldPathEdit->text().isEmpty() && form.NewPathEdit->text().isEmpty());
    }
};

QTEST_MAIN(CBFileCommandsTest)
#include "CBFileCommandsTest.moc"
