/*
 * Builds CSV exports of circulars from the user's local data. ReadRecipients loads the shared
 * recipient table once, groups its records by gbid and sorts each group by route sequence. Both
 * the one-circular recipient list and the one-row-per-circular summary are built from those
 * groups, and the summary also reads each folder's header table once. CsvText turns rows into
 * quoted text, CsvBytes encodes it, and WriteCsvFile hands the bytes to an atomic write.
 * FolderCirculars and FindCircular scan header tables to name circulars, and CsvFileName offers a
 * file name.
 */
#include "circular/CsvExport.h"

#include "circular/FolderNames.h"
#include "circular/RouteChange.h"
#include "store/FileDataSet.h"
#include "store/Fields.h"
#include "store/Schema.h"
#include "util/Codec.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace rd {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A cell is quoted when it holds a comma, quote, CR or LF, or looks like a formula, and each quote
// inside is doubled. For example, a"b becomes "a""b" and =1+2 becomes "'=1+2".
void AppendCell(std::string& out, std::string_view cell)
{
    // A spreadsheet runs a cell that starts like a formula; texts from other users never should.
    const bool formula = !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
    const bool quoted = formula || cell.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quoted) {
        out += cell;
        return;
    }
    out += '"';
    if (formula)
        out += '\'';
    for (const char c : cell) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// A stored date-time in the one form of the file; a text that is none stays as it is.
std::string CsvDate(std::string_view stored)
{
    // Text that parses as a date-time is rewritten in DateTimeText's form; anything else is
    // exported as stored.
    const auto parsed = ParseDateTimeText(stored);
    return parsed ? DateTimeText(*parsed) : std::string(stored);
}

bool IsAbsentMark(std::string_view comment)
{
    // rfind with position 0 only tests whether the comment starts with the absent prefix.
    return comment.rfind(routetext::kAbsentPrefix, 0) == 0;
}

struct Recipient {
    long long seq = 0;
    std::string id, name, comment, checkDate;
};

// The recipient records of the circulars in `gbids` (exact), each circular's in route order.
std::unordered_map<std::string, std::vector<Recipient>> ReadRecipients(const std::string& local,
                                                                       const std::vector<std::string>& gbids)
{
    std::unordered_map<std::string, std::vector<Recipient>> byGbid;
    // Every requested gbid gets an entry even when it has no records, so the callers' at() finds
    // an empty list instead of throwing.
    for (const auto& g : gbids)
        byGbid.try_emplace(g);
    TMemTable table;
    TFileDataSet(table).LoadPlain(local + schema::kSendUser);
    const TField gbid = table.FieldByName(field::kGbid), seq = table.FieldByName(field::kSendSeq),
                 id = table.FieldByName(field::kSendUserID), name = table.FieldByName(field::kSendUserName),
                 comment = table.FieldByName(field::kComment), checkDate = table.FieldByName(field::kCheckDate);
    for (table.First(); !table.Eof(); table.Next()) {
        // The gbid match is exact and case-sensitive; records of circulars not asked for are
        // skipped.
        const auto it = byGbid.find(gbid.AsString());
        if (it == byGbid.end())
            continue;
        // A null sequence is read as 0, which places that record first after sorting.
        it->second.push_back({seq.IsNull() ? 0 : seq.AsInteger(), id.AsString(), name.AsString(), comment.AsString(),
                              checkDate.AsString()});
    }
    // stable_sort keeps file order among records with equal sequence numbers.
    for (auto& [g, list] : byGbid)
        std::stable_sort(list.begin(), list.end(),
                         [](const Recipient& a, const Recipient& b) { return a.seq < b.seq; });
    return byGbid;
}

const char* RecipientState(const Recipient& r)
{
    // An empty check date always means unconfirmed, whatever the comment says. A checked record
    // whose comment starts with the absent prefix is 不在.
    if (r.checkDate.empty())
        return kCsvUnconfirmed;
    return IsAbsentMark(r.comment) ? kCsvAbsent : kCsvConfirmed;
}

} // namespace

std::string CsvText(const std::vector<CsvRow>& rows)
{
    std::string out;
    for (const CsvRow& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ',';
            AppendCell(out, row[i]);
        }
        out += "\r\n";
    }
    return out;
}

std::string CsvBytes(std::string_view text, CsvEncoding encoding, const std::string& path)
{
    // Shift-JIS output gets no byte order mark; the UTF-8 output always starts with the three BOM
    // bytes.
    if (encoding == CsvEncoding::ShiftJis)
        return Utf8ToCp932(text, path);
    std::string bytes(kUtf8Bom);
    bytes += text;
    return bytes;
}

void WriteCsvFile(const std::string& path, const std::vector<CsvRow>& rows, CsvEncoding encoding)
{
    WriteFileAtomic(path, CsvBytes(CsvText(rows), encoding, path));
}

