// Qt's own texts a person meets (the edit menu of a one-line edit, the file dialog, the buttons
// of standard boxes) are Japanese once the translations are installed, whatever the locale.
#include "util/ui/Translations.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

// An action text without its access key "(&X)" and its shortcut after a tab.
QString Bare(QString text)
{
    // Keeps only what precedes the first tab, so "Undo\tCtrl+Z" becomes "Undo"; a text without a
    // tab comes back whole.
    text = text.section(QLatin1Char('\t'), 0, 0);
    // Drops a bracketed access key such as "元に戻す(&U)" → "元に戻す", whose letter would otherwise count
    // as Latin.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    // Then removes any remaining ampersand marking an inline access key, as in "&Yes" → "Yes".
    return text.remove(QLatin1Char('&'));
}

// Only ASCII letters count, so accented Latin letters such as "é" are not caught.
bool HasLatinLetter(const QString& text)
{
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A machine whose locale is not Japanese.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The default locale was set to US English just before, so the comparison below shows that
        // installing switches it to Japanese.
        QVERIFY(rd::InstallQtTranslations(*QCoreApplication::instance()));
        // A second call must still report success.
        QVERIFY(rd::InstallQtTranslations(*QCoreApplication::instance())); // twice is harmless
        // QLocale() built without arguments reads the default locale, so this checks what
        // InstallQtTranslations left there.
        QCOMPARE(QLocale().language(), QLocale::Japanese);
    }

    void lineEditMenuIsJapanese()
    {
        QLineEdit edit;
        edit.setText(QStringLiteral("件名"));
        edit.selectAll();
        // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        int texts = 0;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            ++texts;
            QVERIFY2(!HasLatinLetter(Bare(a->text())), qPrintable(a->text()));
        }
        // The floor keeps an empty or nearly empty menu from passing the loop vacuously.
        QVERIFY(texts >= 6);
    }

    // Each row pairs a translation context with Qt's exact English source string, ampersands
    // included, since the lookup matches the source text exactly.
    void dialogTextsAreTranslated_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::newRow("look in") << "QFileDialog"
                                 << "Look in:";
        QTest::newRow("file name") << "QFileDialog"
                                   << "File &name:";
        QTest::newRow("open") << "QFileDialog"
                              << "&Open";
        QTest::newRow("file type") << "QFileDialog"
                                   << "Files of type:";
        QTest::newRow("cancel") << "QPlatformTheme"
                                << "Cancel";
        QTest::newRow("yes") << "QPlatformTheme"
                             << "&Yes";
        QTest::newRow("no") << "QPlatformTheme"
                            << "&No";
    }

    void dialogTextsAreTranslated()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        const QString shown =
            QCoreApplication::translate(context.toLatin1().constData(), source.toLatin1().constData());
        // An untranslated message comes back equal to its source, so inequality shows a
        // translation exists; the next line rejects one that is still English.
        QVERIFY2(shown != source, qPrintable(source));
        QVERIFY2(!HasLatinLetter(Bare(shown)), qPrintable(shown));
    }

    void fileTypeColumnIsJapanese()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QFileIconProvider icons;
        // A folder and a .txt file cover both the directory type and the suffix-based type.
        for (const QString& name : {QStringLiteral("sub"), QStringLiteral("a.txt")}) {
            QString type = icons.type(QFileInfo(dir.filePath(name)));
            // The suffix "txt" may stay in a Japanese type name for a.txt, so it is removed before
            // looking for Latin letters.
            QVERIFY2(!HasLatinLetter(type.remove(QStringLiteral("txt"))), qPrintable(type));
        }
    }

    void fileDialogColumnsShowTypesAndDatesWhole()
    {
        QTemporaryDir dir;
        for (const char* name : {"sub", "other"})
            QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
        // A large font, as a person may choose: the dialog's preset widths are then too narrow.
        const QFont before = QApplication::font();
        QFont large = before;
        large.setPointSize(24);
        QApplication::setFont(large);
        // Restores the font when the slot returns, also when a QVERIFY returns early, so later
        // slots keep the normal font.
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFileDialog dialog(nullptr, QString(), dir.path());
        // Only Qt's own widget dialog has the "treeView" child looked up below.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(tree);
        // The width a column needs is public on the item view, not on the tree.
        QAbstractItemView* view = tree;
        // The file system model lists directories asynchronously, so this waits until both folders
        // appear before widths are measured.
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 2);
        for (int column : {2, 3}) // type ("フォルダ") and date
            QTRY_VERIFY2(tree->columnWidth(column) >= view->sizeHintForColumn(column),
                         qPrintable(QString::number(column)));
    }

    void fontDialogShowsJapaneseStylesAndKeepsTheFont()
    {
        // Skips rather than fails where this family is missing, since the style names checked
        // below are looked up on it.
        const QString family = QStringLiteral("Noto Sans CJK JP");
        if (!QFontDatabase::families().contains(family))
            QSKIP("Noto Sans CJK JP is not installed");
        QFont initial(family, 12);
        initial.setBold(true);
        QStringList shownStyles;
        QString sample;
        // A zero-delay timer fires once ChooseFont's event loop runs, when the active modal widget
        // is expected to be the font dialog; it reads the dialog and accepts it so ChooseFont
        // returns.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            const QList<QAbstractItemView*> lists = dialog->findChildren<QAbstractItemView*>();
            // The second item view found is taken as the style list; with fewer than two, value
            // gives nullptr and shownStyles stays empty, failing the checks below.
            QAbstractItemView* styles = lists.value(1);
            auto* delegate = styles ? qobject_cast<QStyledItemDelegate*>(styles->itemDelegate()) : nullptr;
            for (int row = 0; delegate && row < styles->model()->rowCount(); ++row)
                shownStyles << delegate->displayText(styles->model()->index(row, 0).data(), QLocale());
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                if (edit->alignment() & Qt::AlignHCenter)
                    sample = edit->text();
            // Accepting rather than rejecting makes ChooseFont return a font to compare with
            // initial.
            dialog->accept();
        });
        const std::optional<QFont> chosen = rd::ChooseFont(initial, nullptr, QStringLiteral("フォント"));
        QVERIFY(chosen);
        QCOMPARE(chosen->family(), family);
        // The bold weight set on initial must survive the round trip through the dialog.
        QVERIFY(chosen->bold());
        QVERIFY(shownStyles.contains(QStringLiteral("標準")));
        QVERIFY(shownStyles.contains(QStringLiteral("太字")));
        QVERIFY2(!sample.isEmpty() && !HasLatinLetter(sample), qPrintable(sample));
    }
};

QTEST_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
