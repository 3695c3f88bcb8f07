#pragma once
// The commands of the circular board that work on the circular selected in the shown folder:
// confirming and clearing a confirmation, forwarding a sequential circular after it, the route
// change, and deleting. The window and the command-line client both run them; they differ only
// in how the dialogs are answered (CircularPrompts) and how messages are shown (Interaction).
#include "circular/CircularBoard.h"
#include "circular/Folders.h"
#include "circular/RouteChange.h"

#include <string>
#include <vector>

namespace rd {

// The dialogs these commands open.
class CircularPrompts {
public:
    virtual ~CircularPrompts() = default;
    // The confirmation dialog; `request.comment` in and out; false on cancel.
    virtual bool ReadCheck(ReadCheckRequest& request) = 0;
    // The forwarding question "次に" + name + "さんに送付します。": true for "送 付", false for
    // "ルート変更".
    virtual bool AskForward(const std::string& name) = 0;
    // The route change dialog over `route` (Begin() is called before); true when it closed with
    // its send button.
    virtual bool RouteChange(TRouteChange& route) = 0;
};

enum class ConfirmMode { Confirm, Clear };

// How a command ended.
enum class CommandResult {
    Done,      // what was asked has been written
    Nothing,   // not applicable here (no own record, wrong folder, ...): nothing said
    Cancelled, // the person said no or cancelled
    Refused,   // a lock, a changed user box, a right: the person has been told
    Failed,    // an error has been shown
};

inline constexpr const char* kClearQuestion = "選択した回覧の確認情報をクリアします。よろしいですか？";
inline constexpr const char* kDeleteQuestion = "選択された回覧板を削除します。よろしいですか？";
inline constexpr const char* kDeleteFailedText = "削除に失敗しました。";
std::string ForwardQuestion(const std::string& name); // "次に" + name + "さんに送付します。"

class TCircularCommands {
public:
    TCircularCommands(TCircularBoard& board, TShownFolder& shown, CircularPrompts& prompts);

    // Users with administrator rights may change the route of any sequential circular in 回覧中.
    void SetAdminRights(bool on) { adminRights_ = on; }

    // The login user's delivered record of the circular on which the recipient table stands
    // (route order): confirm: the first unconfirmed one, else the last; clear: the last
    // confirmed one, else the first. False when he has none; the table stands on it otherwise.
    static bool FindOwnRecord(TMemTable& recipients, const std::string& loginID, ConfirmMode mode);

    // Confirms (or edits the comment of) the circular `selected` of the shown folder (未確認 or
    // 確認済; its gbid, any case), or clears its confirmation; forwards a sequential circular afterwards.
    CommandResult ConfirmCircular(const std::string& selected, ConfirmMode mode);
    // After a sequential confirmation: forwards to the next recipient when he has not had it;
    // the person may change the route instead but cannot leave without one of the two.
    void AskForwardToNext();

    // The author-mode route change of `selected` in 回覧中 (author or administrator only).
    CommandResult ChangeRoute(const std::string& selected);
    // Shows the route change over the shown circular; on OK forwards and pushes every record.
    bool ShowRouteChange(bool authorMode);
    // Whether the login user may change the route of the circular the header stands on.
    bool MayChangeRoute();

    // Moves the circulars into ごみ箱, or from ごみ箱 deletes them for good after one question.
    CommandResult DeleteSelected(const std::vector<std::string>& gbids);

private:
    TCircularBoard& board_;
    TShownFolder& shown_;
    CircularPrompts& prompts_;
    bool adminRights_ = false;
};

// Deletes the circulars for good from ごみ箱 of the user's local data: their header and
// attachment records there, and their recipient and Bcc records unless another local folder
// still holds the circular. Returns the gbids deleted. Throws rd::Error when a file cannot be
// read or written (nothing of that file is changed then).
std::vector<std::string> DeleteFromTrash(const TDataFolders& folders, const std::vector<std::string>& gbids);

} // namespace rd
