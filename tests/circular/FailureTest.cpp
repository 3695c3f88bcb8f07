// A write, sync or rename that fails (or a process that dies there) at any step of sending,
// receiving or saving loses no circular and no recipient record: after the failed command and a
// clean repetition, every user's folders, tables and user box hold what a run without the failure
// leaves.
#include "EngineFixture.h"
#include "support/InjectingOps.h"

#include "circular/Confirm.h"
#include "store/Fields.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <set>
#include <algorithm>

namespace rd::enginetest {
namespace {

using Snapshot = std::map<std::string, std::vector<Row>>;

Snapshot Take(const Office& o, const std::string& id)
{
    Snapshot s;
    for (const auto& f : CircularFolders())
        for (const char* t : {schema::kHeader, schema::kAddFile})
            s[std::string(f.name) + "/" + t] = o.LocalRows(id, f.name, t);
    for (const char* t : {schema::kHeader, schema::kSendUser, schema::kSendUserBcc})
        s[t] = o.LocalRows(id, "", t);
    for (const auto& t : UserBoxTables())
        s["box/" + t] = o.BoxRows(id, t.c_str());
    return s;
}

std::set<std::string> CirculatingOrDone(const Snapshot& s)
{
    std::set<std::string> ids;
    for (const char* f : {folder::kCirculating, folder::kCirculated})
        for (const auto& r : s.at(std::string(f) + "/" + schema::kHeader))
            ids.insert(r.at("gbid"));
    return ids;
}

// The attachment records of the circulars the folder's header table holds: a record whose
// header is gone (its save failed after the header's went through) is invisible, not lost.
std::vector<Row> Visible(const Snapshot& s, const std::string& name)
{
    const std::string folderName = name.substr(0, name.find('/'));
    std::set<std::string> headers;
    for (const auto& r : s.at(folderName + "/" + schema::kHeader))
        headers.insert(r.at("gbid"));
    std::vector<Row> rows;
    for (const auto& r : s.at(name))
        if (headers.count(r.at("gbid")))
            rows.push_back(r);
    return rows;
}

// Equal, except that a circular whose move between 回覧中 and 回覧済 failed may stand in the
// other one (or both) until its next change, and that attachment records of no header are
// ignored: neither is a loss.
void ExpectNothingLost(const Snapshot& got, const Snapshot& want, const std::string& who)
{
    SCOPED_TRACE(who);
    for (const auto& [name, rows] : want) {
        if (name.rfind(folder::kCirculating, 0) == 0 || name.rfind(folder::kCirculated, 0) == 0)
            continue;
        const bool folderAttachments = name.find('/') != std::string::npos && name.rfind("box/", 0) != 0 &&
                                       name.find(schema::kAddFile) != std::string::npos;
        if (folderAttachments)
            EXPECT_EQ(Visible(got, name), Visible(want, name)) << name;
        else
            EXPECT_EQ(got.at(name), rows) << name;
    }
    EXPECT_EQ(CirculatingOrDone(got), CirculatingOrDone(want));
}

using Kind = QuickFaultyOps::Kind;
const char* Name(Kind k)
{
    return k == Kind::Write ? "write" : k == Kind::Sync ? "sync" : k == Kind::Rename ? "rename" : "removal";
}

struct Scenario {
    std::vector<UserSpec> users;
    std::function<void(Office&)> before; // logs in every client it uses
    std::function<void(Office&)> op;     // the command that fails
    std::function<void(Office&)> after;  // the clean repetition and what follows
    std::vector<std::string> watched;    // whose state is compared
};

class FailureTest : public EngineTest {
protected:
    // Runs `command` with the n-th operation of a kind failing (or the process ending there);
    // true when the command reached it.
    bool WithFault(Kind kind, int n, bool stop, const std::function<void()>& command)
    {
        QuickFaultyOps ops(kind, n, stop);
        if (stop) {
            pid_t child = ::fork();
            if (child == 0) {
                SetFileOps(&ops);
                command();
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status));
            return WIFEXITED(status) && WEXITSTATUS(status) == QuickFaultyOps::kStoppedExitCode;
        }
        SetFileOps(&ops);
        command();
        SetFileOps(&quickOps);
        return ops.Count() >= n;
    }

