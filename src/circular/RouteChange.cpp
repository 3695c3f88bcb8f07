/*
 * Carries out the route change dialog's rules on the circular's recipient table, while the caller
 * supplies the widgets and the Interaction that shows messages. Each action (ApplyRoute from the
 * picker, Fuzai and FuzaiClear, and the author's comment edit and clear) moves the table's cursor
 * and makes a pending edit. It then calls RefreshRoute, which clamps the selection and re-reads
 * the next recipient behind the title, button and question texts. Begin must run on each showing
 * so that all marks made in it share one new time from DialogTime. A CheckDate already stored
 * (OldValue) marks a confirmation saved before this showing, which stays untouched; marks made
 * during the showing may be taken back, and Discard drops all of them.
 */
#include "circular/RouteChange.h"

#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/Groups.h"
#include "circular/Picker.h"
#include "util/Interaction.h"
#include "util/Text.h"
#include "store/Fields.h"

#include <algorithm>

namespace rd {

// Edit mode keeps even an empty comment, so the author can open the dialog blank; otherwise an
// empty comment falls back to readComment.
std::string InitialReadComment(const std::string& comment, bool editMode, const std::string& readComment)
{
    return (!comment.empty() || editMode) ? comment : readComment;
}

std::string TrimComment(const std::string& comment)
{
    // Blanks (also the full-width space) and control characters at both ends.
    std::string s = comment;
    // Repeats until a pass changes nothing, since cutting a control character can expose a blank
    // that the next pass's TrimWide removes, and the reverse; DEL (0x7f) is cut only at the end.
    for (;;) {
        std::string before = s;
        s = TrimWide(s);
        while (!s.empty() && static_cast<unsigned char>(s.front()) < 0x20)
            s.erase(s.begin());
        while (!s.empty() && (static_cast<unsigned char>(s.back()) < 0x20 || s.back() == 0x7f))
            s.pop_back();
        if (s == before)
            return s;
    }
}

namespace routetext {
std::string CannotEdit(const std::string& name)
{
    return name + "さんは確認済のためコメントを修正できません。";
}
std::string CannotClear(const std::string& name)
{
    return name + "さんは確認済のためコメントをクリアできません。";
}
std::string LaterDelivered(const std::string& name)
{
    return name + "さん以降に送信済みの人が存在するためコメントをクリアできません。";
}
} // namespace routetext

TRouteChange::TRouteChange(Interaction& face, TMemTable& header, TMemTable& recipients, bool authorMode,
                           std::string loginUserName)
    : face_(face), header_(header), recipients_(recipients), authorMode_(authorMode),
      userName_(std::move(loginUserName))
{
    // With no recipient rows the circular's ID comes from the header, so rows appended later by
    // ApplyRoute still get it.
    circularID_ = recipients_.IsEmpty() ? header_.FieldByName(field::kGbid).AsString()
                                        : recipients_.FieldByName(field::kGbid).AsString();
    // The row count at construction; PickerList hands it on as deleteOkIndex, and CheckRoute
    // refuses to drop any of these rows.
    openCount_ = recipients_.RecordCount();
}

void TRouteChange::Begin()
{
    // Clearing the cached time makes the first mark of this showing take a new NowText value.
    dialogTime_.clear();
    RefreshRoute(0);
}

const std::string& TRouteChange::DialogTime()
{
    // One time for every mark of one showing.
    if (dialogTime_.empty())
        dialogTime_ = NowText();
    return dialogTime_;
}

std::vector<RecipientRow> TRouteChange::Rows()
{
    return FillRecipientList(recipients_, true);
}

void TRouteChange::RefreshRoute(int row)
{
    const int count = recipients_.RecordCount();
    // Clamps into the table, e.g. row 7 with 5 records gives 4; an empty table gives -1.
    selected_ = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    ShowNext();
}

void TRouteChange::ShowNext()
{
    nextState_ = TCircularBoard::FindNextRecipient(recipients_);
    // The name is read from the table's current record after FindNextRecipient, so it depends on
    // where that call leaves the cursor.
    nextName_ = nextState_ == -1 ? std::string() : recipients_.FieldByName(field::kSendUserName).AsString();
}

std::string TRouteChange::TitleText() const
{
    return nextState_ == 0 ? "現在の宛先" : "次の宛先";
}
std::string TRouteChange::NextNameText() const
{
    return nextState_ == -1 ? "なし" : nextName_;
}
std::string TRouteChange::SendButtonText() const
{
    return nextState_ == -1 ? "回覧を終了" : nextState_ == 0 ? "変更を保存" : "次の宛先に送付";
}
std::string TRouteChange::SendQuestion() const
{
    return nextState_ == -1  ? "回覧を終了します。よろしいですか？"
           : nextState_ == 0 ? "変更したルートを保存します。よろしいですか？"
                             : nextName_ + "さんに送付します。";
}

bool TRouteChange::ConfirmSend()
{
    return face_.Info(SendQuestion(), Buttons::OkCancel) == Answer::Ok;
}

bool TRouteChange::GotoRow(int row)
{
    if (row < 0 || row >= recipients_.RecordCount())
        return false;
    recipients_.First();
    // Reaches the row by stepping from the first record, so the cost grows with the row number,
    // and the cursor is left there for the caller.
    for (int i = 0; i < row; ++i)
        recipients_.Next();
    return !recipients_.Eof();
}

TRouteChange::PickerSetup TRouteChange::PickerList()
{
    PickerSetup setup;
    int position = 0;
    for (recipients_.First(); !recipients_.Eof(); recipients_.Next()) {
        ++position;
        TSectionModel m;
        m.UserID = recipients_.FieldByName(field::kSendUserID).AsString();
        m.UserName = recipients_.FieldByName(field::kSendUserName).AsString();
        setup.list.push_back(std::move(m));
        // seqOkIndex ends as the 1-based position of the last delivered or confirmed record, e.g.
        // flags on rows 1 and 2 of A,B,C give 2, so A and B form the walked part; the loop leaves
        // the cursor past the end.
        if (recipients_.FieldByName(field::kKairanFlg).AsBoolean() ||
            !recipients_.FieldByName(field::kCheckDate).AsString().empty())
            setup.seqOkIndex = position;
    }
    setup.deleteOkIndex = openCount_;
    return setup;
}

bool TRouteChange::CheckRoute(std::vector<TSectionModel>& wanted)
{
    const PickerSetup setup = PickerList();
    const auto walked = static_cast<std::size_t>(setup.seqOkIndex);
    auto sameID = [](const TSectionModel& a, const TSectionModel& b) {
        return SameTextIgnoringCase(a.UserID, b.UserID);
    };
    const auto walkedSpan = static_cast<std::ptrdiff_t>(walked);
    // The size check comes first so std::equal never reads past wanted; IDs compare ignoring case.
    bool hasWalked = wanted.size() >= walked &&
                     std::equal(setup.list.begin(), setup.list.begin() + walkedSpan, wanted.begin(), sameID);
    if (!hasWalked) {
        std::vector<TSectionModel> whole(setup.list.begin(), setup.list.begin() + walkedSpan);
        whole.insert(whole.end(), wanted.begin(), wanted.end());
        wanted = std::move(whole);
    }
    // Everyone present at the start and not yet walked must still stand after the walked part.
    std::vector<TSectionModel> rest(wanted.begin() + walkedSpan, wanted.end());
    std::string notes;
    // Only rows present at construction and after the walked part are checked, and each match is
    // erased, so a recipient listed twice needs two entries. Example: table A,B,C,D with A walked
    // and wanted B,D: wanted becomes A,B,D, C is not found and its name goes into the message.
    for (std::size_t i = walked; i < setup.list.size() && static_cast<int>(i) < setup.deleteOkIndex; ++i) {
        auto it =
            std::find_if(rest.begin(), rest.end(), [&](const TSectionModel& m) { return sameID(m, setup.list[i]); });
        if (it == rest.end())
            AppendWithSeparator(notes, "[" + setup.list[i].UserName + "さん]", ",");
        else
            rest.erase(it);
    }
    if (!notes.empty()) {
        face_.Info(pickertext::CannotDelete(notes));
        return false;
    }
    return true;
}

void TRouteChange::ApplyRoute(const std::vector<TSectionModel>& list)
{
    const int keepRow = selected_;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const long long seq = static_cast<long long>(i) + 1;
        // Positions are matched by SendSeq, counted from 1; a position with no row is appended
        // with no flag, comment or date and with the circular's ID.
        if (recipients_.Locate(field::kSendSeq, {Variant(seq)}, false)) {
            // A position confirmed before this showing is walked: it stays as it is.
            if (!recipients_.FieldByName(field::kCheckDate).OldValue().AsString().empty())
                continue;
            recipients_.Edit();
        } else {
            recipients_.Append();
            recipients_.FieldByName(field::kGbid).SetAsString(circularID_);
            recipients_.FieldByName(field::kKairanFlg).SetAsBoolean(false);
            recipients_.FieldByName(field::kComment).SetAsString("");
            recipients_.FieldByName(field::kCheckDate).SetAsString("");
        }
        recipients_.FieldByName(field::kSendUserID).SetAsString(list[i].UserID);
        recipients_.FieldByName(field::kSendUserName).SetAsString(list[i].UserName);
        recipients_.FieldByName(field::kSendSeq).SetAsInteger(seq);
        recipients_.Post();
    }
    const long long length = static_cast<long long>(list.size());
    // Rows beyond the new length are deleted from the end; after each Delete the scan restarts
    // from Last, as deleting moves the cursor, and it stops at the first record or when the table
    // is empty.
    for (bool again = true; again;) {
        again = false;
        for (recipients_.Last(); !recipients_.IsEmpty(); recipients_.Prior()) {
            if (recipients_.FieldByName(field::kSendSeq).AsInteger() > length) {
                recipients_.Delete();
                again = true;
                break;
            }
            if (recipients_.Bof() || recipients_.RecNo() <= 1)
                break;
        }
    }
    // The former selection is kept; RefreshRoute clamps it if the route got shorter.
    RefreshRoute(keepRow < 0 ? 0 : keepRow);
}

