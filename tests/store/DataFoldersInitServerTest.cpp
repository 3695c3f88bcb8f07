/*
 * Checks the server data folder that CreateServerDataFolder lays out: empty board folders, one
 * empty template table per schema table name, an empty user table, the office ini defaults and a
 * Japanese quick guide page. It also checks that an existing server folder, or a folder holding
 * part of one, is refused with an Error and left as it was. InstallQuickGuide is shown to keep a
 * page already in place. The last test drives the init-server and dump-table commands of the
 * command-line client through a shell and checks their exit codes, their messages and that the
 * administrator's password is stored only as an argon2id hash.
 */
#include "store/DataFolders.h"

#include "store/QuickGuide.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "store/UserTable.h"
#include "util/Error.h"
#include "util/Ini.h"
#include "util/ScratchFolder.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace rd {
namespace {

using test::ScratchFolder;

// The template folder holds exactly as many files as schema::TableNames() lists, and each one must
// load with that table's field definitions and zero records.
TEST(InitServer, CreatesAFolderEveryTableReaderAccepts)
{
    ScratchFolder dir;
    // The trailing "/" lets every path below be joined by plain string concatenation.
    const std::string root = dir / "server/";
    // With no password given, cb_user.gbd is created without records, as the check further down
    // shows.
    TDataFolders::CreateServerDataFolder(root, std::nullopt);
    EXPECT_TRUE(TDataFolders::IsServerDataFolder(root));
    EXPECT_TRUE(ListFiles(root + "回覧板").empty());
    EXPECT_TRUE(ListFiles(root + "掲示板").empty());
    EXPECT_EQ(ListFiles(root + "template").size(), schema::TableNames().size());
    for (const auto& name : schema::TableNames()) {
        TMemTable t;
        t.LoadFromFile(root + "template/" + name);
        EXPECT_EQ(t.FieldDefs(), schema::FieldsOf(name)) << name;
        EXPECT_EQ(t.RecordCount(), 0) << name;
    }
    TMemTable users;
    users.LoadFromFile(root + "cb_user.gbd");
    EXPECT_EQ(users.RecordCount(), 0);
    // The "missing" fallback tells an absent key apart from a written "0".
    EXPECT_EQ(IniFile(root + "Relaydesk.ini").ReadString("System", "WorkFlowAdminSend", "missing"), "0");
    // A new office receives by itself: at start and every five minutes.
    const IniFile ini(root + "Relaydesk.ini");
    EXPECT_TRUE(ini.ReadBool("NewUser", "StartReceive", false));
    EXPECT_TRUE(ini.ReadBool("NewUser", "TimerReceive", false));
    EXPECT_EQ(ini.ReadInteger("NewUser", "ReceiveTime", 0), 5);

    // The page the help menu's "クイック操作ガイド" opens, in Japanese, about the first steps.
    const std::string guide = ReadWholeFile(root + kQuickGuideFile);
    EXPECT_NE(guide.find("<html lang=\"ja\">"), std::string::npos);
    EXPECT_NE(guide.find("charset=\"UTF-8\""), std::string::npos);
    // Each topic string must appear somewhere in the page; SCOPED output names the one that is
    // absent.
    for (const char* topic : {"ログイン", "回覧板を作成して送る", "確認する", "掲示板"})
        EXPECT_NE(guide.find(topic), std::string::npos) << topic;
}

TEST(InitServer, QuickGuideKeepsAPageTheOfficeWroteItself)
{
    ScratchFolder dir;
    // The QuickGuide folder and its index.html exist before InstallQuickGuide runs, so the
    // office's own page must survive byte for byte.
    ASSERT_TRUE(ForceFolders(dir / "QuickGuide"));
    ScratchFolder::Put(dir / "QuickGuide/index.html", "<p>当社の手順</p>");
    InstallQuickGuide(dir.Path());
    EXPECT_EQ(ReadWholeFile(dir / "QuickGuide/index.html"), "<p>当社の手順</p>");
}

TEST(InitServer, RefusesAnExistingServerFolderOrPartOfOneAndChangesNothing)
{
    ScratchFolder dir;
    const std::string root = dir.Path();
    // A complete server folder is created first; the marker written into cb_user.gbd then shows
    // whether the refused second call touched anything.
    TDataFolders::CreateServerDataFolder(root, std::nullopt);
    ScratchFolder::Put(root + "cb_user.gbd", "marker");
    // Refused even though a password is now given, and the marker stays in place.
    EXPECT_THROW(TDataFolders::CreateServerDataFolder(root, std::string("pw")), Error);
    EXPECT_EQ(ReadWholeFile(root + "cb_user.gbd"), "marker");

    ScratchFolder partial;
    // A folder holding only the board folder counts as part of a server folder.
    ASSERT_TRUE(ForceFolders(partial / "掲示板"));
    ScratchFolder::Put(partial / "掲示板/board.txt", "keep");
    try {
        TDataFolders::CreateServerDataFolder(partial.Path(), std::nullopt);
        // Reached only when no Error was thrown.
        ADD_FAILURE();
    } catch (const Error& e) {
        // The message must name the board folder that is already there.
        EXPECT_NE(std::string(e.what()).find(partial / "掲示板"), std::string::npos);
    }
    // The refusal comes before anything is made: no template folder appears and the existing board
    // file keeps its content.
    EXPECT_FALSE(FolderExists(partial / "template"));
    EXPECT_EQ(ReadWholeFile(partial / "掲示板/board.txt"), "keep");
}

// Runs the command-line client through the shell; returns the exit code and the output.
int RunCli(const std::string& arguments, std::string& output, const std::string& input = {})
{
    const char* cli = std::getenv("RELAYDESK_CLI");
    // When input is given, printf '%s\n' feeds it as one line on the client's standard input.
    const std::string feed = input.empty() ? std::string() : "printf '%s\\n' '" + input + "' | ";
    // Quoting the client path and adding 2>&1 puts stderr into the same captured output as stdout.
    FILE* p = popen((feed + "'" + cli + "' " + arguments + " 2>&1").c_str(), "r");
    output.clear();
    char buf[4096];
    std::size_t n;
    // Reads in 4096-byte blocks until end of file, so output of any length is kept whole.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    int status = pclose(p);
    // An exit code only for a normal exit; -1 when the client was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InitServer, CommandLineCreatesOnceAndDumpTableReadsTheAdministrator)
{
    // Skipped rather than failed where the client's location is not given.
    if (!std::getenv("RELAYDESK_CLI"))
        GTEST_SKIP() << "RELAYDESK_CLI is not set";
    ScratchFolder dir;
    const std::string root = dir / "srv";
    std::string out;
    // The quotes keep the space inside the password as one argument.
    ASSERT_EQ(RunCli("init-server '" + root + "' --admin-password 'pa ss'", out), 0) << out;
    // Running init-server on the same folder again fails with exit code 1 and the "already a
    // server data folder" message.
    EXPECT_EQ(RunCli("init-server '" + root + "'", out), 1);
    EXPECT_NE(out.find("既にサーバーのデータフォルダです。"), std::string::npos) << out;
    ASSERT_EQ(RunCli("dump-table '" + root + "/cb_user.gbd'", out), 0) << out;
    EXPECT_NE(out.find("\"Administrator\""), std::string::npos) << out;
    // dump-table shows an argon2id hash and never the plain password.
    EXPECT_NE(out.find("$argon2id$"), std::string::npos) << out;
    EXPECT_EQ(out.find("pa ss"), std::string::npos) << out;

    const std::string other = dir / "other";
    // With "-" the password is read from standard input; the login with "secret" succeeding shows
    // the spaces around the piped line are not part of it.
    ASSERT_EQ(RunCli("init-server '" + other + "' --admin-password -", out, " secret "), 0) << out;
    // CheckLogin accepts the lower-case "administrator" for the record that dump-table lists as
    // "Administrator".
    EXPECT_TRUE(TUserTable(other + "/cb_user.gbd").CheckLogin("administrator", "secret"));
    // init-server without a folder ends with exit code 2.
    EXPECT_EQ(RunCli("init-server", out), 2);
}

} // namespace
} // namespace rd
