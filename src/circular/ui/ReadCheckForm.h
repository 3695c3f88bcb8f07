#pragma once
// The confirmation dialog (caption "確認チェック", or "コメント修正" in edit mode): the subject,
// the user whose comment it is and the comment (at most 100 characters).
#include "circular/RouteChange.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace rd {

class TReadCheckForm : public QDialog {
    Q_OBJECT
public:
    explicit TReadCheckForm(QWidget* parent = nullptr);

    void SetEditMode(bool on);
    bool EditMode() const { return editMode_; }
    void SetComment(const QString& text);
    QString GetComment() const;
    void SetSubjectText(const QString& text);
    void SetUserNameText(const QString& text);
    // The user setting that fills an empty comment in confirm mode.
    void SetReadComment(const QString& text) { readComment_ = text; }

    // Shows the request modally; its comment in and out; false on cancel.
    bool Run(ReadCheckRequest& request);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The controls, found by their object names (tests do so too).
    QLabel* SubjectLabel = nullptr;
    QLabel* UserLabel = nullptr;
    QLineEdit* CommentEdit = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    bool editMode_ = false;
    QString readComment_;
};

} // namespace rd
