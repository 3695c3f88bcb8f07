/*
 * Holds the circular frame's rules as plain functions, plus TShownFolder, which binds one folder's
 * header table as master and its attachment, recipient and Bcc tables as details linked by gbid.
 * Show or ShowIfHolding first closes the previous folder through Close, which writes its pending
 * read marks, and then opens the new tables. Rows reads the detail tables whole to build the
 * header list. Select marks a circular read in the in-memory header and queues a (folder, gbid)
 * pair. SavePendingMarks later applies only those pairs to each folder's file while holding it, so
 * the shown tables never write their files.
 */
#include "circular/Folders.h"

#include "circular/CircularTables.h"
#include "circular/Groups.h"
#include "circular/HeaderRows.h"
#include "circular/Stalled.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace rd {

namespace {

// An exact byte comparison against a folder constant, with no case folding.
bool Is(std::string_view a, const char* b)
{
    return a == b;
}

bool IsReadFolder(std::string_view f)
{
    return Is(f, folder::kUnconfirmed) || Is(f, folder::kConfirmed);
}

// The pairs whose circulars may be dragged either way.
bool IsPair(std::string_view a, std::string_view b, const char* x, const char* y)
{
    // Order does not matter: IsPair(a, b, x, y) is true for (x, y) and for (y, x).
    return (Is(a, x) && Is(b, y)) || (Is(a, y) && Is(b, x));
}

// Runs `read` on a detail table unlinked and in file order (no sort of the whole table), then
// links and orders it again as it was.
template <typename Read>
void ReadWhole(TMemTable& detail, TMemTable& master, Read read)
{
    // The current order is saved before it is cleared. relink sets the order back before it
    // attaches the master again, so the detail follows the header as it did before.
    const std::string order = detail.IndexFieldNames();
    auto relink = [&] {
        detail.SetIndexFieldNames(order);
        detail.SetMasterSource(&master);
    };
    // Unlinked, the table shows the records of every circular rather than only those of the
    // current header record, which is what a single whole-table pass needs.
    detail.SetMasterSource(nullptr);
    detail.SetIndexFieldNames(std::string());
    try {
        read(detail);
    } catch (...) {
        // The link is restored on the exception path too, so a failed read never leaves the detail
        // unlinked and unordered.
        relink();
        throw;
    }
    relink();
}

} // namespace

bool AcceptsDrop(bool fromHeaderList, std::string_view shown, std::string_view target)
{
    // The root has an empty name, which FindCircularFolder does not find, so nothing is ever
    // dropped onto the root. Dropping onto the folder already shown is refused as well.
    if (!fromHeaderList || !FindCircularFolder(target) || !FindCircularFolder(shown) || shown == target)
        return false;
    // The trash takes circulars from any folder and gives them back to any folder. Otherwise a
    // drop is allowed only inside one of the three pairs. For example, 回覧中 to 回覧済 is accepted, and
    // 回覧中 to 送信済 is not.
    return Is(shown, folder::kTrash) || Is(target, folder::kTrash) ||
           IsPair(shown, target, folder::kCirculating, folder::kCirculated) ||
           IsPair(shown, target, folder::kUnconfirmed, folder::kConfirmed) ||
           IsPair(shown, target, folder::kOutbox, folder::kSent);
}

DetailPage DetailPageFor(std::string_view f)
{
    // Only these three folders open on the recipient page; every other folder, and the root, opens
    // on the content page.
    if (Is(f, folder::kSent) || Is(f, folder::kCirculating) || Is(f, folder::kCirculated))
        return DetailPage::Recipients;
    return DetailPage::Content;
}

