#include "circular/Outbox.h"

#include "circular/CircularTables.h"
#include "circular/FolderNames.h"
#include "circular/TableGuards.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Clock.h"
#include "util/Error.h"
#include "util/Text.h"

#include "store/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>

namespace rd {

std::string RecipientsText(const std::vector<RecipientEntry>& recipients)
{
    std::string text;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += recipients[i].userName;
    }
    return text;
}

bool CheckInput(const std::string& recipientsText, const std::string& subject, const std::string& remark,
                Interaction& face)
{
    if (recipientsText.empty()) {
        face.Info(kNoRecipientsText);
        return false;
    }
    if (TrimWide(subject).empty() && face.Ask(kNoSubjectText) != Answer::Yes)
        return false;
    if (TrimWide(remark).empty() && face.Ask(kNoRemarkText) != Answer::Yes)
        return false;
    return true;
}

std::string TrimSubject(std::string_view subject)
{
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!subject.empty() && blank(subject.front()))
        subject.remove_prefix(1);
    while (!subject.empty() && blank(subject.back()))
        subject.remove_suffix(1);
    return std::string(subject);
}

std::string GbidText(const LocalDateTime& t, const std::string& loginID)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return digits + loginID;
}

namespace {
void AppendRecord(TMemTable& table, const std::vector<std::pair<const char*, Variant>>& values)
{
    table.Append();
    for (const auto& [name, value] : values)
        table.FieldByName(name).SetValue(value);
    table.Post();
}
} // namespace

namespace {
// Every PC of one user saves circulars under one login ID, and two saves in one second on two PCs
// would make one identifier: the receiver would take one circular and drop the other as known.
// So each identifier is also reserved in the server data folder, by creating a file of its name
// that must not exist yet. Names are in upper case, since identifiers match ignoring case.
std::string ReservationFolder(const TDataFolders& folders, const std::string& loginID)
{
    // ";" never stands in a user ID, so this folder is never a user box.
    return folders.ServerCircularFolder() + kGbidReservationFolder + "/" + AsciiUpper(loginID) + "/";
}

// Reservations of days long past guard nothing any more: no clock goes back that far.
void PruneReservations(const std::string& folder, const LocalDateTime& now)
{
    using namespace std::chrono;
    const sys_days today =
        year_month_day{year{now.year}, month{static_cast<unsigned>(now.month)}, day{static_cast<unsigned>(now.day)}};
    const year_month_day old{today - days{2}};
    char limit[32];
    std::snprintf(limit, sizeof limit, "%04d%02u%02u000000", static_cast<int>(old.year()),
                  static_cast<unsigned>(old.month()), static_cast<unsigned>(old.day()));
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= 14 &&
            std::all_of(name.begin(), name.begin() + 14, [](char c) { return c >= '0' && c <= '9'; }) &&
            name.compare(0, 14, limit) < 0)
            Ops().Unlink(it->path().string());
    }
}

// True when this call created the reservation, false when it exists; throws when the server data
// folder cannot take it.
bool Reserve(const std::string& folder, const std::string& gbid)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + AsciiUpper(gbid);
    const int fd = Ops().Open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw Error("回覧板の識別子を予約できません。[" + path + "]\r\n" + std::strerror(errno));
    }
    Ops().Close(fd);
    if (!SyncFolderOf(path)) {
        const int e = errno;
        Ops().Unlink(path);
        throw Error("回覧板の識別子を予約できません。[" + path + "]\r\n" + std::strerror(e));
    }
    return true;
}

// Holds the outbox tables in `tables`; false, with the failure shown, when they cannot be held.
bool HoldOutbox(std::optional<OutboxTables>& tables, TDataFolders& folders, Interaction& face)
{
    try {
        tables.emplace(folders);
        return true;
    } catch (const std::exception& e) {
        face.Fail(e.what());
        return false;
    }
}

} // namespace