    // How many operations of a kind `command` does on a copy of `prepared` when nothing fails:
    // the fault points a loop below must reach, one by one.
    int CleanCount(Kind kind, const Office& prepared, long long start, const std::function<void(Office&)>& command,
                   const std::function<void(Office&)>& ready = {})
    {
        Office o(prepared, true);
        clock.SetElapsedMs(start);
        if (ready)
            ready(o);
        QuickFaultyOps ops(kind, 0, false);
        SetFileOps(&ops);
        command(o);
        SetFileOps(&quickOps);
        return ops.Count();
    }

    // Every fault point a command reaches when nothing fails is tried, and a command that
    // changes tables reaches some: a write path that bypasses the injected file operations fails
    // here instead of passing unseen.
    void ExpectEveryPointTried(Kind kind, int tried, int clean)
    {
        if (HasFailure())
            return;
        if (kind == Kind::Write || kind == Kind::Sync) {
            EXPECT_GT(clean, 0) << Name(kind);
        }
        EXPECT_EQ(tried, clean) << Name(kind);
    }

    // Fails the n-th operation of a kind, for n = 1, 2, ... until the command no longer reaches
    // it; with `stop` the process doing the command dies there instead. Every run starts from a
    // copy of one prepared office.
    void EveryFault(const Scenario& s, bool stop)
    {
        clock.Reset();
        Office prepared(s.users);
        s.before(prepared);
        const long long start = clock.ElapsedMs();
        std::map<std::string, Snapshot> want;
        {
            Office o(prepared, true);
            clock.SetElapsedMs(start);
            s.op(o);
            s.after(o);
            for (const auto& id : s.watched)
                want[id] = Take(o, id);
        }
        // Removals only as kill points: a journal's removal need not be durable, so the process
        // dying there must lose nothing either.
        std::vector<Kind> kinds = {Kind::Write, Kind::Sync, Kind::Rename};
        if (stop)
            kinds.push_back(Kind::Unlink);
        for (Kind kind : kinds) {
            const int clean = CleanCount(kind, prepared, start, s.op);
            int tried = 0;
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(stop ? "stop at " : "fail at ") + Name(kind) + " " + std::to_string(n));
                Office o(prepared, true);
                clock.SetElapsedMs(start);
                const bool hit = WithFault(kind, n, stop, [&] { s.op(o); });
                s.after(o);
                for (const auto& id : s.watched)
                    ExpectNothingLost(Take(o, id), want.at(id), id);
                if (!hit || HasFailure())
                    break;
                ++tried;
            }
            ExpectEveryPointTried(kind, tried, clean);
        }
    }
};

const std::vector<UserSpec> kUsers = {{"author", "作成者"}, {"a", "甲"}, {"b", "乙"}, {"x", "管理者", true}};

// Each user receives once, which creates the user box.
void ReceiveEach(Office& o, std::initializer_list<const char*> ids)
{
    for (const char* id : ids)
        o.Login(id).board->ReceiveCirculars();
}

// The author sends a broadcast (with an attachment) and a sequential circular (Bcc to x); b
// receives and confirms the broadcast. Then a receives.
Scenario RecipientReceive()
{
    Scenario s;
    s.users = kUsers;
    s.before = [](Office& o) {
        ReceiveEach(o, {"author", "a", "b", "x"});
        o.Login("author").folders->WorkFlowAdminSend = true;
        std::string broadcast = o.Send("author", false, {"a", "b"}, {"//fs/share/a.txt"}, "一斉");
        o.Send("author", true, {"a", "b"}, {}, "順次");
        o.Login("b").board->ReceiveCirculars();
        o.ConfirmAndForward("b", broadcast);
    };
    s.op = [](Office& o) { o.Login("a").board->ReceiveCirculars(); };
    s.after = [](Office& o) { o.Login("a").board->ReceiveCirculars(); };
    s.watched = {"a"};
    return s;
}

