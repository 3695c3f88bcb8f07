#pragma once
// The user settings dialog (caption "ユーザー設定"): the pages "全般", "回覧板設定", "回覧板作成",
// "回覧板グループ", "掲示板表示" and "フォント". The rules live in settings/UserOptions.h and
// settings/GroupEditor.h; this window shows their state and forwards its buttons. Settings are
// stored into the session only by a successful OK; the group tables are written then too.
#include "circular/CircularBoard.h"
#include "settings/GroupEditor.h"
#include "settings/UserOptions.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFont;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace rd {

class TGBDM;
class TRdNumEdit;
class TBoardDisplayPage;

class TUserOptForm : public QDialog {
    Q_OBJECT
public:
    // What the dialog needs from the rest of the program; each has a default where one exists.
    struct Hooks {
        // The circular board's signature, read when shown and set by OK.
        std::function<std::string()> signature;
        std::function<void(const std::string&)> setSignature;
        // The recipient picker for a group's members (its group page hidden).
        MemberPicker pickMembers;
        // The display page: the session's display list and the server's boards.
        std::function<std::vector<std::string>()> displayBoards;
        std::function<void(const std::vector<std::string>&)> setDisplayBoards;
        std::function<std::vector<std::string>()> serverBoards;
        // Dialogs: an input box (nothing on Cancel), the font dialog and the folder browser.
        std::function<std::optional<std::string>(const std::string& title, const std::string& prompt)> inputText;
        std::function<std::optional<QFont>(const QFont& initial)> chooseFont;
        std::function<bool(std::string& path, const std::string& title)> browseFolder;
    };

    TUserOptForm(TGBDM& session, bool demoMode, QWidget* parent = nullptr);
    ~TUserOptForm() override;

    Hooks& DialogHooks() { return hooks_; }

    // Shows the dialog modally; true when it closed with OK.
    bool Execute();

    // Handlers (public for tests).
    void FormShow();
    void SendTimeDirFmtComboChange();
    void BrowseFolderEdit(QLineEdit* edit);
    void GroupComboClick();
    void GrNewBtnClick();
    void GrEditBtnClick();
    void GrDeleteBtnClick();
    void GrReNameBtnClick();
    void WBAddBtnClick();
    void WBDeleteBtnClick();
    void MoveDisplayItem(bool up);
    void FontBtnClick(int n);
    void FontSameBtnClick(int n);
    void OKBtnClick();

    void ShowFont(int n, const FontSetting& font);
    FontSetting ReadFont(int n) const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Pages and controls, named as the window names them; tests find them by these names.
    QTabWidget* PageControl = nullptr;
    QCheckBox* TimerReceiveCheck = nullptr;
    TRdNumEdit* ReceiveTimeEdit = nullptr;
    QCheckBox* ReceiveDispCheck = nullptr;
    QCheckBox* TrayNotifyCheck = nullptr;
    QCheckBox* TimerBackupCheck = nullptr;
    TRdNumEdit* BackupTimeEdit = nullptr;
    QLineEdit* RDBackupEdit = nullptr;
    QPushButton* RelayBackBtn = nullptr;
    QWidget* KeijiBackPanel = nullptr;
    QLineEdit* KeijiBackupEdit = nullptr;
    QPushButton* KeijiBackBtn = nullptr;
    QCheckBox* StartHideCheck = nullptr;
    QCheckBox* StartReceiveCheck = nullptr;
    QCheckBox* ReceiveLeavesCheck = nullptr;
    TRdNumEdit* StopTimeEdit = nullptr;
    QCheckBox* TimerStopCheck = nullptr;
    TRdNumEdit* StopCheckTimeEdit = nullptr;
    QCheckBox* StopCheckSelfCheck = nullptr;
    QTextEdit* SignatureEdit = nullptr;
    QLineEdit* ReadCommentEdit = nullptr;
    QCheckBox* FileCopyCheck = nullptr;
    QLineEdit* FileCopyDirEdit = nullptr;
    QPushButton* FileCopyDirBtn = nullptr;
    QCheckBox* CreateDirSendTimeCheck = nullptr;
    QComboBox* SendTimeDirFmtCombo = nullptr;
    QLabel* STDirSampleLabel = nullptr;
    QCheckBox* ShowFileCopyDialogCheck = nullptr;
    QCheckBox* AllFileCopyCheck = nullptr;
    QComboBox* GroupCombo = nullptr;
    QListWidget* UserListBox = nullptr;
    QPushButton* GrNewBtn = nullptr;
    QPushButton* GrDeleteBtn = nullptr;
    QPushButton* GrReNameBtn = nullptr;
    QPushButton* GrEditBtn = nullptr;
    QListWidget* AllList = nullptr;
    QListWidget* SelectList = nullptr;
    QPushButton* WBAddBtn = nullptr;
    QPushButton* WBDeleteBtn = nullptr;
    QPushButton* UpBtn = nullptr;
    QPushButton* DownBtn = nullptr;
    std::array<QLineEdit*, 3> FontNameEdit{};
    std::array<QLineEdit*, 3> FontSizeEdit{};
    std::array<QLabel*, 3> FontPanel{};
    std::array<QPushButton*, 3> FontBtn{};
    std::array<QPushButton*, 3> FontSameBtn{};
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    QWidget* BuildGeneralPage();
    QWidget* BuildCircularPage();
    QWidget* BuildComposePage();
    QWidget* BuildGroupPage();
    QWidget* BuildBoardPage();
    QWidget* BuildFontPage();
    UserOptionValues Values() const;
    void FillGroups(int select);
    void FillDisplayPage();
    void ShowDisplayLists();
    UserOptions Options() const;

    TGBDM& session_;
    bool demoMode_;
    Hooks hooks_;
    std::unique_ptr<TGroupEditor> groups_;
    std::unique_ptr<TBoardDisplayPage> display_;
    bool shown_ = false;
};

} // namespace rd
