#pragma once
// The merged save of one board: the user's text and the text he started from are merged with the
// server's current text by the merge script, under the board's hold from the snapshot until the
// merged text is written.
#include "store/DataFolders.h"
#include "util/Interaction.h"

#include <string>
#include <vector>

namespace rd {

// The merge script: $RELAYDESK_MERGE_SCRIPT, else "merge.sh" beside the running program, else
// the one installed with the program.
std::string MergeScriptPath();

// Starts `program` with `args` as its argument list (no shell ever parses them), in `workDir`,
// with no inherited descriptors and its output discarded, and waits for its end while letting
// `face` process window messages. False when it could not be started (then nothing waited).
bool RunAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                Interaction& face);

struct MergeOutcome {
    bool written = false;      // the merged text was stored on the server
    bool conflictKept = false; // both sides changed the same lines; both versions are stored, marked
};

// Board `name` (its server file must exist): `text` is the user's text (UTF-8, line ends as they
// stand), `basePath` the file holding the text the user started from. Writes the edit file, holds
// the server file (30-second retry), snapshots it, runs the merge script, and writes Patch.txt
// into the held file unless Diff.txt is empty. The hold is released and the edit file, the
// snapshot, Diff.txt and Patch.txt removed on every path once the hold was taken. A text that
// Shift-JIS cannot store is refused before anything is written. Throws rd::Error on failure;
// the server text is then as it was.
MergeOutcome MergeAndStore(const TDataFolders& folders, const std::string& name, const std::string& basePath,
                           const std::string& text, Interaction& face);

} // namespace rd