// Both recipients have confirmed; the author's receive moves the circular to 回覧済.
Scenario AuthorReceive()
{
    Scenario s;
    s.users = kUsers;
    s.before = [](Office& o) {
        ReceiveEach(o, {"author", "a", "b"});
        std::string gbid = o.Send("author", false, {"a", "b"}, {"//fs/share/a.txt"});
        for (const char* id : {"a", "b"}) {
            o.Login(id).board->ReceiveCirculars();
            o.ConfirmAndForward(id, gbid);
        }
    };
    s.op = [](Office& o) { o.Login("author").board->ReceiveCirculars(); };
    s.after = s.op;
    s.watched = {"author"};
    return s;
}

// Two circulars wait in the outbox; sending fails; the author sends again and everyone receives.
Scenario Sending()
{
    Scenario s;
    s.users = kUsers;
    s.before = [](Office& o) {
        ReceiveEach(o, {"author", "a", "b", "x"});
        Client& author = o.Login("author");
        author.folders->WorkFlowAdminSend = true;
        ASSERT_FALSE(
            author.board->SaveToOutbox({false, {{"a", "甲"}, {"b", "乙"}}, "一斉", "本文", {"//fs/a"}, {}}).empty());
        ASSERT_FALSE(author.board->SaveToOutbox({true, {{"b", "乙"}, {"a", "甲"}}, "順次", "本文", {}, {}}).empty());
    };
    s.op = [](Office& o) { o.Login("author").board->SendOutbox(); };
    s.after = [](Office& o) {
        o.Login("author").board->SendOutbox();
        ReceiveEach(o, {"a", "b", "x", "author"});
    };
    s.watched = {"author", "a", "b", "x"};
    return s;
}

// Answers the confirmation dialog with a comment and forwards to the next recipient.
class ForwardingPrompts : public CircularPrompts {
public:
    bool ReadCheck(ReadCheckRequest& r) override
    {
        r.comment = "確認しました。";
        return true;
    }
    bool AskForward(const std::string&) override { return true; }
    bool RouteChange(TRouteChange&) override { return false; }
};

// The user confirms the circular he holds (in 未確認, or again in 確認済) with the confirmation
// command, which forwards a sequential circular to the next recipient.
void ConfirmTheCircular(Office& o, const std::string& id)
{
    Client& c = o.Login(id);
    TShownFolder shown(c.folders->LocalCircularFolder());
    ForwardingPrompts prompts;
    TCircularCommands commands(*c.board, shown, prompts);
    for (const char* f : {folder::kUnconfirmed, folder::kConfirmed}) {
        const auto rows = o.LocalRows(id, f, schema::kHeader);
        if (rows.empty())
            continue;
        const std::string gbid = rows.front().at("gbid");
        shown.Show(f);
        ASSERT_TRUE(shown.LocateCircular(gbid));
        commands.ConfirmCircular(gbid, ConfirmMode::Confirm);
        return;
    }
}

// A sequential circular author → a → b, a Bcc copy to x: a confirms, which forwards it to b. The
// clean repetition receives and confirms again (or for the first time), b confirms, everyone receives.
Scenario Confirming()
{
    Scenario s;
    s.users = kUsers;
    s.before = [](Office& o) {
        ReceiveEach(o, {"author", "a", "b", "x"});
        Client& author = o.Login("author");
        author.folders->WorkFlowAdminSend = true; // x, the administrator, gets a Bcc copy
        ASSERT_FALSE(author.board->SaveToOutbox({true, {{"a", "甲"}, {"b", "乙"}}, "順次", "本文", {}, {}}).empty());
        ASSERT_TRUE(author.board->SendOutbox());
        o.Login("a").board->ReceiveCirculars();
    };
    s.op = [](Office& o) { ConfirmTheCircular(o, "a"); };
    s.after = [](Office& o) {
        // A confirmation that reached the server but not the local copy is refused as a stale
        // copy until the user receives.
        ReceiveEach(o, {"a"});
        ConfirmTheCircular(o, "a");
        // b confirms too: his record carries his delivery to everyone, also where a failed
        // forward could not push it.
        ReceiveEach(o, {"b"});
        ConfirmTheCircular(o, "b");
        ReceiveEach(o, {"author", "a", "b"});
    };
    s.watched = {"author", "a", "b"};
    return s;
}

