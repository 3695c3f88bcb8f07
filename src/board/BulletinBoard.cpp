#include "board/BulletinBoard.h"

#include "board/BoardFiles.h"
#include "board/MergedSave.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <cstdio>

namespace rd {

namespace {
class LoadingFlag {
public:
    explicit LoadingFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~LoadingFlag() { flag_ = false; }

private:
    bool& flag_;
};

int LineCount(const std::string& text)
{
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    // A text ending in a line break has no further line after it.
    if (text.size() >= 1 && text.back() == '\n')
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
    LoadTabInfos();
    CreateTabSheets();
}

void TBulletinBoard::LoadTabInfos()
{
    tabInfos_.clear();
    for (const auto& name : displayBoards_) {
        if (!IsValidBoardName(name))
            continue; // names no file of the board folder
        TTabInfo t;
        t.ServerFile = ServerBoardPath(folders_, name, ".txt");
        t.LocalFile = LocalBoardPath(folders_, name, ".txt");
        t.TempFile = LocalBoardPath(folders_, name, ".tmp");
        t.BoardName = name;
        tabInfos_.push_back(std::move(t));
    }
}

void TBulletinBoard::CreateTabSheets()
{
    view_.SetTabsVisible(false);
    struct ShowAgain {
        BoardView& v;
        ~ShowAgain() { v.SetTabsVisible(true); }
    } showAgain{view_};
    view_.ClearTabs();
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
    t.Editing = false;
    view_.SetCaption(i, t.BoardName);
    LoadingFlag loading(loading_);
    if (FileExists(t.ServerFile)) {
        view_.SetReadOnly(i, false);
        if (FileExists(t.LocalFile)) {
            const std::string text = ReadBoardText(t.LocalFile);
            view_.SetText(i, text);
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
            CopyBoardFile(t.ServerFile, t.LocalFile); // a failed copy is ignored
        } else if (folders_.ServerFolderReachable(face_, true) && FileExists(t.LocalFile)) {
            RemoveFile(t.LocalFile);
        }
    } catch (const std::exception& e) {
        if (folders_.ServerFolderReachable(face_, false))
            face_.Fail(e.what());
    }
}

bool TBulletinBoard::CheckBoardChanged(int i)
{
    if (!ValidTab(i))
        return false;
    TTabInfo& t = tabInfos_[static_cast<std::size_t>(i)];
    t.Updated = StampOf(t.ServerFile) != StampOf(t.LocalFile);
    return t.Updated;
}

bool TBulletinBoard::CheckNewArrivals()
{
    bool arrived = false;
    for (int i = 0; i < static_cast<int>(tabInfos_.size()); ++i) {
        const bool before = tabInfos_[static_cast<std::size_t>(i)].Updated;
        if (CheckBoardChanged(i) && !before)
            arrived = true;
    }
    return arrived;
}

void TBulletinBoard::PageGroupChanging(int i)
{
    if (!view_.TabsVisible())
        return;
    if (ValidTab(i))
        tabInfos_[static_cast<std::size_t>(i)].Updated = false;
}

void TBulletinBoard::PageGroupChange()
{
    if (!view_.TabsVisible())
        return;
    const int i = view_.CurrentTab();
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
    const MergeOutcome outcome = MergeAndStore(folders_, t.BoardName, t.LocalFile, view_.Text(i), face_);
    if (outcome.written)
        FetchBoard(i);
    return true;
}

void TBulletinBoard::SaveCurrentBoard()
{
    BusyCursor busy(face_);
    const int i = view_.CurrentTab();
    if (ValidTab(i) && SaveBoard(i))
        RefreshBoard(i);
}

void TBulletinBoard::SaveAllBoards(bool refresh)
{
    if (tabInfos_.empty())
        return;
    BusyCursor busy(face_);
    for (int i = 0; i < static_cast<int>(tabInfos_.size()); ++i)
        SaveBoard(i);
    if (refresh)
        RefreshAllBoards();
}

void TBulletinBoard::UpdateCurrentBoard()
{
    const int i = view_.CurrentTab();
    if (tabInfos_.empty() || !ValidTab(i))
        return;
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
        if (a == Answer::Yes)
            SaveAllBoards(false);
    }
    for (auto& t : tabInfos_)
        t.Editing = false;
    return true;
}

void TBulletinBoard::RefreshBoard(int i)
{
    CheckBoardChanged(i);
    LoadBoard(i);
    view_.Repaint();
    PageGroupChange();
}

void TBulletinBoard::RefreshAllBoards()
{
    for (int i = 0; i < static_cast<int>(tabInfos_.size()); ++i) {
        CheckBoardChanged(i);
        LoadBoard(i);
    }
    view_.Repaint();
    PageGroupChange();
}

void TBulletinBoard::ShowBoardSettings()
{
    if (settingsDialog_ && settingsDialog_())
        RefreshAllBoards();
}

void TBulletinBoard::RefreshLocalCopies()
{
    for (const auto& name : ListLocalBoards(folders_))
        RemoveFile(LocalBoardPath(folders_, name, ".txt"));
    for (const auto& name : displayBoards_) {
        if (!IsValidBoardName(name))
            continue;
        const std::string server = ServerBoardPath(folders_, name, ".txt");
        if (FileExists(server))
            CopyBoardFile(server, LocalBoardPath(folders_, name, ".txt"));
    }
}

} // namespace rd
