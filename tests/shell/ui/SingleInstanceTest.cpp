// One copy per user and display, with real processes: a second relaydesk hands "OPEN" and its
// command text to the running copy and ends; a "/DEMO" copy runs beside it; a copy killed
// without cleaning up does not stop the next start.
#include "shell/CommandLine.h"
#include "shell/InstanceMessage.h"
#include "shell/ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace rd;

namespace {

// One message the primary received: its target, identifier, and the text ReadCopyDataText
// recovered, or "?" when that fails.
struct Received {
    InstanceTarget target;
    quint32 identifier;
    std::string text;
};

// With RELAYDESK_CLI set, relaydesk is looked for beside that client; otherwise one folder above
// the test binary's folder.
QString RelaydeskPath()
{
    const QByteArray cli = qgetenv("RELAYDESK_CLI");
    if (!cli.isEmpty())
        return QFileInfo(QString::fromLocal8Bit(cli)).dir().filePath(QStringLiteral("relaydesk"));
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../relaydesk"));
}

} // namespace

// Starts real relaydesk processes against a SingleInstance created in this process; runtime_ is
// given as XDG_RUNTIME_DIR to this process and to every child, so they meet in one private runtime
// folder.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_;
    // Holds the files handed to the second copy and the separate RELAYDESK_HOME folder of each
    // child.
    QTemporaryDir work_;
    // Filled by the handler Listen connects and emptied before each test by init.
    std::vector<Received> received_;

    // The offscreen platform lets children run without a display, and the home folder keeps
    // anything a child creates inside work_.
    QProcessEnvironment Environment(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("RELAYDESK_HOME"), home);
        return env;
    }

    // The handler runs from the event loop, so received_ grows only while the loop runs, as it
    // does inside the QTRY_ macros.
    void Listen(SingleInstance& primary)
    {
        connect(&primary, &SingleInstance::MessageReceived, this,
                [this](InstanceTarget target, quint32 id, const QByteArray& data) {
                    // The payload is wrapped back into an InstanceMessage so ReadCopyDataText can
                    // check the identifier and decode the text.
                    InstanceMessage m{target, id, data.toStdString()};
                    received_.push_back({target, id, ReadCopyDataText(m, id).value_or("?")});
                });
    }

    void Start(QProcess& p, const QStringList& args, const QString& home)
    {
        p.setProcessEnvironment(Environment(home));
        // The child's stderr goes to the test's own output.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(RelaydeskPath(), args);
        // A failed start reports the path that was tried.
        QVERIFY2(p.waitForStarted(), qPrintable(RelaydeskPath()));
    }

    // Waits for the end of the process (which may have been seen already by the event loop).
    static bool Finished(QProcess& p, int ms = 15000)
    {
        // waitForFinished returns false for a process that is no longer running, so the state is
        // checked first.
        return p.state() == QProcess::NotRunning || p.waitForFinished(ms);
    }