// The author marks a, who holds the sequential circular author → a → b, as absent in the route
// change dialog, which forwards it to b.
class AbsentPrompts : public ForwardingPrompts {
public:
    bool RouteChange(TRouteChange& route) override
    {
        route.Fuzai();
        return true;
    }
};

void MarkFirstAbsent(Office& o, const std::string& id)
{
    Client& c = o.Login(id);
    TShownFolder shown(c.folders->LocalCircularFolder());
    AbsentPrompts prompts;
    TCircularCommands commands(*c.board, shown, prompts);
    const auto rows = o.LocalRows(id, folder::kCirculating, schema::kHeader);
    ASSERT_FALSE(rows.empty());
    shown.Show(folder::kCirculating);
    ASSERT_TRUE(shown.LocateCircular(rows.front().at("gbid")));
    commands.ChangeRoute(rows.front().at("gbid"));
}

// After an interrupted confirmation or route change and one receive of its user (then everyone
// receives): every participant holds the same recipient records of each circular, a record
// marked delivered stands for a circular its recipient has, no user box keeps anything, and a
// sequential circular whose delivered recipients have all confirmed has gone on.
void ExpectCopiesAgree(const Office& o, const std::vector<std::string>& ids)
{
    std::map<std::string, std::pair<std::string, std::vector<Row>>> first; // gbid: (holder, records)
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(o.BoxEmpty(id));
        std::map<std::string, std::vector<Row>> mine;
        for (const auto& r : o.LocalRows(id, "", schema::kSendUser))
            mine[r.at("gbid")].push_back(r);
        for (auto& [gbid, records] : mine) {
            std::sort(records.begin(), records.end());
            auto [it, fresh] = first.emplace(gbid, std::make_pair(id, records));
            if (!fresh) {
                EXPECT_EQ(records, it->second.second) << gbid << ": " << id << " and " << it->second.first;
            }
        }
    }
    for (const auto& [gbid, held] : first) {
        SCOPED_TRACE(gbid);
        bool waiting = false, undelivered = false;
        for (const auto& r : held.second) {
            const bool delivered = r.at("KairanFlg") == "1";
            const std::string& to = r.at("SendUserID");
            if (delivered && std::find(ids.begin(), ids.end(), to) != ids.end()) {
                bool has = false;
                for (const auto& f : CircularFolders())
                    for (const auto& h : o.LocalRows(to, f.name, schema::kHeader))
                        has = has || h.at("gbid") == gbid;
                EXPECT_TRUE(has) << to << " is marked delivered but has no copy";
            }
            if (r.at("CheckDate").empty())
                (delivered ? waiting : undelivered) = true;
        }
        EXPECT_FALSE(undelivered && !waiting) << "stalled: nobody holds it unconfirmed";
    }
}

// A full disk, an I/O error or a short write at any write, space reservation or sync of a
// command: either the command reports the failure with the system's message, or it did exactly
// what it does without the fault. Every table still opens, and after a clean repetition nothing
// is lost.
using test::FaultMode;
using test::InjectingOps;
using test::kFaultModes;

// Every table file below the office opens.
void ExpectEveryTableOpens(const Office& o)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(o.root)) {
        if (entry.path().extension() != ".gbd")
            continue;
        TMemTable t;
        EXPECT_NO_THROW(TFileDataSet(t).LoadPlain(entry.path().string())) << entry.path();
    }
}

// The error boxes every client has shown.
std::string ErrorTexts(Office& o)
{
    std::string texts;
    for (auto& [id, client] : o.clients)
        for (const auto& shown : client->face.shown)
            if (shown.kind == MessageKind::Error)
                texts += shown.text + "\n";
    return texts;
}

