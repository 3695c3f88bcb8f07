#pragma once
// The bulletin board frame inside the main window: the page control "PageGroup" with one tab
// sheet ("TS0", "TS1", ...) per board of the display list, each holding its editor "MemoEdit".
// Updated tabs have bold captions, edited ones end in "*". The rules live in board/BulletinBoard.h;
// this class lays out the controls and forwards events.
#include "board/BulletinBoard.h"
#include "store/ui/CommandHost.h"

#include <QTabBar>
#include <QWidget>

#include <memory>

class QLabel;
class QTabWidget;
class QPlainTextEdit;

namespace rd {

class TGBDM;
class Interaction;

// Tab captions drawn by the frame: bold while the board has news the user has not looked at.
class TBoardTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TBoardTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}
    std::function<bool(int)> bold;

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
};

class TWBFrame : public QWidget, public BoardPanel, private BoardView {
    Q_OBJECT
public:
    TWBFrame(TGBDM& session, Interaction& face, QWidget* parent = nullptr);
    ~TWBFrame() override;

    // BoardPanel
    QWidget* Widget() override { return this; }
    void InitFrame() override { board_->InitFrame(); }
    void DoneFrame() override { board_->DoneFrame(); }
    bool IsEditing() override { return board_->IsEditing(); }
    bool ConfirmSaveEditing() override { return board_->ConfirmSaveEditing(); }
    void UpdateAllBoards() override { board_->UpdateAllBoards(); }
    void RefreshLocalCopies() override { board_->RefreshLocalCopies(); }
    void BuildTabs() override { board_->BuildTabs(); }
    void SaveDisplayList() override;
    bool CheckNewArrivals() override { return board_->CheckNewArrivals(); }

    // Plugs the frame into the main window: the panel and the board commands.
    void AttachTo(CommandHost& main);

    TBulletinBoard& Board() { return *board_; }
    QTabWidget* PageGroup() const { return PageGroup_; }
    QPlainTextEdit* Editor(int tab) const;

private:
    // BoardView
    void SetTabsVisible(bool visible) override;
    bool TabsVisible() const override;
    void ClearTabs() override;
    void AddTab(const std::string& caption) override;
    int CurrentTab() const override;
    void SetCaption(int tab, const std::string& caption) override;
    std::string Caption(int tab) const override;
    std::string Text(int tab) const override;
    void SetText(int tab, const std::string& text) override;
    void SetReadOnly(int tab, bool readOnly) override;
    bool ReadOnly(int tab) const override;
    void ScrollDown(int tab, int lines) override;
    void ReplaceSelection(int tab, const std::string& text) override;
    void Repaint() override;
    void ShowEmptyHint(const std::string& text) override;

    void BoardSettingsCommand();

    TGBDM& session_;
    Interaction& face_;
    QTabWidget* PageGroup_ = nullptr;
    TBoardTabBar* tabBar_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    std::unique_ptr<TBulletinBoard> board_;
    int lastTab_ = -1;
    CommandHost* main_ = nullptr;
};

} // namespace rd
