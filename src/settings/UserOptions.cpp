/*
 * Converts between a user's stored settings and the text fields of the user options dialog, and
 * checks them. ValuesOf and Load fill UserOptionValues from the settings. Check validates the
 * backup folders, the file copy folder and the date-folder format, showing the first problem
 * through face_. Store writes the values back, trimming text and leaving a number unchanged when
 * its text does not parse. Apart from that, a static table built once maps each user.ini key to a
 * kind with a getter and a setter on UserSettings; SetUserSetting checks a value against its kind
 * and range before setting it and returns a message otherwise.
 */
#include "settings/UserOptions.h"

#include "util/Interaction.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <charconv>
#include <climits>
#include <filesystem>
#include <map>
#include <system_error>

namespace rd {

namespace useropttext {
std::string FolderNotSet(const std::string& label)
{
    return label + "を設定してください。";
}
std::string FolderMissing(const std::string& label)
{
    return label + "に指定したフォルダが存在しません。";
}
} // namespace useropttext

namespace {

// Only a whole number survives after ASCII blanks are trimmed: " 7 " gives 7 and "-3" gives -3,
// while "", "1.5", "12a" and values beyond long long give nothing.
std::optional<long long> ParseWhole(const std::string& text)
{
    const std::string t(TrimAsciiBlanks(text));
    long long v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Checking the end pointer refuses text that has trailing characters after the digits.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return v;
}

// Folders the date format's test creates one level at a time, so that exactly those are removed
// again (never a folder that was there before).
bool CreateAndRemove(const std::string& base, const std::string& relative)
{
    // Only folders this call made are recorded, and only these are removed at the end.
    std::vector<std::string> created;
    std::string path = WithoutTrailingSeparator(base);
    bool ok = true;
    std::string rest = relative;
    while (ok && !rest.empty()) {
        std::string part = SplitToken(rest, "/");
        // Empty parts, such as those made by a leading or doubled "/", are skipped.
        if (part.empty())
            continue;
        // An invalid part ends the test as a failure; folders already made are still removed
        // below.
        if (!IsValidFolderName(part)) {
            ok = false;
            break;
        }
        path += kPathSeparator + part;
        // A folder that already exists is descended into but not recorded, so it is never removed.
        if (FolderExists(path))
            continue;
        std::error_code ec;
        // ok stays true only when a new folder was actually made without error.
        ok = std::filesystem::create_directory(path, ec) && !ec;
        if (ok)
            created.push_back(path);
    }
    // Removal runs deepest first, so each parent is already empty; "A/B" makes base/A and then
    // base/A/B, and removes base/A/B first.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        std::error_code ec;
        std::filesystem::remove(*it, ec);
    }
    return ok;
}

} // namespace

const std::vector<std::string>& UserOptions::DateFormats()
{
    static const std::vector<std::string> formats = {
        "YYYYMM",         "YYMM",          "YYYYMMDD", "YYMMDD",     "YYYY年MM月",
        "YYYY年MM月DD日", "GGE年MM月DD日", "YYYY-MM",  "YYYY-MM-DD",
    };
    return formats;
}

std::string UserOptions::DateFormatSample(const std::string& format, const LocalDateTime& now)
{
    // An empty format gives an empty sample without the lead text.
    if (format.empty())
        return {};
    return std::string(useropttext::kSampleLead) + FormatDateTimeText(TrimWide(format), now);
}

UserOptionValues UserOptions::Load(const UserSettings& s, const std::string& signature)
{
    UserOptionValues v = ValuesOf(s);
    v.Signature = signature;
    return v;
}

UserOptionValues ValuesOf(const UserSettings& s)
{
    UserOptionValues v;
    v.TimerReceive = s.TimerReceive;
    // Numbers become the text of their edit fields; Store parses them back.
    v.ReceiveTime = std::to_string(s.ReceiveTime);
    v.ReceiveDisp = s.ReceiveDisp;
    v.TrayNotify = s.TrayNotify;
    v.TimerBackup = s.TimerBackup;
    v.BackupTime = std::to_string(s.BackupTime);
    v.RDBackup = s.RelaydeskBackupDir;
    v.KeijiBackup = s.KeijiBackupDir;
    v.StartHide = s.StartHide;
    v.StartReceive = s.StartReceive;
    v.ReceiveLeaves = s.ReceiveLeaves;
    v.StopTime = std::to_string(s.StopTime);
    v.TimerStopCheck = s.TimerStopCheck;
    v.StopCheckTime = std::to_string(s.StopCheckTime);
    v.StopCheckSelf = s.StopCheckSelf;
    v.ReadComment = s.ReadComment;
    // Assigns, in one step, the fields both types share through FileCopySettings.
    static_cast<FileCopySettings&>(v) = s;
    // The fonts are in the order CBEdit, CBDisp, WBDisp, the order Store and ApplySameFont use.
    v.Fonts = {s.CBEdit, s.CBDisp, s.WBDisp};
    return v;
}

