#pragma once
// Conversions between the core's UTF-8 strings and Qt's strings, shared by every window.
#include "util/Text.h"

#include <QString>

#include <string>

namespace rd {

inline QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

inline std::string S(const QString& s)
{
    return s.toStdString();
}

// Rows and labels keep one line whatever a stored text holds.
inline QString Line(const std::string& s)
{
    return QString::fromStdString(OneLineText(s));
}

} // namespace rd
