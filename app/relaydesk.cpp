// The program's entry: switches and command text, one copy per user and display, the session,
// the windows in their fixed order, and the message loop.
#include "shell/CommandLine.h"
#include "shell/InstanceMessage.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/QtInteraction.h"
#include "shell/ui/QtSessionPrompts.h"
#include "shell/ui/SessionEnd.h"
#include "shell/ui/SingleInstance.h"
#include "shell/ui/SplashForm.h"
#include "shell/ui/TaskForm.h"
#include "store/DataFolders.h"
#include "store/Session.h"
#include "store/ui/KeychainStore.h"
#include "util/Paths.h"
#include "util/ui/Translations.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Errors that escape a window's handler end that handler and are shown, as the application's
// default error report does.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    // Set once the interaction object exists and cleared before the message loop's teardown; while
    // it is null, errors that escape a handler go to standard error instead.
    rd::Interaction* face = nullptr;

    // Only exceptions derived from std::exception are caught; the event then counts as not handled
    // and the loop goes on, while any other thrown type still leaves notify.
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            if (face)
                face->Fail(e.what());
            else
                std::fprintf(stderr, "relaydesk: %s\n", e.what());
        }
        // Reached only after a caught exception.
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    rd::UseJapaneseDates();
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Relaydesk"));
    QApplication::setWindowIcon(rd::ProgramIcon());
    // Closing the last window does not end app.exec, so the program keeps running with no window
    // open until something quits it.
    QApplication::setQuitOnLastWindowClosed(false);
    rd::InstallQtTranslations(app);

    // "--home DIR" chooses the program folder; everything else is the program's own command line.
    std::string home;
    std::vector<std::string> args;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        // A trailing --home with no value after it falls through and is passed on as an ordinary
        // argument.
        if (arguments[i] == QStringLiteral("--home") && i + 1 < arguments.size()) {
            home = arguments[++i].toStdString();
            continue;
        }
        args.push_back(arguments[i].toStdString());
    }
    const rd::StartupArguments startup = rd::ParseStartupArguments(args);

    std::unique_ptr<rd::SingleInstance> instance;
    // Demo mode skips the one-copy check, so a demo run neither forwards to a running copy nor
    // keeps a later one from starting.
    if (!startup.DemoMode) {
        instance = std::make_unique<rd::SingleInstance>(rd::SingleInstance::DefaultName());
        // When another copy already holds the name, the command text is sent to it and this
        // process exits with 0 without opening a window.
        if (!instance->TryBecomePrimary()) {
            instance->Forward(startup.CommandText);
            return 0;
        }
    }

    rd::QtInteraction face;
    // From here on, errors escaping event handlers are shown through face rather than printed.
    app.face = &face;
    // An empty --home falls back to the default program folder; a given one is passed with a
    // trailing separator added.
    rd::TDataFolders folders(home.empty() ? rd::TDataFolders::DefaultProgramFolder() : rd::WithTrailingSeparator(home));
    rd::KeychainStore credentials;
    auto splash = std::make_unique<rd::TSplashForm>();
    rd::QtSessionPrompts prompts(face, splash.get());
    rd::TGBDM session(folders, face, prompts, &credentials);

    std::unique_ptr<rd::TAssembly> windows;
    bool failed = false;
    try {
        // Windows are built only when Start reports a login; any other outcome leaves windows
        // empty, and the program then exits with 0 below.
        if (session.Start(startup.StartupLaunch) == rd::SessionStart::LoggedIn)
            windows = std::make_unique<rd::TAssembly>(session, face, prompts, startup.DemoMode);
    } catch (const std::exception& e) {
        failed = true;
        splash.reset();
        face.RestoreCursor();
        face.Fail(e.what());
    }
    // Runs on both paths; resetting the already empty pointer after a failure does nothing, and
    // processEvents lets the splash's removal be handled before the cursor is restored.
    splash.reset();
    QCoreApplication::processEvents();
    face.RestoreCursor();
    // A failed start exits with 1, a start without login with 0.
    if (failed || !windows)
        return failed ? 1 : 0;

    // These raw pointers are captured by the lambda below and stay valid until windows.reset after
    // the loop.
    rd::TMainForm* mainForm = &windows->Main();
    rd::TTaskForm* taskForm = &windows->Tray();
    new rd::TSessionEnd(*taskForm); // owned by the tray window
    if (instance) {
        // taskForm is the connection's context object, so Qt drops the connection when the tray
        // window is destroyed; the lambda captures main's locals by reference.
        QObject::connect(instance.get(), &rd::SingleInstance::MessageReceived, taskForm,
                         [&](rd::InstanceTarget target, quint32 identifier, const QByteArray& data) {
                             // Messages for the tray window go to it unchanged; any other target
                             // is read as copy-data text and, when it holds text for
                             // kInstanceMessageID, passed to ComposeFromParams.
                             if (target == rd::InstanceTarget::TrayWindow) {
                                 taskForm->OnInstanceMessage(identifier, data);
                                 return;
                             }
                             rd::InstanceMessage m{target, identifier, data.toStdString()};
                             if (auto text = rd::ReadCopyDataText(m, rd::kInstanceMessageID))
                                 mainForm->ComposeFromParams(*text);
                         });
    }

    // Receiving at start ("StartReceive"), through the circular board.
    bool arrived = false;
    // Receiving at start needs both the user setting and a main window able to receive; whether a
    // circular arrived then decides below whether the window shows.
    if (folders.User.StartReceive && mainForm->CanReceive())
        arrived = mainForm->ReceiveNow();
    const bool tray = taskForm->TrayAvailable();
    // The window shows when the first answer is yes; when a second answer, asked with
    // trayAvailable left at its default, is no, the user is shown kStartHideNoTrayText.
    if (rd::ShowMainWindowAtStart(
            {.startHide = folders.User.StartHide, .circularArrived = arrived, .trayAvailable = tray})) {
        mainForm->show();
        if (!rd::ShowMainWindowAtStart({.startHide = folders.User.StartHide, .circularArrived = arrived}))
            face.Info(rd::kStartHideNoTrayText);
    }
    // Command text given at start is composed once the windows are up, the same call a forwarded
    // message reaches.
    if (!startup.CommandText.empty())
        mainForm->ComposeFromParams(startup.CommandText);

    const int result = app.exec();
    // face is detached before the windows are destroyed, so errors during their teardown are
    // printed rather than shown.
    app.face = nullptr;
    windows.reset();
    return result;
}
