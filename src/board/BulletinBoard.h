#pragma once
// The bulletin board frame's logic: one tab per board of the display list, each with an editor;
// loading, fetching, change detection, the merged save and the save and update commands with
// their questions. The Qt frame (TWBFrame) implements BoardView and forwards its events here.
#include "store/DataFolders.h"
#include "util/Clock.h"
#include "util/Interaction.h"

#include <functional>
#include <string>
#include <vector>

namespace rd {

struct TTabInfo {
    std::string ServerFile; // ServerBoardPath(name, ".txt")
    std::string LocalFile;  // LocalBoardPath(name, ".txt")
    std::string TempFile;   // LocalBoardPath(name, ".tmp")
    std::string BoardName;  // also the tab caption
    bool Editing = false;   // the editor holds changes not yet saved
    bool Updated = false;   // at the last check the server file differed from the local copy
};

// The tabs and editors as the logic sees them. Texts are UTF-8 with CR LF line ends.
class BoardView {
public:
    virtual ~BoardView() = default;
    virtual void SetTabsVisible(bool visible) = 0;
    virtual bool TabsVisible() const = 0;
    virtual void ClearTabs() = 0;
    virtual void AddTab(const std::string& caption) = 0; // tab sheet "TS<i>" with its "MemoEdit"
    virtual int CurrentTab() const = 0;                  // -1: none
    virtual void SetCaption(int tab, const std::string& caption) = 0;
    virtual std::string Caption(int tab) const = 0;
    virtual std::string Text(int tab) const = 0;
    virtual void SetText(int tab, const std::string& text) = 0;
    virtual void SetReadOnly(int tab, bool readOnly) = 0;
    virtual bool ReadOnly(int tab) const = 0;
    virtual void ScrollDown(int tab, int lines) = 0;
    virtual void ReplaceSelection(int tab, const std::string& text) = 0;
    virtual void Repaint() = 0;
    // The text shown in place of the tabs when the display list is empty (empty: hidden).
    virtual void ShowEmptyHint(const std::string& text) = 0;
};

// A save whose changes met different changes of the same lines on the server: both versions of
// each conflicting part, for the saver to choose from. Texts are UTF-8 with CR LF.
struct BoardConflict {
    std::string boardName;
    std::string saver;         // the saver's name
    std::string serverSavedAt; // when the server's text was saved, "yyyy/mm/dd hh:nn:ss"
    struct Part {
        std::string mine, server;
    };
    std::vector<Part> parts;
};
// Mine/Server/Both settle every part so and save again; Edit puts both versions, marked, into the
// editor; Cancel writes nothing and leaves the editor as it was.
enum class ConflictChoice { Mine, Server, Both, Edit, Cancel };

struct MergeOutcome;

class TBulletinBoard {
public:
    static constexpr const char* kDeletedLine1 = "サーバーから削除されました。";
    static constexpr const char* kDeletedLine2 = "ユーザー設定から、掲示板を削除してください。";
    // The notice of a tab whose local copy cannot be read; the reason with the file between.
    static constexpr const char* kUnreadableLine1 = "この掲示板のローカルコピーを読み込めません。";
    static constexpr const char* kUnreadableLine2 =
        "「選択掲示板の最新情報を表示」で、サーバーから読み直してください。";
    static constexpr const char* kConfirmSaveAll = "編集中の掲示板があります。保存しますか？";
    static constexpr const char* kReplaceQuestion = "近い文字（ない文字は「〓」）に置き換えて保存しますか？\r\n"
                                                    "「いいえ」を選ぶと、保存せずに編集に戻ります。";
    static constexpr const char* kEmptyHint = "表示する掲示板がありません。\r\n"
                                              "「設定」メニューの「ユーザー設定」を開き、「掲示板表示」ページで"
                                              "表示する掲示板を選んでください。";
    static constexpr const char* kEmptyHintAdmin = "\r\n\r\n掲示板を作成するには、「掲示板」メニューの"
                                                   "「掲示板設定」で「掲示板作成」を押してください。";

    // `displayBoards` is the session's display list (read at each BuildTabs); `userName` goes
    // into inserted dates.
    TBulletinBoard(TDataFolders& folders, std::vector<std::string>& displayBoards, std::string userName,
                   Interaction& face, BoardView& view);

    // The settings dialog of ShowBoardSettings; true when it closed with OK.
    void SetSettingsDialog(std::function<bool()> dialog) { settingsDialog_ = std::move(dialog); }
    // The conflict view of a save; without one a conflict is cancelled.
    void SetConflictDialog(std::function<ConflictChoice(const BoardConflict&)> dialog)
    {
        conflictDialog_ = std::move(dialog);
    }
    // Administrators are told in the empty pane how to create boards.
    void SetAdministrator(bool admin) { admin_ = admin; }

    void InitFrame();
    void DoneFrame();
    void BuildTabs();
    void RefreshLocalCopies();
    void InsertDate();
    void SaveCurrentBoard();
    void SaveAllBoards(bool refresh);
    void UpdateCurrentBoard();
    void UpdateAllBoards();
    void ShowBoardSettings();
    bool IsEditing() const;
    bool ConfirmSaveEditing();
    bool CheckNewArrivals();

    // Events of the view.
    void PageGroupChanging(int leavingTab); // before another tab becomes current
    void PageGroupChange();                 // a tab became current
    void MemoEditChange();                  // any change of an editor's text
    bool TabBold(int tab) const;            // the caption is drawn bold: Updated and not Editing

    // The operations behind them (public for tests).
    void LoadBoard(int i);
    void FetchBoard(int i);
    bool SaveBoard(int i);
    bool CheckBoardChanged(int i);
    void MarkTabEdited(int i);
    void RefreshBoard(int i);
    void RefreshAllBoards();
    // RefreshAllBoards, but tabs marked in `keep` keep their editor's text and edit state.
    void RefreshAllBoards(const std::vector<bool>& keep);

    const std::vector<TTabInfo>& TabInfos() const { return tabInfos_; }
    bool Loading() const { return loading_; }

    // "【yyyy年mm月dd日(曜) hh時nn分ss秒 name】" + CR LF.
    static std::string DateStamp(const LocalDateTime& t, const std::string& userName);

private:
    void LoadTabInfos();
    void CreateTabSheets();
    // After a conflict the saver chose to settle in the editor: the server's text becomes the
    // base, the editor holds both versions between marker lines.
    void EditConflict(int i, const MergeOutcome& outcome);
    // SaveBoard on every tab; true for each tab that still holds text its save could not store.
    std::vector<bool> SaveAll();
    bool ValidTab(int i) const { return i >= 0 && i < static_cast<int>(tabInfos_.size()); }

    TDataFolders& folders_;
    std::vector<std::string>& displayBoards_;
    std::string userName_;
    Interaction& face_;
    BoardView& view_;
    std::function<bool()> settingsDialog_;
    std::function<ConflictChoice(const BoardConflict&)> conflictDialog_;
    bool admin_ = false;
    std::vector<TTabInfo> tabInfos_;
    bool loading_ = false;
};

} // namespace rd
