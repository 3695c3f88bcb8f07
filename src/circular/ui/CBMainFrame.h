#pragma once
// The circular board frame inside the main window: the folder tree on the left, the header list
// of the shown folder at the top right and the detail view of the selected circular below it
// (a header panel and the pages "内容" and "回覧者"), with its status bar. The rules behind it
// live in circular/Folders.h; this class lays out the controls and forwards events.
#include "circular/CircularBoard.h"
#include "circular/CsvExport.h"
#include "circular/Folders.h"
#include "store/ui/CommandHost.h"

#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QAction;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class QSplitter;

namespace rd {

class TGBDM;
class Interaction;
class TSortListView;
class TSortTreeView;
class THeaderListModel;
class TCBSearchBar;
class TCsvExportForm;

// The count of a counted folder's node, owned by the frame per node.
struct TFolderModel {
    int count = 0;
};

// The folder tree: accepts circulars dragged from the header list onto the allowed folders.
class TFolderTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFolderTreeView(QWidget* parent = nullptr);
    // Whether a drop from `source` onto `item` is accepted; set by the frame.
    std::function<bool(QObject* source, QTreeWidgetItem* item)> acceptDrop;
    std::function<void(QTreeWidgetItem* item)> dropped;
    // The width the widest node needs, with its count.
    int WidestNodeWidth() const { return sizeHintForColumn(0); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TCBMainFrame : public QWidget, public CircularPanel, private CircularBoardListener {
    Q_OBJECT
public:
    TCBMainFrame(TGBDM& session, Interaction& face, QWidget* parent = nullptr);
    ~TCBMainFrame() override;

    // CircularPanel
    QWidget* Widget() override { return this; }
    void InitFolders() override;
    void FreeFolderModels() override;
    void SettingsChanged() override;
    void StoreLayout(FormLayout& layout) override;
    void ApplyLayout(const FormLayout& layout) override;

    // Plugs the frame into the main window: the panel, the circular commands, ReceiveNow.
    void AttachTo(CommandHost& main);

    // The selected node's text; empty for the root or nothing.
    std::string CurrentFolder() const;
    void SelectFolder(const std::string& name) override;
    // (also what the circular board asks for while it sends and receives)
    void RefreshFolder(const std::string& name) override;
    void RecountFolder(const std::string& name) override;
    void OutboxSaved(bool isNew);
    void UpdateCommandState();

    // The counter of a counted folder (-1 for another folder).
    int FolderCount(const std::string& name) const;
    // gbid of the single selected circular; empty with none or several.
    std::string SelectedGbid() const;
    // gbids of the selected circulars, in list order.
    std::vector<std::string> SelectedGbids() const;
    // Moves the selected circulars into `target` (drag and drop, delete, confirmation); returns
    // the gbids stored there. Throws rd::Error when a folder cannot be read. The shown folder's
    // tables are closed afterwards: the caller recounts and calls RefreshFolder.
    std::vector<std::string> MoveSelected(const std::string& target);

    const std::string& Signature() const { return signature_; }
    void SetSignature(const std::string& text) { signature_ = text; }

    TShownFolder& Shown() { return shown_; }
    FolderUser User() const;

    // The operations that move circulars between PCs (sending, receiving, forwarding), with the
    // busy and receiving marks.
    TCircularBoard& Board() { return board_; }

    // The main window's commands; true when a circular arrived.
    int ReceiveNow();
    // Status text while a receive runs.
    static constexpr const char* kReceivingText = "受信中...";
    static constexpr const char* kNoNewCircularsText = "新着の回覧板はありません。";
    // The status bar after a receive: "新着の回覧板がN件あります。" or kNoNewCircularsText.
    static std::string ReceivedText(int taken);
    void SendReceiveCommand();
    void SendOutboxCommand();

    // Entry points of commands built elsewhere (composer, confirmation, deletion, ...); the
    // frame connects and enables their menu items and buttons only once they are set (before or
    // after AttachTo: they are picked up at the next UpdateCommandState or when the frame shows).
    struct Hooks {
        std::function<void(bool sequential)> newCircular;
        std::function<void()> confirm;      // 回覧板確認
        std::function<void()> clearConfirm; // 回覧板確認クリア
        std::function<void()> reEdit;       // 再編集
        std::function<void()> routeChange;  // ルート変更
        std::function<void()> deleteSelected;
        std::function<void()> saveAttachment;  // 名前を付けて保存
        std::function<void()> applyEditorFont; // the circular editor font of open composers
    };
    Hooks& CommandHooks() { return hooks_; }

    // Shows a stored date-time text in the system's short date and long time format; a text
    // that is not a date-time is shown as it is.
    static QString DisplayDateTime(const std::string& stored);

    // Search across the folders and CSV export (CBMainFrameSearch.cpp). While a search is shown
    // the header list holds its results with their folders, the tree has no folder selected, and
    // CurrentFolder is the folder of the selected result(s).
    bool Searching() const { return searching_; }
    TCBSearchBar* SearchBar() const { return searchBar_; }
    // Shows the results of the search bar's query, keeping the selected circular.
    void RunSearch();
    // Back from the results: to the folder shown before the search, or (false) to none, when
    // another folder is being chosen.
    void EndSearch(bool showFolderBefore);
    // "CSVに出力" of the detail view (the shown circular's recipients) or of the header list.
    void ExportCsv(bool fromDetail);
    TCsvExportForm* ExportForm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The controls are built one area at a time; tests find them by their object names.
    void BuildControls();
    void BuildFolderTree(QWidget* parent);
    void BuildHeaderList(QWidget* parent);
    QWidget* BuildHeaderPanel(QWidget* parent);
    QWidget* BuildContentPage(QWidget* parent);
    void BuildRecipientList(QWidget* parent);
    void BuildStatusBar();
    void BuildHeaderPopupMenu();
    void BuildFilePopupMenu();
    void FolderTreeViewChange();
    void HeaderListViewSelectItem();
    void HeaderListViewDblClick();
    void FileListViewSelectItem();
    void FolderTreeViewDragDrop(QTreeWidgetItem* target);
    void FillMoveMenu();
    void MoveToFolder(const std::string& target);
    void FillHeaderList(const std::string& select);
    // Rows of the header list's selection, in list order.
    std::vector<int> SelectedRows() const;
    void ShowDetail(const CircularDetail& detail);
    void ClearDetail();
    void ApplyFonts();
    void SetStatus(const std::string& text);
    // Panel 1: "[" + folder + "] - " + count + "件", empty when no folder is shown.
    void ShowFolderStatus();
    QTreeWidgetItem* FolderItem(const std::string& name) const;
    void FitFolderTreeWidth();
    void ShowPopup(const QPoint& pos);
    void OpenSelectedAttachment();
    void SetCommand(MainCommand command, bool enabled);
    void RunCommand(const std::function<void()>& work);
    void ConnectHooks();
    int Receive();
    // Scrolls the header list to its newest circular (by CreateDate).
    void ScrollToNewest();

    // CircularBoardListener
    void StatusText(const std::string& text) override;
    void EnableButton(BoardButton button, bool enabled) override;
    void RefreshShownFolder() override;
    void SaveShownReadMarks() override;

    void BuildSearch();
    void BuildExportMenus();
    // The one folder all selected results stand in; empty with none, or several folders.
    std::string SearchSelectionFolder() const;
    // Shows the selected results' folder in the shown-folder tables, so the commands act there.
    void ShowSearchSelectionFolder();
    std::vector<CircularRef> SelectedCirculars() const;

    // Controls, named as the windows name them.
    TFolderTreeView* FolderTreeView = nullptr;
    TSortTreeView* HeaderListView = nullptr;
    THeaderListModel* HeaderListModel = nullptr; // the rows of HeaderListView
    TSortListView* UserListView = nullptr;
    QFrame* HeaderPanel = nullptr;
    QLabel* CreateUserLabel = nullptr;
    QLabel* SubjectLabel = nullptr;
    QWidget* SendInfoPanel = nullptr;
    QLabel* SendUserLabel = nullptr;
    QLabel* SendDateLabel = nullptr;
    QTabWidget* PageControl = nullptr;
    QTextEdit* RemarkEdit = nullptr;
    QListWidget* FileListView = nullptr;
    QStatusBar* CBStatusBar = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QLabel* StatusPanel2 = nullptr;
    QMenu* HeaderPopupMenu = nullptr;
    QMenu* FilePopupMenu = nullptr;
    QAction* ReEditMenuP = nullptr;
    QAction* ReadOkMenuP = nullptr;
    QAction* ReadClearMenuP = nullptr;
    QAction* RouteChangeMenuP = nullptr;
    QMenu* MoveMenuP = nullptr;
    QAction* DeleteMenuP = nullptr;
    QAction* SaveFileMenuP = nullptr;
    QAction* OpenFileMenuP = nullptr;

    TGBDM& session_;
    Interaction& face_;
    TShownFolder shown_;
    TCircularBoard board_;
    CommandHost* main_ = nullptr;
    std::map<QTreeWidgetItem*, std::unique_ptr<TFolderModel>> folderModels_;
    std::set<MainCommand> connected_; // commands built elsewhere, connected once
    std::string signature_;
    Hooks hooks_;
    QSplitter* rightSplitter_ = nullptr;
    bool building_ = false;
    bool filling_ = false;

    TCBSearchBar* searchBar_ = nullptr;
    TCsvExportForm* exportForm_ = nullptr;
    QAction* ExportMenuP = nullptr;
    QMenu* UserPopupMenu = nullptr;
    QAction* UserExportMenuP = nullptr;
    std::string folderBeforeSearch_;
    bool searching_ = false;
};

} // namespace rd
