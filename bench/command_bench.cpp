// One send, one receive of 10, one confirmation, `show` and `list 未確認`, against a history of N
// circulars in the local tables (未確認 and the receive log hold N headers, the local recipient
// table 3 records per circular).
//  - CPU (user + system) of send, receive, confirm and show (relaydesk-cli, a process each) at
//    N = 100,000 against N = 0;
//  - bytes written and syncs of one send, one receive of 10 and one confirmation at N = 100,000,
//    counted through the file operations, beside the size of the tables the command changed;
//  - the memory peak of `show` at N = 100,000;
//  - CPU of `list 未確認` at N = 100,000, and its memory peak against the bytes of the tables it
//    reads.
// Runs with no arguments; relaydesk-cli is taken from beside the build's programs (or
// $RELAYDESK_CLI).
#include "BenchSupport.h"
#include "HistoryTables.h"

#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/Confirm.h"
#include "circular/Folders.h"
#include "store/DataFolders.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "util/Interaction.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace rd;
namespace fs = std::filesystem;

// History size of the large setup; every CPU goal compares it with N = 0.
constexpr long long kHistory = 100000;
const std::string kMe = "me";

// A set RELAYDESK_CLI wins; otherwise relaydesk-cli is looked for in the parent of this program's
// own folder, found through /proc/self/exe.
std::string Cli()
{
    if (const char* given = std::getenv("RELAYDESK_CLI"))
        return given;
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "relaydesk-cli").string();
}

// Runs relaydesk-cli with `args`, output to /dev/null; the child's CPU seconds and memory peak.
// The child is started by a fresh copy of this program (Measure), so that its memory peak does not
// count this process's pages, which a forked child shares until it execs.
using bench::ChildUse;

// Runs in the fresh copy RunCli starts: forks, sends the child's standard output to /dev/null and
// execs argv[3] with argv[3..] as its argv, so the CLI path is also its argv[0]; a failed exec
// exits 127. One line "code cpu maxKb" is then written to the file argv[2]; 1 is returned only
// when that file cannot be opened.
int Measure(int argc, char** argv)
{
    // argv: program --measure RESULT CLI ARGS...
    pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execv(argv[3], argv + 3);
        ::_exit(127);
    }
    // WaitChild leaves code at -1 when the wait itself fails, and gives 128 for a child that did
    // not exit.
    const ChildUse use = bench::WaitChild(child);
    FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "%d %.6f %ld\n", use.code, use.cpu, use.maxKb);
    std::fclose(out);
    (void)argc;
    return 0;
}

// Re-execs this program as --measure with the result path and CLI path in front of args, waits for
// it, then reads the result file it wrote. The file name carries only this process's pid, so every
// call reuses and then removes the same file.
ChildUse RunCli(const std::vector<std::string>& args)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cli = Cli();
    const std::string result =
        fs::temp_directory_path().string() + "/rd-command-bench-" + std::to_string(::getpid()) + ".measure";
    std::vector<std::string> all = {self, "--measure", result, cli};
    all.insert(all.end(), args.begin(), args.end());
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        argv.reserve(all.size() + 1);
        for (auto& a : all)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    int code = -1;
    ChildUse u;
    // A missing result file, or one without three values, leaves code at -1.
    if (FILE* in = std::fopen(result.c_str(), "r")) {
        if (std::fscanf(in, "%d %lf %ld", &code, &u.cpu, &u.maxKb) != 3)
            code = -1;
        std::fclose(in);
        fs::remove(result);
    }
    // Any nonzero code, 127 and 128 included, prints the arguments and ends the whole benchmark
    // with 1, so callers only ever see successful runs.
    if (code != 0) {
        std::fprintf(stderr, "relaydesk-cli");
        for (const auto& a : args)
            std::fprintf(stderr, " %s", a.c_str());
        std::fprintf(stderr, " failed (%d)\n", code);
        std::exit(1);
    }
    return u;
}

