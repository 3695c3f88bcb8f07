#include "util/ui/WindowOps.h"

#include "util/Interaction.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace rd {

bool BrowseForFolder(std::string& path, const std::string& title)
{
    QString prompt = title.empty() ? QStringLiteral("フォルダを選択してください。") : QString::fromStdString(title);
    QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), prompt,
                                                       QString::fromStdString(path),
                                                       QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return false;
    while (chosen.size() > 1 && chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);
    path = chosen.toStdString();
    return true;
}

bool ShellOpen(const std::string& path, bool report, Interaction& face)
{
    const QString text = QString::fromStdString(path);
    QUrl url;
    if (text.contains(QStringLiteral("://")) || text.startsWith(QStringLiteral("mailto:")))
        url = QUrl(text);
    else
        url = QUrl::fromLocalFile(text);
    // A file that is not there cannot be opened; the desktop would not always say so.
    bool ok = url.isValid() && (!url.isLocalFile() || QFileInfo::exists(url.toLocalFile())) &&
              QDesktopServices::openUrl(url);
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
    for (QWidget* child : control->findChildren<QWidget*>())
        child->setEnabled(enabled);
}

void WaitForProcess(QProcess& process)
{
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace rd