std::string TCircularBoard::NewGbid(const std::vector<const TMemTable*>& known)
{
    // Waits in short steps for the clock to reach a second that gives an unused identifier; a
    // clock that stands still for a minute is a fault, not a reason to wait for ever.
    constexpr int kMaxWaits = 600;
    for (int wait = 0;; ++wait) {
        std::string id = GbidText(Clock::Now(), LoginID());
        std::string upper = AsciiUpper(id);
        bool used = issued_.count(upper) > 0;
        for (const TMemTable* table : known) {
            if (used)
                break;
            auto* t = const_cast<TMemTable*>(table);
            Bookmark b = t->GetBookmark();
            used = t->Locate(field::kGbid, {Variant(id)}, true);
            if (b)
                t->GotoBookmark(b);
        }
        if (!used) {
            const std::string folder = ReservationFolder(folders_, LoginID());
            if (Reserve(folder, id)) {
                issued_.insert(upper);
                PruneReservations(folder, Clock::Now());
                return id;
            }
        }
        if (wait >= kMaxWaits)
            throw Error("回覧板の識別子を作成できません。時計を確認してください。");
        Clock::Sleep(std::chrono::milliseconds(100));
    }
}

std::string TCircularBoard::SaveToOutbox(const OutboxCircular& circular)
{
    std::optional<OutboxTables> tables;
    if (!HoldOutbox(tables, folders_, face_))
        return {};
    return Compose(*tables, circular);
}

TCircularBoard::Sent TCircularBoard::SaveAndSend(const OutboxCircular& circular)
{
    std::optional<OutboxTables> tables;
    if (!HoldOutbox(tables, folders_, face_))
        return {};
    Sent result;
    result.gbid = Compose(*tables, circular);
    if (result.gbid.empty())
        return result;
    result.sent = SendFrom(tables, result.gbid);
    return result;
}

std::string TCircularBoard::Compose(OutboxTables& tables, const OutboxCircular& circular)
{
    TMemTable& header = tables.header;
    TMemTable& addFile = tables.addFile;
    TMemTable& recipients = tables.recipients;
    TMemTable& bcc = tables.bcc;

    try {
        std::string gbid = NewGbid({&header, &recipients});
        AppendRecord(header, {{field::kGbid, gbid},
                              {field::kCreateDate, NowText()},
                              {field::kCreateUserID, LoginID()},
                              {field::kCreateUserName, userName_},
                              {field::kSubject, TrimSubject(circular.subject)},
                              {field::kRemark, circular.remark},
                              {field::kReadCheck, false},
                              {field::kWorkFlowFlg, circular.workFlowFlg}});
        for (const auto& path : circular.attachments)
            AppendRecord(addFile, {{field::kGbid, gbid}, {field::kFileName, path}});
        long long seq = 0;
        for (const auto& r : circular.recipients)
            AppendRecord(recipients, {{field::kGbid, gbid},
                                      {field::kSendUserID, r.userID},
                                      {field::kSendUserName, r.userName},
                                      {field::kComment, Variant()},
                                      {field::kCheckDate, Variant()},
                                      {field::kSendSeq, ++seq},
                                      {field::kKairanFlg, false}});
        if (circular.workFlowFlg && folders_.WorkFlowAdminSend) {
            const std::vector<UserRecord> users = users_ ? *users_ : TUserTable(folders_.UserTablePath()).Users();
            for (const UserRecord& user : users) {
                const std::string& id = user.UserID;
                if (id.empty() || !user.AdminFlg || SameTextIgnoringCase(id, "Administrator") ||
                    SameTextIgnoringCase(id, LoginID()))
                    continue;
                AppendRecord(bcc,
                             {{field::kGbid, gbid}, {field::kSendUserID, id}, {field::kSendUserName, user.UserName}});
            }
        }
        // The new circular is written whole before the one it replaces is removed, and in each
        // step the details before the header, so a failed write leaves at worst an invisible
        // orphan record, never a circular without its details.
        tables.Save(addFile);
        tables.Save(recipients);
        tables.Save(bcc);
        tables.Save(header);
        if (!circular.replaceID.empty() && header.Locate(field::kGbid, {Variant(circular.replaceID)}, true)) {
            const std::string old = header.FieldByName(field::kGbid).AsString();
            header.Delete();
            tables.Save(header);
            for (TMemTable* t : {&addFile, &recipients, &bcc})
                DeleteWhere(*t, [&] { return t->FieldByName(field::kGbid).AsString() == old; });
            tables.Save(addFile);
            tables.Save(recipients);
            tables.Save(bcc);
        }
        return gbid;
    } catch (const std::exception& e) {
        face_.Fail(kOutboxSaveFailedText);
        face_.Fail(e.what());
        return {};
    }
}

} // namespace rd
