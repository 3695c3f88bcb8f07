#pragma once
// Qt's own texts (file dialogs, standard buttons, the edit menu of one-line edits, the font
// dialog) in Japanese, whatever the machine's locale: the program speaks Japanese only.
#include <QFont>
#include <QString>

#include <optional>

class QCoreApplication;
class QWidget;

namespace rd {

// Installs Qt's Japanese translations into `app` (once) and makes Japanese the default locale.
// False when the translations are not installed on this machine; Qt's texts then stay in English.
bool InstallQtTranslations(QCoreApplication& app);

// Dates of Qt's own dialogs in the Japanese form; call before the application object exists.
void UseJapaneseDates();

// A font's style name ("Regular", "Bold Italic") as the font dialog shows it.
QString JapaneseFontStyleName(const QString& style);

// Qt's font dialog with Japanese style names and a Japanese sample; nullopt when cancelled.
std::optional<QFont> ChooseFont(const QFont& initial, QWidget* parent, const QString& title);

} // namespace rd
