#pragma once
// Folders that other people can write to (the server data folder, a user's local data folder)
// are outside input: a symbolic link planted there must never lead a read or a write elsewhere,
// and a FIFO or device must never block an open. Below a guarded folder every open, create,
// rename, removal and lookup resolves beneath it without following any link (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, else O_NOFOLLOW on each component), and an open takes
// regular files and folders only, never waiting on a FIFO. Paths outside every guarded folder
// behave as the system's calls.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace rd {

// Adds a guarded folder (the folder itself may be reached through a link; nothing below it).
void GuardFolder(const std::string& folder);

// POSIX style: a negative result with errno set. A link on the way gives ELOOP, a path leaving
// the folder through ".." EXDEV, and an entry that is neither a regular file nor a folder (open
// only) ENXIO; FailureReason() then names the entry.
int GuardedOpen(const std::string& path, int flags, mode_t mode = 0666);
int GuardedRename(const std::string& from, const std::string& to);
int GuardedUnlink(const std::string& path);
int GuardedRmdir(const std::string& path);
int GuardedMkdir(const std::string& path, mode_t mode = 0777);
int GuardedLink(const std::string& from, const std::string& to); // a hard link, as link(2)
// Opens `rel` below the open folder `dirfd` as the calls above resolve below a guarded folder:
// no link followed on the way or at its end (ELOOP), no ".." out of it. For folders that are
// walked by descriptor, such as a backup being read.
int GuardedOpenAt(int dirfd, const std::string& rel, int flags, mode_t mode = 0);
// A new file "<folder>.<name>.XXXXXX" beside `path`, opened read-write; its path in `temp`.
int GuardedTempBeside(const std::string& path, std::string& temp);
// Follows no link at all below a guarded folder: a link there is refused (ELOOP).
int GuardedStat(const std::string& path, struct stat* st);
// The entry itself, whatever it is (a link is reported as one, never followed).
int GuardedLstat(const std::string& path, struct stat* st);
// Names of every entry of a folder ("." and ".." left out), in the order the file system gives.
std::vector<std::string> GuardedListNames(const std::string& folder);

// The refusal for `path` when it lies in a guarded folder and a link stands on its way, or the
// entry itself is neither a regular file nor a folder; empty otherwise (also when it is missing).
std::string GuardRefusalFor(const std::string& path);

// The text for a failure, to append to a message: the refusal naming the link or the entry that
// is not a regular file when the guard refused, the system's text otherwise.
std::string FailureReason(int err);
std::string FailureReason();
// Whether the last guarded call failed because the guard refused it.
bool GuardRefused(int err);

namespace guardtext {
std::string LinkRefused(const std::string& path);
std::string NotRegular(const std::string& path);
} // namespace guardtext

// Tests: walk component by component as on a kernel without openat2.
void UseComponentWalkForTests(bool on);

} // namespace rd
