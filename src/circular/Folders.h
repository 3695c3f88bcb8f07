#pragma once
// The rules of the circular board frame, without any widget: the seven local folders of the
// tree, which drops between them are allowed, the header list's icons and bold marks, the
// detail of the selected circular and which circular commands are enabled. The frame shows
// what TShownFolder answers and forwards the person's clicks to it.
#include "circular/FolderNames.h"
#include "store/Table.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// Whether a folder node accepts circulars dragged from the list of `shown`. `target` empty is
// the root. Only drags that started in the header list count.
bool AcceptsDrop(bool fromHeaderList, std::string_view shown, std::string_view target);

// The detail page chosen when a folder is shown.
enum class DetailPage { Content, Recipients };
DetailPage DetailPageFor(std::string_view folder);

// Header list image: -1 none, 0 attachments, 1 all confirmed, 2 all confirmed with attachments,
// 3 stalled, 4 stalled with attachments. The stalled test counts only in 回覧中, the
// all-confirmed test everywhere else.
struct HeaderMarks {
    bool hasAttachments = false;
    bool stalled = false;
    bool allConfirmed = false;
};
int HeaderImageIndex(std::string_view folder, const HeaderMarks& marks);

// Panel 1 of the status bar: "[" + folder + "] - " + count + "件"; empty for the root.
std::string FolderStatusText(std::string_view folder, int count);
// The count drawn after a node's text: "(n)"; empty for 0.
std::string FolderCountText(int count);

// The last path component of an attachment path (its caption in the attachment list).
class TDataFolders;

// The subject of the newest circular (by CreateDate) of a local folder; empty when it holds none
// or cannot be read.
std::string NewestSubject(const TDataFolders& folders, const std::string& folderName);
std::string AttachmentCaption(std::string_view path);

// One item of the header list.
struct HeaderRow {
    std::string gbid;
    std::string subject;
    std::string author;     // CreateUserName
    std::string createDate; // as stored; the face shows it in the system's format
    int image = -1;
    bool bold = false; // only in 未確認, while not opened
};

// What the detail view shows of the selected circular.
struct CircularDetail {
    std::string gbid;
    std::string author;
    std::string createDate; // as stored
    std::string subject;
    std::string remark;
    std::string sendUserName;
    std::string sendDate; // shown as stored
    bool sequential = false;
    std::vector<std::string> attachments; // full paths, in table order
    std::vector<RecipientRow> recipients; // route order
};

// Which circular commands are enabled.
struct CommandState {
    bool confirm = false;
    bool clearConfirm = false;
    bool reEdit = false;
    bool routeChange = false;
    bool operator==(const CommandState&) const = default;
};

// The user facts the rules need.
struct FolderUser {
    std::string loginID;
    bool hasAdminRights = false;
    int stopTime = 120; // minutes without a confirmation before a circular counts as stalled
};

// The shown folder's four tables (header and attachments of the folder, recipients and Bcc of
// the local circular folder), bound to their files without a hold, and the rules that fill the
// header list and the detail view from them.
class TShownFolder {
public:
    explicit TShownFolder(std::string localCircularFolder);
    ~TShownFolder(); // saves pending read marks (errors ignored)
    TShownFolder(const TShownFolder&) = delete;
    TShownFolder& operator=(const TShownFolder&) = delete;

    const std::string& LocalCircularFolder() const { return local_; }
    std::string FolderPath(std::string_view folder) const; // local circular folder + name + "/"

    // Saves pending read marks, closes the tables and, unless `folder` is empty (the root),
    // loads that folder's tables again, newest first. Throws rd::Error when the folder cannot be
    // read (the tables stay closed), or after showing it when the marks could not be written
    // (they wait for the next save).
    void Show(const std::string& folder);
    // Show, when the folder holds `gbid` (ignoring case; any circular when empty); otherwise the
    // tables stay closed and only the folder's header table has been read. True when shown.
    bool ShowIfHolding(const std::string& folder, const std::string& gbid);
    // Saves pending marks and closes the tables without writing anything else (closed also when
    // the marks cannot be written; the error is thrown after).
    void Close();
    const std::string& Folder() const { return folder_; }
    bool IsOpen() const;

    // Writes the pending read marks into the folder's file. Only the marks are applied, to the
    // file as it stands now, so a file that changed meanwhile loses nothing. True when there was
    // something to write. Throws rd::Error when a file cannot be written; its marks stay pending.
    bool SavePendingMarks();
    bool HasPendingMarks() const { return !pendingRead_.empty(); }

    // The items of the header list, newest first; empty when closed.
    std::vector<HeaderRow> Rows(const FolderUser& user);
    // Position of `gbid` in rows (exact comparison), -1 when absent.
    static int IndexOf(const std::vector<HeaderRow>& rows, std::string_view gbid);

    // Selects a circular (lookup ignoring case): in 未確認 and 確認済 marks it read (pending).
    // Returns its detail; nothing when it is not in the folder.
    std::optional<CircularDetail> Select(const std::string& gbid);
    // Whether the selected circular has been marked read in this session (the list's bold goes).
    bool MarkedRead(const std::string& gbid) const;

    // The command state for a selection (empty gbid: nothing or several selected).
    CommandState Commands(const std::string& selectedGbid, const FolderUser& user);

    // Number of header records in a folder's cb_header.gbd; throws rd::Error when unreadable.
    int CountFolder(std::string_view folder) const;

    // Stands the header table on a circular (ignoring case) without marking it read; the detail
    // tables follow it. False when it is not in the folder.
    bool FindCircular(const std::string& gbid) { return Locate(gbid); }

    TMemTable& Header() { return header_; }
    TMemTable& AddFile() { return addFile_; }
    TMemTable& Recipients() { return recipients_; }
    // Positions the header table (and so its details) on a circular, lookup ignoring case.
    bool LocateCircular(const std::string& gbid) { return Locate(gbid); }
    TMemTable& Bcc() { return bcc_; }

private:
    bool Locate(const std::string& gbid);
    void CloseTables();

    std::string local_;
    std::string folder_;
    TMemTable header_, addFile_, recipients_, bcc_;
    std::vector<std::pair<std::string, std::string>> pendingRead_; // (folder, gbid) marked read, not yet written
};

} // namespace rd
