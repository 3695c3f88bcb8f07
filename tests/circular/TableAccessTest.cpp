// How often a command reads and writes each table file: sending, receiving and confirming read
// every table at most once and write it back at most once, whatever the history holds; and a
// receive never keeps the user box while it waits for a local table that a send holds.
#include "EngineFixture.h"

#include "circular/Confirm.h"
#include "store/KeptReads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

namespace rd::enginetest {
namespace {

namespace f = folder;

std::string Normal(const std::string& path)
{
    return std::filesystem::path(path).lexically_normal().string();
}

// Counts per table file the reads of the whole file (an open whose first read starts at offset 0;
// a save compares from the file's end) and the write-backs (a sync of the table file itself).
// Syncs do nothing, as in QuickOps.
class CountingOps : public QuickOps {
public:
    int Open(const std::string& path, int flags, mode_t mode) override
    {
        const int fd = FileOps::Open(path, flags, mode);
        if (fd >= 0 && path.size() > 4 && path.compare(path.size() - 4, 4, ".gbd") == 0)
            open_[fd] = {Normal(path), false};
        return fd;
    }
    int Close(int fd) override
    {
        open_.erase(fd);
        return FileOps::Close(fd);
    }
    ssize_t PRead(int fd, void* buf, std::size_t n, off_t offset) override
    {
        const auto it = open_.find(fd);
        if (it != open_.end() && !it->second.read) {
            it->second.read = true;
            if (offset == 0)
                ++loads[it->second.path];
        }
        return FileOps::PRead(fd, buf, n, offset);
    }
    int Sync(int fd) override
    {
        const auto it = open_.find(fd);
        if (it != open_.end())
            ++saves[it->second.path];
        return 0;
    }
    void Reset()
    {
        loads.clear();
        saves.clear();
    }
    std::map<std::string, int> loads, saves;

private:
    struct OpenFile {
        std::string path;
        bool read = false;
    };
    std::map<int, OpenFile> open_;
};

class TableAccessTest : public EngineTest {
protected:
    TableAccessTest()
    {
        SetFileOps(&counting); // in place of the fixture's quick operations, until its end
    }
    // The tables read or written more often than `most` allows (default 1), as "path: n".
    static std::vector<std::string> Over(const std::map<std::string, int>& counts,
                                         const std::map<std::string, int>& most = {})
    {
        std::vector<std::string> over;
        for (const auto& [path, n] : counts) {
            const auto allowed = most.find(path);
            if (n > (allowed == most.end() ? 1 : allowed->second))
                over.push_back(path + ": " + std::to_string(n));
        }
        return over;
    }
    // A user's office with some history: circulars received, confirmed by everyone or not.
    void History(Office& office)
    {
        for (int i = 0; i < 3; ++i) {
            const std::string gbid = office.Send("sato", i % 2 == 1, {"tanaka", "suzuki"});
            ASSERT_FALSE(gbid.empty());
            clock.Advance(1);
            office.Login("tanaka").board->ReceiveCirculars();
            office.ConfirmAndForward("tanaka", gbid);
            if (i == 0) {
                office.Login("suzuki").board->ReceiveCirculars();
                office.ConfirmAndForward("suzuki", gbid);
            }
            clock.Advance(1);
        }
        office.Login("sato").board->ReceiveCirculars();
        office.Login("tanaka").board->ReceiveCirculars();
    }
    CountingOps counting;
};

TEST_F(TableAccessTest, SendingReadsEachTableOnceAndWritesItOnce)
{
    Office office({{"tanaka", "田中"}, {"sato", "佐藤"}, {"suzuki", "鈴木", true}});
    History(office);
    Client& me = office.Login("tanaka");
    me.folders->WorkFlowAdminSend = true; // a sequential circular also goes to suzuki as Bcc
    const std::string outbox = Normal(office.Local("tanaka", f::kOutbox, schema::kHeader));
    const std::string outboxFiles = Normal(office.Local("tanaka", f::kOutbox, schema::kAddFile));
    const std::string recipients = Normal(office.Local("tanaka", "", schema::kSendUser));
    for (const bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "broadcast");
        OutboxCircular c{.workFlowFlg = sequential,
                         .recipients = {{"sato", "佐藤"}, {"tanaka", "田中"}, {"suzuki", "鈴木"}},
                         .subject = "会議",
                         .remark = "本文",
                         .attachments = {}};
        clock.Advance(1);
        counting.Reset();
        const TCircularBoard::Sent sent = me.board->SaveAndSend(c);
        ASSERT_TRUE(sent.sent);
        EXPECT_EQ(Over(counting.loads), std::vector<std::string>{});
        // Stored before the first delivery, so that a kill never loses the circular, and again
        // once it is delivered and filed.
        EXPECT_EQ(Over(counting.saves, {{outbox, 2}, {outboxFiles, 2}, {recipients, 2}}), std::vector<std::string>{});

        // A circular saved earlier and sent from the outbox.
        clock.Advance(1);
        const std::string gbid = me.board->SaveToOutbox(c);
        ASSERT_FALSE(gbid.empty());
        counting.Reset();
        ASSERT_TRUE(me.board->SendOutbox(gbid));
        EXPECT_EQ(Over(counting.loads), std::vector<std::string>{});
        EXPECT_EQ(Over(counting.saves), std::vector<std::string>{});
    }
}

TEST_F(TableAccessTest, ReceivingReadsEachTableOnceAndWritesItOnce)
{
    Office office({{"tanaka", "田中"}, {"sato", "佐藤"}, {"suzuki", "鈴木"}});
    History(office);
    // What waits in sato's box: a new circular, and the confirmation that completes another,
    // which then moves from 回覧中 to 回覧済.
    const std::string open = office.Send("sato", false, {"tanaka", "suzuki"});
    clock.Advance(1);
    office.Login("tanaka").board->ReceiveCirculars();
    office.Login("suzuki").board->ReceiveCirculars();
    office.ConfirmAndForward("tanaka", open);
    clock.Advance(1);
    office.Send("tanaka", false, {"sato"});
    office.ConfirmAndForward("suzuki", open);

    Client& sato = office.Login("sato");
    counting.Reset();
    EXPECT_EQ(sato.board->ReceiveCirculars(), 1);
    EXPECT_EQ(Over(counting.loads), std::vector<std::string>{});
    EXPECT_EQ(Over(counting.saves), std::vector<std::string>{});
    const auto circulated = office.FolderGbids("sato", f::kCirculated);
    EXPECT_NE(std::find(circulated.begin(), circulated.end(), open), circulated.end());
    const auto circulating = office.FolderGbids("sato", f::kCirculating);
    EXPECT_EQ(std::find(circulating.begin(), circulating.end(), open), circulating.end());
}

TEST_F(TableAccessTest, ConfirmingReadsEachTableOnceAndWritesItOnce)
{
    Office office({{"tanaka", "田中"}, {"sato", "佐藤"}, {"suzuki", "鈴木"}});
    History(office);
    struct Prompts : CircularPrompts {
        bool ReadCheck(ReadCheckRequest& r) override
        {
            r.comment = "了解";
            return true;
        }
        bool AskForward(const std::string&) override { return true; }
        bool RouteChange(TRouteChange&) override { return false; }
    } prompts;
    for (const bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential, forwarded" : "broadcast");
        clock.Advance(1);
        const std::string gbid = office.Send("sato", sequential, {"tanaka", "suzuki"});
        ASSERT_FALSE(gbid.empty());
        Client& me = office.Login("tanaka");
        me.board->ReceiveCirculars();
        // As in the window: the folder is shown before the command.
        TShownFolder shown(me.folders->LocalCircularFolder());
        shown.Show(f::kUnconfirmed);
        TCircularCommands commands(*me.board, shown, prompts);
        counting.Reset();
        EXPECT_EQ(commands.ConfirmCircular(gbid, ConfirmMode::Confirm), CommandResult::Done);
        // Of a forwarded circular the user boxes take a check, the confirmation (which reaches
        // every participant before the circular goes on) and the next recipient's record, each in
        // its turn: only the local tables count here.
        auto local = [&](std::map<std::string, int> counts) {
            if (sequential)
                std::erase_if(counts, [&](const auto& c) { return c.first.rfind(Normal(office.server), 0) == 0; });
            return counts;
        };
        EXPECT_EQ(Over(local(counting.loads)), std::vector<std::string>{});
        EXPECT_EQ(Over(local(counting.saves)), std::vector<std::string>{});
        const auto confirmed = office.FolderGbids("tanaka", f::kConfirmed);
        EXPECT_NE(std::find(confirmed.begin(), confirmed.end(), gbid), confirmed.end());
        if (sequential) { // forwarded: suzuki has it now
            const auto box = Column(office.BoxRows("suzuki", schema::kHeader), field::kGbid);
            EXPECT_NE(std::find(box.begin(), box.end(), gbid), box.end());
        }
    }
}

// The command-line client runs each command on one circular in a fresh program: it shows the
// folder that holds the circular, then runs the command over it. Show and command together read
// each local table at most once and write it at most once.
TEST_F(TableAccessTest, CommandLineCommandsReadEachLocalTableOnce)
{
    Office office({{"tanaka", "田中"}, {"sato", "佐藤"}, {"suzuki", "鈴木"}});
    History(office);
    struct Prompts : CircularPrompts {
        bool ReadCheck(ReadCheckRequest& r) override
        {
            r.comment = "了解";
            return true;
        }
        bool AskForward(const std::string&) override { return true; }
        bool RouteChange(TRouteChange& route) override
        {
            route.Fuzai();
            return route.ConfirmSend();
        }
    } prompts;
    clock.Advance(1);
    const std::string broadcast = office.Send("sato", false, {"tanaka", "suzuki"});
    clock.Advance(1);
    const std::string sequential = office.Send("sato", true, {"tanaka", "suzuki"});
    clock.Advance(1);
    const std::string routed = office.Send("sato", true, {"tanaka", "suzuki"});
    office.Login("tanaka").board->ReceiveCirculars();
    enum class Run { Confirm, Clear, Route, Delete };
    struct Case {
        const char* what;
        const char* user;
        std::string gbid;
        const char* folder; // shown
        Run run;
        Answer answer;      // to the question the command asks, if any
        const char* endsIn; // the folder that holds the circular afterwards (the shown one: still)
    } cases[] = {
        {"confirm", "tanaka", broadcast, f::kUnconfirmed, Run::Confirm, Answer::Yes, f::kConfirmed},
        {"clear", "tanaka", broadcast, f::kConfirmed, Run::Clear, Answer::Yes, f::kUnconfirmed},
        {"confirm and forward", "tanaka", sequential, f::kUnconfirmed, Run::Confirm, Answer::Yes, f::kConfirmed},
        {"route", "sato", routed, f::kCirculating, Run::Route, Answer::Ok, f::kCirculating},
        {"delete", "tanaka", broadcast, f::kUnconfirmed, Run::Delete, Answer::Yes, f::kTrash},
        {"delete for good", "tanaka", broadcast, f::kTrash, Run::Delete, Answer::Yes, nullptr},
    };
    auto run = [](TCircularCommands& commands, const Case& c) {
        switch (c.run) {
        case Run::Confirm:
            return commands.ConfirmCircular(c.gbid, ConfirmMode::Confirm);
        case Run::Clear:
            return commands.ConfirmCircular(c.gbid, ConfirmMode::Clear);
        case Run::Route:
            return commands.ChangeRoute(c.gbid);
        case Run::Delete:
            break;
        }
        return commands.DeleteSelected({c.gbid});
    };
    auto local = [&](std::map<std::string, int> counts) {
        std::erase_if(counts, [&](const auto& c) { return c.first.rfind(Normal(office.server), 0) == 0; });
        return counts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client& me = office.Login(c.user);
        me.face.QueueAnswer(c.answer);
        clock.Advance(1);
        counting.Reset();
        {
            KeptReads kept;
            TShownFolder shown(me.folders->LocalCircularFolder());
            ASSERT_TRUE(shown.ShowIfHolding(c.folder, c.gbid));
            TCircularCommands commands(*me.board, shown, prompts);
            EXPECT_EQ(run(commands, c), CommandResult::Done);
        }
        EXPECT_EQ(Over(local(counting.loads)), std::vector<std::string>{});
        EXPECT_EQ(Over(local(counting.saves)), std::vector<std::string>{});
        auto holds = [&](const char* folder) {
            const auto gbids = office.FolderGbids(c.user, folder);
            return std::find(gbids.begin(), gbids.end(), c.gbid) != gbids.end();
        };
        EXPECT_EQ(holds(c.folder), c.endsIn && std::string(c.endsIn) == c.folder);
        if (c.endsIn) {
            EXPECT_TRUE(holds(c.endsIn));
        }
    }
    // The confirmed sequential circular went on to its next recipient.
    const auto box = Column(office.BoxRows("suzuki", schema::kHeader), field::kGbid);
    EXPECT_NE(std::find(box.begin(), box.end(), sequential), box.end());
}

// A send holds the local recipient table while it delivers, also into its author's own box; a
// receive of another program of the same user lets that box go while it waits, and takes it again
// without reading it again while nothing changed it.
TEST_F(TableAccessTest, ReceiveLetsTheBoxGoWhileTheLocalTablesAreHeld)
{
    Office office({{"tanaka", "田中"}, {"sato", "佐藤"}});
    const std::string gbid = office.Send("sato", false, {"tanaka"});
    ASSERT_FALSE(gbid.empty());
    Client& me = office.Login("tanaka");
    HeldFile sending = OpenWithRetry(office.Local("tanaka", "", schema::kSendUser), 1);
    // The receive waits through the clock: at its first wait the test takes the box, at its third
    // the send ends.
    std::promise<void> waiting, goOn;
    std::future<void> mayGoOn = goOn.get_future();
    int waits = 0;
    Clock::SetSleeper([&](std::chrono::milliseconds) {
        if (++waits == 1) {
            waiting.set_value();
            mayGoOn.wait();
        }
        if (waits == 3)
            sending.Close();
    });
    counting.Reset();
    auto receiving = std::async(std::launch::async, [&] { return me.board->ReceiveCirculars(); });
    waiting.get_future().wait();
    {
        // Taken while the receive waits; a receive that kept the box would let this time out.
        HeldFile box = OpenWithRetry(office.Box("tanaka", schema::kHeader), 1);
        EXPECT_TRUE(box.IsOpen());
    }
    goOn.set_value();
    EXPECT_EQ(receiving.get(), 1);
    Clock::SetSleeper([](std::chrono::milliseconds) {});
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(Over(counting.loads), std::vector<std::string>{}); // four tries, each table read once
    EXPECT_EQ(office.FolderGbids("tanaka", f::kUnconfirmed), std::vector<std::string>{gbid});
    EXPECT_TRUE(office.BoxEmpty("tanaka"));
}

// While another program keeps the local tables, a receive gives up once the hold period has
// passed on the clock, having read the box once; everything stays in the box for the next one.
TEST_F(TableAccessTest, ReceiveGivesUpAfterTheHoldPeriodHavingReadTheBoxOnce)
{
    Office office({{"tanaka", "田中"}, {"sato", "佐藤"}});
    const std::string gbid = office.Send("sato", false, {"tanaka"});
    ASSERT_FALSE(gbid.empty());
    Client& me = office.Login("tanaka");
    HeldFile sending = OpenWithRetry(office.Local("tanaka", "", schema::kSendUser), 1);
    clock.Reset();
    counting.Reset();
    EXPECT_EQ(me.board->ReceiveCirculars(), 0);
    EXPECT_GE(clock.ElapsedMs(), HoldRetrySeconds() * 1000LL);
    EXPECT_LT(clock.ElapsedMs(), HoldRetrySeconds() * 1000LL + 1000);
    EXPECT_EQ(Over(counting.loads), std::vector<std::string>{});
    const auto texts = me.face.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().rfind("接続タイムアウトになりました。[", 0), 0u) << texts.back();
    EXPECT_NE(texts.back().find(schema::kSendUser), std::string::npos) << texts.back();
    EXPECT_FALSE(office.BoxEmpty("tanaka"));
    sending.Close();
    EXPECT_EQ(me.board->ReceiveCirculars(), 1);
    EXPECT_EQ(office.FolderGbids("tanaka", f::kUnconfirmed), std::vector<std::string>{gbid});
}

} // namespace
} // namespace rd::enginetest
