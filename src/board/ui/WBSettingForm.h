#pragma once
// The board settings dialog ("掲示板設定"): creates and deletes boards on the server (written on
// OK). The rules live in board/DisplayList.h (TBoardSettings).
#include "board/DisplayList.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QListWidget;
class QPushButton;

namespace rd {

class TGBDM;
class Interaction;

class TWBSettingForm : public QDialog {
    Q_OBJECT
public:
    TWBSettingForm(TGBDM& session, Interaction& face, QWidget* parent = nullptr);

    // The input box "新規掲示板作成"; replaced by tests. Nothing on cancel.
    std::function<std::optional<std::string>()> askName;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The controls, found by their object names (tests do so too).
    QListWidget* FileListBox = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void FormShow();
    void AddBtnClick();
    void DeleteBtnClick();
    void OKBtnClick();
    void FillList();

    TGBDM& session_;
    Interaction& face_;
    TBoardSettings settings_;
};

} // namespace rd
