#pragma once
// The pictures of the circular board's image lists, drawn in code so that they scale and need
// no files: the folder tree (root, the folder pairs, the trash), the five header list icons and
// the recipient list's confirmed mark.
#include <QIcon>

namespace rd::cbicons {

// Folder tree images: 0 root, 1/2 received (closed/open), 3/4 circulating, 5/6 outbox, 7 trash.
QIcon Tree(int index);
// Header list images (twice as wide as high): 0 attachments, 1 all confirmed, 2 all confirmed with attachments,
// 3 stalled, 4 stalled with attachments. Null for -1.
QIcon Header(int index);
// Recipient list image 0: confirmed.
QIcon Confirmed();

} // namespace rd::cbicons