std::vector<CsvRow> RecipientCsvRows(const std::string& localCircularFolder, const std::string& gbid)
{
    std::vector<CsvRow> rows{{"順番", "氏名", "ID", "確認日時", "コメント", "状態"}};
    const auto recipients = ReadRecipients(localCircularFolder, {gbid});
    int position = 0;
    // 順番 counts 1, 2, 3 over the sorted list, so gaps in the stored sequence numbers do not show.
    for (const Recipient& r : recipients.at(gbid))
        rows.push_back({std::to_string(++position), r.name, r.id, r.checkDate.empty() ? "" : CsvDate(r.checkDate),
                        r.comment, RecipientState(r)});
    return rows;
}

std::vector<CsvRow> CircularListCsvRows(const std::string& localCircularFolder,
                                        const std::vector<CircularRef>& circulars)
{
    std::vector<CsvRow> rows{{"作成日時", "差出人", "件名", "種別", "宛先数", "確認済数", "未確認の宛先"}};
    std::vector<std::string> gbids;
    // Grouping by folder loads each folder's header file once, however many selected circulars it
    // holds.
    std::map<std::string, std::vector<std::size_t>> byFolder; // folder -> places in `circulars`
    for (std::size_t i = 0; i < circulars.size(); ++i) {
        gbids.push_back(circulars[i].gbid);
        byFolder[circulars[i].folder].push_back(i);
    }
    const auto recipients = ReadRecipients(localCircularFolder, gbids);

    // Rows are filled folder by folder but indexed by place, which restores the caller's order.
    // Places left empty are circulars not found and are dropped below.
    std::vector<std::optional<CsvRow>> made(circulars.size());
    for (const auto& [folderName, places] : byFolder) {
        TMemTable header;
        TFileDataSet(header).LoadPlain(localCircularFolder + folderName + "/" + schema::kHeader);
        for (const std::size_t i : places) {
            if (!header.Locate(field::kGbid, {Variant(circulars[i].gbid)}, false))
                continue;
            int confirmed = 0;
            std::string waiting;
            const auto& list = recipients.at(circulars[i].gbid);
            // Take three recipients: one confirmed, one passed by as absent, one unchecked. This
            // gives 宛先数 3, 確認済数 1, and one name in the waiting list.
            for (const Recipient& r : list) {
                if (r.checkDate.empty())
                    AppendWithSeparator(waiting, r.name, "、");
                else if (!IsAbsentMark(r.comment))
                    ++confirmed;
            }
            const std::string created = header.FieldByName(field::kCreateDate).AsString();
            made[i] = CsvRow{created.empty() ? "" : CsvDate(created),
                             header.FieldByName(field::kCreateUserName).AsString(),
                             header.FieldByName(field::kSubject).AsString(),
                             header.FieldByName(field::kWorkFlowFlg).AsBoolean() ? "順次" : "一斉",
                             std::to_string(list.size()),
                             std::to_string(confirmed),
                             waiting};
        }
    }
    for (auto& row : made)
        if (row)
            rows.push_back(std::move(*row));
    return rows;
}

std::vector<CircularRef> FolderCirculars(const std::string& localCircularFolder, const std::string& folderName)
{
    std::vector<std::pair<std::string, std::string>> dated; // (CreateDate, gbid)
    TFileDataSet::ScanPlain(localCircularFolder + folderName + "/" + schema::kHeader,
                            {field::kCreateDate, field::kGbid},
                            [&](const std::string_view* v) { dated.emplace_back(v[0], v[1]); });
    // Dates are compared as text, newest first, and equal dates keep file order.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<CircularRef> refs;
    refs.reserve(dated.size());
    for (auto& [date, gbid] : dated)
        refs.push_back({folderName, std::move(gbid)});
    return refs;
}

std::optional<CircularRef> FindCircular(const std::string& localCircularFolder, const std::string& gbid)
{
    // Folders are tried in CircularFolders order, and the first folder with a match wins. Inside a
    // folder, the first matching record gives the gbid as stored.
    for (const FolderInfo& info : CircularFolders()) {
        std::optional<CircularRef> found;
        TFileDataSet::ScanPlain(localCircularFolder + info.name + "/" + schema::kHeader, {field::kGbid},
                                [&](const std::string_view* v) {
                                    if (!found && SameTextIgnoringCase(v[0], gbid))
                                        found = CircularRef{info.name, std::string(v[0])};
                                });
        if (found)
            return found;
    }
    return std::nullopt;
}

std::string CsvFileName(std::string_view prefix, std::string_view name)
{
    std::string cleaned;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size() && characters < 40;) {
        const auto c = static_cast<unsigned char>(name[i]);
        // This is the byte length of a UTF-8 sequence taken from its lead byte; 0xE3, for example,
        // starts a 3-byte character. A stray byte counts as one, and the loop stops after 40
        // characters, not 40 bytes.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // Only the lead byte is tested. A control or reserved character becomes one '_', and a
        // multi-byte character is copied whole.
        if (c < 0x20 || c == 0x7F ||
            std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
            cleaned += '_';
        else
            cleaned.append(name.substr(i, n));
        i += n;
        ++characters;
    }
    const std::string trimmed = TrimWide(cleaned);
    // A name that is empty after trimming still yields a usable name, prefix + "_.csv".
    return std::string(prefix) + (trimmed.empty() ? std::string("_") : trimmed) + ".csv";
}

} // namespace rd
