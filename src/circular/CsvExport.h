#pragma once
// Circulars as CSV files for a spreadsheet: who confirmed one circular and what each recipient
// answered, or one line per circular of a selection or a folder. RFC 4180 text (fields with a
// comma, a quote or a line break quoted, quotes doubled, records ending in CR LF), dates in the
// stored form "yyyy/mm/dd hh:nn:ss", UTF-8 with a byte order mark or Shift-JIS.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

enum class CsvEncoding { Utf8Bom, ShiftJis };

using CsvRow = std::vector<std::string>;

// The RFC 4180 text of the rows. A text cell a spreadsheet would take for a formula (its first
// character = + - @, a tab or a CR) gets a leading ' so that it is shown as the text it is.
std::string CsvText(const std::vector<CsvRow>& rows);
// The CSV text in the chosen encoding. Shift-JIS refuses a text with a character it cannot store,
// with the message of the codec naming `path` and the characters.
std::string CsvBytes(std::string_view text, CsvEncoding encoding, const std::string& path);
// Writes the rows to `path` in the encoding (through a temporary file: a failure leaves the old
// file). Throws rd::Error.
void WriteCsvFile(const std::string& path, const std::vector<CsvRow>& rows, CsvEncoding encoding);

// 状態 of a recipient.
inline constexpr const char* kCsvUnconfirmed = "未確認";
inline constexpr const char* kCsvConfirmed = "確認済";
inline constexpr const char* kCsvAbsent = "不在";

// One circular's recipients in route order, after the title row
// 順番, 氏名, ID, 確認日時, コメント, 状態 (未確認, 確認済 or 不在: passed by in a route change).
// Reads the local recipient table below `localCircularFolder` (ending in "/"). Throws rd::Error.
std::vector<CsvRow> RecipientCsvRows(const std::string& localCircularFolder, const std::string& gbid);

// A circular of a local folder.
struct CircularRef {
    std::string folder;
    std::string gbid;
};

// One row per circular, in the given order, after the title row
// 作成日時, 差出人, 件名, 種別, 宛先数, 確認済数, 未確認の宛先 (names joined by "、"). A recipient
// passed by as absent counts neither as confirmed nor as unconfirmed. Circulars no longer in
// their folder are left out. Throws rd::Error.
std::vector<CsvRow> CircularListCsvRows(const std::string& localCircularFolder,
                                        const std::vector<CircularRef>& circulars);

// The circulars of one folder, newest first (the header list's order).
std::vector<CircularRef> FolderCirculars(const std::string& localCircularFolder, const std::string& folder);

// Where a circular stands: the first folder in tree order holding `gbid` (ignoring case), with
// the gbid as stored there; nothing when no folder holds it.
std::optional<CircularRef> FindCircular(const std::string& localCircularFolder, const std::string& gbid);

// The file name offered for an export: prefix + name + ".csv", the name cut to 40 characters, with
// the characters a file name cannot hold replaced by "_".
std::string CsvFileName(std::string_view prefix, std::string_view name);

} // namespace rd