int HeaderImageIndex(std::string_view f, const HeaderMarks& marks)
{
    // The image is summed from -1. Attachments add 1. In 回覧中, stalled adds 4; in every other
    // folder, all confirmed adds 2. Example: in 回覧中 with attachments and stalled, -1 + 1 + 4 = 4.
    // In 確認済 with all confirmed and no attachments, -1 + 2 = 1.
    int image = -1;
    if (marks.hasAttachments)
        image += 1;
    if (Is(f, folder::kCirculating)) {
        if (marks.stalled)
            image += 4;
    } else if (marks.allConfirmed) {
        image += 2;
    }
    return image;
}

std::string FolderStatusText(std::string_view f, int count)
{
    // The root has no folder name, so its status panel stays blank.
    if (f.empty())
        return {};
    return "[" + std::string(f) + "] - " + std::to_string(count) + "件";
}

std::string FolderCountText(int count)
{
    // Zero, and any negative count, draw nothing.
    return count > 0 ? "(" + std::to_string(count) + ")" : std::string();
}

std::string AttachmentCaption(std::string_view path)
{
    std::string_view p = path;
    // At least one character is kept, so "/" stays "/". For "C:\docs\", the trailing separator
    // goes, giving "C:\docs", and the caption is "docs".
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.remove_suffix(1); // a folder keeps its own name as caption
    const auto cut = p.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? p : p.substr(cut + 1));
}

// ---------------------------------------------------------------------------------------------

TShownFolder::TShownFolder(std::string localCircularFolder) : local_(std::move(localCircularFolder)) {}

TShownFolder::~TShownFolder()
{
    // A destructor must not throw, so a failure to write the marks is dropped here. Any marks
    // still pending go away with the object.
    try {
        Close();
    } catch (...) {
    }
}

std::string TShownFolder::FolderPath(std::string_view f) const
{
    // Plain concatenation: local_ must already end with a separator for this path to be right.
    return local_ + std::string(f) + "/";
}

bool TShownFolder::IsOpen() const
{
    return header_.Active();
}

void TShownFolder::CloseTables()
{
    // Unbound first, so that closing writes nothing: the only edits are the read marks, which
    // SavePendingMarks applies to the file itself.
    for (TMemTable* t : {&bcc_, &recipients_, &addFile_, &header_}) {
        // The master link is cut first, so a detail does not follow the header while the header
        // closes.
        t->SetMasterSource(nullptr);
        t->SetFileName(std::string());
        t->SetFilter(std::string());
        t->SetFiltered(false);
        if (t->Active())
            t->Close();
    }
    // The ORDER index is dropped with the close; ShowIfHolding adds it again on the next open.
    header_.SetIndexName(std::string());
    // An empty folder_ is how Rows, Commands and MarkedRead's folder match see that no folder is
    // shown.
    folder_.clear();
}

void TShownFolder::Close()
{
    // The tables close also when the marks cannot be written; the marks then wait.
    std::exception_ptr failure;
    try {
        SavePendingMarks();
    } catch (...) {
        failure = std::current_exception();
    }
    // The tables close whether or not the save worked. Only afterwards is the saved failure
    // rethrown.
    CloseTables();
    if (failure)
        std::rethrow_exception(failure);
}

void TShownFolder::Show(const std::string& f)
{
    // An empty gbid makes ShowIfHolding accept any folder, so Show never returns early for a
    // missing circular.
    ShowIfHolding(f, {});
}

