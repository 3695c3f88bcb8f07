// Saving one changed line of a 1 MB board as the board window does it (the text made Shift-JIS,
// the base read, the hold, the merge, the journaled write and the new local copy), once while a
// colleague changed another line since the base and once with nobody else's change, against a
// plain copy of the same file with its sync. Prints the goal lines.
#include "BenchSupport.h"

#include "board/BoardFiles.h"
#include "board/MergedSave.h"
#include "store/DataFolders.h"
#include "util/Codec.h"
#include "util/Interaction.h"
#include "util/Paths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace rd;
namespace fs = std::filesystem;

struct Place {
    std::string root;
    std::unique_ptr<TDataFolders> folders;
    std::string server, local;

    Place()
    {
        root = (fs::temp_directory_path() / ("rd-board-bench-" + std::to_string(::getpid()))).string() + "/";
        fs::remove_all(root);
        TDataFolders::CreateServerDataFolder(root + "server/", std::nullopt);
        folders = std::make_unique<TDataFolders>(root + "pc/");
        folders->SetServerDataPath(root + "server/");
        folders->SetLoginID("u1");
        ForceFolders(folders->LocalBoardFolder());
        std::string text;
        std::size_t bytes = 0;
        for (int n = 1; bytes < std::size_t{1024} * 1024; ++n) {
            const std::string line =
                "【" + std::to_string(n) + "】本日の連絡事項：会議室の予約は総務部までお願いします。\r\n";
            bytes += Utf8ToCp932(line).size();
            text += line;
        }
        server = ServerBoardPath(*folders, "b", ".txt");
        local = LocalBoardPath(*folders, "b", ".txt");
        WriteBoardUnderHold(server, Utf8ToCp932(text));
        CopyBoardFile(server, local);
    }
    ~Place() { fs::remove_all(root); }
};

Place& Shared()
{
    static Place place;
    return place;
}

std::vector<double> concurrentTimes, aloneTimes, copyTimes;
std::vector<double> concurrentCpu, aloneCpu; // CPU of the saves: the part a loaded machine cannot blur

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The editor's text: the local copy with one line added in the middle.
std::string EditedText(const Place& p, int round)
{
    std::string text = ReadBoardText(p.local);
    const std::size_t at = text.find("\r\n", text.size() / 2) + 2; // a line start
    text.insert(at, "追記 " + std::to_string(round) + "\r\n");
    return text;
}

// One save; false when it did not store the text.
bool Save(Place& p, bool colleagueFirst, int round, std::vector<double>& times, std::vector<double>& cpu)
{
    SilentInteraction face;
    const std::string text = EditedText(p, round);
    if (colleagueFirst) {
        // Another line changed on the server since the base: a real merge.
        std::string other = ReadBoardShared(p.server).value();
        other.replace(0, other.find("\r\n"), Utf8ToCp932("同僚の変更 " + std::to_string(round)));
        WriteBoardUnderHold(p.server, other);
    }
    const double cpuStart = rd::bench::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const std::string mine = SavedBoardBytes(text, "b");
    const MergeOutcome out = MergeAndStore(*p.folders, "b", ReadWholeFile(p.local), mine, face, {"u1", false});
    const bool stored = out.written && KeepAsLocalCopy(p.local, out);
    times.push_back(Since(start));
    cpu.push_back(rd::bench::ProcessCpuSeconds() - cpuStart);
    return stored;
}

bool Copy(Place& p)
{
    const std::string target = p.root + "copy.txt";
    const auto start = std::chrono::steady_clock::now();
    const std::string bytes = ReadWholeFile(p.server);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool copied =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    copyTimes.push_back(Since(start));
    return copied;
}

// Each round takes the three in turn, so that a disk other programs keep busy weighs on the
// saves and on the copy they are compared with alike.
void BM_CopySaveAloneSaveWithAColleaguesChange(benchmark::State& state)
{
    Place& p = Shared();
    int round = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Copy(p))
            state.SkipWithError("copy failed");
        if (!Save(p, false, ++round, aloneTimes, aloneCpu) || !Save(p, true, ++round, concurrentTimes, concurrentCpu))
            state.SkipWithError("the save did not store the text");
        state.SetIterationTime(Since(start));
    }
}
BENCHMARK(BM_CopySaveAloneSaveWithAColleaguesChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double copy = rd::bench::Median(copyTimes);
    if (copy <= 0)
        return 0;
    std::printf("median: save with a colleague's change %.1f ms (%.1f ms CPU), save alone %.1f ms (%.1f ms CPU), copy "
                "with sync %.1f ms\n",
                rd::bench::Median(concurrentTimes) * 1000, rd::bench::Median(concurrentCpu) * 1000,
                rd::bench::Median(aloneTimes) * 1000, rd::bench::Median(aloneCpu) * 1000, copy * 1000);
    rd::bench::Goal("save of one changed line in a 1 MB board, merged with a colleague's change, vs copy with sync",
                    rd::bench::Median(concurrentTimes) / copy, 5);
    rd::bench::Goal("save of one changed line in a 1 MB board nobody else changed, vs copy with sync",
                    rd::bench::Median(aloneTimes) / copy, 3);
    return 0;
}