// Paths of one prepared setup; root, server and pc end with a separator, which As and Restore rely
// on.
struct Office {
    std::string root, server, pc;
    std::string waiting; // the gbid of one of the circulars waiting in my box
    // Prefixes the switches that make the CLI act as user: me works in pc, anyone else in a folder
    // beside it, so u1 gets --home ROOT/pc-u1/.
    std::vector<std::string> As(std::vector<std::string> args, const std::string& user = kMe) const
    {
        std::vector<std::string> all = {
            "--home", user == kMe ? pc : root + "pc-" + user + "/", "--server", server, "--user", user};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
};

// Also the exact count the receive in Count must report.
constexpr int kWaiting = 10; // circulars waiting in my box for the receive

// A server with users me, u1, u2, and my PC with a history of n circulars.
Office Prepare(long long n)
{
    Office o;
    // The root name carries both pid and n, so the N = 0 and N = 100,000 setups sit side by side.
    o.root = fs::temp_directory_path().string() + "/rd-command-bench-" + std::to_string(::getpid()) + "-" +
             std::to_string(n) + "/";
    fs::remove_all(o.root);
    fs::create_directories(o.root);
    o.server = o.root + "server/";
    o.pc = o.root + "pc/";
    // The server and its users are made through the CLI itself, as Administrator with the password
    // given to init-server.
    RunCli({"init-server", o.server, "--admin-password", "bench"});
    for (const char* id : {"me", "u1", "u2"})
        RunCli({"--server", o.server, "--user", "Administrator", "--password", "bench", "org", "add-user", "--id", id,
                "--name", std::string("利用者") + id, "--path", "会社/総務部/"});
    RunCli(o.As({"receive"})); // creates the local folders

    TDataFolders folders(o.pc);
    folders.SetServerDataPath(o.server);
    folders.SetLoginID(kMe);
    bench::HistoryTables history;
    // Each history circular i comes from u1 to me, u1 and u2; readCheck is off for every third,
    // and recipient 3 (u2) stays unconfirmed whenever i is a multiple of 4, as for i = 0, 4, 8.
    for (long long i = 0; i < n; ++i)
        history.Add({.number = i,
                     .gbid = bench::HistoryGbid(i, "sender"),
                     .date = bench::HistoryDate(i),
                     .confirmDate = bench::HistoryDate(i + 1),
                     .authorID = "u1",
                     .authorName = "利用者u1",
                     .remark = "お疲れさまです。\r\n本日の議事録を共有します。\r\nご確認ください。",
                     .readCheck = i % 3 != 0,
                     .recipients = {{"me", "利用者me"}, {"u1", "利用者u1"}, {"u2", "利用者u2"}},
                     .confirmed = [i](int seq) { return i % 4 != 0 || seq != 3; }}); // a quarter waits for one
    // Binds HistoryTables's three members in declaration order.
    auto& [header, addFile, recipients] = history;
    // The header table goes to two places, the local table and the kUnconfirmed folder;
    // attachments go only to that folder and recipients only to the local table.
    header.SaveToFile(LocalTablePath(folders, schema::kHeader));
    header.SaveToFile(LocalFolderPath(folders, folder::kUnconfirmed) + schema::kHeader);
    addFile.SaveToFile(LocalFolderPath(folders, folder::kUnconfirmed) + schema::kAddFile);
    recipients.SaveToFile(LocalTablePath(folders, schema::kSendUser));

    // What the receive takes: circulars from u1 to me and u2.
    for (int i = 0; i < kWaiting; ++i)
        RunCli(o.As({"send", "--broadcast", "--to", "me,u2", "--subject", "連絡 " + std::to_string(i)}, "u1"));
    // The first header row of me's box on the server supplies the gbid later confirmed and shown.
    TMemTable box;
    TFileDataSet(box).LoadPlain(o.server + "回覧板/me/" + schema::kHeader);
    box.First();
    o.waiting = box.FieldByName(field::kGbid).AsString();
    return o;
}

// Copies the whole pristine setup to a sibling folder, removing any earlier copy first, so each
// use starts from the same state: ".../rd-command-bench-123-0/" with "work" becomes
// ".../rd-command-bench-123-0-work/".
std::string Restore(const Office& pristine, const std::string& name)
{
    std::string work = pristine.root.substr(0, pristine.root.size() - 1) + "-" + name + "/";
    fs::remove_all(work);
    fs::copy(pristine.root, work, fs::copy_options::recursive);
    return work;
}

// Rebuilds an Office for a copied root; waiting carries over because the copy holds the same
// circulars.
Office At(const std::string& root, const std::string& waiting)
{
    return {root, root + "server/", root + "pc/", waiting};
}

// Counts what goes to disk, per file.
class CountingOps : public FileOps {
public:
    // Records each opened descriptor's path so later writes can be charged to a table; a reused
    // descriptor overwrites the earlier entry.
    int Open(const std::string& path, int flags, mode_t mode) override
    {
        int fd = FileOps::Open(path, flags, mode);
        if (fd >= 0)
            paths_[fd] = path;
        return fd;
    }
    // Counts only bytes actually written; a write to X.journal is charged to X, and only names
    // ending in .gbd are recorded as tables: "a.gbd.journal" records "a.gbd", while "a.txt" adds
    // bytes but no table.
    ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t offset) override
    {
        ssize_t r = FileOps::PWrite(fd, buf, n, offset);
        if (r > 0) {
            bytes += static_cast<std::size_t>(r);
            // A descriptor not opened through Open maps to an empty path, so its bytes count but
            // no table is recorded.
            const std::string& p = paths_[fd];
            const std::string table =
                p.size() > 8 && p.compare(p.size() - 8, 8, ".journal") == 0 ? p.substr(0, p.size() - 8) : p;
            if (table.size() > 4 && table.compare(table.size() - 4, 4, ".gbd") == 0)
                tables.insert(table);
        }
        return r;
    }
    int Sync(int fd) override
    {
        // Every call is counted, whether or not the sync succeeds.
        ++syncs;
        return FileOps::Sync(fd);
    }
    std::size_t bytes = 0;
    int syncs = 0;
    std::set<std::string> tables;

private:
    std::map<int, std::string> paths_;
};

