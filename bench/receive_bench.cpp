// Receiving 100 new circulars when the receive log and 回覧中 already hold N circulars (with
// three recipient records each in the local recipient table). Prints the time ratio
// N = 100,000 against N = 1,000 (goal: under 20, i.e. linear in N at worst) and the memory peak
// of a process that receives at N = 100,000. Runs with the disk's syncs and, to show the work that
// grows with N alone, without them.
#include "BenchSupport.h"
#include "HistoryTables.h"

#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "store/DataFolders.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "util/Interaction.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace rd;
namespace fs = std::filesystem;

constexpr int kIncoming = 100;
const std::string kMe = "me";

class NoSyncOps : public FileOps {
public:
    int Sync(int) override { return 0; }
};

struct Tables : bench::HistoryTables {
    TMemTable bcc{schema::FieldsOf(schema::kSendUserBcc)};

    void Add(long long i, const std::string& author, bool confirmed)
    {
        HistoryTables::Add({.number = i,
                            .gbid = bench::HistoryGbid(i, author),
                            .date = bench::HistoryDate(i),
                            .confirmDate = bench::HistoryDate(i + 1),
                            .authorID = author,
                            .authorName = "差出人" + author,
                            .remark = "お疲れさまです。\r\n本日の議事録を共有します。\r\nご確認ください。",
                            .readCheck = false,
                            .recipients = {{kMe, "受信者" + kMe}, {"u1", "受信者u1"}, {"u2", "受信者u2"}},
                            .confirmed = [confirmed](int) { return confirmed; }});
    }
};

// A prepared office: a server data folder with my user box holding 100 new circulars, and my
// local tables holding N circulars (receive log, 回覧中, recipient records).
std::string Prepare(long long n)
{
    std::string root = fs::temp_directory_path().string() + "/rd-receive-bench-" + std::to_string(::getpid()) + "-" +
                       std::to_string(n) + "/pristine/";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string server = root + "server/";
    TDataFolders::CreateServerDataFolder(server, std::nullopt);
    TDataFolders folders(root + "pc/");
    folders.SetServerDataPath(server);
    folders.SetLoginID(kMe);
    SilentInteraction face;
    folders.PrepareLocalFolders(face);
    EnsureLocalCircularTables(folders);
    folders.EnsureTableFiles(UserBoxPath(folders, kMe), UserBoxTables());

    Tables local;
    for (long long i = 0; i < n; ++i)
        local.Add(i, "sender", false);
    local.header.SaveToFile(LocalTablePath(folders, schema::kHeader));
    local.header.SaveToFile(LocalFolderPath(folders, folder::kCirculating) + schema::kHeader);
    local.addFile.SaveToFile(LocalFolderPath(folders, folder::kCirculating) + schema::kAddFile);
    local.recipients.SaveToFile(LocalTablePath(folders, schema::kSendUser));

    Tables box;
    for (long long i = 0; i < kIncoming; ++i)
        box.Add(n + i, "other", false);
    const std::string boxPath = UserBoxPath(folders, kMe);
    box.header.SaveToFile(boxPath + schema::kHeader);
    box.addFile.SaveToFile(boxPath + schema::kAddFile);
    box.recipients.SaveToFile(boxPath + schema::kSendUser);
    return root;
}

// A fresh copy of the prepared office; returns its root.
std::string Restore(const std::string& pristine)
{
    std::string work = fs::path(pristine).parent_path().parent_path().string() + "/work/";
    fs::remove_all(work);
    fs::copy(pristine, work, fs::copy_options::recursive);
    return work;
}

// Seconds one receive takes in the office at `work`.
double ReceiveOnce(const std::string& work)
{
    TDataFolders folders(work + "pc/");
    folders.SetServerDataPath(work + "server/");
    folders.SetLoginID(kMe);
    SilentInteraction face;
    folders.PrepareLocalFolders(face);
    TCircularBoard board(folders, face, "私");
    const auto start = std::chrono::steady_clock::now();
    const int received = board.ReceiveCirculars();
    const auto end = std::chrono::steady_clock::now();
    if (received != kIncoming || !face.errors.empty()) {
        std::fprintf(stderr, "receive took %d circulars (expected %d)%s\n", received, kIncoming,
                     face.errors.empty() ? "" : (" : " + face.errors.front()).c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

std::map<long long, std::string>& PreparedOffices()
{
    static std::map<long long, std::string> offices;
    return offices;
}

const std::string& PreparedFor(long long n)
{
    auto& offices = PreparedOffices();
    auto it = offices.find(n);
    if (it == offices.end())
        it = offices.emplace(n, Prepare(n)).first;
    return it->second;
}

// Median seconds per (N, synced).
std::map<std::pair<long long, bool>, double>& Medians()
{
    static std::map<std::pair<long long, bool>, double> medians;
    return medians;
}

void BM_Receive(benchmark::State& state)
{
    const long long n = state.range(0);
    const bool synced = state.range(1) != 0;
    const std::string& pristine = PreparedFor(n);
    NoSyncOps noSync;
    if (!synced)
        SetFileOps(&noSync);
    std::vector<double> times;
    for (auto _ : state) {
        const std::string work = Restore(pristine);
        const double seconds = ReceiveOnce(work);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    SetFileOps(nullptr);
    Medians()[{n, synced}] = bench::Median(times);
    state.counters["N"] = static_cast<double>(n);
}
BENCHMARK(BM_Receive)
    ->ArgNames({"N", "synced"})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The memory peak of a process that does nothing but one receive at N.
long PeakKilobytes(long long n)
{
    const std::string work = Restore(PreparedFor(n));
    pid_t child = ::fork();
    if (child == 0) {
        ReceiveOnce(work);
        ::_exit(0);
    }
    return bench::WaitChild(child).maxKb;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& m = Medians();
    std::printf("memory peak of a receive at N=100000: %.1f MiB (ru_maxrss)\n",
                static_cast<double>(PeakKilobytes(100000)) / 1024.0);
    // Without syncs only to show the work that grows with N; the goal is the real receive's.
    for (bool synced : {false, true}) {
        auto small = m.find({1000, synced}), large = m.find({100000, synced});
        if (small == m.end() || large == m.end())
            continue;
        const double ratio = large->second / small->second;
        if (!synced)
            std::printf("receive at N=100000 / at N=1000 without syncs: %.1f ms / %.1f ms = %.1f\n",
                        large->second * 1000, small->second * 1000, ratio);
        else {
            char name[160];
            std::snprintf(name, sizeof name, "receive 100 new circulars at N=100000 / at N=1000 (%.1f ms / %.1f ms)",
                          large->second * 1000, small->second * 1000);
            bench::Goal(name, ratio, 20);
        }
    }
    for (const auto& [n, pristine] : PreparedOffices())
        fs::remove_all(fs::path(pristine).parent_path().parent_path());
    return 0;
}
