// relaydesk-cli dump-table, run as the built executable.
#include "store/StoreTestUtil.h"
#include "store/Table.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

using namespace rd;

namespace {

// Holds the outcome of one run: code stays -1 when popen fails or the child does not exit
// normally, and out has only what the program wrote to stdout.
struct CliRun {
    int code = -1;
    std::string out;
};

// Runs relaydesk-cli with stdout captured and stderr into `errFile`.
CliRun RunCli(const std::string& args, const std::string& errFile)
{
    // Both tests skip when RELAYDESK_CLI is unset before calling here, so cli is non-null;
    // appending a null pointer to a std::string would be undefined.
    const char* cli = std::getenv("RELAYDESK_CLI");
    CliRun r;
    // The executable and the error file are single-quoted so paths with spaces survive the shell,
    // while args go in as given, so callers quote their own paths. Sending stderr to a file keeps
    // stdout pure JSON for parsing.
    std::string cmd = std::string("'") + cli + "' " + args + " 2>'" + errFile + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    // Loops until fread returns 0 and appends only the n bytes read, since the last chunk is
    // usually shorter than the 4096-byte buffer.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int status = pclose(p);
    // pclose returns a wait status; WEXITSTATUS is read only after a normal exit, and a child
    // killed by a signal reports -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

TEST(DumpTable, PrintsFieldsAndRecordsInFileOrder)
{
    if (!std::getenv("RELAYDESK_CLI"))
        GTEST_SKIP() << "RELAYDESK_CLI not set";
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    TMemTable t(rd::test::PeopleSchema());
    // This record tests escaping: non-ASCII text, an embedded quote and a CRLF inside the memo
    // must all come through the JSON unchanged.
    rd::test::AddPerson(t, "z1", "名前 \"q\"", 7, true, "line1\r\nline2");
    // An empty name and a null Seq come out as JSON null, like the note left unset, while the
    // false boolean stays false.
    rd::test::AddPerson(t, "a2", "", Variant(), false);
    t.SaveToFile(path);

    CliRun r = RunCli("dump-table '" + path + "'", dir / "err.txt");
    ASSERT_EQ(r.code, 0) << rd::test::ReadBytes(dir / "err.txt");
    auto expected = nlohmann::json::parse(R"({
      "fields": [{"name": "ID", "type": "text"}, {"name": "Name", "type": "text"},
                 {"name": "Seq", "type": "integer"}, {"name": "Active", "type": "boolean"},
                 {"name": "Note", "type": "memo"}],
      "records": [
        {"ID": "z1", "Name": "名前 \"q\"", "Seq": 7, "Active": true, "Note": "line1\r\nline2"},
        {"ID": "a2", "Name": null, "Seq": null, "Active": false, "Note": null}]})");
    // nlohmann::json objects are compared by their values, not by the key order in the text, so
    // the raw-text find checks below are what prove the order.
    EXPECT_EQ(nlohmann::json::parse(r.out), expected);
    // Keys keep the field order.
    EXPECT_LT(r.out.find("\"ID\""), r.out.find("\"Name\""));
    EXPECT_LT(r.out.find("\"Seq\""), r.out.find("\"Active\""));
}

TEST(DumpTable, DamagedFileFailsWithAClearMessage)
{
    if (!std::getenv("RELAYDESK_CLI"))
        GTEST_SKIP() << "RELAYDESK_CLI not set";
    rd::test::TempDir dir;
    const std::string path = dir / "bad.gbd";
    TMemTable t(rd::test::PeopleSchema());
    rd::test::AddPerson(t, "z1", "n", 1, true);
    std::string bytes = t.SaveToStream();
    // Dropping the last 5 bytes of a valid stream leaves a file shorter than its full content,
    // which dump-table must refuse.
    rd::test::WriteBytes(path, bytes.substr(0, bytes.size() - 5));

    CliRun r = RunCli("dump-table '" + path + "'", dir / "err.txt");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.empty());
    std::string err = rd::test::ReadBytes(dir / "err.txt");
    EXPECT_NE(err.find("テーブルファイルが壊れています。[" + path + "]"), std::string::npos) << err;

    // A missing file also exits with 1, and its message names the file.
    r = RunCli("dump-table '" + (dir / "missing.gbd") + "'", dir / "err.txt");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(rd::test::ReadBytes(dir / "err.txt").find("missing.gbd"), std::string::npos);
}
