/*
 * Keeps the per-user display list file and the server's board files in step with two settings
 * dialogs, and compares board names case-insensitively through ContainsBoard throughout.
 * TBoardSettings works on a snapshot: Show copies the server's boards into both serverBoards_ and
 * fileList_, Add and Delete edit only fileList_, and Ok turns the difference between the two into
 * file deletions and creations. TBoardDisplayPage splits boards between selectList_ (shown, in
 * display order) and allList_ (the rest, in server order). Fill must come first; Add, Remove and
 * the moves then shift rows, and Result gives the list to save.
 */
#include "board/DisplayList.h"

#include "board/BoardFiles.h"
#include "store/FileDataSet.h"
#include "util/Codec.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Text.h"
#include "util/GuardedFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rd {

std::string DisplayListPath(const TDataFolders& folders)
{
    return folders.LocalBoardFolder() + "wb_disp.gbd";
}

std::vector<std::string> LoadDisplayList(const TDataFolders& folders, std::string* problem)
{
    std::vector<std::string> names;
    const std::string path = DisplayListPath(folders);
    if (!FileExists(path)) {
        // Until the user has a list of his own, he sees the boards the office chose for new users.
        for (const auto& name : folders.NewUserBoards)
            if (IsValidBoardName(name) && !ContainsBoard(names, name))
                names.push_back(name);
        return names;
    }
    // Line by line: CR and LF are never the second byte of a Shift-JIS character, so a line that
    // is not Shift-JIS costs that line only, never the whole list.
    const std::string bytes = ReadWholeFile(path);
    // Set by any undecodable line, however many there are; one message covers them all.
    bool skipped = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line;
        try {
            // A failed decode leaves `line` empty, so the line is kept only if IsValidBoardName
            // accepts an empty name.
            line = Cp932ToUtf8(std::string_view(bytes).substr(start, end - start), path);
        } catch (const Error&) {
            skipped = true;
        }
        if (IsValidBoardName(line))
            names.push_back(std::move(line));
        // CR LF counts as one break, and a lone CR or LF as one too. For "A\r\nB", start goes 0→3
        // after "A"; "B" then runs to the end, start becomes 5, past the size of 4, and the loop
        // stops.
        start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    if (skipped && problem)
        *problem =
            "表示する掲示板の一覧に、Shift-JISとして読めない行があります。その行を除いて表示します。[" + path + "]";
    return names;
}

void SaveDisplayList(const TDataFolders& folders, const std::vector<std::string>& names)
{
    std::string text;
    // Every name, the last included, ends in CR LF, so an empty list writes an empty file.
    for (const auto& n : names)
        text += n + "\r\n";
    WriteShiftJisFile(DisplayListPath(folders), text);
}

std::string ServerSpelling(const TDataFolders& folders, const std::string& name)
{
    // An existing file under the exact spelling wins without listing the folder; otherwise the
    // first listed board that is equal but for case gives the spelling.
    if (FileExists(ServerBoardPath(folders, name, ".txt")))
        return name;
    for (const auto& n : ListServerBoards(folders))
        if (SameTextIgnoringCase(n, name))
            return n;
    return name;
}

bool ContainsBoard(const std::vector<std::string>& names, const std::string& name)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameTextIgnoringCase(n, name); });
}

// ---- creating and deleting server files ----

void CreateServerBoard(const TDataFolders& folders, const std::string& name)
{
    const std::string path = ServerBoardPath(folders, name, ".txt"); // refuses an unusable name
    // The case-insensitive check refuses "News" when "news" exists, which O_EXCL alone would not
    // do on a case-sensitive file system; O_EXCL then catches a file made between the listing and
    // the open.
    if (ContainsBoard(ListServerBoards(folders), name))
        throw Error(TBoardSettings::kDuplicate);
    // Opened only to create the file: the descriptor is closed at once, leaving an empty file.
    int fd = GuardedOpen(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            throw Error(TBoardSettings::kDuplicate);
        throw Error(TBoardSettings::CreateFailedText(path));
    }
    ::close(fd);
}

bool DeleteServerBoard(const TDataFolders& folders, const std::string& name)
{
    const std::string path = ServerBoardPath(folders, name, ".txt");
    if (!FileExists(path))
        return false;
    try {
        // The hold stays in `held` until the function returns, so both unlinks happen while it is
        // held; any rd::Error from taking the hold ends in false below.
        HeldFile held = OpenWithRetry(path, HoldRetrySeconds());
        const bool removed = GuardedUnlink(path) == 0;
        // The journal's unlink result is ignored; the return value tells only whether the board
        // file went.
        GuardedUnlink(BoardJournalPath(path));
        return removed;
    } catch (const Error&) {
        return false;
    }
}

// ---- the board settings dialog ----

std::string TBoardSettings::CreateFailedText(const std::string& path)
{
    return "ファイルが作成できませんでした。\r\nサーバーデータフォルダにファイルを作成できるか確認してください。\r\n\r"
           "\n" +
           path;
}

void TBoardSettings::Show(const TDataFolders& folders)
{
    // serverBoards_ is the snapshot that Ok later compares against; fileList_ starts as a copy of
    // it and is the list the dialog edits.
    serverBoards_ = ListServerBoards(folders);
    fileList_ = serverBoards_;
}

