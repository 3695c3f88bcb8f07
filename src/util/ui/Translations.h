#pragma once
// Qt's own texts (file dialogs, standard buttons, the edit menu of one-line edits) in Japanese,
// whatever the machine's locale: the program speaks Japanese only.
class QCoreApplication;

namespace rd {

// Installs Qt's Japanese translations into `app` (once) and makes Japanese the default locale.
// False when the translations are not installed on this machine; Qt's texts then stay in English.
bool InstallQtTranslations(QCoreApplication& app);

} // namespace rd
