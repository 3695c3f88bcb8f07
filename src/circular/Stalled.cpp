/*
 * Decides whether a circular has waited too long by comparing the latest of its send time and its
 * recipients' confirmation times with the clock. The table overload collects the recipients'
 * CheckDate texts and passes them to the text overload. HasStalledCirculars loads the local 回覧中
 * header and the recipient table, keeps only headers with WorkFlowFlg = 1, and links the
 * recipients to the header by gbid. It then tests one circular after another and stops at the
 * first stalled one.
 */
#include "circular/Stalled.h"

#include "circular/CircularTables.h"
#include "circular/FolderNames.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Error.h"
#include "util/Text.h"

namespace rd {

bool IsStalled(const std::string& createDate, const std::vector<std::string>& checkDates, int stopTime)
{
    // The stored form orders chronologically as plain text, so the greatest text is the latest.
    std::string last = createDate;
    for (const auto& checked : checkDates)
        if (!checked.empty() && checked > last)
            last = checked;
    auto when = ParseDateTimeText(last);
    if (!when)
        throw Error("日時に変換できません。[" + last + "]");
    // For example, with a send at 10:00, a last confirmation at 11:30 and now 13:30, the result is
    // 120 minutes, which is stalled with the default stopTime of 120.
    return MinutesBetween(*when, Clock::Now()) >= stopTime;
}

bool IsStalled(TMemTable& header, TMemTable& recipients, int stopTime)
{
    std::vector<std::string> checkDates;
    const Bookmark mark = recipients.GetBookmark();
    const int checkDate = recipients.FieldIndex(field::kCheckDate);
    for (recipients.First(); !recipients.Eof(); recipients.Next())
        checkDates.push_back(recipients.Fields(checkDate).AsString());
    // A zero bookmark means there was no position to return to, so nothing is restored.
    if (mark != 0)
        recipients.GotoBookmark(mark);
    return IsStalled(header.FieldByName(field::kCreateDate).AsString(), checkDates, stopTime);
}

bool HasStalledCirculars(const TDataFolders& folders)
{
    try {
        TMemTable header, recipients;
        TFileDataSet(header).LoadPlain(LocalFolderPath(folders, folder::kCirculating) + schema::kHeader);
        TFileDataSet(recipients).LoadPlain(LocalTablePath(folders, schema::kSendUser));
        std::string filter = "WorkFlowFlg = 1";
        // The login ID is quoted so that it can stand as a text literal in the filter expression.
        if (folders.User.StopCheckSelf)
            filter += " AND CreateUserID = " + QuoteSingle(folders.LoginID());
        header.SetFilter(filter);
        header.SetFiltered(true);
        // Through the master link, each header row sees only its own recipients, ordered by the
        // index fields.
        recipients.SetIndexFieldNames(field::kGbidSendSeq);
        recipients.SetMasterSource(&header);
        recipients.SetMasterFields(field::kGbid);
        bool stalled = false;
        for (header.First(); !header.Eof() && !stalled; header.Next())
            stalled = IsStalled(header, recipients, folders.User.StopTime);
        recipients.SetMasterSource(nullptr);
        return stalled;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace rd
