#include "store/ui/KeychainStore.h"

#ifdef RELAYDESK_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

#include <QEventLoop>
#include <QTimer>

namespace rd {

#ifdef RELAYDESK_HAVE_KEYCHAIN

namespace {

const QString kService = QStringLiteral("Relaydesk");

QString KeyOf(const std::string& programFolder)
{
    return QStringLiteral("autologin:") + QString::fromStdString(programFolder);
}

// Runs a job to its end; a store that does not answer within a few seconds counts as missing.
bool RunJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

} // namespace

bool KeychainStore::Available()
{
    if (!available_) {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(QStringLiteral("probe"));
        bool answered = RunJob(job);
        available_ = answered && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
    }
    return *available_;
}

std::optional<std::string> KeychainStore::ReadPassword(const std::string& programFolder)
{
    if (!Available())
        return std::nullopt;
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(KeyOf(programFolder));
    if (!RunJob(job) || job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData().toStdString();
}

bool KeychainStore::WritePassword(const std::string& programFolder, const std::string& password)
{
    if (!Available())
        return false;
    QKeychain::WritePasswordJob job(kService);
    job.setKey(KeyOf(programFolder));
    job.setTextData(QString::fromStdString(password));
    return RunJob(job) && job.error() == QKeychain::NoError;
}

void KeychainStore::RemovePassword(const std::string& programFolder)
{
    if (!Available())
        return;
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(KeyOf(programFolder));
    RunJob(job);
}

#else

bool KeychainStore::Available()
{
    return false;
}
std::optional<std::string> KeychainStore::ReadPassword(const std::string&)
{
    return std::nullopt;
}
bool KeychainStore::WritePassword(const std::string&, const std::string&)
{
    return false;
}
void KeychainStore::RemovePassword(const std::string&) {}

#endif

} // namespace rd
