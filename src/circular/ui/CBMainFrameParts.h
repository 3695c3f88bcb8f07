#pragma once
// What the files of the circular board frame (CBMainFrame*.cpp) share: the recipient list's
// columns and the labels found by name. Not for other windows.
#include <QLabel>
#include <QString>

namespace rd::cbframe {

enum UserColumn { UIcon, USeq, UName, UComment, UDate, USent };

// Controls that tests and other windows find by name.
inline QLabel* NamedLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace rd::cbframe