void TRouteChange::Fuzai()
{
    int row = 0;
    for (recipients_.First(); !recipients_.Eof(); recipients_.Next(), ++row) {
        // Only the first row without a CheckDate is marked, with the user's name after the absent
        // prefix and this showing's time; when no such row is left, nothing happens.
        if (!recipients_.FieldByName(field::kCheckDate).AsString().empty())
            continue;
        recipients_.Edit();
        recipients_.FieldByName(field::kComment).SetAsString(routetext::kAbsentPrefix + userName_);
        recipients_.FieldByName(field::kCheckDate).SetAsString(DialogTime());
        recipients_.Post();
        RefreshRoute(row);
        return;
    }
}

void TRouteChange::FuzaiClear()
{
    const int count = recipients_.RecordCount();
    // Scans from the last row, so the mark lowest in the route goes first; a row counts only when
    // its CheckDate is set now but empty in the stored value, so stored confirmations are never
    // cleared, while dates set by CommentEdit are.
    for (int row = count - 1; row >= 0; --row) {
        GotoRow(row);
        const bool setNow = !recipients_.FieldByName(field::kCheckDate).AsString().empty();
        const bool storedEmpty = recipients_.FieldByName(field::kCheckDate).OldValue().AsString().empty();
        if (!setNow || !storedEmpty)
            continue;
        recipients_.Edit();
        recipients_.FieldByName(field::kComment).SetAsString("");
        recipients_.FieldByName(field::kCheckDate).SetAsString("");
        recipients_.Post();
        RefreshRoute(row);
        return;
    }
}

