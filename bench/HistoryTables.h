/*
 * Fills three in-memory tables with a made-up circular history, one HistoryCircular at a time,
 * keyed throughout by the circular's gbid. HistoryGbid and HistoryDate derive an id and a date
 * from a number alone, so the same number always yields the same values. Add writes the header row
 * first, then the optional attachment row, then the recipient rows, each through Append, field
 * setters and Post. Which recipients carry a comment and check date is left to the caller's
 * confirmed function; saving the tables to files is left to the caller too.
 */
#pragma once
// The local circular tables the benchmarks fill with a history: one header per circular, an
// attachment on every second one, a recipient record per recipient.
#include "store/Fields.h"
#include "store/Schema.h"
#include "store/Table.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rd::bench {

// The number is padded to ten digits after a fixed prefix and the author appended: i = 42 with
// author "sender" gives "20230000000042sender".
inline std::string HistoryGbid(long long i, const std::string& author)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "2023%010lld", i);
    return digits + author;
}

// Dates that repeat: enough for the tables, cheap to make.
inline std::string HistoryDate(long long i)
{
    char text[32];
    // i = 100 gives "2023/05/17 04:40:01": month 1+100%12 = 5, day 1+100%28 = 17, hour 100%24 = 4,
    // minute 100%60 = 40, second (100/60)%60 = 1; days stop at 28, so every month-day pair is a
    // real date.
    std::snprintf(text, sizeof text, "2023/%02lld/%02lld %02lld:%02lld:%02lld", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                  (i / 60) % 60);
    return text;
}

// One circular to add; number supplies the subject's suffix and decides whether an attachment row
// is made.
struct HistoryCircular {
    long long number = 0;
    std::string gbid;
    std::string date;
    std::string confirmDate;
    std::string authorID;
    std::string authorName;
    std::string remark;
    bool readCheck = false;
    std::vector<std::pair<std::string, std::string>> recipients; // ID, name
    // Must be set whenever recipients is non-empty: Add calls it once per recipient, and calling
    // an empty std::function throws std::bad_function_call.
    std::function<bool(int seq)> confirmed;                      // which records carry a confirmation
};

struct HistoryTables {
    TMemTable header{schema::FieldsOf(schema::kHeader)};
    TMemTable addFile{schema::FieldsOf(schema::kAddFile)};
    TMemTable recipients{schema::FieldsOf(schema::kSendUser)};

    void Add(const HistoryCircular& c)
    {
        header.Append();
        header.FieldByName(field::kGbid).SetAsString(c.gbid);
        header.FieldByName(field::kCreateDate).SetAsString(c.date);
        header.FieldByName(field::kCreateUserID).SetAsString(c.authorID);
        header.FieldByName(field::kCreateUserName).SetAsString(c.authorName);
        header.FieldByName(field::kSubject).SetAsString("定例会議の議事録 " + std::to_string(c.number));
        header.FieldByName(field::kRemark).SetAsString(c.remark);
        header.FieldByName(field::kReadCheck).SetAsBoolean(c.readCheck);
        header.FieldByName(field::kWorkFlowFlg).SetAsBoolean(false);
        header.Post();
        // Even numbers only, 0 included, get an attachment row.
        if (c.number % 2 == 0) {
            addFile.Append();
            addFile.FieldByName(field::kGbid).SetAsString(c.gbid);
            addFile.FieldByName(field::kFileName)
                .SetAsString("//fileserver/share/議事録/" + std::to_string(c.number) + ".docx");
            addFile.Post();
        }
        // seq counts from 1 in recipient order; the value stored as kSendSeq is the same one
        // passed to confirmed.
        int seq = 0;
        for (const auto& [id, name] : c.recipients) {
            recipients.Append();
            recipients.FieldByName(field::kGbid).SetAsString(c.gbid);
            recipients.FieldByName(field::kSendSeq).SetAsInteger(++seq);
            recipients.FieldByName(field::kSendUserID).SetAsString(id);
            recipients.FieldByName(field::kSendUserName).SetAsString(name);
            // Recipients not confirmed leave comment and check date unset.
            if (c.confirmed(seq)) {
                recipients.FieldByName(field::kComment).SetAsString("確認しました。");
                recipients.FieldByName(field::kCheckDate).SetAsString(c.confirmDate);
            }
            recipients.FieldByName(field::kKairanFlg).SetAsBoolean(true);
            recipients.Post();
        }
    }
};

} // namespace rd::bench
