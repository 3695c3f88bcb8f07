#pragma once
// Which boards exist (the board settings, administrators only) and which of them a user shows,
// in which order (the display list, "wb_disp.gbd" in the local board folder: despite its name a
// Shift-JIS text, one board name per line, each line ended by CR LF). The rules of the board
// settings dialog and of the display page of the user settings dialog live here, free of Qt.
#include "store/DataFolders.h"
#include "util/Interaction.h"

#include <set>
#include <string>
#include <vector>

namespace rd {

std::string DisplayListPath(const TDataFolders& folders); // LocalBoardFolder + "wb_disp.gbd"
// The names of wb_disp.gbd, or the office's boards for new users (NewUserBoards) when it does not
// exist. Lines that are no usable board name are left out (they could name no file of the board
// folder); so are lines that are not Shift-JIS, which `problem` (when given) then names with the
// file. Throws rd::Error when the file cannot be read at all.
std::vector<std::string> LoadDisplayList(const TDataFolders& folders, std::string* problem = nullptr);
// Writes the list anew (an empty list gives an empty file); refused before writing when a name
// cannot be stored in Shift-JIS.
void SaveDisplayList(const TDataFolders& folders, const std::vector<std::string>& names);

// Board names are compared without regard to letter case.
bool ContainsBoard(const std::vector<std::string>& names, const std::string& name);
// The server's spelling of a board name given in any letter case; the name itself when no server
// board has it.
std::string ServerSpelling(const TDataFolders& folders, const std::string& name);

// The board settings dialog ("掲示板設定"): the server's boards when shown, edited in a list,
// written only on OK.
class TBoardSettings {
public:
    static constexpr const char* kInputCaption = "新規掲示板作成";
    static constexpr const char* kInputPrompt = "掲示板名を入力してください。";
    static constexpr const char* kDuplicate = "同名の掲示板がすでに存在します。";
    static constexpr const char* kSelectToDelete = "削除対象の掲示板を選択してください。";
    static constexpr const char* kConfirmDelete = "選択している掲示板を削除します。よろしいですか？";

    // FormShow: ServerBoards and the list := ListServerBoards.
    void Show(const TDataFolders& folders);
    // AddBtnClick with the typed answer (nothing on cancel): blanks only do nothing; a name the
    // list holds (any case) or an unusable name gets its information box; else it is appended
    // as typed. True when appended.
    bool Add(const std::string& typed, Interaction& face);
    // DeleteBtnClick on the selected row (-1: none), with its question (OK/Cancel).
    bool Delete(int selected, Interaction& face);
    // OKBtnClick: deletes the server files of removed boards (under each board's hold, failures
    // ignored), creates the new ones as empty files (each failure in its own error box).
    void Ok(const TDataFolders& folders, Interaction& face);

    const std::vector<std::string>& ServerBoards() const { return serverBoards_; }
    const std::vector<std::string>& FileList() const { return fileList_; }

    static std::string CreateFailedText(const std::string& path);

private:
    std::vector<std::string> serverBoards_;
    std::vector<std::string> fileList_;
};

// Creates an empty server file for a new board (never replacing one). Throws rd::Error with the
// board name's problem, "同名の掲示板がすでに存在します。" or the creation failure text.
void CreateServerBoard(const TDataFolders& folders, const std::string& name);
// Deletes a board's server file, taking its hold first so that a save in progress ends before.
// False when it does not exist or could not be deleted.
bool DeleteServerBoard(const TDataFolders& folders, const std::string& name);

// The page "掲示板表示" of the user settings dialog.
class TBoardDisplayPage {
public:
    static constexpr const char* kDeletedMark = "(削除)";

    // On showing: SelectList := the display list, names no longer on the server marked
    // "(削除)"; AllList := the server's boards that are not displayed, in server order.
    void Fill(const std::vector<std::string>& displayBoards, const std::vector<std::string>& serverBoards);
    // "->" (and a double click on AllList): the selected rows of AllList, top to bottom, move to
    // the end of SelectList. Nothing without a current row.
    void Add(const std::set<int>& selected, int current);
    // "<-" (and a double click on SelectList): the selected rows of SelectList leave it; those
    // still on the server go to the end of AllList. Nothing without a current row.
    void Remove(const std::set<int>& selected, int current);
    // "▲"/"▼": the current row swaps with its neighbour; returns the row now current (the moved
    // item), or `current` when nothing moved.
    int MoveUp(int current);
    int MoveDown(int current);
    // The display list the dialog's OK stores: SelectList with the first "(削除)" of each removed.
    std::vector<std::string> Result() const;

    const std::vector<std::string>& AllList() const { return allList_; }
    const std::vector<std::string>& SelectList() const { return selectList_; }
    const std::vector<std::string>& ServerBoards() const { return serverBoards_; }

private:
    std::vector<std::string> serverBoards_;
    std::vector<std::string> allList_;
    std::vector<std::string> selectList_;
};

} // namespace rd
