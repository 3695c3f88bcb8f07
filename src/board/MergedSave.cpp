#include "board/MergedSave.h"

#include "board/BoardFiles.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "util/Codec.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rd {

namespace {
std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return FolderOf(std::string(buf, static_cast<std::size_t>(n)));
}

// Two processes of one PC merging at once would share Diff.txt and Patch.txt in the program
// folder; this hold of "merge.lock" there makes them take turns.
class MergeTurn {
public:
    explicit MergeTurn(const std::string& programFolder)
    {
        const std::string path = programFolder + "merge.lock";
        int fd = Ops().Open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            throw Error("ファイルが作成できませんでした。[" + path + "]\r\n" + std::strerror(errno));
        ::close(fd);
        held_ = OpenWithRetry(path, HoldRetrySeconds());
    }

private:
    HeldFile held_;
};
} // namespace

std::optional<std::string> ConfiguredMergeScript(const TDataFolders& folders)
{
    if (const char* env = std::getenv("RELAYDESK_MERGE_SCRIPT"); env && *env)
        return std::string(env);
    for (const std::string& candidate : {folders.ProgramFolder() + "merge.sh", ExecutableFolder() + "merge.sh"})
        if (FileExists(candidate))
            return candidate;
    return std::nullopt;
}

bool RunAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                Interaction& face)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // no held board reaches the script
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        face.ProcessEvents();
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
}

namespace {
std::string TimeText(const timespec& t)
{
    std::tm tm{};
    const time_t seconds = t.tv_sec;
    ::localtime_r(&seconds, &tm);
    return DateTimeText({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

timespec ModifiedTime(int fd)
{
    struct stat st {};
    if (Ops().FStat(fd, &st) != 0)
        return {};
    return st.st_mtim;
}

// What a save cut off by a kill can leave in the local board folder: the files of a script
// merge, and the temporary siblings of a local copy being written. Those a minute old are
// taken for left over (a younger one may belong to another program of the user at work).
void RemoveLeftovers(const TDataFolders& folders, const std::string& name)
{
    for (const char* ext : {".tmp", ".new", ".base"})
        RemoveFile(LocalBoardPath(folders, name, ext));
    const std::string prefix = "." + name + ".txt.";
    std::error_code ec;
    const auto oldest = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const auto& entry : std::filesystem::directory_iterator(folders.LocalBoardFolder(), ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() == prefix.size() + 6 && file.starts_with(prefix) && entry.is_regular_file(ec) &&
            entry.last_write_time(ec) < oldest)
            std::filesystem::remove(entry.path(), ec);
    }
}

// The merge script's result for `mine` against `base` and the held server text (Patch.txt), or
// nothing when Diff.txt says the user changed nothing.
std::optional<std::string> ScriptMerge(const TDataFolders& folders, const std::string& script, const std::string& name,
                                       const std::string& base, const std::string& mine, const std::string& server,
                                       Interaction& face)
{
    const std::string& program = folders.ProgramFolder();
    const std::string baseFile = LocalBoardPath(folders, name, ".base");
    const std::string tempFile = LocalBoardPath(folders, name, ".tmp");
    const std::string snapshot = LocalBoardPath(folders, name, ".new");
    const std::string diffFile = program + "Diff.txt";
    const std::string patchFile = program + "Patch.txt";
    struct Cleanup {
        std::vector<std::string> files;
        ~Cleanup()
        {
            for (const auto& f : files)
                RemoveFile(f);
        }
    } cleanup{{baseFile, tempFile, snapshot, diffFile, patchFile}};
    WriteFileAtomic(baseFile, base);
    WriteFileAtomic(tempFile, mine);
    WriteFileAtomic(snapshot, server);
    // Files left by an earlier run must never be taken for this merge's result.
    RemoveFile(diffFile);
    RemoveFile(patchFile);
    // The script runs in the program folder: every argument is a full path.
    const auto full = [](const std::string& p) { return std::filesystem::absolute(p).string(); };
    RunAndWait(script, {WithTrailingSeparator(full(program)), full(baseFile), full(tempFile), full(snapshot)}, program,
               face);
    if (ReadWholeFile(diffFile).empty())
        return std::nullopt;
    return ReadWholeFile(patchFile);
}
} // namespace

std::string MineLabel(const std::string& saver)
{
    return saver + "の編集";
}

std::string ServerLabel(const std::string& savedAt)
{
    return savedAt.empty() ? std::string("サーバーの内容") : "サーバーの内容 (" + savedAt + " 保存)";
}

std::string SavedBoardBytes(const std::string& text, const std::string& name)
{
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(nul), '\n');
        throw Error("掲示板[" + name + "]の" + std::to_string(line) +
                    "行目に保存できない文字（NUL）が含まれています。\r\nこの文字を削除してから保存してください。");
    }
    return BoardBytes(text, name);
}

MergeOutcome MergeAndStore(const TDataFolders& folders, const std::string& name, const std::string& base,
                           const std::string& mine, Interaction& face, const MergeOptions& options)
{
    const std::string serverFile = ServerBoardPath(folders, name, ".txt");
    const auto script = ConfiguredMergeScript(folders);
    // Two programs of one user take turns: they share the local board folder (and a script's
    // Diff.txt and Patch.txt in the program folder).
    MergeTurn turn(folders.ProgramFolder());
    RemoveLeftovers(folders, name);
    HeldBoard board(serverFile, HoldRetrySeconds());
    MergeOutcome outcome;
    outcome.server = board.ReadBytes();
    outcome.serverTime = ModifiedTime(board.Fd());
    outcome.serverSavedAt = TimeText(outcome.serverTime);

    std::string merged;
    if (script) {
        auto patch = ScriptMerge(folders, *script, name, base, mine, outcome.server, face);
        if (!patch)
            return outcome;
        merged = std::move(*patch);
    } else {
        if (mine == base && mine != outcome.server)
            return outcome;
        if (outcome.server == base || outcome.server == mine) {
            merged = mine; // nobody else saved since the base, or the same text: nothing to merge
        } else {
            LineMergeResult result = MergeLines(base, mine, outcome.server);
            if (result.HasConflicts() && !options.keepBoth) {
                outcome.conflict = std::move(result);
                return outcome;
            }
            outcome.conflictKept = result.HasConflicts();
            merged = outcome.conflictKept ? result.Marked(Utf8ToCp932(MineLabel(options.saver), name),
                                                          Utf8ToCp932(ServerLabel(outcome.serverSavedAt), name))
                                          : result.Resolved(ConflictSide::Mine);
        }
    }
    outcome.settled = true;
    if (merged != outcome.server) {
        board.WriteBytes(merged);
        outcome.written = true;
    }
    outcome.storedTime = ModifiedTime(board.Fd());
    outcome.stored = std::move(merged);
    return outcome;
}

bool KeepAsLocalCopy(const std::string& localFile, const MergeOutcome& outcome)
{
    if (!outcome.settled)
        return true;
    // The server holds the save durably; this copy is only the base of the next merge, which a
    // fetch replaces when it differs from the server's (its time and size tell), so it is not synced.
    try {
        WriteCacheFile(localFile, outcome.stored);
    } catch (const Error&) {
        return false;
    }
    const struct timespec times[2] = {outcome.storedTime, outcome.storedTime};
    return ::utimensat(AT_FDCWD, localFile.c_str(), times, 0) == 0;
}

} // namespace rd
