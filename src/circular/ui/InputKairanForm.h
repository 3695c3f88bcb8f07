#pragma once
// The composer (caption "一斉回覧板作成" / "順次回覧板作成"): recipients, subject, remark and
// attachments of a new circular, saved to the outbox and sent through the circular board. Each
// composer is a top-level window with its own task bar entry; several may be open at once.
// TComposers opens them (new, re-edit, from a command text) and owns the one recipient picker.
#include "circular/CircularBoard.h"
#include "circular/Compose.h"
#include "circular/ui/SelectSectionForm.h"
#include "directory/OrgTree.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;

namespace rd {

class Interaction;
class TGBDM;

class TComposers;

class TInputKairanForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TInputKairanForm(TComposers& owner);
    ~TInputKairanForm() override;

    bool WorkFlowFlg() const { return workFlowFlg_; }
    void SetWorkFlowFlg(bool sequential);
    void SetSubject(const std::string& subject);
    void SetRemark(const std::string& remark); // "\r\n" line breaks
    void SetFileList(const std::vector<std::string>& paths) { AddFiles(paths); }

    std::vector<TSectionModel> SendUserList; // UserName and UserID of each recipient, route order
    std::string ReplaceID;

    // What the window would store now.
    OutboxCircular Circular() const;
    void ShowSendUsers();
    bool AddFiles(const std::vector<std::string>& paths);
    bool CheckInput();

    // Commands.
    void SendUserBtnClick();
    void SendBtnClick();
    void SaveBtnClick();
    void FileBtnClick();
    void DeleteFileClick(); // "削除" and the Delete key
    void OpenFileClick();   // "開く" and double-click
    // A drop of files anywhere on the window.
    void FileDrop(const QStringList& files, int x, int y);

    void ApplyEditorFont();

    // The circular as it stands now counts as unchanged: closing asks nothing until it changes.
    void MarkOpened() { opened_ = Circular(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A changed circular is not dropped silently: "送信箱へ保存しますか？".
    void closeEvent(QCloseEvent* event) override;

private:
    // Each builder makes one area of the window; BuildControls joins them.
    void BuildControls();
    void BuildMenu();
    void BuildToolBar();
    QGridLayout* BuildHead(QWidget* parent);
    QWidget* BuildRemarkEdit(QWidget* parent);
    QWidget* BuildFileList(QWidget* parent);
    void BuildFilePopupMenu();
    void BuildDropTarget();
    void UpdateFileListVisible();

    // The controls the window reads and writes; every control has an object name, by which tests
    // and other windows find it.
    QLabel* NormalImage = nullptr;
    QLabel* WorkFlowImage = nullptr;
    QLineEdit* SendUserEdit = nullptr;
    QLineEdit* SubjectEdit = nullptr;
    QPlainTextEdit* RemarkEdit = nullptr;
    QListWidget* FileListView = nullptr;
    QMenu* FilePopupMenu = nullptr;

    // Saves to the outbox after the input checks; false when it was not saved.
    bool SaveToOutbox();

    TComposers& owner_;
    bool workFlowFlg_ = false;
    OutboxCircular opened_;
    bool done_ = false; // sent or saved: closing asks nothing
};

// Opens composers and owns the single recipient picker. Hooks connect it to the circular board
// frame (the assembly of the windows does that); tests set the dialogs.
class TComposers : public QObject {
    Q_OBJECT
public:
    TComposers(TGBDM& session, Interaction& face, TCircularBoard& board, bool demoMode, QObject* parent = nullptr);
    ~TComposers() override;

    TGBDM& Session() { return session_; }
    Interaction& Face() { return face_; }
    TCircularBoard& Board() { return board_; }
    bool DemoMode() const { return demoMode_; }
    TSelectSectionForm& Picker();

    // The frame's outbox refresh after "送信箱へ保存" (true: a circular was added) and its signature.
    std::function<void(bool isNew)> OutboxSaved;
    std::function<std::string()> Signature;
    // The picker run: true on OK (tests replace it). Defaults to the modal picker.
    std::function<bool(TSelectSectionForm& picker, QWidget* over)> RunPicker;
    // The open dialog of "ファイルを添付" (empty: cancelled) and the save dialog of the copy step.
    std::function<QStringList(QWidget* over)> OpenDialog;
    std::function<std::optional<std::string>(QWidget* over, const std::string& proposed)> SaveDialog;
    // The dialog of "名前を付けて保存" in the attachment list, opened with the file's name.
    std::function<std::optional<std::string>(QWidget* over, const std::string& proposedName)> SaveAsDialog;

    // How a composer opens: a new circular (a command text may give its subject, remark and
    // files) or one loaded from a folder.
    struct ComposerStart {
        bool isNew = true;
        bool keepIdentifier = false; // a loaded circular keeps its gbid (re-editing from 送信)
        bool workFlow = false;       // a new circular is sequential
        std::vector<std::string> files{};
        std::string remark{};
        std::string subject{};
        const OutboxCircular* loaded = nullptr;
        std::string loadedGbid{};
    };
    TInputKairanForm* ShowComposer(const ComposerStart& start);
    TInputKairanForm* NewCircular(bool sequential);
    // The circular `gbid` of the local folder: from 送信 keeping its identifier, else as a copy.
    TInputKairanForm* EditCircular(bool keepIdentifier, const std::string& folderName, const std::string& gbid);
    TInputKairanForm* ComposeFromParams(const std::string& commandText);
    std::vector<TInputKairanForm*> OpenComposers() const;
    void ApplyEditorFont();
    void CloseAll();
    // Closes every composer as its own close does, asking about a changed circular; false when
    // the person chose キャンセル (that composer and the ones after it stay open).
    bool CloseAllAsking();
    // The size of the composer last closed (invalid when none was kept); a new one opens so.
    QSize RememberedSize() const;
    void RememberSize(const QSize& size);

private:
    TGBDM& session_;
    Interaction& face_;
    TCircularBoard& board_;
    bool demoMode_;
    std::unique_ptr<TSelectSectionForm> picker_;
    std::vector<QPointer<TInputKairanForm>> open_;
    static constexpr const char* kSizeSection = "InputKairanForm";
    static constexpr long long kMaxSide = 16384;
};

} // namespace rd
