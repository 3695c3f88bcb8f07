#include "circular/Move.h"

#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "circular/TableGuards.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"

#include <optional>

namespace rd {

namespace {

// A header table and its attachment table (a detail linked by gbid) of one folder, loaded plainly.
struct FolderTables {
    TMemTable header, addFile;
    TFileDataSet headerFile{header}, addFileFile{addFile};
    std::optional<DetailLink> link;

    void Load(const std::string& folderPath)
    {
        headerFile.LoadPlain(folderPath + schema::kHeader);
        addFileFile.LoadPlain(folderPath + schema::kAddFile);
    }
    void LinkAttachments() { link.emplace(addFile, header, field::kGbid); }
    void Unlink() { link.reset(); }
    void Save()
    {
        // Header first: a circular whose attachments were not written yet may lose its icon,
        // never its header.
        headerFile.SavePlain();
        addFileFile.SavePlain();
    }
    ~FolderTables()
    {
        Unlink();
        addFileFile.Release();
        headerFile.Release();
    }
};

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

    FolderTables to;
    to.Load(shown.FolderPath(target)); // a failure here passes to the caller
    FolderTables from;
    from.Load(shown.FolderPath(source));
    from.LinkAttachments();
    std::vector<std::string> stored;
    // A failed store in the target throws before anything leaves the shown folder.
    for (const auto& gbid : gbids) {
        if (!from.header.Locate(field::kGbid, {Variant(gbid)}, true))
            continue;
        CopyRecords(from.addFile, to.addFile, false, false);
        CopyRecords(from.header, to.header, false, true);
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
