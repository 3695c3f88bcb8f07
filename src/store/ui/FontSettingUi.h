#pragma once
// A font of the user settings laid over a widget's font: an empty name or a size of 0 keeps the
// widget's own.
#include "store/DataFolders.h"

#include <QFont>
#include <QString>

namespace rd {

inline QFont WithFontSetting(QFont font, const FontSetting& setting)
{
    if (!setting.name.empty())
        font.setFamily(QString::fromStdString(setting.name));
    if (setting.size > 0)
        font.setPointSize(setting.size);
    font.setBold(setting.bold);
    font.setItalic(setting.italic);
    return font;
}

} // namespace rd
