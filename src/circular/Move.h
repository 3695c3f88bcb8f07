#pragma once
// Moving circulars between the user's local folders: the header and attachment records go from
// the shown folder into the target folder; the recipient and Bcc records stay where they are,
// shared by every folder.
#include <string>
#include <vector>

namespace rd {

class TShownFolder;

// Moves the circulars `gbids` (list order, lookup ignoring case) of the shown folder into
// `target` (another folder). A circular leaves the shown folder only once it is stored in the
// target: when the target cannot be written nothing is removed, and when the shown folder
// cannot be written the circular stands in both. Returns the gbids stored in the target.
// Throws rd::Error when the target's or the shown folder's tables cannot be read or written
// (after what was written, as above). Pending read
// marks are written first; the shown folder's tables are closed and the caller shows the folder
// again.
std::vector<std::string> MoveSelected(TShownFolder& shown, const std::vector<std::string>& gbids,
                                      const std::string& target);

} // namespace rd
