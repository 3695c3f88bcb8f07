// Searching a history of 100,000 circulars spread over the seven local folders (three recipient
// records each, an attachment on every second one): the CPU of one search, in this process, for
// a word found once, a word found nowhere (every text folded and looked through), a word of
// almost every comment, and filters alone. Ends with the goal: the slowest within 0.5 s of CPU.
#include "BenchSupport.h"
#include "HistoryTables.h"

#include "circular/Folders.h"
#include "circular/Search.h"
#include "store/Schema.h"
#include "util/TextFold.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace rd;
namespace fs = std::filesystem;

constexpr long long kHistory = 100000;

// Where each circular stands, by its number: most in 未確認 and 確認済, as in a real history.
const char* FolderOf(long long i)
{
    static const char* const spread[] = {
        folder::kUnconfirmed, folder::kUnconfirmed, folder::kConfirmed, folder::kConfirmed, folder::kConfirmed,
        folder::kCirculating, folder::kCirculated,  folder::kSent,      folder::kSent,      folder::kTrash};
    return spread[i % 10];
}

std::string Prepare()
{
    std::string local =
        fs::temp_directory_path().string() + "/rd-search-bench-" + std::to_string(::getpid()) + "/回覧板/";
    fs::remove_all(local);
    std::map<std::string, bench::HistoryTables> byFolder;
    bench::HistoryTables all; // its recipient table is the shared one
    const std::string remark = "お疲れさまです。\r\n本日の定例会議の議事録を共有します。議題は予算の見直し、"
                               "来期の採用計画、ＰＣ更新の日程です。\r\n添付の資料をご確認のうえ、"
                               "ご意見があればコメント欄にお書きください。\r\nよろしくお願いいたします。";
    for (long long i = 0; i < kHistory; ++i) {
        const bench::HistoryCircular c{.number = i,
                                       .gbid = bench::HistoryGbid(i, "sender"),
                                       .date = bench::HistoryDate(i),
                                       .confirmDate = bench::HistoryDate(i + 1),
                                       .authorID = "u1",
                                       .authorName = "利用者u1",
                                       .remark = remark,
                                       .readCheck = i % 3 != 0,
                                       .recipients = {{"me", "利用者me"}, {"u1", "利用者u1"}, {"u2", "利用者u2"}},
                                       .confirmed = [i](int seq) { return i % 4 != 0 || seq != 3; }};
        byFolder[FolderOf(i)].Add(c);
        all.Add(c);
    }
    for (const FolderInfo& f : CircularFolders()) {
        fs::create_directories(local + f.name);
        auto& tables = byFolder[f.name];
        tables.header.SaveToFile(local + f.name + "/" + schema::kHeader);
        tables.addFile.SaveToFile(local + f.name + "/" + schema::kAddFile);
    }
    all.recipients.SaveToFile(local + schema::kSendUser);
    return local;
}

} // namespace

int main()
{
    const std::string local = Prepare();
    struct Case {
        const char* name;
        SearchQuery query;
    };
    std::vector<Case> cases(4);
    cases[0] = {"a word found once", {}};
    cases[0].query.words = SearchWords("議事録 ９９９９９");
    cases[1] = {"a word found nowhere", {}};
    cases[1].query.words = SearchWords("ｶﾞｲﾄﾞﾗｲﾝ");
    cases[2] = {"a word of almost every comment", {}};
    cases[2].query.words = SearchWords("確認しました");
    cases[3] = {"filters alone", {}};
    cases[3].query.kind = SearchKind::Broadcast;
    cases[3].query.state = SearchState::Waiting;
    cases[3].query.from = "2023/06/01";

    constexpr int kRuns = 5;
    double slowest = 0;
    for (const Case& c : cases) {
        std::vector<double> cpu;
        std::size_t found = 0;
        for (int run = 0; run < kRuns; ++run) {
            const double before = bench::ProcessCpuSeconds();
            found = SearchCirculars(local, c.query).size();
            cpu.push_back(bench::ProcessCpuSeconds() - before);
        }
        const double median = bench::Median(cpu);
        slowest = std::max(slowest, median);
        std::printf("N=%lld: %s: %.1f ms CPU, %zu found (median of %d)\n", kHistory, c.name, median * 1000, found,
                    kRuns);
    }
    fs::remove_all(fs::path(local).parent_path().parent_path());
    std::printf("\n");
    bench::Goal("search of " + std::to_string(kHistory) + " circulars, the slowest, CPU / 0.5 s", slowest / 0.5, 1);
    return 0;
}