bool UserOptions::CheckFolderEdit(const std::string& text, const std::string& label) const
{
    // The folder is trimmed before both checks, and its existence is tested on the path AccessPath
    // gives.
    const std::string folder = TrimWide(text);
    if (folder.empty()) {
        face_.Info(useropttext::FolderNotSet(label));
        return false;
    }
    if (!FolderExists(AccessPath(folder))) {
        face_.Info(useropttext::FolderMissing(label));
        return false;
    }
    return true;
}

bool UserOptions::CheckDateFolder(const std::string& format) const
{
    // The name is built from the current time, so the test uses today's folders.
    const std::string name = FormatDateTimeText(format, Clock::Now());
    // "\" separates folders on the file server's side, so it never stands in a name either.
    if (name.find('\\') != std::string::npos || !CreateAndRemove(env_.programFolder, name)) {
        face_.Info(useropttext::kBadDateFormat);
        return false;
    }
    return true;
}

bool UserOptions::Check(const UserOptionValues& v) const
{
    using namespace useropttext;
    // Backup folders are checked only when the timed backup is on; the board backup folder is
    // checked only for users with admin rights and must differ from the local one after trimming.
    if (v.TimerBackup) {
        if (!CheckFolderEdit(v.RDBackup, kRDBackupLabel))
            return false;
        if (env_.hasAdminRights) {
            if (!CheckFolderEdit(v.KeijiBackup, kKeijiBackupLabel))
                return false;
            if (TrimWide(v.KeijiBackup) == TrimWide(v.RDBackup)) {
                face_.Info(kSameBackupFolder);
                return false;
            }
        }
    }
    if (v.FileCopy) {
        if (!CheckFolderEdit(v.FileCopyDir, kFileCopyLabel))
            return false;
        // A file name is appended so that the network check sees a path inside the folder;
        // env_.toNetworkPath replaces ToNetworkPath when it is set.
        const std::string probe = WithTrailingSeparator(TrimWide(v.FileCopyDir)) + "Test.txt";
        const std::string network = env_.toNetworkPath ? env_.toNetworkPath(probe) : ToNetworkPath(probe);
        // Demo mode skips the rule that the folder must be shared.
        if (!env_.demoMode && !IsNetworkPath(network)) {
            face_.Info(kNotShared);
            return false;
        }
        // The date format is checked only when file copy and date folders are both on.
        if (v.CreateDirSendTime) {
            const std::string format = TrimWide(v.SendTimeDirFmt);
            if (format.empty()) {
                face_.Info(kNoDateFormat);
                return false;
            }
            if (!CheckDateFolder(format))
                return false;
        }
    }
    return true;
}

void UserOptions::Store(const UserOptionValues& v, UserSettings& s, std::string& signature)
{
    // The signature is stored as typed, without trimming.
    signature = v.Signature;
    s.ReadComment = TrimWide(v.ReadComment);
    s.TimerReceive = v.TimerReceive;
    s.ReceiveDisp = v.ReceiveDisp;
    s.TrayNotify = v.TrayNotify;
    s.TimerBackup = v.TimerBackup;
    s.StartHide = v.StartHide;
    s.StartReceive = v.StartReceive;
    s.ReceiveLeaves = v.ReceiveLeaves;
    s.TimerStopCheck = v.TimerStopCheck;
    s.StopCheckSelf = v.StopCheckSelf;
    s.FileCopy = v.FileCopy;
    s.CreateDirSendTime = v.CreateDirSendTime;
    s.ShowFileCopyDialog = v.ShowFileCopyDialog;
    s.AllFileCopy = v.AllFileCopy;
    const std::pair<const std::string*, int*> numbers[] = {
        {&v.ReceiveTime, &s.ReceiveTime},
        {&v.BackupTime, &s.BackupTime},
        {&v.StopTime, &s.StopTime},
        {&v.StopCheckTime, &s.StopCheckTime},
    };
    // Text that does not parse, or that lies outside int, keeps the old number; "abc" or
    // "3000000000" leaves the field unchanged. No per-key range is applied here.
    for (const auto& [text, number] : numbers)
        if (auto n = ParseWhole(*text); n && *n >= INT_MIN && *n <= INT_MAX)
            *number = static_cast<int>(*n);
    s.RelaydeskBackupDir = TrimWide(v.RDBackup);
    s.KeijiBackupDir = TrimWide(v.KeijiBackup);
    s.FileCopyDir = TrimWide(v.FileCopyDir);
    s.SendTimeDirFmt = TrimWide(v.SendTimeDirFmt);
    s.CBEdit = v.Fonts[0];
    s.CBDisp = v.Fonts[1];
    s.WBDisp = v.Fonts[2];
}

