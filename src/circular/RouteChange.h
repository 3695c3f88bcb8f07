#pragma once
// The rules of the route change dialog, without any widget: which part of a sequential route
// may change, marking recipients absent and clearing those marks, the author's comments on a
// recipient's behalf, and what the send button says. Every change is a pending edit of the
// circular's recipient table until the caller stores it (OK) or Discard() undoes it.
#include "circular/FolderNames.h"
#include "directory/OrgTree.h"
#include "store/Table.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rd {

class Interaction;

// What the confirmation dialog shows and returns (caption and button by editMode).
struct ReadCheckRequest {
    std::string subject;
    std::string userName;
    std::string comment;
    bool editMode = false;
};
// The comment the dialog opens with: the given one when it is not empty or in edit mode,
// otherwise the user's ReadComment setting.
std::string InitialReadComment(const std::string& comment, bool editMode, const std::string& readComment);
// A comment as stored by a confirmation: blanks and control characters trimmed at both ends.
std::string TrimComment(const std::string& comment);
// Caption and button text of the confirmation dialog.
inline const char* ReadCheckCaption(bool editMode)
{
    return editMode ? "コメント修正" : "確認チェック";
}
inline const char* ReadCheckButton(bool editMode)
{
    return editMode ? "OK" : "確認";
}

namespace routetext {
inline constexpr const char* kAbsentPrefix = "不在のためキャンセル：";
std::string CannotEdit(const std::string& name); // name + "さんは確認済のためコメントを修正できません。"
std::string CannotClear(const std::string& name); // name + "さんは確認済のためコメントをクリアできません。"
std::string LaterDelivered(const std::string& name); // name + "さん以降に送信済みの人が存在するため..."
} // namespace routetext

class TRouteChange {
public:
    // `recipients` stands as the circular's records in route order (a detail of `header`).
    TRouteChange(Interaction& face, TMemTable& header, TMemTable& recipients, bool authorMode,
                 std::string loginUserName);

    bool AuthorMode() const { return authorMode_; }
    const std::string& CircularID() const { return circularID_; }
    int OpenCount() const { return openCount_; }

    // On showing: a new dialog time, the list filled, the first row selected.
    void Begin();
    std::vector<RecipientRow> Rows();
    int Selected() const { return selected_; }
    void Select(int row) { selected_ = row; }

    // -1 no unconfirmed recipient left, 0 the circular waits at a delivered one, 1 the next one
    // has not had it yet.
    int NextState() const { return nextState_; }
    std::string TitleText() const;    // "次の宛先" / "現在の宛先"
    std::string NextNameText() const; // the name, or "なし"
    std::string SendButtonText() const;
    // The question of the send button ("...よろしいですか？" or name + "さんに送付します。").
    std::string SendQuestion() const;
    // Asks it (OK and Cancel); true when the dialog may close with OK.
    bool ConfirmSend();

    // "宛先変更": the list for the picker and its protections.
    struct PickerSetup {
        std::vector<TSectionModel> list;
        int seqOkIndex = 0;    // the walked part (up to the last delivered or confirmed record)
        int deleteOkIndex = 0; // the records present when the dialog was prepared
    };
    PickerSetup PickerList();
    // A whole route asked for without the picker (the command-line client): `wanted` is either
    // the whole route or the part after the walked one, which is then kept in front. Checked as
    // the picker checks: false, after the picker's message, when it changes the walked part or
    // drops a recipient that was present when the dialog was prepared.
    bool CheckRoute(std::vector<TSectionModel>& wanted);
    // The picker's OK: the route becomes `list`; confirmed positions stay as they are.
    void ApplyRoute(const std::vector<TSectionModel>& list);

    void Fuzai();      // "不在": the first unconfirmed recipient is passed by
    void FuzaiClear(); // "不在クリア": the latest mark of this showing goes

    // The comment menu (author mode only). `dialog` shows the confirmation dialog in edit mode;
    // it returns false on cancel.
    void CommentEdit(int row, const std::function<bool(ReadCheckRequest&)>& dialog);
    void CommentClear(int row);

    // Any close but OK: every pending edit of the recipient table is undone.
    void Discard();

private:
    void RefreshRoute(int row);
    void ShowNext();
    bool GotoRow(int row);
    const std::string& DialogTime();
    bool NoLaterDelivered();
    // The comment menu's row, in author mode: its recipient's name, or nothing after `refusal`
    // (name) was shown because the recipient's confirmation is stored.
    std::optional<std::string> CommentRow(int row, std::string (*refusal)(const std::string&));

    Interaction& face_;
    TMemTable& header_;
    TMemTable& recipients_;
    bool authorMode_;
    std::string userName_;
    std::string circularID_;
    int openCount_ = 0;
    std::string dialogTime_;
    int nextState_ = -1;
    std::string nextName_;
    int selected_ = 0;
};

} // namespace rd
