#pragma once
// The program ends as "終了" ends it when the desktop session ends (logout) or the process is
// asked to stop (SIGTERM, SIGHUP): the main window's layout is written, errors are ignored,
// nothing is refused, and the message loop ends so that the session's own end runs (for the
// built-in Administrator, the removal of his user box and local data).
#include <QObject>

#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace rd {

class TTaskForm;

class TSessionEnd : public QObject {
    Q_OBJECT
public:
    // Takes over the given signals until destroyed (one object at a time). The handler only
    // writes a byte into a pipe; the program ends from the message loop, never inside the handler.
    explicit TSessionEnd(TTaskForm& tray, std::initializer_list<int> signalNumbers = {SIGTERM, SIGHUP});
    ~TSessionEnd() override;
    TSessionEnd(const TSessionEnd&) = delete;
    TSessionEnd& operator=(const TSessionEnd&) = delete;

private:
    void SignalArrived();

    TTaskForm& tray_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<int> taken_;
    std::vector<struct sigaction> previous_;
};

} // namespace rd