private slots:
    void initTestCase()
    {
        // The binary must exist before any test starts it.
        QVERIFY2(QFileInfo::exists(RelaydeskPath()), "build the relaydesk target first");
        // Set here too, so SingleInstance objects in this process use the same runtime folder as
        // the children.
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }

    void init() { received_.clear(); }

    // Expects two messages in order: "OPEN" to the tray window, then the command text to the main
    // window.
    void secondCopyForwardsOpenAndItsFilesAndEnds()
    {
        SingleInstance primary(SingleInstance::DefaultName());
        QVERIFY(primary.TryBecomePrimary());
        Listen(primary);
        // Names with spaces, non-ASCII characters and a comma must arrive as two intact entries.
        const QString fileA = work_.filePath(QStringLiteral("議事録 a b.txt"));
        const QString fileB = work_.filePath(QStringLiteral("c,d.txt"));
        for (const QString& f : {fileA, fileB}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString home = work_.filePath(QStringLiteral("second-home"));

        QProcess second;
        Start(second, {fileA, fileB}, home);
        // Both messages are awaited before the exit, with the loop running so the handler can fill
        // received_.
        QTRY_COMPARE_WITH_TIMEOUT(received_.size(), size_t(2), 15000);
        QVERIFY(Finished(second));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QCOMPARE(received_[0].target, InstanceTarget::TrayWindow);
        QCOMPARE(received_[0].identifier, kInstanceMessageID);
        QCOMPARE(received_[0].text, std::string("OPEN"));
        QCOMPARE(received_[1].target, InstanceTarget::MainWindow);
        QCOMPARE(received_[1].identifier, kInstanceMessageID);
        // ParseComposeParams recovers the file list from the forwarded command text.
        const ComposeParams params = ParseComposeParams(received_[1].text);
        QCOMPARE(params.Files, (std::vector<std::string>{fileA.toStdString(), fileB.toStdString()}));
        // The second copy started no session of its own.
        QVERIFY(!QFileInfo::exists(home));
    }

    void secondCopyWithATextHandsItOverVerbatim()
    {
        SingleInstance primary(SingleInstance::DefaultName());
        QVERIFY(primary.TryBecomePrimary());
        Listen(primary);
        QProcess second;
        // With "/START" the parameter string is the command text.
        Start(second, {QStringLiteral("/START"), QStringLiteral("Subject=会議;Remark=10時から")},
              work_.filePath(QStringLiteral("h")));
        QVERIFY(Finished(second));
        QTRY_COMPARE_WITH_TIMEOUT(received_.size(), size_t(2), 5000);
        // The second message carries the string unchanged, non-ASCII characters included.
        QCOMPARE(received_[1].text, std::string("Subject=会議;Remark=10時から"));
    }

    void demoCopyRunsBesideTheRunningCopy()
    {
        SingleInstance primary(SingleInstance::DefaultName());
        QVERIFY(primary.TryBecomePrimary());
        Listen(primary);
        // An empty program folder: the demo copy stops at the system settings dialog and waits.
        QProcess demo;
        Start(demo, {QStringLiteral("/DEMO")}, work_.filePath(QStringLiteral("demo-home")));
        // Still running after three seconds, and it sent the primary nothing.
        QVERIFY(!demo.waitForFinished(3000));
        QCOMPARE(demo.state(), QProcess::Running);
        QVERIFY(received_.empty());
        // Killed only to end the test.
        demo.kill();
        demo.waitForFinished();
    }

    void aKilledCopyDoesNotStopTheNextStart()
    {
        // A real copy runs (waiting at its settings dialog) and holds the single-instance lock.
        QProcess first;
        Start(first, {}, work_.filePath(QStringLiteral("first-home")));
        // probe is used only for its socket path and a failed claim.
        SingleInstance probe(SingleInstance::DefaultName());
        // The socket file appearing marks that the first copy holds the instance.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(probe.SocketPath()), 15000);
        // The claim fails while the first copy is alive.
        QVERIFY(!probe.TryBecomePrimary());

        // Killed without cleaning up: its socket file stays behind.
        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        QVERIFY(Finished(first, 5000));
        // The socket file is still there after the kill.
        QVERIFY(QFileInfo::exists(probe.SocketPath()));

        SingleInstance next(SingleInstance::DefaultName());
        // The stale file does not keep a new primary from taking over.
        QVERIFY(next.TryBecomePrimary());
        Listen(next);
        QProcess second;
        Start(second, {}, work_.filePath(QStringLiteral("h2")));
        QVERIFY(Finished(second));
        QCOMPARE(second.exitCode(), 0);
        // With no arguments the second copy sends only "OPEN".
        QTRY_COMPARE_WITH_TIMEOUT(received_.size(), size_t(1), 5000);
        QCOMPARE(received_[0].text, std::string("OPEN"));
    }

    void aStaleSocketFileIsReplaced()
    {
        SingleInstance first(SingleInstance::DefaultName());
        const QByteArray path = QFile::encodeName(first.SocketPath());
        // A socket file nobody listens on, as a crash leaves it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr is zero-filled and at most size-1 bytes are copied, so sun_path stays terminated.
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        // TryBecomePrimary replaces the dead socket file instead of failing.
        QVERIFY(first.TryBecomePrimary());
        Listen(first);
        SingleInstance sender(SingleInstance::DefaultName());
        QVERIFY(!sender.TryBecomePrimary());
        // The forward from a second object reaches first, so the replaced socket listens.
        QVERIFY(sender.Forward(""));
        QTRY_COMPARE_WITH_TIMEOUT(received_.size(), size_t(1), 5000);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
