#include "util/ui/Translations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <cstring>

namespace rd {

namespace {

struct Supplement {
    const char* context;
    const char* source;
    const char* japanese;
};

// Texts Qt 6 asks for under contexts that Debian's Japanese catalogue does not carry yet (the
// file type column of the file dialog).
constexpr Supplement kSupplements[] = {
    {"QAbstractFileIconProvider", "Folder", "フォルダ"},
    {"QAbstractFileIconProvider", "File", "ファイル"},
    {"QAbstractFileIconProvider", "%1 File", "%1 ファイル"},
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QAbstractFileIconProvider", "Alias", "エイリアス"},
    {"QAbstractFileIconProvider", "Shortcut", "ショートカット"},
    {"QAbstractFileIconProvider", "Unknown", "不明"},
};

class SupplementTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (!context || !sourceText)
            return {};
        for (const Supplement& s : kSupplements)
            if (std::strcmp(context, s.context) == 0 && std::strcmp(sourceText, s.source) == 0)
                return QString::fromUtf8(s.japanese);
        return {};
    }

    bool isEmpty() const override { return false; }
};

// Fonts name their styles in English only (fontconfig's "Regular", "Bold"); the dialog shows
// them in Japanese and keeps the font's own names underneath, which is what it looks fonts up by.
class StyleNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale&) const override
    {
        return JapaneseFontStyleName(value.toString());
    }
};

// Qt sizes the file dialog's size, type and date columns for English texts, which cuts the
// Japanese types and dates off: each column is widened to its contents once a folder is listed.
class FileDialogColumnFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched); dialog && !dialog->property(kFitted).toBool())
                Follow(*dialog);
        return false;
    }

private:
    static constexpr const char* kFitted = "rdColumnsFitted";

    static void Follow(QFileDialog& dialog)
    {
        dialog.setProperty(kFitted, true);
        auto* model = dialog.findChild<QFileSystemModel*>();
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!model || !view)
            return;
        auto fit = [view] {
            for (int column = 1; column < view->model()->columnCount(view->rootIndex()); ++column)
                view->resizeColumnToContents(column);
        };
        // The rows arrive after the signal, from the model's own queue.
        QObject::connect(model, &QFileSystemModel::directoryLoaded, view,
                         [view, fit] { QTimer::singleShot(0, view, fit); });
        fit();
    }
};

} // namespace

bool InstallQtTranslations(QCoreApplication& app)
{
    const QString name = QStringLiteral("QtJapanese");
    if (app.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(&app);
    translator->setObjectName(name);
    // The Japanese catalogue by name, not the system locale's.
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    // Installed first so that the catalogue, installed last, is asked first.
    app.installTranslator(new SupplementTranslator(&app));
    app.installTranslator(translator);
    // Qt's own formats and names (file types and sizes in the file dialog) follow the default
    // locale: Japanese, as on the machines the program is made for.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    if (qobject_cast<QApplication*>(&app))
        app.installEventFilter(new FileDialogColumnFit(&app));
    return true;
}

void UseJapaneseDates()
{
    // The file dialog writes dates in the system locale's form, which Qt reads from the
    // environment once; this affects no C library call.
    qputenv("LC_TIME", "ja_JP.UTF-8");
}

QString JapaneseFontStyleName(const QString& style)
{
    static const struct {
        const char* english;
        const char* japanese;
    } kNames[] = {
        {"Regular", "標準"},
        {"Normal", "標準"},
        {"Book", "標準"},
        {"Bold", "太字"},
        {"Italic", "斜体"},
        {"Oblique", "斜体"},
        {"Bold Italic", "太字 斜体"},
        {"Bold Oblique", "太字 斜体"},
        {"Light", "細字"},
        {"ExtraLight", "極細"},
        {"Thin", "極細"},
        {"Medium", "中字"},
        {"DemiLight", "やや細字"},
        {"SemiBold", "やや太字"},
        {"DemiBold", "やや太字"},
        {"ExtraBold", "極太"},
        {"Black", "極太"},
        {"Heavy", "極太"},
        {"Condensed", "長体"},
        {"Light Italic", "細字 斜体"},
    };
    for (const auto& n : kNames)
        if (style.compare(QLatin1String(n.english), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(n.japanese);
    return style;
}

std::optional<QFont> ChooseFont(const QFont& initial, QWidget* parent, const QString& title)
{
    QFontDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // Japanese fonts and a Japanese sample instead of "AaBbYyZz" for any writing system.
    if (auto* systems = dialog.findChild<QComboBox*>()) {
        const int japanese = systems->findText(QFontDatabase::writingSystemName(QFontDatabase::Japanese));
        if (japanese >= 0) {
            systems->setCurrentIndex(japanese);
            emit systems->activated(japanese); // the dialog follows a person's choice only
        }
    }
    dialog.setCurrentFont(initial);
    // The dialog's lists are family, style and size, in that order; the style edit is the
    // second read-only edit.
    const QList<QAbstractItemView*> lists = dialog.findChildren<QAbstractItemView*>();
    if (lists.size() >= 3) {
        QAbstractItemView* styles = lists[1];
        styles->setItemDelegate(new StyleNameDelegate(styles));
        // The dialog looks the initial style up by its translated name ("太字"), which no font
        // carries: choose the style whose weight and slant are the initial font's.
        const QAbstractItemModel* model = styles->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QFont f = QFontDatabase::font(initial.family(), index.data().toString(), initial.pointSize());
            if (f.weight() == initial.weight() && f.italic() == initial.italic()) {
                styles->setCurrentIndex(index);
                break;
            }
        }
    }
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        if (!edit->isReadOnly())
            continue;
        QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
            const QString shown = JapaneseFontStyleName(text);
            if (shown != text)
                edit->setText(shown);
        });
        edit->setText(JapaneseFontStyleName(edit->text()));
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFont();
}

} // namespace rd
