#include "settings/ui/BackupForms.h"

#include "store/Session.h"
#include "util/ui/WindowOps.h"
#include "util/ui/QtText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QProgressDialog>

namespace rd {

namespace {
// "組織図ファイル（*.dat）|*.dat" in Qt's form: the text with its pattern in brackets.
QString OrgFilter()
{
    return QStringLiteral("組織図ファイル（*.dat） (*.dat)");
}
} // namespace

QtBackupDialogs::~QtBackupDialogs()
{
    EndCopy();
}

std::optional<std::string> QtBackupDialogs::BrowseFolder(const std::string& title, const std::string& start)
{
    std::string path = start;
    if (!BrowseForFolder(path, title))
        return std::nullopt;
    return path;
}

std::optional<std::string> QtBackupDialogs::SaveOrgChartFile()
{
    // Qt's save dialog asks before overwriting an existing file and needs an existing folder.
    QString chosen = QFileDialog::getSaveFileName(parent_, QString(), Q(backup_texts::kOrgFileName), OrgFilter());
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::string> QtBackupDialogs::OpenOrgChartFile()
{
    QString chosen = QFileDialog::getOpenFileName(parent_, QString(), Q(backup_texts::kOrgFileName), OrgFilter(),
                                                  nullptr, QFileDialog::ReadOnly);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.toStdString();
}

CopyProgress QtBackupDialogs::BeginCopy(bool restore)
{
    EndCopy();
    auto* dialog = new QProgressDialog(parent_);
    dialog->setObjectName(QStringLiteral("BackupProgressDialog"));
    dialog->setWindowTitle(restore ? QStringLiteral("復元") : QStringLiteral("バックアップ"));
    dialog->setLabelText(restore ? QStringLiteral("復元しています...") : QStringLiteral("バックアップしています..."));
    dialog->setCancelButtonText(QStringLiteral("キャンセル"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(kShowAfterMs);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumWidth(320);
    dialog->setValue(0);
    progress_ = dialog;
    return [this](std::size_t done, std::size_t total) {
        QProgressDialog* d = progress_;
        if (!d)
            return true;
        if (d->maximum() != static_cast<int>(total))
            d->setMaximum(static_cast<int>(total));
        d->setValue(static_cast<int>(done)); // shows the window after a moment and handles its events
        QCoreApplication::processEvents();
        return !d->wasCanceled();
    };
}

void QtBackupDialogs::EndCopy()
{
    // Deleted at once, not later: the window's own show timer would otherwise bring it back over
    // the result message (a copy shorter than the delay), and a deferred delete waits for the end
    // of that message's event loop.
    if (QProgressDialog* d = progress_) {
        progress_ = nullptr;
        d->reset();
        d->hide();
        delete d;
    }
}

void QtBackupDialogs::Terminate()
{
    if (terminate_)
        terminate_();
}

} // namespace rd