bool TShownFolder::ShowIfHolding(const std::string& f, const std::string& gbid)
{
    // Marks that cannot be written are reported after the folder is shown, so that one bad
    // file does not lock the person out of every folder; they wait for the next save.
    std::exception_ptr marksFailure;
    try {
        // The previous folder's marks are written before its tables are rebound to the new files.
        Close();
    } catch (...) {
        marksFailure = std::current_exception();
    }
    // The empty name is the root: tables stay closed, and a marks failure is still reported.
    if (f.empty()) {
        if (marksFailure)
            std::rethrow_exception(marksFailure);
        return false;
    }
    try {
        const std::string path = FolderPath(f);
        header_.SetFileName(path + schema::kHeader);
        addFile_.SetFileName(path + schema::kAddFile);
        // Recipients and Bcc come from the local circular folder, not from folder f. The gbid link
        // later narrows them to the current circular.
        recipients_.SetFileName(local_ + schema::kSendUser);
        bcc_.SetFileName(local_ + schema::kSendUserBcc);
        header_.Open();
        // Only the header is open at this point. A folder without the circular costs one file
        // read.
        if (!gbid.empty() && !header_.Locate(field::kGbid, {Variant(gbid)}, true)) {
            // Not here: the other tables are not read for nothing.
            CloseTables();
            if (marksFailure)
                std::rethrow_exception(marksFailure);
            return false;
        }
        // The ORDER index on CreateDate gives the header list its newest-first order.
        header_.AddIndex("ORDER", field::kCreateDate, true);
        header_.SetIndexName("ORDER");
        struct Detail {
            TMemTable* table;
            const char* order;
        };
        for (const Detail& d : {Detail{&addFile_, field::kGbid}, Detail{&recipients_, field::kGbidSendSeq},
                                Detail{&bcc_, field::kGbid}}) {
            // Each detail is opened, ordered by its key, and then linked. Ordering recipients by
            // gbid and send sequence puts a circular's rows in route order.
            d.table->Open();
            d.table->SetIndexFieldNames(d.order);
            d.table->SetMasterFields(field::kGbid);
            d.table->SetMasterSource(&header_);
        }
        // folder_ is set only after every table has opened. A failure before this leaves it empty
        // through CloseTables.
        folder_ = f;
        // Standing on the first header record makes the details show that circular's rows.
        header_.First();
    } catch (...) {
        CloseTables();
        throw;
    }
    if (marksFailure)
        std::rethrow_exception(marksFailure);
    return true;
}

