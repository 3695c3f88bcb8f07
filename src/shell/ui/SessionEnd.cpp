#include "shell/ui/SessionEnd.h"

#include "shell/ui/TaskForm.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace rd {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up: the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TSessionEnd::TSessionEnd(TTaskForm& tray, std::initializer_list<int> signalNumbers)
    : QObject(&tray), tray_(tray), taken_(signalNumbers)
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        taken_.clear(); // without a pipe the signals keep their default action
    }
    if (signalPipe[0] >= 0) {
        notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TSessionEnd::SignalArrived);
    }
    for (int number : taken_) {
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction before {};
        ::sigaction(number, &action, &before);
        previous_.push_back(before);
    }
    // Logout: the desktop asks to save first, then ends the program through the message loop.
    // Where it lets us ask, typed circulars and board text are offered for saving as at "終了",
    // and キャンセル cancels the logout; otherwise they would be dropped without a word.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            tray_.SaveLayoutQuietly();
            if (!manager.allowsInteraction())
                return;
            if (!tray_.ConfirmUnsavedWork())
                manager.cancel();
            manager.release();
        });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { tray_.PrepareEnd(); });
    }
}

TSessionEnd::~TSessionEnd()
{
    for (std::size_t i = 0; i < taken_.size(); ++i)
        ::sigaction(taken_[i], &previous_[i], nullptr);
}

void TSessionEnd::SignalArrived()
{
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    tray_.CloseProgram();
}

} // namespace rd
