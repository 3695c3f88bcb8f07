/*
 * Keeps one fixed table of the seven circular folders in tree order, each with its normal and
 * selected image and whether its node shows a count. Folders are looked up in it by exact name.
 */
#include "circular/FolderNames.h"

namespace rd {

const std::array<FolderInfo, 7>& CircularFolders()
{
    // Built once, on the first call, and kept for the whole run, so the pointers
    // FindCircularFolder returns into it stay valid.
    static const std::array<FolderInfo, 7> folders{{
        {folder::kUnconfirmed, 1, 2, true},
        {folder::kConfirmed, 1, 2, false},
        {folder::kCirculating, 3, 4, true},
        {folder::kCirculated, 3, 4, false},
        {folder::kOutbox, 5, 6, true},
        {folder::kSent, 5, 6, false},
        {folder::kTrash, 7, 7, false},
    }};
    return folders;
}

const FolderInfo* FindCircularFolder(std::string_view name)
{
    for (const auto& f : CircularFolders())
        if (name == f.name)
            return &f;
    return nullptr;
}

bool IsCountedFolder(std::string_view name)
{
    const FolderInfo* f = FindCircularFolder(name);
    // A name that is not one of the seven, including the empty root name, counts as not counted.
    return f && f->counted;
}

} // namespace rd
