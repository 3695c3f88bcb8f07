/*
 * Drives the bulletin board frame: one tab per usable name of the display list, each editor loaded
 * from the board's local copy, with the server file copied over that copy when a tab is shown or
 * refreshed. Change detection compares the server and local files' stamps into each tab's Updated
 * flag, and typing sets Editing, while loading_ keeps the code's own SetText calls from counting
 * as edits. Saving merges the editor's text against the local copy through MergeAndStore and loops
 * through the conflict dialog until the text is stored or the saver stops. BuildTabs must run
 * first, since every other method indexes tabInfos_.
 */
#include "board/BulletinBoard.h"

#include "board/BoardFiles.h"
#include "board/DisplayList.h"
#include "board/MergedSave.h"
#include "util/Codec.h"
#include "util/Error.h"
#include "store/FileDataSet.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <cstdio>

namespace rd {

namespace {
// Sets the flag for its lifetime and clears it on destruction, also when an exception leaves the
// scope; it clears rather than restores, so two of them never cover the same flag at once.
class LoadingFlag {
public:
    explicit LoadingFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~LoadingFlag() { flag_ = false; }

private:
    bool& flag_;
};

// Counts lines as LineCount shows them: "a\r\nb" gives 2, "a\r\nb\r\n" gives 3 - 1 = 2, and an
// empty text gives 1.
int LineCount(const std::string& text)
{
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    // A text ending in a line break has no further line after it.
    if (!text.empty() && text.back() == '\n')
        --lines;
    return lines;
}
} // namespace

TBulletinBoard::TBulletinBoard(TDataFolders& folders, std::vector<std::string>& displayBoards, std::string userName,
                               Interaction& face, BoardView& view)
    : folders_(folders), displayBoards_(displayBoards), userName_(std::move(userName)), face_(face), view_(view)
{
}

void TBulletinBoard::InitFrame()
{
    BuildTabs();
}

void TBulletinBoard::DoneFrame()
{
    tabInfos_.clear();
}

void TBulletinBoard::BuildTabs()
{
    // The infos come first because CreateTabSheets builds one tab per entry of tabInfos_.
    LoadTabInfos();
    CreateTabSheets();
}

void TBulletinBoard::LoadTabInfos()
{
    tabInfos_.clear();
    for (const auto& name : displayBoards_) {
        if (!IsValidBoardName(name))
            continue;                                               // names no file of the board folder
        const std::string spelled = ServerSpelling(folders_, name); // the display list's case may differ
        TTabInfo t;
        // BoardPath would throw on an unusable name; the check above keeps such names from
        // reaching it.
        t.ServerFile = ServerBoardPath(folders_, spelled, ".txt");
        t.LocalFile = LocalBoardPath(folders_, spelled, ".txt");
        t.TempFile = LocalBoardPath(folders_, spelled, ".tmp");
        t.BoardName = spelled;
        tabInfos_.push_back(std::move(t));
    }
}

void TBulletinBoard::CreateTabSheets()
{
    view_.SetTabsVisible(false);
    // While the tabs are hidden, PageGroupChanging and PageGroupChange return at once, so the tab
    // switches caused by AddTab fetch nothing; the guard shows them again even when LoadBoard
    // throws.
    struct ShowAgain {
        BoardView& v;
        ~ShowAgain() { v.SetTabsVisible(true); }
    } showAgain{view_};
    view_.ClearTabs();
    // With no boards, administrators get the extra line on creating one; with boards, the empty
    // string hides the hint.
    view_.ShowEmptyHint(tabInfos_.empty() ? std::string(kEmptyHint) + (admin_ ? kEmptyHintAdmin : "") : "");
    for (int i = 0; i < static_cast<int>(tabInfos_.size()); ++i) {
        {
            LoadingFlag loading(loading_); // a new editor's first text is no edit
            view_.AddTab(tabInfos_[static_cast<std::size_t>(i)].BoardName);
        }
        LoadBoard(i);
    }
}

void TBulletinBoard::LoadBoard(int i)
{
    if (!ValidTab(i))
        return;
    TTabInfo& t = tabInfos_[static_cast<std::size_t>(i)];
    // Loading drops any unsaved edit state and the caption's "*", since the editor's text is about
    // to be replaced.
    t.Editing = false;
    view_.SetCaption(i, t.BoardName);
    LoadingFlag loading(loading_);
    if (FileExists(t.ServerFile)) {
        view_.SetReadOnly(i, false);
        // With the server file present but no local copy, the editor's text is left as it was.
        if (FileExists(t.LocalFile)) {
            std::string text;
            try {
                text = ReadBoardText(t.LocalFile);
            } catch (const std::exception& e) {
                // A local copy that cannot be read stops only its own tab: a read-only notice
                // names the file and the problem, and the tab counts as updated, so that the next
                // refresh (or selecting it) fetches the server's text over the copy.
                view_.SetText(i, std::string(kUnreadableLine1) + "\r\n" + e.what() + "\r\n" + kUnreadableLine2);
                view_.SetReadOnly(i, true);
                t.Updated = true;
                return;
            }
            view_.SetText(i, text);
            // Scrolls to the last line, wrapped into 16 bits: a 70000-line text scrolls by 69999 %
            // 65536 = 4463.
            view_.ScrollDown(i, (LineCount(text) - 1) % 65536);
        }
    } else {
        view_.SetText(i, std::string(kDeletedLine1) + "\r\n" + kDeletedLine2);
        view_.SetReadOnly(i, true);
    }
}

void TBulletinBoard::FetchBoard(int i)
{
    if (!ValidTab(i))
        return;
    const TTabInfo& t = tabInfos_[static_cast<std::size_t>(i)];
    try {
        if (FileExists(t.ServerFile)) {
            // The copy is made only while the server file exists; a deleted board's local copy is
            // removed only when the server folder answers, so an unreachable folder is not taken
            // for a deletion.
            CopyBoardFile(t.ServerFile, t.LocalFile); // a failed copy is ignored
        } else if (folders_.ServerFolderReachable(face_, true) && FileExists(t.LocalFile)) {
            RemoveFile(t.LocalFile);
        }
    } catch (const std::exception& e) {
        // An error is reported only when the server folder is reachable; otherwise the fetch fails
        // silently.
        if (folders_.ServerFolderReachable(face_, false))
            face_.Fail(e.what());
    }
}

bool TBulletinBoard::CheckBoardChanged(int i)
{
    if (!ValidTab(i))
        return false;
    TTabInfo& t = tabInfos_[static_cast<std::size_t>(i)];
    // Any difference in the two-second time or the size counts; two missing files both stamp {0,
    // 0}, so they count as unchanged.
    t.Updated = StampOf(t.ServerFile) != StampOf(t.LocalFile);
    return t.Updated;
}

bool TBulletinBoard::CheckNewArrivals()
{
    bool arrived = false;
    for (int i = 0; i < static_cast<int>(tabInfos_.size()); ++i) {
        const bool before = tabInfos_[static_cast<std::size_t>(i)].Updated;
        // Only a tab that turns Updated now counts as an arrival; one already Updated at the last
        // check does not count again.
        if (CheckBoardChanged(i) && !before)
            arrived = true;
    }
    return arrived;
}

void TBulletinBoard::PageGroupChanging(int leavingTab)
{
    if (!view_.TabsVisible())
        return;
    if (ValidTab(leavingTab))
        tabInfos_[static_cast<std::size_t>(leavingTab)].Updated = false;
}

void TBulletinBoard::PageGroupChange()
{
    if (!view_.TabsVisible())
        return;
    const int i = view_.CurrentTab();
    // Only a tab marked Updated is fetched and reloaded when it becomes current.
    if (!ValidTab(i) || !tabInfos_[static_cast<std::size_t>(i)].Updated)
        return;
    FetchBoard(i);
    LoadBoard(i);
    // Seen: the next change on the server is news again.
    tabInfos_[static_cast<std::size_t>(i)].Updated = false;
}

bool TBulletinBoard::TabBold(int tab) const
{
    return ValidTab(tab) && tabInfos_[static_cast<std::size_t>(tab)].Updated &&
           !tabInfos_[static_cast<std::size_t>(tab)].Editing;
}

void TBulletinBoard::MemoEditChange()
{
    // SetText calls made by this class run under LoadingFlag and would otherwise mark the tab as
    // edited.
    if (loading_)
        return;
    const int i = view_.CurrentTab();
    if (!ValidTab(i))
        return;
    tabInfos_[static_cast<std::size_t>(i)].Editing = true;
    MarkTabEdited(i);
}

void TBulletinBoard::MarkTabEdited(int i)
{
    const std::string caption = view_.Caption(i);
    if (caption.empty() || caption.back() != '*')
        view_.SetCaption(i, caption + "*");
}

std::string TBulletinBoard::DateStamp(const LocalDateTime& t, const std::string& userName)
{
    static const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
    long long days = DaysFromCivil(t.year, t.month, t.day); // 1970-01-01 was a Thursday
    // Shifts the day count so that day 0 (a Thursday) maps to 4: days = -1 gives (-1 + 7 + 4) % 7
    // = 3, 水; the + 7 keeps a negative remainder in range.
    const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
    char buf[96];
    std::snprintf(buf, sizeof buf, "【%04d年%02d月%02d日(%s) %02d時%02d分%02d秒 ", t.year, t.month, t.day,
                  kWeekdays[weekday], t.hour, t.minute, t.second);
    return buf + userName + "】\r\n";
}

void TBulletinBoard::InsertDate()
{
    const int i = view_.CurrentTab();
    if (!ValidTab(i) || view_.ReadOnly(i))
        return;
    tabInfos_[static_cast<std::size_t>(i)].Editing = true;
    MarkTabEdited(i);
    view_.ReplaceSelection(i, DateStamp(Clock::Now(), userName_));
}

// True only when the text was stored and the new local copy kept; a deleted board, a refused
// replacement, a cancelled or edited conflict, or a kept-copy failure all return false.
bool TBulletinBoard::SaveBoard(int i)
{
    if (!ValidTab(i))
        return false;
    const TTabInfo& t = tabInfos_[static_cast<std::size_t>(i)];
    if (!t.Editing)
        return false;
    if (!FileExists(t.ServerFile)) {
        face_.Info("掲示板[" + t.BoardName + "]は削除されました。");
        return false;
    }
    std::string text = view_.Text(i);
    // Characters Shift-JIS cannot store are replaced only when the saver agrees, and the editor
    // then shows the replaced text without counting as an edit.
    if (const auto found = UnstorableCharacters(text); !found.empty()) {
        // The file format other clients read is Shift-JIS: nothing is dropped unasked.
        if (face_.Ask("掲示板[" + t.BoardName + "]には、Shift-JISで保存できない文字があります。\r\n" +
                          UnstorableList(found) + "\r\n" + kReplaceQuestion,
                      Buttons::YesNo) != Answer::Yes)
            return false;
        text = WithStorableCharacters(text);
        LoadingFlag loading(loading_);
        view_.SetText(i, text);
    }
    std::string mine = SavedBoardBytes(text, t.BoardName);
    // Without a local copy the merge base is empty.
    std::string base = FileExists(t.LocalFile) ? ReadWholeFile(t.LocalFile) : std::string();
    for (;;) {
        MergeOutcome outcome = MergeAndStore(folders_, t.BoardName, base, mine, face_, {userName_, false});
        // With no conflict the text is stored and becomes the local copy, the base of the next
        // merge.
        if (!outcome.conflict.HasConflicts()) {
            if (KeepAsLocalCopy(t.LocalFile, outcome))
                return true;
            // Saved, but the local copy is the old one: the editor keeps the saved text rather
            // than showing the older copy; the tab counts as updated until the next fetch.
            tabInfos_[static_cast<std::size_t>(i)].Editing = false;
            view_.SetCaption(i, t.BoardName);
            return false;
        }
        BoardConflict question{t.BoardName, userName_, outcome.serverSavedAt, {}};
        // Only conflicting pieces reach the dialog, turned from the stored Shift-JIS bytes into
        // UTF-8.
        for (const MergePiece& p : outcome.conflict.pieces)
            if (p.conflict)
                question.parts.push_back({Cp932ToUtf8(p.mine), Cp932ToUtf8(p.server)});
        const ConflictChoice choice = conflictDialog_ ? conflictDialog_(question) : ConflictChoice::Cancel;
        switch (choice) {
        case ConflictChoice::Cancel:
            return false;
        case ConflictChoice::Edit:
            EditConflict(i, outcome);
            return false;
        case ConflictChoice::Mine:
            mine = outcome.conflict.Resolved(ConflictSide::Mine);
            break;
        case ConflictChoice::Server:
            mine = outcome.conflict.Resolved(ConflictSide::Server);
            break;
        case ConflictChoice::Both:
            mine = outcome.conflict.Resolved(ConflictSide::Both);
            break;
        }
        // The settled text is the saver's change against the server's text he has now seen.
        base = std::move(outcome.server);
    }
}

void TBulletinBoard::EditConflict(int i, const MergeOutcome& outcome)
{
    TTabInfo& t = tabInfos_[static_cast<std::size_t>(i)];
    const std::string marked = Cp932ToUtf8(
        outcome.conflict.Marked(Utf8ToCp932(MineLabel(userName_)), Utf8ToCp932(ServerLabel(outcome.serverSavedAt))));
    MergeOutcome server;
    server.settled = true;
    server.stored = outcome.server;
    server.storedTime = outcome.serverTime;
    // Without the new base the marked text would later be merged against the old one.
    if (!KeepAsLocalCopy(t.LocalFile, server))
        throw Error("ファイルを書き込めませんでした。[" + t.LocalFile + "]");
    {
        LoadingFlag loading(loading_);
        view_.SetText(i, marked);
    }
    t.Editing = true;
    MarkTabEdited(i);
}

void TBulletinBoard::SaveCurrentBoard()
{
    BusyCursor busy(face_);
    const int i = view_.CurrentTab();
    // The refresh runs only after a successful save, so an unsaved text stays in the editor.
    if (ValidTab(i) && SaveBoard(i))
        RefreshBoard(i);
}

std::vector<bool> TBulletinBoard::SaveAll()
{
    BusyCursor busy(face_);
    // A board whose text could not be stored (deleted on the server, a conflict left open) keeps
    // the typed text in its editor.
    std::vector<bool> keep(tabInfos_.size(), false);
    for (std::size_t i = 0; i < tabInfos_.size(); ++i) {
        const bool editing = tabInfos_[i].Editing;
        // Editing is read before SaveBoard because the path that keeps the old local copy clears
        // it; that tab is then kept, and its editor goes on showing the saved text.
        keep[i] = !SaveBoard(static_cast<int>(i)) && editing;
    }
    return keep;
}

void TBulletinBoard::SaveAllBoards(bool refresh)
{
    if (tabInfos_.empty())
        return;
    const std::vector<bool> keep = SaveAll();
    if (refresh) {
        BusyCursor busy(face_);
        RefreshAllBoards(keep);
    }
}

void TBulletinBoard::UpdateCurrentBoard()
{
    const int i = view_.CurrentTab();
    if (tabInfos_.empty() || !ValidTab(i))
        return;
    // Yes saves, and refreshes only on success; No refreshes and LoadBoard replaces the typed
    // text.
    if (tabInfos_[static_cast<std::size_t>(i)].Editing) {
        const Answer a =
            face_.Info(tabInfos_[static_cast<std::size_t>(i)].BoardName + "は現在編集中です。保存しますか？",
                       Buttons::YesNoCancel);
        if (a == Answer::Cancel)
            return;
        if (a == Answer::Yes) {
            SaveCurrentBoard();
            return;
        }
    }
    BusyCursor busy(face_);
    RefreshBoard(i);
}

void TBulletinBoard::UpdateAllBoards()
{
    if (!ConfirmSaveEditing())
        return;
    BusyCursor busy(face_);
    RefreshAllBoards();
}

bool TBulletinBoard::IsEditing() const
{
    for (const auto& t : tabInfos_)
        if (t.Editing)
            return true;
    return false;
}

bool TBulletinBoard::ConfirmSaveEditing()
{
    if (IsEditing()) {
        const Answer a = face_.Info(kConfirmSaveAll, Buttons::YesNoCancel);
        if (a == Answer::Cancel)
            return false;
        // A text that could not be stored stays on screen, still edited, instead of being
        // dropped by the next load: the caller stays where it is.
        if (a == Answer::Yes) {
            const std::vector<bool> keep = SaveAll();
            // Any tab whose save failed makes the caller stop, leaving every edit state as it was.
            if (std::find(keep.begin(), keep.end(), true) != keep.end())
                return false;
        }
    }
    // Reached on No or after every save succeeded; the loads that follow replace the editors'
    // texts.
    for (auto& t : tabInfos_)
        t.Editing = false;
    return true;
}

void TBulletinBoard::RefreshBoard(int i)
{
    CheckBoardChanged(i);
    LoadBoard(i);
    view_.Repaint();
    // When the current tab turned Updated, PageGroupChange fetches the server's text and loads it
    // again.
    PageGroupChange();
}

void TBulletinBoard::RefreshAllBoards()
{
    RefreshAllBoards(std::vector<bool>(tabInfos_.size(), false));
}

// `keep` is indexed by tab and must be as long as tabInfos_.
void TBulletinBoard::RefreshAllBoards(const std::vector<bool>& keep)
{
    for (int i = 0; i < static_cast<int>(tabInfos_.size()); ++i) {
        if (keep[static_cast<std::size_t>(i)])
            continue;
        CheckBoardChanged(i);
        LoadBoard(i);
    }
    view_.Repaint();
    const int current = view_.CurrentTab();
    // A kept current tab is not fetched, so its editor's text survives; with no current tab,
    // PageGroupChange returns by itself.
    if (!ValidTab(current) || !keep[static_cast<std::size_t>(current)])
        PageGroupChange();
}

void TBulletinBoard::ShowBoardSettings()
{
    if (settingsDialog_ && settingsDialog_())
        RefreshAllBoards();
}

void TBulletinBoard::RefreshLocalCopies()
{
    // Every local board copy is removed, also those of boards no longer displayed, then each
    // displayed board present on the server is copied anew; a failed copy leaves that board with
    // no local copy.
    for (const auto& name : ListLocalBoards(folders_))
        RemoveFile(LocalBoardPath(folders_, name, ".txt"));
    for (const auto& name : displayBoards_) {
        if (!IsValidBoardName(name))
            continue;
        const std::string spelled = ServerSpelling(folders_, name);
        const std::string server = ServerBoardPath(folders_, spelled, ".txt");
        if (FileExists(server))
            CopyBoardFile(server, LocalBoardPath(folders_, spelled, ".txt"));
    }
}

} // namespace rd
