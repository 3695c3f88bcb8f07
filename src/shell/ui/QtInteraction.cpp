/*
 * Maps the core's message kinds and button sets onto a modal QMessageBox and turns the clicked
 * button or a dismissal back into an Answer. It also counts wait cursors: SetBusy pushes or pops
 * one per call, Message shows an arrow over a box while that count is positive, and RestoreCursor
 * empties the whole cursor stack. Status hands its text to the optional sink and does nothing
 * without one.
 */
#include "shell/ui/QtInteraction.h"

#include "util/ui/WindowOps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

namespace rd {

Answer QtInteraction::Message(MessageKind kind, const std::string& text, Buttons buttons)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case MessageKind::Information:
        icon = QMessageBox::Information;
        break;
    case MessageKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageKind::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageKind::Confirmation:
        icon = QMessageBox::Question;
        break;
    }
    QMessageBox::StandardButtons set;
    QMessageBox::StandardButton def = QMessageBox::Ok;
    switch (buttons) {
    case Buttons::Ok:
        set = QMessageBox::Ok;
        def = QMessageBox::Ok;
        break;
    case Buttons::OkCancel:
        set = QMessageBox::Ok | QMessageBox::Cancel;
        def = QMessageBox::Ok;
        break;
    case Buttons::YesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        def = QMessageBox::Yes;
        break;
    case Buttons::YesNoCancel:
        set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        def = QMessageBox::Yes;
        break;
    }
    // Prefers the active modal dialog so the box stacks above an open dialog, then the active
    // window; with neither the box has no parent.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(icon, QStringLiteral("Relaydesk"), DisplayText(text), set, parent);
    box.setDefaultButton(def);
    // box.button returns null for a button not in the set, so only the buttons shown get their
    // captions.
    if (auto* b = box.button(QMessageBox::Ok))
        b->setText(QStringLiteral("OK"));
    if (auto* b = box.button(QMessageBox::Cancel))
        b->setText(QStringLiteral("キャンセル"));
    if (auto* b = box.button(QMessageBox::Yes))
        b->setText(QStringLiteral("はい(&Y)"));
    if (auto* b = box.button(QMessageBox::No))
        b->setText(QStringLiteral("いいえ(&N)"));
    // The hourglass must not hide the pointer over a question.
    const bool busy = busyDepth_ > 0;
    // busy is read once so the arrow push and its pop stay paired even if SetBusy runs inside
    // exec's nested event loop; the wait cursors below it stay on the stack.
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
    switch (result) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    // For example, OkCancel closed with Escape gives Cancel, and YesNo gives No.
    default:
        // Closed with Escape or the close box: the "no" answer of the box.
        return buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

void QtInteraction::Status(const std::string& text)
{
    if (statusSink_)
        statusSink_(QString::fromStdString(text));
}

void QtInteraction::SetBusy(bool busy)
{
    // A false call pops only while the count is positive, so extra false calls never pop a cursor
    // that SetBusy did not push.
    if (busy) {
        ++busyDepth_;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0) {
        --busyDepth_;
        QApplication::restoreOverrideCursor();
    }
}

void QtInteraction::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void QtInteraction::RestoreCursor()
{
    // Pops every override cursor, including ones not pushed by SetBusy, then zeroes the count so a
    // later false call pops nothing.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    busyDepth_ = 0;
}

} // namespace rd
