#pragma once
// The rules of the user settings dialog (TUserOptForm): what its controls show, the checks of
// OK with their messages, what OK stores, the sample of the date format and the fonts' "すべて同じ".
// The dialog shows UserOptionValues and hands them back; nothing here knows a widget.
#include "store/DataFolders.h"
#include "util/Clock.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rd {

class Interaction;

namespace useropttext {
inline constexpr const char* kCaption = "ユーザー設定";
inline constexpr const char* kRDBackupLabel = "Relaydeskデータ バックアップフォルダ";
inline constexpr const char* kKeijiBackupLabel = "サーバー掲示板バックアップフォルダ";
inline constexpr const char* kFileCopyLabel = "添付ファイルコピーフォルダ";
inline constexpr const char* kSameBackupFolder =
    "サーバー掲示板バックアップフォルダにはRelaydeskデータ バックアップフォルダと同じフォルダを指定できません。";
inline constexpr const char* kNotShared = "添付ファイルコピーフォルダには共有フォルダを指定してください。";
inline constexpr const char* kNoDateFormat = "日付形式を指定してください。";
inline constexpr const char* kBadDateFormat = "日付形式にフォルダ名に指定できない文字が含まれています。";
inline constexpr const char* kSampleLead = "例：";
inline constexpr const char* kAllSameFont = "すべてのフォント設定に同じフォントを適用します。";
inline constexpr const char* kBrowseTitle = "フォルダを指定してください";
// label + "を設定してください。" / label + "に指定したフォルダが存在しません。"
std::string FolderNotSet(const std::string& label);
std::string FolderMissing(const std::string& label);
} // namespace useropttext

// The controls' contents, as the dialog shows them (the copy settings of 回覧板作成 in the base).
// Numbers are the texts of the number fields.
struct UserOptionValues : FileCopySettings {
    // 全般
    bool TimerReceive = false;
    std::string ReceiveTime;
    bool ReceiveDisp = false;
    bool TrayNotify = true;
    bool TimerBackup = false;
    std::string BackupTime;
    std::string RDBackup;
    std::string KeijiBackup;
    bool StartHide = false;
    // 回覧板設定
    bool StartReceive = false;
    bool ReceiveLeaves = false;
    std::string StopTime;
    bool TimerStopCheck = false;
    std::string StopCheckTime;
    bool StopCheckSelf = true;
    // 回覧板作成
    std::string Signature;
    std::string ReadComment;
    // フォント: 回覧板作成, 回覧板表示, 掲示板表示
    std::array<FontSetting, 3> Fonts;
};

// The most characters of the default confirmation comment.
inline constexpr int kReadCommentMaxLength = 100;

class UserOptions {
public:
    // Where the checks look: the user's rights, demo mode, the program folder (the date format's
    // test folder is made there) and the network path of a local path.
    struct Environment {
        bool hasAdminRights = false;
        bool demoMode = false;
        std::string programFolder;
        std::function<std::string(const std::string&)> toNetworkPath; // empty: ToNetworkPath
    };

    UserOptions(Environment env, Interaction& face) : env_(std::move(env)), face_(face) {}

    // The nine entries of the date-format combo, in order.
    static const std::vector<std::string>& DateFormats();
    // Empty for an empty format text, else "例：" + the date and time in the trimmed format.
    static std::string DateFormatSample(const std::string& format, const LocalDateTime& now);

    // What the dialog shows when it opens.
    static UserOptionValues Load(const UserSettings& settings, const std::string& signature);
    // Only users with administrator rights may edit the server board backup folder.
    bool KeijiBackupEnabled() const { return env_.hasAdminRights; }

    // The checks of OK in their order; the first failure shows its information box and answers
    // false (nothing may be stored then).
    bool Check(const UserOptionValues& values) const;
    // The trimmed text names an existing folder; otherwise the box for `label` and false.
    bool CheckFolderEdit(const std::string& text, const std::string& label) const;

    // OK after the checks passed: the settings and the signature as the values say. A number
    // field left empty keeps the former number; folders, the format and the comment are trimmed.
    static void Store(const UserOptionValues& values, UserSettings& settings, std::string& signature);

    // "すべて同じ" of group n (0..2): the other two groups take its font.
    static void ApplySameFont(std::array<FontSetting, 3>& fonts, int n);

private:
    bool CheckDateFolder(const std::string& format) const;

    Environment env_;
    Interaction& face_;
};

// The user settings of user.ini by key, for the command-line client: every key of the sections
// "CircleBord" and "Font", booleans as "1"/"0".
const std::vector<std::string>& UserSettingKeys();
std::optional<std::string> GetUserSetting(const UserSettings& settings, const std::string& key);
// Sets one key after checking its value: booleans "1"/"0" (also "true"/"false"), numbers within
// their range, the comment's length, font names not empty. Returns the message of a refused
// value, or empty when it was set.
std::string SetUserSetting(UserSettings& settings, const std::string& key, const std::string& value);
// The values the dialog would show for these settings (for running the dialog's checks).
UserOptionValues ValuesOf(const UserSettings& settings);

// The range of a number setting: the timers' intervals are limited to what a timer can wait
// (24 days); StopTime to nine digits, as the dialog's field.
struct NumberRange {
    long long min, max;
};
std::optional<NumberRange> UserSettingRange(const std::string& key);

} // namespace rd
