#include "circular/Move.h"

#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "circular/TableGuards.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Error.h"
#include "util/Paths.h"

#include <optional>

namespace rd {

namespace {

// A header table and its attachment table (a detail linked by gbid) of one folder, held from
// reading to writing back: a receive of the same user (the window's timer, or the command-line
// client) writes these files under a hold too, and a plain rewrite would drop what it wrote.
struct FolderTables {
    TMemTable header, addFile;
    TFileDataSet headerFile{header}, addFileFile{addFile};
    std::optional<DetailLink> link;

    void Hold(const std::string& folderPath)
    {
        HoldExisting(headerFile, folderPath + schema::kHeader);
        HoldExisting(addFileFile, folderPath + schema::kAddFile);
    }
    void LinkAttachments() { link.emplace(addFile, header, field::kGbid); }
    void Unlink() { link.reset(); }
    void Save()
    {
        // Header first: a circular whose attachments were not written yet may lose its icon,
        // never its header.
        headerFile.SaveHeld();
        addFileFile.SaveHeld();
    }
    ~FolderTables()
    {
        Unlink();
        for (TFileDataSet* set : {&addFileFile, &headerFile})
            if (set->Holding())
                set->Release();
    }

    // A missing table is refused at once, as a plain read refuses it, instead of being waited for.
    static void HoldExisting(TFileDataSet& set, const std::string& path)
    {
        if (!FileExists(path))
            throw Error("ファイルが見つかりません。[" + path + "]");
        set.OpenHeld(path);
    }
};

int TreeIndex(const std::string& name)
{
    int i = 0;
    for (const auto& f : CircularFolders()) {
        if (name == f.name)
            return i;
        ++i;
    }
    return i;
}

} // namespace

std::vector<std::string> MoveSelected(TShownFolder& shown, const std::vector<std::string>& gbids,
                                      const std::string& target)
{
    const std::string source = shown.Folder();
    if (source.empty() || source == target)
        return {};
    // The read marks travel with the circulars; the files are worked on as they stand now.
    shown.SavePendingMarks();
    shown.Close();

    // Both folders are held in tree order, as receiving takes them, so that two programs of one
    // user moving opposite ways wait for each other instead of each holding what the other needs.
    FolderTables to;
    FolderTables from;
    if (TreeIndex(source) < TreeIndex(target)) {
        from.Hold(shown.FolderPath(source));
        to.Hold(shown.FolderPath(target)); // a failure here passes to the caller
    } else {
        to.Hold(shown.FolderPath(target));
        from.Hold(shown.FolderPath(source));
    }
    from.LinkAttachments();
    std::vector<std::string> stored;
    // A failed store in the target throws before anything leaves the shown folder.
    for (const auto& gbid : gbids) {
        if (!from.header.Locate(field::kGbid, {Variant(gbid)}, true))
            continue;
        CopyRecords(from.addFile, to.addFile, {});
        CopyRecords(from.header, to.header, {.currentOnly = true});
        stored.push_back(from.header.FieldByName(field::kGbid).AsString());
    }
    if (stored.empty())
        return stored;
    to.Save();
    // A failed removal leaves the circular in both folders: shown twice, lost nowhere, and the
    // failed write is reported like any other.
    for (const auto& gbid : stored) {
        if (!from.header.Locate(field::kGbid, {Variant(gbid)}, true))
            continue;
        from.addFile.First();
        while (!from.addFile.IsEmpty())
            from.addFile.Delete();
        from.header.Delete();
    }
    from.Unlink();
    from.Save();
    return stored;
}

} // namespace rd