int faultPointsTried = 0;

class FaultInjectionTest : public FailureTest {
protected:
    void EveryInjectedFault(const Scenario& s)
    {
        clock.Reset();
        Office prepared(s.users);
        s.before(prepared);
        const long long start = clock.ElapsedMs();
        std::map<std::string, Snapshot> right, want;
        {
            Office o(prepared, true);
            clock.SetElapsedMs(start);
            s.op(o);
            for (const auto& id : s.watched)
                right[id] = Take(o, id);
            s.after(o);
            for (const auto& id : s.watched)
                want[id] = Take(o, id);
        }
        {
            SCOPED_TRACE("every write short");
            Office o(prepared, true);
            clock.SetElapsedMs(start);
            InjectingOps ops(InjectingOps::Point::Write, 0, 0, false);
            ops.AllShort();
            SetFileOps(&ops);
            s.op(o);
            SetFileOps(&quickOps);
            EXPECT_EQ(ErrorTexts(o), "");
            for (const auto& id : s.watched)
                EXPECT_EQ(Take(o, id), right.at(id)) << id;
        }
        for (const FaultMode& mode : kFaultModes) {
            int clean = 0;
            {
                Office o(prepared, true);
                clock.SetElapsedMs(start);
                InjectingOps counting(mode.point, 0, 0, false);
                SetFileOps(&counting);
                s.op(o);
                SetFileOps(&quickOps);
                clean = counting.Count();
            }
            // Every table save writes, reserves its space and syncs.
            EXPECT_GT(clean, 0) << mode.name;
            int tried = 0;
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(mode.name) + " " + std::to_string(n));
                Office o(prepared, true);
                clock.SetElapsedMs(start);
                InjectingOps ops(mode.point, n, mode.error, mode.shortFirst);
                SetFileOps(&ops);
                s.op(o);
                SetFileOps(&quickOps);
                if (!ops.Hit()) {
                    EXPECT_EQ(tried, clean) << mode.name;
                    break;
                }
                ++tried;
                ++faultPointsTried;
                const std::string errors = ErrorTexts(o);
                const bool reported = errors.find(std::strerror(mode.error)) != std::string::npos;
                if (!reported) {
                    for (const auto& id : s.watched)
                        EXPECT_EQ(Take(o, id), right.at(id))
                            << id << ": a fault changed the result unreported; " << errors;
                }
                ExpectEveryTableOpens(o);
                s.after(o);
                for (const auto& id : s.watched)
                    ExpectNothingLost(Take(o, id), want.at(id), id);
                if (HasFailure())
                    return;
            }
        }
    }
    static void TearDownTestSuite() { std::printf("fault points tried: %d\n", faultPointsTried); }
};

TEST_F(FaultInjectionTest, SendingReportsEveryFault)
{
    EveryInjectedFault(Sending());
}
TEST_F(FaultInjectionTest, ReceivingReportsEveryFault)
{
    EveryInjectedFault(RecipientReceive());
}
TEST_F(FaultInjectionTest, MovingToCirculatedReportsEveryFault)
{
    EveryInjectedFault(AuthorReceive());
}
TEST_F(FaultInjectionTest, ConfirmingReportsEveryFault)
{
    EveryInjectedFault(Confirming());
}

TEST_F(FailureTest, ReceivingLosesNothingWhenAWriteFails)
{
    EveryFault(RecipientReceive(), false);
}
TEST_F(FailureTest, ReceivingLosesNothingWhenTheProcessDies)
{
    EveryFault(RecipientReceive(), true);
}
TEST_F(FailureTest, MovingToCirculatedLosesNothingWhenAWriteFails)
{
    EveryFault(AuthorReceive(), false);
}
TEST_F(FailureTest, SendingLosesNothingWhenAWriteFails)
{
    EveryFault(Sending(), false);
}
TEST_F(FailureTest, SendingLosesNothingWhenTheProcessDies)
{
    EveryFault(Sending(), true);
}

