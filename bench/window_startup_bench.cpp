// Window start-up to a usable list: the main window with the circular board frame is created,
// shown and painted (offscreen) while 未確認 holds 0, 10,000 or 100,000 circulars, with three
// recipient records each in the local recipient table, half of them with an attachment. The
// login before the window is not counted: it costs the same at every size. Prints the seconds at
// each size and ends with the goals: 100,000 circulars within 1.5 s and within 3 times the
// start-up with none. RELAYDESK_SCREENSHOTS=<folder> also saves a picture of each window.
#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "circular/ui/CBMainFrame.h"
#include "shell/SessionScript.h"
#include "shell/ui/MainForm.h"
#include "store/Schema.h"
#include "store/Session.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    char text[32];
    std::snprintf(text, sizeof text, "20%02lld/%02lld/%02lld %02lld:%02lld:%02lld", 10 + i / 40000, 1 + (i / 3000) % 12,
                  1 + (i / 100) % 28, 8 + (i / 10) % 10, (i * 7) % 60, i % 60);
    return text;
}

// One user's local circular tables with n circulars in 未確認.
void FillHistory(TDataFolders& folders, long long n)
{
    TMemTable header(schema::FieldsOf(schema::kHeader));
    TMemTable addFile(schema::FieldsOf(schema::kAddFile));
    TMemTable recipients(schema::FieldsOf(schema::kSendUser));
    for (long long i = 0; i < n; ++i) {
        const std::string gbid = Gbid(i);
        header.Append();
        header.FieldByName("gbid").SetAsString(gbid);
        header.FieldByName("CreateDate").SetAsString(DateOf(i));
        header.FieldByName("CreateUserID").SetAsString("hanako");
        header.FieldByName("CreateUserName").SetAsString("佐藤花子");
        header.FieldByName("Subject").SetAsString("定例会議の議事録 " + std::to_string(i));
        header.FieldByName("Remark").SetAsString("お疲れさまです。\r\n本日の議事録を共有します。");
        header.FieldByName("ReadCheck").SetAsBoolean(i % 10 != 0);
        header.FieldByName("WorkFlowFlg").SetAsBoolean(false);
        header.Post();
        if (i % 2 == 0) {
            addFile.Append();
            addFile.FieldByName("gbid").SetAsString(gbid);
            addFile.FieldByName("FileName").SetAsString("//fileserver/share/議事録/" + std::to_string(i) + ".docx");
            addFile.Post();
        }
        int seq = 0;
        for (const char* id : {"taro", "hanako", "jiro"}) {
            const bool confirmed = i % 3 != 0;
            recipients.Append();
            recipients.FieldByName("gbid").SetAsString(gbid);
            recipients.FieldByName("SendSeq").SetAsInteger(++seq);
            recipients.FieldByName("SendUserID").SetAsString(id);
            recipients.FieldByName("SendUserName").SetAsString(id);
            if (confirmed) {
                recipients.FieldByName("Comment").SetAsString("確認しました。");
                recipients.FieldByName("CheckDate").SetAsString(DateOf(i + 1));
            }
            recipients.FieldByName("KairanFlg").SetAsBoolean(true);
            recipients.Post();
        }
    }
    const std::string unconfirmed = LocalFolderPath(folders, folder::kUnconfirmed);
    header.SaveToFile(LocalTablePath(folders, schema::kHeader)); // the receive log
    header.SaveToFile(unconfirmed + schema::kHeader);
    addFile.SaveToFile(unconfirmed + schema::kAddFile);
    recipients.SaveToFile(LocalTablePath(folders, schema::kSendUser));
}

// An office whose user taro has n circulars.
struct Office {
    test::SessionFixture fx;

    explicit Office(long long n)
    {
        fx.AddUser("会社/総務部/", kMe, "山田太郎", kPassword);
        fx.AddUser("会社/総務部/", "hanako", "佐藤花子", kPassword);
        fx.AddUser("会社/営業部/", "jiro", "鈴木次郎", kPassword);
        // A first login creates the local folders; the history goes in after it.
        auto session = Login();
        EnsureLocalCircularTables(session->Folders());
        FillHistory(session->Folders(), n);
    }

    std::unique_ptr<TGBDM> Login()
    {
        fx.prompts.logins.push_back({kMe, kPassword});
        auto session = std::make_unique<TGBDM>(fx.folders, fx.face, fx.prompts, &fx.credentials);
        if (session->Start(false) != SessionStart::LoggedIn) {
            std::fprintf(stderr, "login failed\n");
            std::exit(1);
        }
        return session;
    }
};

// Seconds from creating the main window to its first painting with the list filled.
double StartWindow(Office& office, long long n)
{
    auto session = office.Login();
    const auto start = std::chrono::steady_clock::now();
    auto main = std::make_unique<TMainForm>(*session, office.fx.face, false);
    auto* frame = new TCBMainFrame(*session, office.fx.face);
    frame->AttachTo(*main);
    main->resize(1000, 720);
    main->show();
    QApplication::processEvents();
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
    return std::chrono::duration<double>(end - start).count();
}

std::map<long long, double>& Medians()
{
    static std::map<long long, double> medians;
    return medians;
}

void BM_WindowStartup(benchmark::State& state)
{
    const long long n = state.range(0);
    Office office(n);
    std::vector<double> times;
    for (auto _ : state) {
        const double seconds = StartWindow(office, n);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    Medians()[n] = times[times.size() / 2];
}
BENCHMARK(BM_WindowStartup)
    ->ArgName("circulars")
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void Goal(const char* name, double ratio, double goal)
{
    std::printf("%s: ratio %.2f (goal ≤ %g): %s\n", name, ratio, goal, ratio <= goal ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto& m = Medians();
    for (const auto& [n, seconds] : m)
        std::printf("window start-up with %lld circulars: %.3f s (median)\n", n, seconds);
    auto none = m.find(0), large = m.find(100000);
    if (large != m.end())
        Goal("window_startup_100000_seconds", large->second / 1.5, 1);
    if (none != m.end() && large != m.end())
        Goal("window_startup_100000_vs_0", large->second / none->second, 3);
    return 0;
}