bool TBoardSettings::Add(const std::string& typed, Interaction& face)
{
    if (TrimWide(typed).empty())
        return false;
    // Checked before BoardNameProblem, so a name already listed always gets kDuplicate, and only a
    // new name gets its problem text.
    if (ContainsBoard(fileList_, typed)) {
        face.Info(kDuplicate);
        return false;
    }
    if (auto problem = BoardNameProblem(typed)) {
        face.Info(*problem);
        return false;
    }
    fileList_.push_back(typed);
    return true;
}

bool TBoardSettings::Delete(int selected, Interaction& face)
{
    if (selected < 0 || selected >= static_cast<int>(fileList_.size())) {
        face.Info(kSelectToDelete);
        return false;
    }
    // Only the list changes here; the server file is deleted in Ok.
    if (face.Info(kConfirmDelete, Buttons::OkCancel) != Answer::Ok)
        return false;
    fileList_.erase(fileList_.begin() + selected);
    return true;
}

void TBoardSettings::Ok(const TDataFolders& folders, Interaction& face)
{
    // Deletions run first, against the snapshot from Show. A name kept in another letter case
    // counts as kept, so it is neither deleted nor created.
    for (const auto& name : serverBoards_)
        if (!ContainsBoard(fileList_, name))
            DeleteServerBoard(folders, name); // failures are ignored
    for (const auto& name : fileList_) {
        if (ContainsBoard(serverBoards_, name))
            continue;
        std::string path;
        try {
            // An unusable name is reported and skipped; the remaining boards are still created.
            path = ServerBoardPath(folders, name, ".txt");
        } catch (const Error& e) {
            face.Fail(e.what());
            continue;
        }
        // An existing file is left untouched, and EEXIST from the exclusive open below is not
        // reported either.
        if (FileExists(path))
            continue;
        int fd = GuardedOpen(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            face.Fail(CreateFailedText(path));
        if (fd >= 0)
            ::close(fd);
    }
}

// ---- the display page ----

void TBoardDisplayPage::Fill(const std::vector<std::string>& displayBoards,
                             const std::vector<std::string>& serverBoards)
{
    serverBoards_ = serverBoards;
    allList_.clear();
    selectList_.clear();
    // Display order and spelling are kept. Example: display ["News","Old"] with server
    // ["news","Lunch"] gives selectList_ ["News","Old(削除)"] and allList_ ["Lunch"].
    for (const auto& name : displayBoards)
        selectList_.push_back(ContainsBoard(serverBoards_, name) ? name : name + kDeletedMark);
    for (const auto& name : serverBoards_)
        if (!ContainsBoard(displayBoards, name))
            allList_.push_back(name);
}

void TBoardDisplayPage::Add(const std::set<int>& selected, int current)
{
    // `current` only gates the move; the rows moved are the selected set, and indices outside the
    // list are never visited.
    if (current < 0 || current >= static_cast<int>(allList_.size()))
        return;
    std::vector<std::string> kept;
    for (int i = 0; i < static_cast<int>(allList_.size()); ++i) {
        if (selected.count(i))
            selectList_.push_back(allList_[static_cast<std::size_t>(i)]);
        else
            kept.push_back(allList_[static_cast<std::size_t>(i)]);
    }
    // Unselected rows stay in their former order.
    allList_ = std::move(kept);
}

void TBoardDisplayPage::Remove(const std::set<int>& selected, int current)
{
    if (current < 0 || current >= static_cast<int>(selectList_.size()))
        return;
    std::vector<std::string> kept;
    for (int i = 0; i < static_cast<int>(selectList_.size()); ++i) {
        const std::string& item = selectList_[static_cast<std::size_t>(i)];
        if (!selected.count(i)) {
            kept.push_back(item);
            continue;
        }
        // An item marked "(削除)" names no server board and simply disappears; the others go
        // back under the server's spelling of the name.
        const auto onServer = std::find_if(serverBoards_.begin(), serverBoards_.end(),
                                           [&](const std::string& n) { return SameTextIgnoringCase(n, item); });
        if (onServer != serverBoards_.end())
            allList_.push_back(*onServer);
    }
    // Items that are kept stay in their order; items that are removed and marked are dropped from
    // both lists.
    selectList_ = std::move(kept);
}

int TBoardDisplayPage::MoveUp(int current)
{
    // Row 0 cannot go up, and an out-of-range row stays. For rows A,B,C with current 2, the rows
    // become A,C,B and 1 is returned.
    if (current <= 0 || current >= static_cast<int>(selectList_.size()))
        return current;
    std::swap(selectList_[static_cast<std::size_t>(current)], selectList_[static_cast<std::size_t>(current - 1)]);
    return current - 1;
}

int TBoardDisplayPage::MoveDown(int current)
{
    // The last row cannot go down. For A,B,C with current 0, the rows become B,A,C and 1 is
    // returned.
    if (current < 0 || current + 1 >= static_cast<int>(selectList_.size()))
        return current;
    std::swap(selectList_[static_cast<std::size_t>(current)], selectList_[static_cast<std::size_t>(current) + 1]);
    return current + 1;
}

std::vector<std::string> TBoardDisplayPage::Result() const
{
    std::vector<std::string> out;
    for (std::string item : selectList_) {
        // Only the first mark of an item is removed: "Old(削除)" becomes "Old".
        if (auto at = item.find(kDeletedMark); at != std::string::npos)
            item.erase(at, std::strlen(kDeletedMark));
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace rd
