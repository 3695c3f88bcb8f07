#pragma once
// The backup and restore commands in the main window: the folder browse, the chart file's save
// and open dialogs, and a progress window with a cancel button for copies that take more than a
// moment.
#include "settings/BackupCommands.h"

#include <QPointer>
#include <QProgressDialog>

#include <functional>
#include <memory>

class QWidget;

namespace rd {

class TGBDM;

class QtBackupDialogs : public BackupDialogs {
public:
    explicit QtBackupDialogs(QWidget* parent, std::function<void()> terminate = {})
        : parent_(parent), terminate_(std::move(terminate))
    {
    }
    ~QtBackupDialogs() override;

    std::optional<std::string> BrowseFolder(const std::string& title, const std::string& start) override;
    std::optional<std::string> SaveOrgChartFile() override;
    std::optional<std::string> OpenOrgChartFile() override;
    CopyProgress BeginCopy(bool restore) override;
    void EndCopy() override;
    void Terminate() override;

    // The progress window of the copy under way (null when none); it appears after a moment.
    QProgressDialog* Progress() const { return progress_; }
    static constexpr int kShowAfterMs = 400;

private:
    QWidget* parent_;
    std::function<void()> terminate_;
    QPointer<QProgressDialog> progress_;
};

} // namespace rd
