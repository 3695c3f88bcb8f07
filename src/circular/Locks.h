#pragma once
// Lock files of sequential circulars: "<gbid>.lock" in the server circular folder, four
// Shift-JIS lines (kind, computer name, login ID, what the holder does). A lock is taken by
// creating the file only when it is absent and exists exactly while someone works on the
// circular; nothing breaks it on a timer, but anyone can see how old it is and a user with
// administrator rights can remove it.
#include "store/DataFolders.h"
#include "util/Interaction.h"

#include <optional>
#include <string>
#include <vector>

namespace rd {

inline constexpr int kLockConfirm = 0;     // 確認
inline constexpr int kLockRouteChange = 1; // ルート変更

// "確認" for kind 0, "ルート変更" for kind 1.
std::string LockKindText(int kind);

// server circular folder + gbid + ".lock"; throws rd::Error for a gbid that could name another
// place (empty, "." or "..", or holding a character that cannot stand in a file name).
std::string LockFilePath(const TDataFolders& folders, const std::string& gbid);

struct LockInfo {
    std::string gbid;
    int kind = 0;
    std::string computerName;
    std::string loginID;
    std::string text;         // line 4: user name + "さんが" + kind text
    long long ageSeconds = 0; // since the file was last written
};

// The lock file's content; throws rd::Error when it cannot be read, is not a regular file or has
// fewer than four lines.
LockInfo ReadLockFile(const std::string& path);
// Whether anything (a file, a folder, a link, a FIFO...) stands at the lock file's path.
bool LockPathTaken(const std::string& path);
// Every entry named like a lock file in the server circular folder, by gbid; damaged ones (not
// readable, or no regular file) are listed with what could be read (kind -1).
std::vector<LockInfo> ListLocks(const TDataFolders& folders);
// "3分", "2時間5分", "1日4時間"; "1分未満" below a minute.
std::string LockAgeText(long long seconds);
// Whether the lock names this PC and this login ID (both ignoring case).
bool IsOwnLock(const LockInfo& lock, const std::string& loginID);

namespace locktext {
inline constexpr const char* kRemoveQuestion =
    "このロックを解除しますか？\r\n（ロックしているPCで作業中でないことを確かめてください）";
std::string Refused(const LockInfo& holder, int callerKind); // the refusal, with the lock's age
std::string CannotOpen(const std::string& path);
std::string CannotDelete(const std::string& path);
std::string Malformed(const std::string& path);
std::string Damaged(const std::string& path); // not a regular file

} // namespace locktext

} // namespace rd
