/*
 * Stores the automatic-login password in the desktop credential store through QtKeychain when
 * RELAYDESK_HAVE_KEYCHAIN is defined. Otherwise it reports that no store exists, and every call
 * does nothing. Each operation builds a job and passes it to RunJob, which waits for the job in a
 * local event loop with a five-second limit. Available probes the store once per object and caches
 * the answer in available_. The read, write and remove methods check it first, so a store that
 * failed to answer is not waited on again.
 */
#include "store/ui/KeychainStore.h"

#ifdef RELAYDESK_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

#include <QEventLoop>
#include <QPointer>

#include <memory>
#include <QTimer>

namespace rd {

#ifdef RELAYDESK_HAVE_KEYCHAIN

namespace {

const QString kService = QStringLiteral("Relaydesk");

// One service name with one key per program folder: a folder "/opt/rd" gives the key
// "autologin:/opt/rd".
QString KeyOf(const std::string& programFolder)
{
    return QStringLiteral("autologin:") + QString::fromStdString(programFolder);
}

struct JobResult {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Runs a job to its end. A store that does not answer within a few seconds counts as missing;
// the job then finishes (and deletes itself) on its own later.
std::shared_ptr<JobResult> RunJob(QKeychain::Job* job)
{
    // The result is shared with the finished handler, so a job that ends after a timeout still
    // writes into live memory.
    auto result = std::make_shared<JobResult>();
    job->setAutoDelete(true);
    // QtKeychain is told not to fall back to a plaintext store.
    job->setInsecureFallback(false);
    QEventLoop loop;
    // The QPointer becomes null when the local loop is destroyed, so a late finished signal does
    // not touch it.
    QPointer<QEventLoop> waiting(&loop);
    QObject::connect(job, &QKeychain::Job::finished, job, [result, waiting](QKeychain::Job* j) {
        result->finished = true;
        result->error = j->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            result->text = read->textData();
        if (waiting)
            waiting->quit();
    });
    // The timer's context is the loop, so the quit only fires while the loop still exists.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job->start();
    // A job can finish inside start(); in that case no loop is entered. ExcludeUserInputEvents
    // keeps keys and clicks from reaching the windows during the wait.
    if (!result->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

} // namespace

bool KeychainStore::Available()
{
    if (!available_) {
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(QStringLiteral("probe"));
        auto r = RunJob(job);
        // EntryNotFound for the probe key still proves that the store answers. Any other error, or
        // no answer within the limit, caches false for this object's lifetime.
        available_ = r->finished && (r->error == QKeychain::NoError || r->error == QKeychain::EntryNotFound);
    }
    return *available_;
}

std::optional<std::string> KeychainStore::ReadPassword(const std::string& programFolder)
{
    if (!Available())
        return std::nullopt;
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(KeyOf(programFolder));
    auto r = RunJob(job);
    // A missing entry, an error and a timeout all read as no password.
    if (!r->finished || r->error != QKeychain::NoError)
        return std::nullopt;
    return r->text.toStdString();
}

bool KeychainStore::WritePassword(const std::string& programFolder, const std::string& password)
{
    if (!Available())
        return false;
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(KeyOf(programFolder));
    job->setTextData(QString::fromStdString(password));
    auto r = RunJob(job);
    return r->finished && r->error == QKeychain::NoError;
}

void KeychainStore::RemovePassword(const std::string& programFolder)
{
    if (!Available())
        return;
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(KeyOf(programFolder));
    // The outcome is not checked.
    RunJob(job);
}

#else

// Built without QtKeychain, the store is always missing, so callers keep only the ID.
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
