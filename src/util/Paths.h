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
bool FileExists(const std::string& path);
// False when the text holds any of / \ : , ; * ? " < > |  (user IDs name folders).
bool IsValidFolderName(std::string_view text);
bool CopyFolderTree(const std::string& source, const std::string& target, bool onlyNewer);
void DeleteFolderTree(const std::string& folder, bool removeFolder);
std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask = "*");
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceFolders(const std::string& path);
// Writes a whole file through a sibling temporary file, synced and renamed over the old one.
void WriteFileAtomic(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path); // throws rd::Error

} // namespace rd
