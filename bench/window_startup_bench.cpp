// Start-up to a usable list: the session logs in, then the main window with the circular board
// frame is created, shown and painted (offscreen) while 未確認 holds 0, 10,000 or 100,000
// circulars, with three recipient records each in the local recipient table, half of them with an
// attachment. Prints the seconds at each size, with the window's share apart, and ends with the
// goals: 100,000 circulars within 1.5 s and within 3 times the start-up with none, in CPU time.
// The start-up is also measured from the program's start: a fresh process starts as the program
// does (the application, the session, every window, receiving at start) and reports its CPU since
// exec, so that what the assembly and the shared libraries cost is counted too.
// RELAYDESK_SCREENSHOTS=<folder> also saves a picture of each window.
#include "BenchSupport.h"
#include "HistoryTables.h"

#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "circular/ui/CBMainFrame.h"
#include "shell/SessionScript.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/QtSessionPrompts.h"
#include "shell/ui/SplashForm.h"
#include "shell/ui/MainForm.h"
#include "store/Schema.h"
#include "store/Session.h"
#include "util/ui/Translations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace rd;

const std::string kMe = "taro";
const std::string kPassword = "pw";

std::string Gbid(long long i)
{
    char digits[48];
    std::snprintf(digits, sizeof digits, "2023%010lldhanako", i);
    return digits;
}

// Every circular its own second, as real circulars have.
std::string DateOf(long long i)
{
    char text[48];
    std::snprintf(text, sizeof text, "20%02lld/%02lld/%02lld %02lld:%02lld:%02lld", 10 + i / 40000, 1 + (i / 3000) % 12,
                  1 + (i / 100) % 28, 8 + (i / 10) % 10, (i * 7) % 60, i % 60);
    return text;
}

// One user's local circular tables with n circulars in 未確認.
void FillHistory(TDataFolders& folders, long long n)
{
    bench::HistoryTables history;
    for (long long i = 0; i < n; ++i)
        history.Add({.number = i,
                     .gbid = Gbid(i),
                     .date = DateOf(i),
                     .confirmDate = DateOf(i + 1),
                     .authorID = "hanako",
                     .authorName = "佐藤花子",
                     .remark = "お疲れさまです。\r\n本日の議事録を共有します。",
                     .readCheck = i % 10 != 0,
                     .recipients = {{"taro", "taro"}, {"hanako", "hanako"}, {"jiro", "jiro"}},
                     .confirmed = [i](int) { return i % 3 != 0; }});
    auto& [header, addFile, recipients] = history;
    const std::string unconfirmed = LocalFolderPath(folders, folder::kUnconfirmed);
    header.SaveToFile(LocalTablePath(folders, schema::kHeader)); // the receive log
    header.SaveToFile(unconfirmed + schema::kHeader);
    addFile.SaveToFile(unconfirmed + schema::kAddFile);
    recipients.SaveToFile(LocalTablePath(folders, schema::kSendUser));
}

// Seconds of CPU: the start-up runs on one thread, and CPU time does not count the other
// programs of a shared machine as wall time does (printed too).
using bench::ProcessCpuSeconds;

struct StartTimes {
    double total = 0;  // CPU from the session's start (the login) to the painted list
    double window = 0; // CPU from creating the main window to the painted list
    double wall = 0;   // wall time of `total`
};

struct Office;
StartTimes StartWindow(Office& office, long long n);

// An office whose user taro has n circulars.
struct Office {
    test::SessionFixture fx;

    explicit Office(long long n)
    {
        fx.AddUser("会社/総務部/", kMe, "山田太郎", kPassword);
        fx.AddUser("会社/総務部/", "hanako", "佐藤花子", kPassword);
        fx.AddUser("会社/営業部/", "jiro", "鈴木次郎", kPassword);
        // A first start creates the local folders; the history goes in after it.
        StartWindow(*this, 0);
        FillHistory(fx.folders, n);
    }
};

// One start of the program's windows as the program makes it: the session logs in, then the main
// window with the circular board frame is created, shown and painted.
StartTimes StartWindow(Office& office, long long n)
{
    office.fx.prompts.logins.push_back({kMe, kPassword});
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    auto session =
        std::make_unique<TGBDM>(office.fx.folders, office.fx.face, office.fx.prompts, &office.fx.credentials);
    if (session->Start(false) != SessionStart::LoggedIn) {
        std::fprintf(stderr, "login failed\n");
        std::exit(1);
    }
    const double cpuWindow = ProcessCpuSeconds();
    auto main = std::make_unique<TMainForm>(*session, office.fx.face, false);
    auto* frame = new TCBMainFrame(*session, office.fx.face);
    frame->AttachTo(*main);
    main->resize(1000, 720);
    main->show();
    QApplication::processEvents();
    const double cpuEnd = ProcessCpuSeconds();
    const auto end = std::chrono::steady_clock::now();

    auto* list = frame->findChild<QAbstractItemView*>(QStringLiteral("HeaderListView"));
    const long long rows = list && list->model() ? list->model()->rowCount() : -1;
    if (rows != n || !office.fx.face.shown.empty()) {
        std::fprintf(stderr, "the list shows %lld circulars (expected %lld)%s\n", rows, n,
                     office.fx.face.shown.empty() ? "" : (" : " + office.fx.face.shown.front().text).c_str());
        std::exit(1);
    }
    // With RELAYDESK_SCREENSHOTS=<folder>, a picture of the window as it started, for a person to judge.
    const QString shots = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
    if (!shots.isEmpty() && n > 0)
        main->grab().save(shots + QStringLiteral("/window-startup-%1.png").arg(n));
    main->Circular()->FreeFolderModels();
    main.reset();
    session.reset();
    return {cpuEnd - cpuStart, cpuEnd - cpuWindow, std::chrono::duration<double>(end - start).count()};
}

