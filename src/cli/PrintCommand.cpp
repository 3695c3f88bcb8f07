// relaydesk-cli print GBID [--pdf FILE]: the printed lines of one circular of the user's local
// folders (the first folder in tree order that holds it). Without --pdf the lines go to standard
// output; with --pdf they are laid out on pages as the program prints them and written as a PDF
// file by relaydesk-print, the small Qt program beside this one.
#include "cli/ClientSession.h"

#include "circular/Folders.h"
#include "circular/Print.h"
#include "util/Paths.h"
#include "util/Text.h"
#include "store/Fields.h"

#include <fcntl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "print GBID [--pdf FILE]";
constexpr const char* kNoWriter = "PDFを出力するプログラムが見つかりません。[relaydesk-print]";

// relaydesk-print beside this executable (the build tree), else in the install's libexec folder.
std::optional<std::string> PdfWriterPath()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::nullopt;
    const std::string folder = FolderOf(std::string(self, static_cast<std::size_t>(n)));
    for (const std::string& candidate :
         {folder + "relaydesk-print", folder + RELAYDESK_LIBEXECDIR_REL "/relaydesk-print"})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return std::nullopt;
}

// Runs the writer with the lines on its standard input (no shell: the file name stays one
// argument whatever it holds). Its exit status: 0 when it wrote the file, 1 when it said why it
// could not; -1 when it did not run or ended otherwise.
int WritePdf(const std::string& writer, const std::string& pdf, const std::string& title,
             const std::vector<std::string>& lines)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    std::vector<std::string> args{writer, "--pdf", pdf, "--title", title};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, writer.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return -1;
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    // A writer that ends early must not kill this process with SIGPIPE.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fds[1], text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
    }
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &old, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return -1;
    if (done != text.size() && WEXITSTATUS(status) == 0)
        return -1;
    return WEXITSTATUS(status) == 0 ? 0 : WEXITSTATUS(status) == 1 ? 1 : -1;
}

int Print(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const std::optional<std::string> pdf = args.Option("--pdf");
    if (args.Malformed() || args.Rest().size() != 1 || (pdf && pdf->empty()))
        return UsageError(ctx, kUsageLine);
    const std::string gbid = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;

    TShownFolder shown(session.folders->LocalCircularFolder());
    std::vector<std::string> lines;
    std::string title;
    for (const auto& info : CircularFolders()) {
        shown.Show(info.name);
        if (!shown.FindCircular(gbid))
            continue;
        title = shown.Header().FieldByName(field::kSubject).AsString();
        lines = CircularPrintLines(shown.Header(), shown.AddFile(), shown.Recipients(), NowText(), PlainDateShown);
        break;
    }
    shown.Close();
    if (lines.empty())
        return session.Refuse("回覧板が見つかりません。[" + gbid + "]");
    if (!pdf) {
        for (const std::string& line : lines)
            ctx.out << TerminalText(line) << "\n"; // other users' texts: no raw control characters
        return kOk;
    }
    const std::optional<std::string> writer = PdfWriterPath();
    if (!writer)
        return session.Refuse(kNoWriter);
    const int written = WritePdf(*writer, *pdf, title, lines);
    if (written == 1)
        return kRefused; // the writer has said why
    if (written != 0)
        return session.Refuse("PDFファイルを作成できませんでした。[" + *pdf + "]");
    return kOk;
}

const bool registered = RegisterCommand({"print", kUsageLine, Print});
} // namespace

} // namespace rd::cli
