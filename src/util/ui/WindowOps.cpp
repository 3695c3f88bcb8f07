/*
 * Small window helpers that keep no state between calls. They cover a folder dialog, opening paths
 * or addresses with the desktop, modal and foreground checks, and enabling a control's whole
 * subtree. They also build standard line edits, named menu actions and OK/Cancel rows, convert
 * stored CRLF text for display, and wait for a process while the event loop keeps running.
 */
#include "util/ui/WindowOps.h"

#include "util/Interaction.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace rd {

bool BrowseForFolder(std::string& path, const std::string& title)
{
    QString prompt = title.empty() ? QStringLiteral("フォルダを選択してください。") : QString::fromStdString(title);
    QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), prompt,
                                                       QString::fromStdString(path), QFileDialog::ShowDirsOnly);
    // An empty result means the dialog was cancelled, and `path` is left unchanged.
    if (chosen.isEmpty())
        return false;
    // Trailing slashes are trimmed but one character is always kept. "/home/x//" becomes
    // "/home/x", and "/" stays "/".
    while (chosen.size() > 1 && chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);
    path = chosen.toStdString();
    return true;
}

bool ShellOpen(const std::string& path, bool report, Interaction& face)
{
    const QString text = QString::fromStdString(path);
    QUrl url;
    // Text containing "://" or starting with "mailto:" is treated as an address. Anything else,
    // including a relative path, is treated as a local file.
    if (text.contains(QStringLiteral("://")) || text.startsWith(QStringLiteral("mailto:")))
        url = QUrl(text);
    else
        url = QUrl::fromLocalFile(text);
    // A file that is not there cannot be opened; the desktop would not always say so.
    bool ok =
        url.isValid() && (!url.isLocalFile() || QFileInfo::exists(url.toLocalFile())) && QDesktopServices::openUrl(url);
    // The message shown is kShellOpenFailed followed by the path, and only when `report` is set.
    if (!ok && report)
        face.Info(kShellOpenFailed + path);
    return ok;
}

bool IsModalFormActive()
{
    return QApplication::activeModalWidget() != nullptr;
}

void BringFormToFront(QWidget* form)
{
    if (!form)
        return;
    if (form->isMinimized())
        form->showNormal();
    else
        form->show();
    form->raise();
    form->activateWindow();
}

void SetControlEnabled(QWidget* control, bool enabled)
{
    if (!control)
        return;
    control->setEnabled(enabled);
    // findChildren searches recursively by default, so every descendant widget is switched, not
    // just the direct children.
    for (QWidget* child : control->findChildren<QWidget*>())
        child->setEnabled(enabled);
}

QLineEdit* NewPlainLineEdit(QWidget* parent, const char* objectName, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(objectName));
    e->setMaxLength(maxLength);
    // IDs and passwords are typed as plain characters.
    e->setAttribute(Qt::WA_InputMethodEnabled, false);
    e->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
    return e;
}

QAction* NamedAction(QMenu* menu, const char* objectName, const char* text)
{
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(objectName));
    return action;
}

QHBoxLayout* NewOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel)
{
    ok = new QPushButton(QStringLiteral("OK"), parent);
    ok->setObjectName(QStringLiteral("OkBtn"));
    // OK takes Enter as the default button. Cancel has autoDefault off so it never takes Enter
    // when it has focus.
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("キャンセル"), parent);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setAutoDefault(false);
    // The layout has no parent. The caller must add it to a layout, which then takes ownership.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QString DisplayText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    // Only CRLF pairs become "\n"; a lone "\r" is kept.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

void WaitForProcess(QProcess& process)
{
    // Each pass waits up to 50 ms for the process and then handles events for up to 50 ms, so
    // windows repaint while waiting. A process that is already NotRunning returns at once.
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace rd
