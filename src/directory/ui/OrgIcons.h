#pragma once
// The pictures of the organization chart's four node kinds (company, section, user, user with
// administrator right), drawn in code so that every desktop theme shows the same ones.
#include <QIcon>

namespace rd {

// By image index: 0 company, 1 section, 2 user, 3 user with administrator right.
QIcon OrgNodeIcon(int imageIndex);

} // namespace rd