bool TShownFolder::SavePendingMarks()
{
    // False only when no marks are queued; otherwise true even if some folders failed, in which
    // case it throws instead.
    if (pendingRead_.empty())
        return false;
    // Marks wait per folder: a folder whose file cannot be written keeps its marks for later.
    std::vector<std::pair<std::string, std::string>> left;
    std::exception_ptr failure;
    std::vector<std::string> folders;
    // Folders are gathered once each, in order of their first mark, so each file is opened and
    // written at most once.
    for (const auto& [f, gbid] : pendingRead_)
        if (std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    for (const auto& f : folders) {
        // A fresh table for each folder, independent of the shown header_.
        TMemTable work;
        TFileDataSet file(work);
        try {
            // Held from reading to writing back: a receive of the same user may be writing the
            // folder meanwhile, and a plain rewrite would drop what it wrote.
            const std::string path = FolderPath(f) + schema::kHeader;
            if (!FileExists(path))
                throw Error("ファイルが見つかりません。[" + path + "]");
            file.OpenHeld(path);
            // Marks whose circular is gone from the file are skipped. Records already marked read
            // are left unedited, so they add no change.
            for (const auto& [markFolder, gbid] : pendingRead_) {
                if (markFolder == f && work.Locate(field::kGbid, {Variant(gbid)}, true) &&
                    !work.FieldByName(field::kReadCheck).AsBoolean()) {
                    work.Edit();
                    work.FieldByName(field::kReadCheck).SetAsBoolean(true);
                    work.Post();
                }
            }
            // The file is written only when at least one record changed.
            if (work.ChangeCount() > 0)
                file.SaveHeld();
            file.Release();
        } catch (...) {
            file.Release();
            if (!failure)
                failure = std::current_exception();
            // Every mark of the failing folder is kept, and the other folders are still tried. The
            // first failure is the one thrown. Example: with marks in A and B where A fails, B is
            // written, A's marks stay pending, and A's error is thrown.
            for (const auto& mark : pendingRead_)
                if (mark.first == f)
                    left.push_back(mark);
        }
    }
    pendingRead_ = std::move(left);
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

bool TShownFolder::Locate(const std::string& gbid)
{
    // False when no folder is shown, without touching the closed header.
    return IsOpen() && header_.Locate(field::kGbid, {Variant(gbid)}, true);
}

std::vector<HeaderRow> TShownFolder::Rows(const FolderUser& user)
{
    std::vector<HeaderRow> rows;
    if (!IsOpen())
        return rows;
    const bool circulating = folder_ == folder::kCirculating;
    const bool unconfirmed = folder_ == folder::kUnconfirmed;
    // The detail tables are read whole once, not once per circular through the link.
    std::unordered_set<std::string> withAttachments;
    std::unordered_map<std::string, std::string> lastChecks;
    std::optional<AllConfirmedIndex> confirmed;
    // The attachment table is read once for all circulars instead of once through the link for
    // each header record.
    ReadWhole(addFile_, header_, [&](TMemTable& t) { withAttachments = CircularsWithRecords(t); });
    // 回覧中 needs the last check date of each circular for the stalled test. Other folders build an
    // AllConfirmedIndex over the recipient table instead.
    if (circulating)
        ReadWhole(recipients_, header_, [&](TMemTable& t) { lastChecks = LatestCheckDates(t); });
    else
        confirmed.emplace(recipients_);

    // Field handles are fetched once, outside the loop, and read again for each record.
    TField gbid = header_.FieldByName(field::kGbid), subject = header_.FieldByName(field::kSubject),
           author = header_.FieldByName(field::kCreateUserName), createDate = header_.FieldByName(field::kCreateDate),
           readCheck = header_.FieldByName(field::kReadCheck);
    rows.reserve(static_cast<size_t>(header_.RecordCount()));
    for (header_.First(); !header_.Eof(); header_.Next()) {
        HeaderRow row;
        row.gbid = gbid.AsString();
        row.subject = subject.AsString();
        row.author = author.AsString();
        row.createDate = createDate.AsString();
        bool stalled = false, allConfirmed = false;
        if (circulating) {
            const auto last = lastChecks.find(row.gbid);
            try {
                // IsStalled gets the creation date and either no check date or exactly one: the
                // latest.
                stalled = IsStalled(row.createDate,
                                    last == lastChecks.end() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{last->second},
                                    user.stopTime);
            } catch (const Error&) {
                stalled = false; // a date that cannot be read marks nothing
            }
        } else {
            allConfirmed = confirmed->AllConfirmed(row.gbid);
        }
        row.image = HeaderImageIndex(
            folder_,
            {.hasAttachments = withAttachments.count(row.gbid) > 0, .stalled = stalled, .allConfirmed = allConfirmed});
        // Bold only in 未確認, and only while the record's ReadCheck is still false.
        row.bold = unconfirmed && !readCheck.AsBoolean();
        rows.push_back(std::move(row));
    }
    return rows;
}

int TShownFolder::IndexOf(const std::vector<HeaderRow>& rows, std::string_view gbid)
{
    // An empty gbid never matches, even a row whose own gbid is empty.
    if (gbid.empty())
        return -1;
    auto it = std::find_if(rows.begin(), rows.end(), [&](const HeaderRow& r) { return r.gbid == gbid; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

std::optional<CircularDetail> TShownFolder::Select(const std::string& gbid)
{
    if (!Locate(gbid))
        return std::nullopt;
    // In 未確認 and 確認済, the read mark is set on the in-memory header so the list updates at once.
    // The pair is queued for SavePendingMarks to write later.
    if (IsReadFolder(folder_) && !header_.FieldByName(field::kReadCheck).AsBoolean()) {
        header_.Edit();
        header_.FieldByName(field::kReadCheck).SetAsBoolean(true);
        header_.Post();
        // The gbid queued is the stored one, not the argument, so the later file lookup uses the
        // stored spelling.
        pendingRead_.emplace_back(folder_, header_.FieldByName(field::kGbid).AsString());
    }
    CircularDetail d;
    d.gbid = header_.FieldByName(field::kGbid).AsString();
    d.author = header_.FieldByName(field::kCreateUserName).AsString();
    d.createDate = header_.FieldByName(field::kCreateDate).AsString();
    d.subject = header_.FieldByName(field::kSubject).AsString();
    d.remark = header_.FieldByName(field::kRemark).AsString();
    d.sendUserName = header_.FieldByName(field::kSendUserName).AsString();
    d.sendDate = header_.FieldByName(field::kSendDate).AsString();
    d.sequential = header_.FieldByName(field::kWorkFlowFlg).AsBoolean();
    // Through the link, addFile_ shows only the selected circular's attachments.
    for (addFile_.First(); !addFile_.Eof(); addFile_.Next())
        d.attachments.push_back(addFile_.FieldByName(field::kFileName).AsString());
    d.recipients = FillRecipientList(recipients_, true);
    return d;
}

bool TShownFolder::MarkedRead(const std::string& gbid) const
{
    return std::any_of(pendingRead_.begin(), pendingRead_.end(), [&](const auto& mark) {
        // Only marks queued while in the shown folder count. The gbid compares ignoring case.
        return mark.first == folder_ && SameTextIgnoringCase(mark.second, gbid);
    });
}

CommandState TShownFolder::Commands(const std::string& selectedGbid, const FolderUser& user)
{
    CommandState s;
    // Re-edit depends only on the folder, so it holds even when nothing is selected.
    s.reEdit = folder_ == folder::kOutbox || folder_ == folder::kSent;
    // With no single selection, or a gbid not found, only reEdit can be set.
    if (selectedGbid.empty() || !Locate(selectedGbid))
        return s;
    const bool sequential = header_.FieldByName(field::kWorkFlowFlg).AsBoolean();
    if (IsReadFolder(folder_)) {
        s.confirm = true;
        // For a non-sequential circular, clearing is offered when the user's own recipient row
        // already has a CheckDate. The login ID is compared exactly here.
        if (!sequential) {
            for (recipients_.First(); !recipients_.Eof(); recipients_.Next())
                if (recipients_.FieldByName(field::kSendUserID).AsString() == user.loginID &&
                    !recipients_.FieldByName(field::kCheckDate).IsNull()) {
                    s.clearConfirm = true;
                    break;
                }
        }
    }
    // A route change is possible only for sequential circulars in 回覧中, and only for an admin or
    // the circular's creator (the creator's ID compared ignoring case).
    if (folder_ == folder::kCirculating && sequential)
        s.routeChange = user.hasAdminRights ||
                        SameTextIgnoringCase(header_.FieldByName(field::kCreateUserID).AsString(), user.loginID);
    return s;
}

int TShownFolder::CountFolder(std::string_view f) const
{
    TMemTable work;
    TFileDataSet file(work);
    try {
        // The file is released on the failure path before rethrowing, and after counting on the
        // normal path.
        file.LoadPlain(FolderPath(f) + schema::kHeader);
    } catch (...) {
        file.Release();
        throw;
    }
    const int count = work.RecordCount();
    file.Release();
    return count;
}

std::string NewestSubject(const TDataFolders& folders, const std::string& folderName)
{
    try {
        TMemTable header;
        // Records whose CreateDate cannot be parsed are skipped. With a strict comparison, two
        // equal dates keep the earlier record's subject.
        TFileDataSet(header).LoadPlain(LocalFolderPath(folders, folderName) + schema::kHeader);
        std::optional<LocalDateTime> newest;
        std::string subject;
        for (header.First(); !header.Eof(); header.Next()) {
            const auto created = ParseDateTimeText(header.FieldByName(field::kCreateDate).AsString());
            if (created && (!newest || *newest < *created)) {
                newest = created;
                subject = header.FieldByName(field::kSubject).AsString();
            }
        }
        return subject;
    } catch (const std::exception&) {
        return {}; // only a notification's detail
    }
}

} // namespace rd