bool TRouteChange::NoLaterDelivered()
{
    return rd::NoLaterDelivered(recipients_);
}

std::optional<std::string> TRouteChange::CommentRow(int row, std::string (*refusal)(const std::string&))
{
    if (!authorMode_ || !GotoRow(row))
        return std::nullopt;
    // The row becomes selected even when a refusal follows.
    selected_ = row;
    const std::string name = recipients_.FieldByName(field::kSendUserName).AsString();
    // A confirmation already stored is the recipient's own; only the author's marks may change.
    const bool canChange = !recipients_.FieldByName(field::kKairanFlg).AsBoolean() ||
                           recipients_.FieldByName(field::kCheckDate).OldValue().AsString().empty();
    if (!canChange) {
        face_.Info(refusal(name));
        return std::nullopt;
    }
    return name;
}

void TRouteChange::CommentEdit(int row, const std::function<bool(ReadCheckRequest&)>& dialog)
{
    const auto found = CommentRow(row, routetext::CannotEdit);
    if (!found)
        return;
    const std::string& name = *found;
    const std::string suffix = "：" + userName_;
    std::string comment = recipients_.FieldByName(field::kComment).AsString();
    // Every copy of "：" plus the user's name is cut so the dialog shows the bare text, and the
    // suffix is added back once on save; e.g. "了解：U" opens as "了解" and is stored again as "了解：U".
    for (std::size_t at; !suffix.empty() && (at = comment.find(suffix)) != std::string::npos;)
        comment.erase(at, suffix.size());
    ReadCheckRequest request{header_.FieldByName(field::kSubject).AsString(), name, comment, true};
    if (dialog(request)) {
        // The cursor is set on the row again, because the dialog callback runs between reading the
        // row and writing it.
        GotoRow(row);
        // An empty result writes nothing, so this path never clears a comment; CommentClear does
        // that.
        if (!request.comment.empty()) {
            recipients_.Edit();
            recipients_.FieldByName(field::kComment).SetAsString(request.comment + suffix);
            recipients_.FieldByName(field::kCheckDate).SetAsString(DialogTime());
            recipients_.Post();
        }
    }
    RefreshRoute(row);
}

void TRouteChange::CommentClear(int row)
{
    const auto name = CommentRow(row, routetext::CannotClear);
    if (!name)
        return;
    // Clearing is refused while NoLaterDelivered over the whole table fails, and the message names
    // this row's recipient.
    if (!NoLaterDelivered()) {
        face_.Info(routetext::LaterDelivered(*name));
        return;
    }
    recipients_.Edit();
    recipients_.FieldByName(field::kComment).SetAsString("");
    recipients_.FieldByName(field::kCheckDate).SetAsString("");
    recipients_.Post();
    RefreshRoute(row);
}

void TRouteChange::Discard()
{
    recipients_.DiscardChanges();
}

} // namespace rd
