// Saving one changed line of a 1 MB board (the hold, the snapshot, the merge script with diff3,
// the journaled write and the fetch of the new local copy) against copying the same 1 MB file.
// Prints the time ratio.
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
#include <filesystem>
#include <string>

namespace {

using namespace rd;
namespace fs = std::filesystem;

struct Place {
    std::string root;
    std::unique_ptr<TDataFolders> folders;
    std::string text; // the board's UTF-8 text, about 1 MB in Shift-JIS

    Place()
    {
        root = (fs::temp_directory_path() / ("rd-board-bench-" + std::to_string(::getpid()))).string() + "/";
        fs::remove_all(root);
        TDataFolders::CreateServerDataFolder(root + "server/", std::nullopt);
        folders = std::make_unique<TDataFolders>(root + "pc/");
        folders->SetServerDataPath(root + "server/");
        folders->SetLoginID("u1");
        ForceFolders(folders->LocalBoardFolder());
        int n = 0;
        while (Utf8ToCp932(text).size() < 1024 * 1024)
            text += "【" + std::to_string(++n) + "】本日の連絡事項：会議室の予約は総務部までお願いします。\r\n";
        WriteBoardUnderHold(ServerBoardPath(*folders, "b", ".txt"), Utf8ToCp932(text));
        CopyBoardFile(ServerBoardPath(*folders, "b", ".txt"), LocalBoardPath(*folders, "b", ".txt"));
    }
    ~Place() { fs::remove_all(root); }
};

Place& Shared()
{
    static Place place;
    return place;
}

double saveSeconds = 0, copySeconds = 0;

void BM_SaveChangedLine(benchmark::State& state)
{
    Place& p = Shared();
    SilentInteraction face;
    const std::string server = ServerBoardPath(*p.folders, "b", ".txt");
    const std::string local = LocalBoardPath(*p.folders, "b", ".txt");
    int round = 0;
    for (auto _ : state) {
        std::string text = ReadBoardText(local);
        // At a line start, so the new line never splits a character.
        const std::size_t at = text.find("\r\n", text.size() / 2) + 2;
        text.insert(at, "追記 " + std::to_string(++round) + "\r\n");
        const auto start = std::chrono::steady_clock::now();
        MergeAndStore(*p.folders, "b", local, text, face);
        CopyBoardFile(server, local);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        saveSeconds += s;
    }
    saveSeconds /= static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveChangedLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CopyFile(benchmark::State& state)
{
    Place& p = Shared();
    const std::string server = ServerBoardPath(*p.folders, "b", ".txt");
    const std::string target = p.root + "copy.txt";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CopyFileKeepingTime(server, target, false);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        copySeconds += s;
    }
    copySeconds /= static_cast<double>(state.iterations());
}
BENCHMARK(BM_CopyFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (saveSeconds > 0 && copySeconds > 0)
        std::printf("save of one changed line in a 1 MB board vs copying it: %.1f ms / %.1f ms = ratio %.1f\n",
                    saveSeconds * 1000, copySeconds * 1000, saveSeconds / copySeconds);
    return 0;
}