struct Written {
    std::size_t bytes = 0, tableBytes = 0;
    int syncs = 0, tables = 0;
};

enum class Command { Send, Receive, Confirm };

// Runs one command in this process rather than through the CLI, with CountingOps installed only
// around the command, so preparing folders and showing the circular are not counted. Any failure
// ends the benchmark with 1. Table sizes are read after the command, so tableBytes is their size
// once changed.
Written Count(const Office& o, Command command)
{
    TDataFolders folders(o.pc);
    folders.SetServerDataPath(o.server);
    folders.SetLoginID(kMe);
    SilentInteraction face;
    folders.PrepareLocalFolders(face);
    TCircularBoard board(folders, face, "利用者me");
    // The confirmation as the command-line client runs it: the folder shown, then the command.
    struct Prompts : CircularPrompts {
        // Answers without a user: every read check is accepted with a fixed comment, every forward
        // agreed to and every route change declined.
        bool ReadCheck(ReadCheckRequest& r) override
        {
            r.comment = "確認しました。";
            return true;
        }
        bool AskForward(const std::string&) override { return true; }
        bool RouteChange(TRouteChange&) override { return false; }
    } prompts;
    TShownFolder shown(folders.LocalCircularFolder());
    // The circular must be showing in the kUnconfirmed folder before the confirmation can run.
    if (command == Command::Confirm && !shown.ShowIfHolding(folder::kUnconfirmed, o.waiting)) {
        std::fprintf(stderr, "nothing to confirm\n");
        std::exit(1);
    }
    CountingOps ops;
    SetFileOps(&ops);
    if (command == Command::Send) {
        OutboxCircular c;
        c.subject = "件名";
        c.remark = "本文";
        c.recipients = {{"u1", "利用者u1"}, {"u2", "利用者u2"}};
        if (!board.SaveAndSend(c).sent) {
            std::fprintf(stderr, "send failed\n");
            std::exit(1);
        }
    } else if (command == Command::Receive) {
        // The receive must take exactly the kWaiting circulars u1 sent in Prepare.
        if (board.ReceiveCirculars() != kWaiting) {
            std::fprintf(stderr, "receive did not take the %d circulars\n", kWaiting);
            std::exit(1);
        }
    } else {
        TCircularCommands commands(board, shown, prompts);
        if (commands.ConfirmCircular(o.waiting, ConfirmMode::Confirm) != CommandResult::Done) {
            std::fprintf(stderr, "confirm failed\n");
            std::exit(1);
        }
    }
    // Clearing the file layer's pointer before ops goes out of scope keeps it from referring to a
    // destroyed object.
    SetFileOps(nullptr);
    Written w;
    w.bytes = ops.bytes;
    w.syncs = ops.syncs;
    w.tables = static_cast<int>(ops.tables.size());
    for (const auto& t : ops.tables) {
        struct stat st {};
        // A table that cannot be stat'ed is left out of tableBytes.
        if (::stat(t.c_str(), &st) == 0)
            w.tableBytes += static_cast<std::size_t>(st.st_size);
    }
    return w;
}