// Killed or failed at every write, sync, rename and removal of a confirmation (with its forward)
// and of a route change: the user's next receive finishes what was left.
TEST_F(FailureTest, InterruptedConfirmationAndRouteChangeHealAtTheNextReceive)
{
    Scenario confirming = Confirming();
    Scenario routing = confirming;
    routing.op = [](Office& o) { MarkFirstAbsent(o, "author"); };
    const std::vector<std::pair<const char*, Scenario*>> cases = {{"a", &confirming}, {"author", &routing}};
    for (const auto& [actor, scenario] : cases) {
        SCOPED_TRACE(actor);
        clock.Reset();
        Office prepared(scenario->users);
        scenario->before(prepared);
        const long long start = clock.ElapsedMs();
        for (bool stop : {false, true}) {
            for (Kind kind : {Kind::Write, Kind::Sync, Kind::Rename, Kind::Unlink}) {
                for (int n = 1;; ++n) {
                    SCOPED_TRACE(std::string(stop ? "stop at " : "fail at ") + Name(kind) + " " + std::to_string(n));
                    Office o(prepared, true);
                    clock.SetElapsedMs(start);
                    const bool hit = WithFault(kind, n, stop, [&o, s = scenario] { s->op(o); });
                    ReceiveEach(o, {actor});
                    ReceiveEach(o, {"author", "a", "b", "x"});
                    ExpectCopiesAgree(o, {"author", "a", "b", "x"});
                    if (!hit || HasFailure())
                        break;
                }
            }
        }
    }
}

TEST_F(FailureTest, ReplacingAnOutboxCircularKeepsTheOldOrTheNewOneWhole)
{
    clock.Reset();
    Office prepared(kUsers);
    std::string old = prepared.Login("author").board->SaveToOutbox(
        {false, {{"a", "甲"}, {"b", "乙"}}, "旧", "本文", {"//fs/old"}, {}});
    ASSERT_FALSE(old.empty());
    auto replace = [&](Office& o) {
        return o.Login("author").board->SaveToOutbox(
            {false, {{"a", "甲"}, {"b", "乙"}, {"x", "管理者"}}, "新", "本文", {"//fs/new1", "//fs/new2"}, old});
    };
    for (Kind kind : {Kind::Write, Kind::Sync, Kind::Rename}) {
        const int clean = CleanCount(
            kind, prepared, 1000, [&](Office& o) { replace(o); }, [](Office& o) { o.Login("author"); });
        int tried = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(Name(kind)) + " " + std::to_string(n));
            Office o(prepared, true);
            clock.SetElapsedMs(1000);
            o.Login("author");
            std::string fresh;
            const bool hit = WithFault(kind, n, false, [&] { fresh = replace(o); });
            const std::map<std::string, std::pair<int, int>> expected = {{"旧", {2, 1}}, {"新", {3, 2}}};
            auto headers = o.LocalRows("author", folder::kOutbox, schema::kHeader);
            ASSERT_FALSE(headers.empty());
            auto recipients = o.LocalRows("author", "", schema::kSendUser);
            auto files = o.LocalRows("author", folder::kOutbox, schema::kAddFile);
            for (const auto& h : headers) {
                SCOPED_TRACE(h.at("Subject"));
                auto [wantRecipients, wantFiles] = expected.at(h.at("Subject"));
                auto countOf = [&](const std::vector<Row>& rows) {
                    return std::count_if(rows.begin(), rows.end(),
                                         [&](const Row& r) { return r.at("gbid") == h.at("gbid"); });
                };
                EXPECT_EQ(countOf(recipients), wantRecipients);
                EXPECT_EQ(countOf(files), wantFiles);
            }
            if (!fresh.empty()) {
                EXPECT_EQ(Column(headers, field::kGbid), (std::vector<std::string>{fresh}));
            }
            if (!hit || HasFailure())
                break;
            ++tried;
        }
        ExpectEveryPointTried(kind, tried, clean);
    }
}

} // namespace
} // namespace rd::enginetest
