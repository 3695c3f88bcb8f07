#include "shell/ui/TaskForm.h"

#include "shell/InstanceMessage.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/SplashForm.h"
#include "util/ui/WindowOps.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace rd {

TTaskForm::TTaskForm(TMainForm& mainForm, Interaction& face, QWidget* parent)
    : QWidget(parent), mainForm_(mainForm), face_(face)
{
    setObjectName(QStringLiteral("TTaskForm"));
    setWindowTitle(QStringLiteral("Relaydesk"));

    popupMenu_ = new QMenu(this);
    QAction* cb = popupMenu_->addAction(QStringLiteral("回覧板表示"));
    QAction* wb = popupMenu_->addAction(QStringLiteral("掲示板表示"));
    popupMenu_->addSeparator();
    QAction* exit = popupMenu_->addAction(QStringLiteral("終了"));
    connect(cb, &QAction::triggered, this, &TTaskForm::CBMenuClick);
    connect(wb, &QAction::triggered, this, &TTaskForm::WBMenuClick);
    connect(exit, &QAction::triggered, this, &TTaskForm::ExitMenuClick);

    trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
    trayIcon_ = new QSystemTrayIcon(ProgramIcon(), this);
    trayIcon_->setToolTip(QStringLiteral("Relaydesk"));
    trayIcon_->setContextMenu(popupMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            TrayIconDblClick();
    });
    trayIcon_->show();
    mainForm_.SetTrayAvailable(trayAvailable_);
    // A notification tells of new circulars: a click shows them.
    connect(trayIcon_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (IsModalFormActive())
            return;
        mainForm_.ShowUnconfirmed();
        TrayIconDblClick();
    });
    connect(&mainForm_, &TMainForm::NewArrivalsNotice, this, &TTaskForm::ShowNewArrivals);

    // A restarted taskbar forgets the icons of running programs: watch for the tray to come back.
    trayWatch_ = new QTimer(this);
    connect(trayWatch_, &QTimer::timeout, this, &TTaskForm::CheckTray);
    trayWatch_->start(5000);
}

void TTaskForm::CheckTray()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available != trayAvailable_)
        TrayAvailabilityChanged(available);
}

void TTaskForm::TrayAvailabilityChanged(bool available)
{
    trayAvailable_ = available;
    mainForm_.SetTrayAvailable(available);
    if (available && !closing_) {
        // Registered anew with the new tray.
        trayIcon_->hide();
        trayIcon_->show();
    } else if (!available && !mainForm_.isVisible() && !closing_) {
        // Without a tray a hidden window could not be reached any more.
        mainForm_.showMinimized();
    }
}

void TTaskForm::ShowNewArrivals(const QString& text)
{
    if (trayAvailable_ && QSystemTrayIcon::supportsMessages())
        trayIcon_->showMessage(QStringLiteral("Relaydesk"), text, QSystemTrayIcon::Information);
}

TTaskForm::~TTaskForm() = default;

void TTaskForm::TrayIconDblClick()
{
    if (IsModalFormActive())
        return;
    mainForm_.ShowFromTray();
}

void TTaskForm::CBMenuClick()
{
    if (IsModalFormActive())
        return;
    mainForm_.ShowView(true);
    TrayIconDblClick();
}

void TTaskForm::WBMenuClick()
{
    if (IsModalFormActive())
        return;
    mainForm_.ShowView(false);
    TrayIconDblClick();
}

void TTaskForm::ExitMenuClick()
{
    CloseProgram();
}

void TTaskForm::OnInstanceMessage(quint32 identifier, const QByteArray&)
{
    // The text is not examined.
    if (identifier != kInstanceMessageID)
        return;
    // A second start while a dialog waits for an answer: the dialog comes up, or the person
    // would see nothing happen.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        BringFormToFront(modal->window());
        return;
    }
    TrayIconDblClick();
}

void TTaskForm::CloseProgram()
{
    if (closing_)
        return;
    // Composer and board text typed and not saved is not dropped silently; キャンセル keeps the
    // program running.
    // (A session end or SIGTERM cannot be refused: PrepareEnd alone asks nothing.)
    if (!ConfirmUnsavedWork())
        return;
    PrepareEnd();
    QApplication::quit();
}

bool TTaskForm::ConfirmUnsavedWork()
{
    if (ConfirmEnd && !ConfirmEnd())
        return false;
    BoardPanel* board = mainForm_.Board();
    return !board || board->ConfirmSaveEditing();
}

void TTaskForm::PrepareEnd()
{
    if (closing_)
        return;
    closing_ = true;
    SaveLayoutQuietly();
    emit ProgramClosing();
    trayIcon_->hide();
    mainForm_.SetQuitting(true);
}

void TTaskForm::SaveLayoutQuietly()
{
    try {
        mainForm_.SaveWindowLayout();
    } catch (...) {
    }
}

} // namespace rd