void PrintWritten(const char* what, const Written& w)
{
    // The ratio is 0 when no table bytes were found, so there is no division by zero.
    std::printf("N=%lld: %s wrote %.2f MB with %d syncs into %d tables of %.2f MB (%.2f bytes per table byte)\n",
                kHistory, what, double(w.bytes) / 1e6, w.syncs, w.tables, double(w.tableBytes) / 1e6,
                w.tableBytes ? double(w.bytes) / double(w.tableBytes) : 0.0);
}

using bench::Goal;
using bench::Median;

// Size of the file at path, or 0 when it cannot be read.
std::size_t SizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Started by RunCli as --measure, this process only measures; otherwise it runs the whole
    // benchmark.
    if (argc > 3 && std::string(argv[1]) == "--measure")
        return Measure(argc, argv);
    constexpr int kRuns = 3;
    std::map<long long, double> sendCpu, receiveCpu, confirmCpu, showCpu;
    long showKb = 0;
    std::map<long long, Office> offices;
    // Each N prepares its pristine setup once; every run gets a fresh copy, so within a run each
    // command sees what the previous one left, but no run sees another's.
    for (long long n : {0LL, kHistory}) {
        offices[n] = Prepare(n);
        std::vector<double> sends, receives, confirms, shows;
        for (int run = 0; run < kRuns; ++run) {
            const Office o = At(Restore(offices[n], "work"), offices[n].waiting);
            sends.push_back(RunCli(o.As({"send", "--broadcast", "--to", "u1,u2", "--subject", "件名"})).cpu);
            receives.push_back(RunCli(o.As({"receive"})).cpu);
            confirms.push_back(RunCli(o.As({"confirm", o.waiting, "--comment", "確認しました。"})).cpu);
            const ChildUse shown = RunCli(o.As({"show", o.waiting}));
            shows.push_back(shown.cpu);
            // Only the large setup's peaks count, and the largest of the runs is kept, not a
            // median.
            if (n == kHistory)
                showKb = std::max(showKb, shown.maxKb);
        }
        // With kRuns = 3, Median returns the middle value after sorting.
        sendCpu[n] = Median(sends);
        receiveCpu[n] = Median(receives);
        confirmCpu[n] = Median(confirms);
        showCpu[n] = Median(shows);
        std::printf("N=%lld: send %.1f ms, receive of %d %.1f ms, confirm %.1f ms, show %.1f ms CPU (medians of %d)\n",
                    n, sendCpu[n] * 1000, kWaiting, receiveCpu[n] * 1000, confirmCpu[n] * 1000, showCpu[n] * 1000,
                    kRuns);
    }
    std::printf("N=%lld: show memory peak %.1f MB\n", kHistory, double(showKb) / 1024.0);

    const Office& big = offices[kHistory];
    Written sent, received, confirmed;
    {
        // One more copy of the large setup; the three commands run in order on it, so the receive
        // follows the send and the confirm follows the receive.
        const Office o = At(Restore(big, "count"), big.waiting);
        sent = Count(o, Command::Send);
        received = Count(o, Command::Receive);
        confirmed = Count(o, Command::Confirm);
    }
    PrintWritten("send", sent);
    PrintWritten("receive of 10", received);
    PrintWritten("confirm", confirmed);

    std::vector<double> lists;
    long listKb = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Runs against the pristine large setup itself rather than a copy.
        ChildUse u = RunCli(big.As({"list", "未確認"}));
        lists.push_back(u.cpu);
        listKb = std::max(listKb, u.maxKb);
    }
    // Only the login id is set: the two table paths are computed without a server path.
    TDataFolders folders(big.pc);
    folders.SetLoginID(kMe);
    const double listRead = double(SizeOf(LocalFolderPath(folders, folder::kUnconfirmed) + schema::kHeader) +
                                   SizeOf(LocalTablePath(folders, schema::kSendUser)));
    const ChildUse idle = RunCli(offices[0].As({"list", "未確認"}));
    std::fflush(stdout);
    std::printf("N=%lld: list 未確認 %.1f ms CPU, peak %.1f MB (the same at N=0: %.1f MB), tables read %.1f MB\n",
                kHistory, Median(lists) * 1000, double(listKb) / 1024.0, double(idle.maxKb) / 1024.0,
                listRead / 1048576.0);
    // RD_BENCH_KEEP set to any value keeps every setup and its copies; otherwise each root and its
    // -work and -count siblings are removed, a missing sibling being no error.
    for (auto& [n, o] : offices) {
        if (std::getenv("RD_BENCH_KEEP")) {
            std::printf("kept the office of N=%lld in %s\n", n, o.root.c_str());
            continue;
        }
        fs::remove_all(o.root);
        fs::remove_all(o.root.substr(0, o.root.size() - 1) + "-work/");
        fs::remove_all(o.root.substr(0, o.root.size() - 1) + "-count/");
    }

    constexpr double kMB = 1e6;
    std::printf("\n");
    // A zero CPU time at N = 0 makes the ratio infinite or NaN, which Goal reports as missed.
    Goal("send CPU at 100000 / at 0", sendCpu[kHistory] / sendCpu[0], 3);
    Goal("receive of 10 CPU at 100000 / at 0", receiveCpu[kHistory] / receiveCpu[0], 3);
    Goal("confirm CPU at 100000 / at 0", confirmCpu[kHistory] / confirmCpu[0], 3);
    Goal("show CPU at 100000 / at 0", showCpu[kHistory] / showCpu[0], 3);
    // The byte goals are absolute: ratio 1 means 1,000,000 bytes written.
    Goal("send bytes written at 100000 / 1 MB", double(sent.bytes) / kMB, 1);
    Goal("receive of 10 bytes written at 100000 / 1 MB", double(received.bytes) / kMB, 1);
    Goal("confirm bytes written at 100000 / 1 MB", double(confirmed.bytes) / kMB, 1);
    // showKb is in kilobytes; times 1024 over 30 × 1048576 compares it with 30 MiB, so a 15,360 kB
    // peak gives ratio 0.5.
    Goal("show memory peak at 100000 / 30 MB", double(showKb) * 1024.0 / (30.0 * 1048576.0), 1);
    Goal("list 未確認 CPU at 100000 / 0.25 s", Median(lists) / 0.25, 1);
    // A peak up to 1.5 times the bytes of the two tables read still meets the goal.
    Goal("list 未確認 memory peak / bytes of the tables read", double(listKb) * 1024.0 / double(listRead), 1.5);
    return 0;
}
