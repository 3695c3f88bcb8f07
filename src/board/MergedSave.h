#pragma once
// The merged save of one board: the user's text and the text he started from are merged with the
// server's current text under the board's hold, from reading the server's text until the merged
// text is written. The merge runs in the program (board/LineMerge.h); an office that configures a
// merge script of its own gets that script run instead, as before.
#include "board/LineMerge.h"
#include "store/DataFolders.h"
#include "util/Interaction.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace rd {

// The configured merge script: $RELAYDESK_MERGE_SCRIPT, else "merge.sh" in the program folder,
// else "merge.sh" beside the running program. Nothing when none is configured: the merge then
// runs in the program.
std::optional<std::string> ConfiguredMergeScript(const TDataFolders& folders);

// Starts `program` with `args` as its argument list (no shell ever parses them), in `workDir`,
// with no inherited descriptors and its output discarded, and waits for its end while letting
// `face` process window messages. False when it could not be started (then nothing waited).
bool RunAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                Interaction& face);

struct MergeOptions {
    std::string saver;     // the saver's name: the marker line before his side of a conflict
    bool keepBoth = false; // store a conflict with both versions between marker lines
};

struct MergeOutcome {
    bool written = false;      // the merged text was written to the server
    bool settled = false;      // the server now holds the saver's text merged (written, or already so)
    bool conflictKept = false; // both versions of conflicting lines were stored, marked
    LineMergeResult conflict;  // different changes of the same lines: nothing was written
    std::string server;        // the server's text the merge was made against (Shift-JIS)
    timespec serverTime{};     // its last-write time
    std::string serverSavedAt; // the same as "yyyy/mm/dd hh:nn:ss"
    std::string stored;        // settled: what the server holds now (Shift-JIS)
    timespec storedTime{};     // settled: the server file's last-write time
};

// Board `name` (its server file must exist): `base` is the text the user started from and `mine`
// the text he saves, both Shift-JIS bytes with CR LF. Holds the server file (30-second retry),
// merges, and writes the result through the board's journal unless the user changed nothing
// against the base or the merge found a conflict (then the conflict is returned, nothing
// written, unless options.keepBoth). The hold is released on every path. Throws rd::Error on
// failure; the server text is then as it was.
MergeOutcome MergeAndStore(const TDataFolders& folders, const std::string& name, const std::string& base,
                           const std::string& mine, Interaction& face, const MergeOptions& options = {});

// The Shift-JIS bytes of a board text the user saves: refused (rd::Error) when it holds a NUL
// (naming its line) or characters Shift-JIS cannot store.
std::string SavedBoardBytes(const std::string& text, const std::string& name);

// The base of the next merge: the local copy made of what the server holds after a save, with the
// server file's last-write time, so that the tab is not taken for updated. False when it could
// not be written (the server holds the save all the same). Written as a cache (WriteCacheFile).
bool KeepAsLocalCopy(const std::string& localFile, const MergeOutcome& outcome);

// The marker labels of a kept conflict: the saver's name, and "サーバーの内容" with the time the
// server copy was saved.
std::string MineLabel(const std::string& saver);
std::string ServerLabel(const std::string& savedAt);

} // namespace rd