void UserOptions::ApplySameFont(std::array<FontSetting, 3>& fonts, int n)
{
    // An n outside 0 to 2 changes nothing; n = 1 copies font 1 over fonts 0 and 2.
    if (n < 0 || n > 2)
        return;
    for (int i = 0; i < 3; ++i)
        if (i != n)
            fonts[static_cast<std::size_t>(i)] = fonts[static_cast<std::size_t>(n)];
}

// ---------------------------------------------------------------------------------------------
// Keys of user.ini

namespace {

enum class Kind { Bool, Int, Text };
// kind selects the validation in SetUserSetting, get renders the value as user.ini text, and set
// takes text that has already passed that validation.
struct KeyDef {
    Kind kind;
    std::function<std::string(const UserSettings&)> get;
    std::function<void(UserSettings&, const std::string&)> set;
};

KeyDef Bool(bool UserSettings::*m)
{
    // Only "1" sets true; SetUserSetting turns "true" into "1" before calling set.
    return {Kind::Bool, [m](const UserSettings& s) { return std::string(s.*m ? "1" : "0"); },
            [m](UserSettings& s, const std::string& v) { s.*m = v == "1"; }};
}
KeyDef Int(int UserSettings::*m)
{
    // The setter receives text that SetUserSetting has already parsed and range-checked.
    return {Kind::Int, [m](const UserSettings& s) { return std::to_string(s.*m); },
            [m](UserSettings& s, const std::string& v) { s.*m = static_cast<int>(*ParseWhole(v)); }};
}
KeyDef Text(std::string UserSettings::*m)
{
    return {Kind::Text, [m](const UserSettings& s) { return s.*m; },
            [m](UserSettings& s, const std::string& v) { s.*m = v; }};
}

const std::vector<std::pair<std::string, KeyDef>>& Keys()
{
    // Built once on first use; its order is the order UserSettingKeys reports.
    static const std::vector<std::pair<std::string, KeyDef>> keys = [] {
        using S = UserSettings;
        std::vector<std::pair<std::string, KeyDef>> k = {
            {"StartReceive", Bool(&S::StartReceive)},     {"StartHide", Bool(&S::StartHide)},
            {"TimerReceive", Bool(&S::TimerReceive)},     {"ReceiveTime", Int(&S::ReceiveTime)},
            {"ReadComment", Text(&S::ReadComment)},       {"ReceiveDisp", Bool(&S::ReceiveDisp)},
            {"ReceiveLeaves", Bool(&S::ReceiveLeaves)},   {"TimerBackup", Bool(&S::TimerBackup)},
            {"BackupTime", Int(&S::BackupTime)},          {"RelaydeskBackupDir", Text(&S::RelaydeskBackupDir)},
            {"KeijiBackupDir", Text(&S::KeijiBackupDir)}, {"StopTime", Int(&S::StopTime)},
            {"TimerStopCheck", Bool(&S::TimerStopCheck)}, {"StopCheckTime", Int(&S::StopCheckTime)},
            {"StopCheckSelf", Bool(&S::StopCheckSelf)},   {"FileCopy", Bool(&S::FileCopy)},
            {"FileCopyDir", Text(&S::FileCopyDir)},       {"CreateDirSendTime", Bool(&S::CreateDirSendTime)},
            {"SendTimeDirFmt", Text(&S::SendTimeDirFmt)}, {"ShowFileCopyDialog", Bool(&S::ShowFileCopyDialog)},
            {"AllFileCopy", Bool(&S::AllFileCopy)},       {"TrayNotify", Bool(&S::TrayNotify)},
        };
        // Each font adds four keys after the 22 plain ones; "CBEdit", for example, gives
        // CBEditFontName, CBEditFontSize, CBEditBold and CBEditItalic, for 34 keys in all.
        for (const auto& entry : {std::pair{"CBEdit", &S::CBEdit}, {"CBDisp", &S::CBDisp}, {"WBDisp", &S::WBDisp}}) {
            // A plain variable: clang 14 (the fuzzing build) cannot capture a structured binding.
            const auto font = entry.second;
            const std::string p = entry.first;
            k.push_back({p + "FontName",
                         {Kind::Text, [font](const S& s) { return (s.*font).name; },
                          [font](S& s, const std::string& v) { (s.*font).name = v; }}});
            k.push_back({p + "FontSize",
                         {Kind::Int, [font](const S& s) { return std::to_string((s.*font).size); },
                          [font](S& s, const std::string& v) { (s.*font).size = static_cast<int>(*ParseWhole(v)); }}});
            k.push_back({p + "Bold",
                         {Kind::Bool, [font](const S& s) { return std::string((s.*font).bold ? "1" : "0"); },
                          [font](S& s, const std::string& v) { (s.*font).bold = v == "1"; }}});
            k.push_back({p + "Italic",
                         {Kind::Bool, [font](const S& s) { return std::string((s.*font).italic ? "1" : "0"); },
                          [font](S& s, const std::string& v) { (s.*font).italic = v == "1"; }}});
        }
        return k;
    }();
    return keys;
}

const KeyDef* FindKey(const std::string& key)
{
    // A linear search with an exact, case-sensitive match; an unknown key gives nullptr.
    for (const auto& [name, def] : Keys())
        if (name == key)
            return &def;
    return nullptr;
}

} // namespace

