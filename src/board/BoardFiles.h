#pragma once
// Board files: one Shift-JIS text with CR LF line ends per board, "<name>.txt" in the server board
// folder (shared) and in the local board folder (the copy last fetched, the base of the next
// merge). Board names reach paths, a merge script's arguments and wb_disp.gbd, so one check
// decides what a board name may be.
#include "store/DataFolders.h"
#include "store/FileDataSet.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// Characters a board name never holds: path separators, the extension dot, characters no
// Windows file name holds, "$" and "`" (shell substitution), and control characters.
// Nothing when the name is usable; otherwise the message that refuses it.
std::optional<std::string> BoardNameProblem(std::string_view name);
bool IsValidBoardName(std::string_view name);

// The part of a file name before its first ".".
std::string BoardNameOf(std::string_view fileName);

// Folder + name + extension. Throws rd::Error with BoardNameProblem's text for an unusable name,
// so that no path is ever built from one.
std::string BoardPath(const std::string& folder, const std::string& name, const std::string& extension);
std::string ServerBoardPath(const TDataFolders& folders, const std::string& name, const std::string& extension);
std::string LocalBoardPath(const TDataFolders& folders, const std::string& name, const std::string& extension);

// The board names of the files (not folders) of `folder` whose extension is ".txt"
// (case-sensitive), in the file system's order. Files whose board name is unusable are left out.
std::vector<std::string> ListBoardFiles(const std::string& folder);
std::vector<std::string> ListServerBoards(const TDataFolders& folders);
std::vector<std::string> ListLocalBoards(const TDataFolders& folders);

// Board text in memory (UTF-8, CR LF) and on disk (Shift-JIS).
// Every lone CR or LF becomes CR LF.
std::string NormalizeLineEnds(std::string_view text);
// The Shift-JIS bytes of a board text; refuses (rd::Error naming the characters) a text that
// holds characters Shift-JIS cannot store, before anything is written.
std::string BoardBytes(std::string_view text, const std::string& boardName);
// Characters of a text that Shift-JIS cannot store, each with the line (from 1) it stands on.
struct UnstorableCharacter {
    std::string character;
    int line = 0;
};
std::vector<UnstorableCharacter> UnstorableCharacters(std::string_view text);
// "3行目: 𠮷" lines, one per entry.
std::string UnstorableList(const std::vector<UnstorableCharacter>& found);
// The text with every such character replaced by a close Shift-JIS character where one is known
// (𠮷 → 吉, 〜 → ～, − → －, …), else by "〓".
std::string WithStorableCharacters(std::string_view text);
// A board file's text, line ends made CR LF. Throws rd::Error when unreadable.
std::string ReadBoardText(const std::string& path);

// The file's last-write time in the two-second resolution of the 32-bit date-and-time form and
// its size; a missing file is {0, 0}.
struct BoardStamp {
    long long time = 0;
    long long size = 0;
    bool operator==(const BoardStamp&) const = default;
};
BoardStamp StampOf(const std::string& path);

// The server file of a board held exclusively (as every save holds it): opened read-write with
// OpenWithRetry, and, when a save was cut off before, put right from its journal first. A board
// is written in place through the held descriptor with a journal ("<file>.journal") written and
// synced first, so a crash at any moment leaves the old or the new text, never a cut one.
class HeldBoard {
public:
    // Throws "接続タイムアウトになりました。[path]" after `seconds`.
    HeldBoard(const std::string& path, int seconds);
    const std::string& Path() const { return held_.Path(); }
    int Fd() const { return held_.Fd(); }
    // The held file's bytes, valid until the next write.
    const std::string& ReadBytes();
    // Writes the whole text through the journal. Throws rd::Error when the board keeps its old
    // text; a failure after which the new text is bound to appear (the journal cannot be taken
    // back) counts as written.
    void WriteBytes(std::string_view bytes);
    void Close() { held_.Close(); }

private:
    HeldFile held_;
    std::optional<std::string> read_; // the text ReadBytes found: put back when a write fails
};

std::string BoardJournalPath(const std::string& path);
// With the board's file open and write-locked (`fd`): when a valid journal lies beside it, its
// content is written into the file and the journal removed; a torn journal is removed. True when
// the file was put right.
bool RecoverBoardFromJournal(int fd, const std::string& path);

// The board's bytes for a reader that does not hold it: under a read lock (shared with other
// readers, refused while a save holds the file), taking the journal's content when a cut-off
// save left one. Nothing when the file is missing or held. Throws rd::Error when unreadable.
std::optional<std::string> ReadBoardShared(const std::string& path);
// Copies a board file to `target` as the reader above sees it, keeping its last-write time.
// False when the source is missing, held by a save, or the copy failed (the target is as it was).
bool CopyBoardFile(const std::string& source, const std::string& target);

// Writes a whole board under its hold (for restoring from a backup and for tests): creates the
// server file when missing, holds it, writes `bytes` with the journal. Waits up to
// HoldRetrySeconds() for another save to end.
void WriteBoardUnderHold(const std::string& serverFile, std::string_view bytes);

} // namespace rd
