#pragma once
// Path and folder operations. Folder paths kept in memory end in the platform separator ("/").
#include <string>
#include <string_view>
#include <vector>

namespace rd {

inline constexpr char kPathSeparator = '/';

std::string WithTrailingSeparator(std::string_view path); // empty stays empty
std::string WithoutTrailingSeparator(std::string_view path);
bool FolderExists(const std::string& path);
bool FileExists(const std::string& path); // an existing entry that is not a folder
// False when the text holds any of / \ : , ; * ? " < > |, a control character or bytes that are
// not UTF-8, or is "." or ".." (user IDs name folders and stand in every identifier).
bool IsValidFolderName(std::string_view text);
// Copies every file and folder of `source` below `target` (created one level when missing),
// keeping modification times. With `onlyNewer`, a target file whose time is not older than the
// source's is skipped. Goes on after a failure; true when every step succeeded.
bool CopyFolderTree(const std::string& source, const std::string& target, bool onlyNewer);
// Deletes every file and subfolder of `folder` (and the folder itself when `removeFolder`);
// failures are skipped silently. Symbolic links are removed, never followed.
void DeleteFolderTree(const std::string& folder, bool removeFolder);
// folder (with separator) + name of every entry matching `mask` (* and ?, letters ignoring
// case; "*.*" matches every name) that is not a folder, in the order the file system gives them.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask = "*");
// Names (without path) of the subfolders of `folder`, in the order the file system gives them.
std::vector<std::string> ListFolders(const std::string& folder);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceFolders(const std::string& path);
// Writes a whole file through a sibling temporary file, synced and renamed over the old one;
// a failure throws rd::Error and leaves the old content.
void WriteFileAtomic(const std::string& path, std::string_view bytes);
// The same for a file that only copies what is kept elsewhere (a local copy of a server file):
// a killed program still leaves the old or the new content, but nothing is synced, so after a
// crash of the system the file may be older, empty or cut short, and the next fetch replaces it.
void WriteCacheFile(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path); // throws rd::Error
// Copies one file keeping its modification time, through a sibling temporary file so that a
// failed copy leaves the target as it was. With `failIfExists` an existing target is never
// replaced (false is returned). Clears the read-only state of the copy.
bool CopyFileKeepingTime(const std::string& source, const std::string& target, bool failIfExists);
bool RemoveFile(const std::string& path);
// The last component of a path, and the folder part with its separator ("" when none).
std::string FileNameOf(std::string_view path);
std::string FolderOf(std::string_view path);

} // namespace rd
