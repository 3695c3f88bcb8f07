/*
 * Builds the modal confirmation dialog: a grid with the subject, the user name and a comment edit
 * capped at 100 characters, plus OK and キャンセル buttons. Run copies a ReadCheckRequest into the
 * controls, sets the mode, runs the dialog modally and writes the comment back only on OK. The
 * mode sets the OK text and the caption through ReadCheckButton and ReadCheckCaption. showEvent
 * runs inside exec, after Run has set everything, and passes the comment through
 * InitialReadComment with the mode and the read-comment setting.
 */
#include "circular/ui/ReadCheckForm.h"
#include "util/ui/QtText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rd {

TReadCheckForm::TReadCheckForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ReadCheckForm"));
    setModal(true);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("件名："), this), 0, 0, Qt::AlignRight);
    SubjectLabel = new QLabel(this);
    SubjectLabel->setObjectName(QStringLiteral("SubjectLabel"));
    // One bold font, copied from the subject label's own font, serves both value labels; only the
    // subject is also coloured blue.
    QFont bold = SubjectLabel->font();
    bold.setBold(true);
    SubjectLabel->setFont(bold);
    SubjectLabel->setStyleSheet(QStringLiteral("color: blue;"));
    grid->addWidget(SubjectLabel, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("ユーザー名："), this), 1, 0, Qt::AlignRight);
    UserLabel = new QLabel(this);
    UserLabel->setObjectName(QStringLiteral("UserLabel"));
    UserLabel->setFont(bold);
    grid->addWidget(UserLabel, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("コメント："), this), 2, 0, Qt::AlignRight);
    CommentEdit = new QLineEdit(this);
    CommentEdit->setObjectName(QStringLiteral("CommentEdit"));
    CommentEdit->setMaxLength(100);
    CommentEdit->setMinimumWidth(360);
    grid->addWidget(CommentEdit, 2, 1);
    grid->setColumnStretch(1, 1);

    OkBtn = new QPushButton(this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    // As the default button, OK is pressed by Enter in the comment edit, so typing a comment and
    // pressing Enter accepts.
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The OK button was made without text; this call gives it and the caption their confirm-mode
    // wording before the first Run.
    SetEditMode(false);
}

void TReadCheckForm::SetEditMode(bool on)
{
    editMode_ = on;
    OkBtn->setText(Q(ReadCheckButton(on)));
    setWindowTitle(Q(ReadCheckCaption(on)));
}

void TReadCheckForm::SetComment(const QString& text)
{
    CommentEdit->setText(text);
}
QString TReadCheckForm::GetComment() const
{
    return CommentEdit->text();
}
void TReadCheckForm::SetSubjectText(const QString& text)
{
    SubjectLabel->setText(text);
}
void TReadCheckForm::SetUserNameText(const QString& text)
{
    UserLabel->setText(text);
}

void TReadCheckForm::showEvent(QShowEvent* event)
{
    // Whatever Run put in the edit is the input here, so the shown comment can differ from
    // request.comment, for example when the read-comment setting fills an empty comment.
    CommentEdit->setText(
        Q(InitialReadComment(CommentEdit->text().toStdString(), editMode_, readComment_.toStdString())));
    // Selecting all lets the first keystroke replace the proposed comment.
    CommentEdit->selectAll();
    CommentEdit->setFocus();
    QDialog::showEvent(event);
}

bool TReadCheckForm::Run(ReadCheckRequest& request)
{
    SetUserNameText(Q(request.userName));
    SetSubjectText(Q(request.subject));
    SetComment(Q(request.comment));
    SetEditMode(request.editMode);
    if (exec() != QDialog::Accepted)
        return false;
    // Only an accepted dialog touches request.comment; after a cancel the caller still holds the
    // comment it passed in.
    request.comment = GetComment().toStdString();
    return true;
}

} // namespace rd
