#include "board/MergedSave.h"

#include "board/BoardFiles.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "util/Error.h"
#include "util/Paths.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rd {

namespace {
// "<<<<<<< あなたの編集" in Shift-JIS: the marker the merge script puts before the user's side of
// a conflict.
const std::string kConflictMarker = "<<<<<<< \x82\xa0\x82\xc8\x82\xbd\x82\xcc\x95\xd2\x8f\x57\r\n";

std::size_t CountMarkers(const std::string& bytes)
{
    std::size_t n = 0;
    for (std::size_t at = bytes.find(kConflictMarker); at != std::string::npos;
         at = bytes.find(kConflictMarker, at + 1))
        if (at == 0 || bytes[at - 1] == '\n')
            ++n;
    return n;
}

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

std::string MergeScriptPath()
{
    if (const char* env = std::getenv("RELAYDESK_MERGE_SCRIPT"); env && *env)
        return env;
    const std::string beside = ExecutableFolder() + "merge.sh";
    if (FileExists(beside))
        return beside;
    return ExecutableFolder() + RELAYDESK_DATADIR_REL "/merge.sh";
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

MergeOutcome MergeAndStore(const TDataFolders& folders, const std::string& name, const std::string& basePath,
                           const std::string& text, Interaction& face)
{
    const std::string serverFile = ServerBoardPath(folders, name, ".txt");
    const std::string tempFile = LocalBoardPath(folders, name, ".tmp");
    const std::string snapshot = LocalBoardPath(folders, name, ".new");
    const std::string& program = folders.ProgramFolder();
    const std::string diffFile = program + "Diff.txt";
    const std::string patchFile = program + "Patch.txt";

    const std::string mine = BoardBytes(text, name); // refused before anything is written
    WriteFileAtomic(tempFile, mine);

    MergeTurn turn(program);
    HeldBoard board(serverFile, HoldRetrySeconds());
    struct Cleanup {
        HeldBoard& board;
        std::vector<std::string> files;
        ~Cleanup()
        {
            board.Close();
            for (const auto& f : files)
                RemoveFile(f);
        }
    } cleanup{board, {tempFile, snapshot, diffFile, patchFile}};

    const std::string server = board.ReadBytes();
    WriteFileAtomic(snapshot, server);
    // Files left by an earlier run must never be taken for this merge's result.
    RemoveFile(diffFile);
    RemoveFile(patchFile);
    // The script runs in the program folder: every argument is a full path.
    const auto full = [](const std::string& p) { return std::filesystem::absolute(p).string(); };
    RunAndWait(MergeScriptPath(),
               {WithTrailingSeparator(full(program)), full(basePath), full(tempFile), full(snapshot)}, program, face);

    MergeOutcome outcome;
    if (ReadWholeFile(diffFile).empty())
        return outcome;
    const std::string merged = ReadWholeFile(patchFile);
    board.WriteBytes(merged);
    outcome.written = true;
    outcome.conflictKept = CountMarkers(merged) > std::max(CountMarkers(server), CountMarkers(mine));
    return outcome;
}

} // namespace rd
