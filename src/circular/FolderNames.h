#pragma once
// The names of the seven local folders and the recipient list's row: the bottom of the circular
// room, so that the tables and the groups need not include the folder rules above them.
#include <array>
#include <string>
#include <string_view>

namespace rd {

namespace folder {
inline constexpr const char* kUnconfirmed = "未確認";
inline constexpr const char* kConfirmed = "確認済";
inline constexpr const char* kCirculating = "回覧中";
inline constexpr const char* kCirculated = "回覧済";
inline constexpr const char* kOutbox = "送信";
inline constexpr const char* kSent = "送信済";
inline constexpr const char* kTrash = "ごみ箱";
} // namespace folder

// One folder of the tree: its images (normal, selected) and whether its node shows a count.
struct FolderInfo {
    const char* name;
    int image;
    int selectedImage;
    bool counted;
};

// The seven folders in tree order; the root node has image 0.
const std::array<FolderInfo, 7>& CircularFolders();
// Nothing for a name that is not one of the seven (exact comparison).
const FolderInfo* FindCircularFolder(std::string_view name);
bool IsCountedFolder(std::string_view name);

// One row of the recipient list.
struct RecipientRow {
    int image = -1;   // 0: confirmed
    int position = 0; // 1-based place in the route
    std::string name;
    std::string comment;
    std::string checkDate; // as stored; empty when not confirmed
    bool delivered = false;
};

} // namespace rd