// The child's side of StartFromExec: the program's start as relaydesk's main makes it, with the
// office's default of receiving at start; prints the CPU seconds since exec and ends at once.
int StartChild(int argc, char** argv, const std::string& home, long long n)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslations(app);
    TDataFolders folders(home);
    ScriptedInteraction face;
    test::ScriptedPrompts prompts;
    test::MemoryCredentials credentials;
    prompts.logins.push_back({kMe, kPassword});
    TGBDM session(folders, face, prompts, &credentials);
    if (session.Start(false) != SessionStart::LoggedIn)
        return 1;
    QtSessionPrompts windowPrompts(face, nullptr);
    TAssembly windows(session, face, windowPrompts, false);
    if (windows.Main().CanReceive())
        windows.Main().ReceiveNow();
    windows.Main().resize(1000, 720);
    windows.Main().show();
    QApplication::processEvents();
    const double cpu = ProcessCpuSeconds();
    auto* list = windows.Main().findChild<QAbstractItemView*>(QStringLiteral("HeaderListView"));
    if (!list || !list->model() || list->model()->rowCount() != n || !face.shown.empty())
        ::_exit(2);
    std::printf("%.6f\n", cpu);
    std::fflush(stdout);
    ::_exit(0); // the end of the program is not part of its start
    return 0;
}

// CPU seconds of one start in a fresh process (StartChild), or -1 when it failed.
double StartFromExec(Office& office, long long n)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const std::string self = "/proc/self/exe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        const std::string home = office.fx.home;
        const std::string count = std::to_string(n);
        ::execl(self.c_str(), self.c_str(), "--start-child", home.c_str(), count.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char text[64] = {};
    const ssize_t got = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::atof(text);
}

std::map<long long, double>& ExecMedians()
{
    static std::map<long long, double> medians;
    return medians;
}

void BM_StartFromExec(benchmark::State& state)
{
    const long long n = state.range(0);
    Office office(n);
    std::vector<double> totals;
    for (auto _ : state) {
        const double cpu = StartFromExec(office, n);
        if (cpu < 0) {
            state.SkipWithError("the program's start failed");
            return;
        }
        state.SetIterationTime(cpu);
        totals.push_back(cpu);
    }
    ExecMedians()[n] = bench::Median(totals);
}
BENCHMARK(BM_StartFromExec)
    ->ArgName("circulars")
    ->Arg(0)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Median seconds per size.
std::map<long long, StartTimes>& Medians()
{
    static std::map<long long, StartTimes> medians;
    return medians;
}

void BM_WindowStartup(benchmark::State& state)
{
    const long long n = state.range(0);
    Office office(n);
    std::vector<double> totals, windows, walls;
    for (auto _ : state) {
        const StartTimes t = StartWindow(office, n);
        state.SetIterationTime(t.total);
        totals.push_back(t.total);
        windows.push_back(t.window);
        walls.push_back(t.wall);
    }
    Medians()[n] = {bench::Median(totals), bench::Median(windows), bench::Median(walls)};
}
BENCHMARK(BM_WindowStartup)
    ->ArgName("circulars")
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

using bench::Goal;

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::string(argv[1]) == "--start-child")
        return StartChild(argc, argv, argv[2], std::atoll(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    InstallQtTranslations(app); // Japanese formats, as the program has them
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QStringLiteral("propagateSizeHints"))) // the offscreen platform's
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto& m = Medians();
    for (const auto& [n, t] : m)
        std::printf("start-up with %lld circulars: %.3f s CPU, of which the window %.3f s; %.3f s wall (medians)\n", n,
                    t.total, t.window, t.wall);
    auto none = m.find(0), large = m.find(100000);
    if (large != m.end())
        Goal("window_startup_100000_seconds", large->second.total / 1.5, 1);
    if (none != m.end() && large != m.end())
        Goal("window_startup_100000_vs_0", large->second.total / none->second.total, 3);
    const auto& e = ExecMedians();
    for (const auto& [n, cpu] : e)
        std::printf("start-up from exec with %lld circulars: %.3f s CPU (median)\n", n, cpu);
    if (e.count(0) && e.count(100000))
        Goal("window_startup_from_exec_100000_vs_0", e.at(100000) / e.at(0), 3);
    return 0;
}