const std::vector<std::string>& UserSettingKeys()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& [name, def] : Keys())
            n.push_back(name);
        return n;
    }();
    return names;
}

std::optional<std::string> GetUserSetting(const UserSettings& settings, const std::string& key)
{
    const KeyDef* def = FindKey(key);
    if (!def)
        return std::nullopt;
    return def->get(settings);
}

// For example, ReceiveTime may be at most 35791, since 35791 × 60000 = 2,147,460,000 ≤
// 2,147,483,647; BackupTime may be at most 596, since 596 × 3600000 = 2,145,600,000. Keys without
// an entry give nothing here.
std::optional<NumberRange> UserSettingRange(const std::string& key)
{
    // A timer waits at most INT_MAX milliseconds.
    static const std::map<std::string, NumberRange> ranges = {
        {"ReceiveTime", {0, INT_MAX / 60000}},  {"StopCheckTime", {0, INT_MAX / 60000}},
        {"BackupTime", {0, INT_MAX / 3600000}}, {"StopTime", {0, 999999999}},
        {"CBEditFontSize", {1, 999}},           {"CBDispFontSize", {1, 999}},
        {"WBDispFontSize", {1, 999}},
    };
    auto it = ranges.find(key);
    if (it == ranges.end())
        return std::nullopt;
    return it->second;
}

std::string SetUserSetting(UserSettings& settings, const std::string& key, const std::string& value)
{
    const KeyDef* def = FindKey(key);
    if (!def)
        return "設定項目がありません。[" + key + "]";
    switch (def->kind) {
    case Kind::Bool: {
        // Booleans accept 1, 0, true or false in any case after trimming, and are always stored as
        // "1" or "0".
        const std::string v = AsciiLower(TrimWide(value));
        if (v != "1" && v != "0" && v != "true" && v != "false")
            return key + "には1または0を指定してください。";
        def->set(settings, (v == "1" || v == "true") ? "1" : "0");
        return {};
    }
    case Kind::Int: {
        const auto n = ParseWhole(value);
        // Keys without a range may take any int, so a long long beyond int is refused; "0" for
        // CBEditFontSize is refused because its range starts at 1.
        const NumberRange r = UserSettingRange(key).value_or(NumberRange{INT_MIN, INT_MAX});
        if (!n || *n < r.min || *n > r.max)
            return key + "には" + std::to_string(r.min) + "から" + std::to_string(r.max) +
                   "までの整数を指定してください。";
        // The parsed number is set in canonical form, so " 07 " is stored as 7.
        def->set(settings, std::to_string(*n));
        return {};
    }
    case Kind::Text: {
        const std::string v = TrimWide(value);
        // ReadComment's length is counted in UTF-8 characters, not bytes.
        if (key == "ReadComment" && Utf8CharacterCount(v) > static_cast<std::size_t>(kReadCommentMaxLength))
            return "確認コメントは" + std::to_string(kReadCommentMaxLength) + "文字以内で入力してください。";
        // Font names must not be empty after trimming, while the other text keys may be empty.
        if (key.ends_with("FontName") && v.empty())
            return key + "にフォント名を指定してください。";
        def->set(settings, v);
        return {};
    }
    }
    // Reached only when the kind is none of the three.
    return {};
}

} // namespace rd
