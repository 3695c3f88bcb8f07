// Confirming, forwarding, route changes, lock files and deleting, through the commands the window
// and the command-line client share, with clients of one office in one process.
#include "EngineFixture.h"

#include "circular/Confirm.h"
#include "circular/Locks.h"
#include "circular/Groups.h"
#include "circular/Move.h"
#include "util/Paths.h"
#include "util/Codec.h"
#include "util/NetPaths.h"
#include "store/Fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

namespace rd::enginetest {
namespace {

namespace f = folder;

// Answers the dialogs as a script says and records what was asked.
class ScriptedPrompts : public CircularPrompts {
public:
    // When set, this text replaces whatever the dialog opens with on every read check; after
    // reset() the dialog keeps the text InitialReadComment derives from the stored comment and the
    // edit mode.
    std::optional<std::string> comment; // typed into the confirmation dialog; else its default
    std::string readComment = "確認しました。";
    // Each entry is copied before ReadCheck overwrites its comment, so tests see the text the
    // dialog was opened with.
    std::vector<ReadCheckRequest> readChecks;
    std::vector<std::string> forwardQuestions;
    // Answers are consumed front first, one per question.
    std::deque<bool> forwardAnswers;                       // default "送 付"
    // Each step runs once, in queue order; its return value stands for the dialog's OK (true) or
    // cancel (false).
    std::deque<std::function<bool(TRouteChange&)>> routes; // default: cancel

    // Returns true in every case, so in these tests the confirmation dialog is never cancelled.
    bool ReadCheck(ReadCheckRequest& r) override
    {
        readChecks.push_back(r);
        r.comment = comment ? *comment : InitialReadComment(r.comment, r.editMode, readComment);
        return true;
    }
    bool AskForward(const std::string& name) override
    {
        forwardQuestions.push_back(name);
        if (forwardAnswers.empty())
            return true;
        bool a = forwardAnswers.front();
        forwardAnswers.pop_front();
        return a;
    }
    // With no step queued, the dialog counts as cancelled.
    bool RouteChange(TRouteChange& route) override
    {
        if (routes.empty())
            return false;
        auto step = routes.front();
        routes.pop_front();
        return step(route);
    }
};

// One user's desk: his client, the folder he looks at and the commands over it.
struct Desk {
    // The constructor needs the fields in their declared order: commands takes references to shown
    // and prompts, so both must already exist when commands is built.
    Desk(Office& office, const std::string& id, bool admin = false)
        : client(office.Login(id)), shown(client.folders->LocalCircularFolder()),
          commands(*client.board, shown, prompts)
    {
        commands.SetAdminRights(admin);
    }
    // Receiving first makes the local copy current, so the command does not work on a stale copy.
    CommandResult Confirm(const std::string& gbid, ConfirmMode mode = ConfirmMode::Confirm)
    {
        client.board->ReceiveCirculars();
        return ConfirmAsIs(gbid, mode);
    }
    // Without receiving first.
    CommandResult ConfirmAsIs(const std::string& gbid, ConfirmMode mode = ConfirmMode::Confirm)
    {
        // The circular is looked up in 未確認 and then in 確認済, and the folder where it is found stays
        // shown, so the command works on that folder; if it is in neither, nothing is called.
        for (const char* folder : {f::kUnconfirmed, f::kConfirmed}) {
            shown.Show(folder);
            if (shown.LocateCircular(gbid))
                return commands.ConfirmCircular(gbid, mode);
        }
        return CommandResult::Nothing;
    }
    // The step is queued before ChangeRoute runs, because the command takes it from
    // prompts.RouteChange while it runs.
    CommandResult Route(const std::string& gbid, std::function<bool(TRouteChange&)> step)
    {
        prompts.routes.push_back(std::move(step));
        shown.Show(f::kCirculating);
        return commands.ChangeRoute(gbid);
    }
    Client& client;
    TShownFolder shown;
    ScriptedPrompts prompts;
    TCircularCommands commands;
};

// Returns the rows of the user's local recipient table that belong to one circular.
std::vector<Row> Records(Office& office, const std::string& id, const std::string& gbid)
{
    std::vector<Row> rows;
    for (auto& r : office.LocalRows(id, "", schema::kSendUser))
        if (r["gbid"] == gbid)
            rows.push_back(r);
    // SendSeq is compared as a number, so 10 sorts after 9 and not before 2.
    std::sort(rows.begin(), rows.end(),
              [](auto& a, auto& b) { return std::stoi(a["SendSeq"]) < std::stoi(b["SendSeq"]); });
    return rows;
}

class ConfirmTest : public EngineTest {
protected:
    // The computer name is read through this lambda, so a test can change pc between lock attempts
    // to act as another machine.
    ConfirmTest()
    {
        NetSources sources{};
        sources.computerName = [this] { return pc; };
        SetNetSources(sources);
    }
    ~ConfirmTest() override { SetNetSources({}); }
    std::string pc = "PC01";
    // adm is the only user with the admin flag set.
    Office office{{{"x", "作成者"}, {"a", "甲"}, {"b", "乙"}, {"c", "丙"}, {"adm", "管理", true}}};
};

TEST_F(ConfirmTest, FindOwnRecordPicksTheOccurrenceByMode)
{
    // The user stands twice; delivered and confirmed as given.
    struct Case {
        // The second occurrence is stored under the ID "ME", so a case where seq 3 is chosen shows
        // the ID matches regardless of case.
        std::vector<std::pair<bool, bool>> own; // (delivered, confirmed) of his two occurrences
        ConfirmMode mode;
        // 0 means FindOwnRecord must report no record; that happens in the last case, where
        // neither occurrence was delivered.
        int expectedSeq; // 0: none
    } cases[] = {
        {{{true, false}, {false, false}}, ConfirmMode::Confirm, 1},
        {{{true, true}, {true, false}}, ConfirmMode::Confirm, 3},
        {{{true, true}, {true, true}}, ConfirmMode::Confirm, 3}, // all confirmed: the last (comment edit)
        {{{true, true}, {true, false}}, ConfirmMode::Clear, 1},
        {{{true, false}, {true, false}}, ConfirmMode::Clear, 1}, // none confirmed: the first
        {{{true, true}, {true, true}}, ConfirmMode::Clear, 3},
        {{{false, false}, {false, false}}, ConfirmMode::Confirm, 0},
    };
    for (const auto& c : cases) {
        TMemTable t(schema::FieldsOf(schema::kSendUser));
        int seq = 0;
        auto add = [&](const std::string& id, bool delivered, bool confirmed) {
            t.Append();
            t.FieldByName(field::kGbid).SetAsString("g");
            t.FieldByName(field::kSendSeq).SetAsInteger(++seq);
            t.FieldByName(field::kSendUserID).SetAsString(id);
            t.FieldByName(field::kKairanFlg).SetAsBoolean(delivered);
            // A non-empty check date marks a record as confirmed.
            t.FieldByName(field::kCheckDate).SetAsString(confirmed ? "2024/05/01 09:00:00" : "");
            t.Post();
        };
        add("me", c.own[0].first, c.own[0].second);
        add("other", true, true);
        add("ME", c.own[1].first, c.own[1].second);
        // On success, FindOwnRecord leaves the table positioned on the chosen row, which is why
        // SendSeq is read from the current record.
        const bool found = TCircularCommands::FindOwnRecord(t, "me", c.mode);
        EXPECT_EQ(found, c.expectedSeq != 0);
        if (found) {
            EXPECT_EQ(t.FieldByName(field::kSendSeq).AsInteger(), c.expectedSeq);
        }
    }
}

TEST_F(ConfirmTest, SequentialRouteTravelsAndTheAuthorsCopyEndsInCirculated)
{
    const std::string gbid = office.Send("x", true, {"a", "b", "a"});
    Desk a(office, "a"), b(office, "b"), x(office, "x");
    // The leading spaces and trailing tab are dropped when stored: the first comment checked below
    // is "甲です".
    a.prompts.comment = "  甲です\t";
    ASSERT_EQ(a.Confirm(gbid), CommandResult::Done);
    // The question names the next recipient by display name.
    EXPECT_EQ(a.prompts.forwardQuestions, std::vector<std::string>{"乙"});
    EXPECT_EQ(office.FolderGbids("a", f::kConfirmed), std::vector<std::string>{gbid});
    EXPECT_FALSE(FileExists(LockFilePath(*a.client.folders, gbid))) << "the lock is released";
    ASSERT_EQ(b.Confirm(gbid), CommandResult::Done);
    // a stands twice: his second occurrence comes next, from 確認済 back to work.
    a.prompts.comment = "二度目";
    ASSERT_EQ(a.Confirm(gbid), CommandResult::Done);
    // The second confirmation adds no question, because a's second occurrence is the last one on
    // the route.
    EXPECT_EQ(a.prompts.forwardQuestions.size(), 1u) << "the last recipient is asked nothing";
    EXPECT_EQ(Column(Records(office, "a", gbid), field::kComment),
              (std::vector<std::string>{"甲です", "確認しました。", "二度目"}));
    // The author's copy moves from 回覧中 to 回覧済 only when he receives.
    x.client.board->ReceiveCirculars();
    EXPECT_EQ(office.FolderGbids("x", f::kCirculated), std::vector<std::string>{gbid});
    EXPECT_TRUE(office.FolderGbids("x", f::kCirculating).empty());
}

TEST_F(ConfirmTest, ConfirmingAgainEditsTheCommentAndRenewsTheDate)
{
    const std::string gbid = office.Send("x", false, {"a"});
    Desk a(office, "a");
    ASSERT_EQ(a.Confirm(gbid), CommandResult::Done);
    const std::string first = Records(office, "a", gbid)[0]["CheckDate"];
    // Sixty-one seconds moves both the minute and the second of the fake clock, so the renewed
    // date text is greater than the first.
    clock.Advance(61);
    // Without a scripted comment, the dialog keeps the stored comment, which appears as the
    // edit-mode comment below.
    a.prompts.comment.reset();
    ASSERT_EQ(a.Confirm(gbid), CommandResult::Done);
    ASSERT_EQ(a.prompts.readChecks.size(), 2u);
    EXPECT_FALSE(a.prompts.readChecks[0].editMode);
    EXPECT_TRUE(a.prompts.readChecks[1].editMode);
    EXPECT_EQ(a.prompts.readChecks[1].comment, "確認しました。");
    auto rows = Records(office, "a", gbid);
    EXPECT_GT(rows[0]["CheckDate"], first);
    // The author sees it after receiving.
    office.Login("x").board->ReceiveCirculars();
    EXPECT_EQ(Records(office, "x", gbid)[0]["CheckDate"], rows[0]["CheckDate"]);
    // An emptied comment is stored empty.
    a.prompts.comment = "";
    ASSERT_EQ(a.Confirm(gbid), CommandResult::Done);
    EXPECT_EQ(Records(office, "a", gbid)[0]["Comment"], "");
}

TEST_F(ConfirmTest, ClearingABroadcastMovesBackAndASequentialOneChangesNothing)
{
    const std::string broadcast = office.Send("x", false, {"a"});
    const std::string sequential = office.Send("x", true, {"a", "b"});
    Desk a(office, "a");
    ASSERT_EQ(a.Confirm(broadcast), CommandResult::Done);
    ASSERT_EQ(a.Confirm(sequential), CommandResult::Done);
    const auto before = office.LocalRows("a", "", schema::kSendUser);

    // The clear question for the broadcast circular gets this No, so the clear is cancelled.
    a.client.face.QueueAnswer(Answer::No);
    EXPECT_EQ(a.ConfirmAsIs(broadcast, ConfirmMode::Clear), CommandResult::Cancelled);
    // Clearing a sequential circular does nothing, and both attempts leave every recipient row
    // untouched.
    EXPECT_EQ(a.ConfirmAsIs(sequential, ConfirmMode::Clear), CommandResult::Nothing);
    EXPECT_EQ(office.LocalRows("a", "", schema::kSendUser), before);
    EXPECT_FALSE(FileExists(LockFilePath(*a.client.folders, sequential)));

    // Clearing the date sends the broadcast circular back to 未確認.
    ASSERT_EQ(a.ConfirmAsIs(broadcast, ConfirmMode::Clear), CommandResult::Done);
    EXPECT_TRUE(a.client.face.Saw(kClearQuestion));
    EXPECT_EQ(Records(office, "a", broadcast)[0]["CheckDate"], "");
    EXPECT_EQ(office.FolderGbids("a", f::kUnconfirmed), std::vector<std::string>{broadcast});
}

TEST_F(ConfirmTest, LockIsReentrantOnTheSamePcAndRefusedElsewhere)
{
    Client& a = office.Login("a");
    const std::string path = LockFilePath(*a.folders, "20240501090000x");
    // The lock file is CP932 text with CRLF line ends and holds the PC name from the fixture's
    // lambda, the user ID and a line naming the user and the action.
    ASSERT_TRUE(a.board->LockCircular("20240501090000x", kLockConfirm));
    const std::string content = ReadWholeFile(path);
    EXPECT_EQ(Cp932ToUtf8(content), "0\r\nPC01\r\na\r\n甲さんが確認\r\n");
    // The same user on the same PC may take the lock again, even for another action, and the file
    // is not rewritten.
    ASSERT_TRUE(a.board->LockCircular("20240501090000x", kLockRouteChange));
    EXPECT_EQ(ReadWholeFile(path), content) << "a second take changes nothing";

    struct Case {
        std::string user, pc;
    } refused[] = {{"a", "PC02"}, {"x", "PC01"}};
    for (const auto& c : refused) {
        // Login("a") returns the cached client, so a's refusal on PC02 shows the PC name is read
        // at each attempt, not at login.
        pc = c.pc;
        Client& other = office.Login(c.user);
        // Clearing earlier messages makes the count below hold only this attempt's message.
        other.face.shown.clear();
        EXPECT_FALSE(other.board->LockCircular("20240501090000x", kLockRouteChange));
        ASSERT_EQ(other.face.shown.size(), 1u);
        EXPECT_EQ(other.face.shown[0].kind, MessageKind::Information);
        EXPECT_EQ(
            other.face.shown[0].text,
            "甲さんが確認中のためルート変更できません。\r\n（[PC01]のPCで作業中）\r\n（ロックされてから1分未満経過）");
    }
    // A user with administrator rights in the window may remove it, after a question.
    Client& adm = office.Login("adm");
    adm.board->SetOfferLockRemoval(true);
    // Ok acknowledges the refusal message; the No that follows declines removing the lock, so the
    // file stays.
    adm.face.QueueAnswer(Answer::Ok);
    adm.face.QueueAnswer(Answer::No);
    EXPECT_FALSE(adm.board->LockCircular("20240501090000x", kLockConfirm));
    EXPECT_TRUE(FileExists(path));
    adm.face.QueueAnswer(Answer::Ok);
    adm.face.QueueAnswer(Answer::Yes);
    // Answering Yes deletes the file, yet this attempt still reports failure and takes no lock.
    EXPECT_FALSE(adm.board->LockCircular("20240501090000x", kLockConfirm));
    EXPECT_FALSE(FileExists(path));

    // A gbid that would climb out of the lock folder is rejected with an Error.
    EXPECT_THROW(LockFilePath(*a.folders, "../cb_user"), Error);
    EXPECT_EQ(LockAgeText(59), "1分未満");
    // 3*3600 + 5*60 = 11100 seconds, shown as hours and minutes.
    EXPECT_EQ(LockAgeText(3 * 3600 + 5 * 60), "3時間5分");
    // 2*86400 + 3600 seconds is shown as days and hours.
    EXPECT_EQ(LockAgeText(2 * 86400 + 3600), "2日1時間");
}

TEST_F(ConfirmTest, StaleCopyIsRefusedUntilReceived)
{
    const std::string gbid = office.Send("x", true, {"a", "b"});
    Desk a(office, "a"), x(office, "x");
    // a receives before the route change, so his local copy is older than the server's.
    a.client.board->ReceiveCirculars();
    // The author marks a absent meanwhile: a's copy is stale.
    ASSERT_EQ(x.Route(gbid,
                      [](TRouteChange& r) {
                          // Fuzai marks the current holder, a, as absent; the route change is
                          // saved, as the Done result shows.
                          r.Fuzai();
                          return true;
                      }),
              CommandResult::Done);
    // The stale copy is refused with a message, and no lock or date is left behind.
    EXPECT_EQ(a.ConfirmAsIs(gbid), CommandResult::Refused);
    EXPECT_TRUE(a.client.face.Saw(kServerChangedText));
    EXPECT_FALSE(FileExists(LockFilePath(*a.client.folders, gbid)));
    EXPECT_EQ(Records(office, "a", gbid)[0]["CheckDate"], "");
    // After receiving he sees his record marked; he may still add his comment.
    EXPECT_EQ(a.Confirm(gbid), CommandResult::Done);
    EXPECT_TRUE(a.prompts.readChecks.back().editMode);
}

TSectionModel Model(const std::string& id, const std::string& name)
{
    TSectionModel m;
    m.UserID = id;
    m.UserName = name;
    return m;
}

std::vector<std::string> Names(TRouteChange& r)
{
    std::vector<std::string> names;
    for (const auto& row : r.Rows())
        names.push_back(row.name + (row.checkDate.empty() ? "" : "*"));
    return names;
}

TEST_F(ConfirmTest, CancellingTheRouteDialogLeavesEverythingAsBefore)
{
    const std::string gbid = office.Send("x", true, {"a", "b", "c"});
    Desk x(office, "x");
    const auto before = office.LocalRows("x", "", schema::kSendUser);
    EXPECT_EQ(x.Route(gbid,
                      [&](TRouteChange& r) {
                          r.Fuzai();
                          r.ApplyRoute({Model("c", "丙"), Model("a", "甲"), Model("b", "乙"), Model("adm", "管理")});
                          // A mark of this showing is no confirmation: its position takes the new user.
                          EXPECT_EQ(Names(r), (std::vector<std::string>{"丙*", "甲", "乙", "管理"}));
                          // Returning false cancels the dialog, so neither the mark nor the new
                          // order may reach any file.
                          return false;
                      }),
              CommandResult::Cancelled);
    EXPECT_EQ(office.LocalRows("x", "", schema::kSendUser), before);
    ASSERT_TRUE(x.shown.LocateCircular(gbid));
    // The route still has three recipients, nothing was forwarded to b, and the lock is released.
    EXPECT_EQ(x.shown.Recipients().RecordCount(), 3);
    EXPECT_TRUE(office.BoxEmpty("b"));
    EXPECT_FALSE(FileExists(LockFilePath(*x.client.folders, gbid)));
}

TEST_F(ConfirmTest, AbsentTwiceThenClearTakesTheLaterMarkAndOkForwards)
{
    const std::string gbid = office.Send("x", true, {"a", "b", "c"});
    Desk x(office, "x");
    ASSERT_EQ(x.Route(gbid,
                      [&](TRouteChange& r) {
                          // A fresh circular with nobody confirmed starts in state 0, where the
                          // button only saves the changes.
                          EXPECT_EQ(r.NextState(), 0);
                          EXPECT_EQ(r.SendButtonText(), "変更を保存");
                          r.Fuzai();
                          // The first Fuzai marks a and the second marks b; FuzaiClear then
                          // removes only the later mark, b's.
                          r.Fuzai();
                          EXPECT_EQ(Names(r), (std::vector<std::string>{"甲*", "乙*", "丙"}));
                          r.FuzaiClear();
                          EXPECT_EQ(Names(r), (std::vector<std::string>{"甲*", "乙", "丙"}));
                          // With a marked, b is next, so the dialog switches to forwarding and
                          // names 乙.
                          EXPECT_EQ(r.NextState(), 1);
                          EXPECT_EQ(r.TitleText(), "次の宛先");
                          EXPECT_EQ(r.NextNameText(), "乙");
                          EXPECT_EQ(r.SendButtonText(), "次の宛先に送付");
                          EXPECT_EQ(r.SendQuestion(), "乙さんに送付します。");
                          return true;
                      }),
              CommandResult::Done);
    auto rows = Records(office, "x", gbid);
    // The absence mark stores a fixed reason followed by the author's name.
    EXPECT_EQ(rows[0]["Comment"], "不在のためキャンセル：作成者");
    // ReadRows writes booleans as "1" and "0", so this is b's delivered flag.
    EXPECT_EQ(rows[1]["KairanFlg"], "1") << "forwarded to b";
    Desk b(office, "b");
    EXPECT_EQ(b.client.board->ReceiveCirculars(), 1);
    // In a later showing, marks of earlier showings are never cleared.
    ASSERT_EQ(x.Route(gbid,
                      [&](TRouteChange& r) {
                          r.FuzaiClear();
                          EXPECT_EQ(Names(r), (std::vector<std::string>{"甲*", "乙", "丙"}));
                          return false;
                      }),
              CommandResult::Cancelled);
}

TEST_F(ConfirmTest, AuthorCommentsAndThePickerProtections)
{
    const std::string gbid = office.Send("x", true, {"a", "b", "c"});
    Desk a(office, "a"), x(office, "x");
    ASSERT_EQ(a.Confirm(gbid), CommandResult::Done); // b has it now
    // The author receives first; otherwise his copy would be stale and the route change refused,
    // as in StaleCopyIsRefusedUntilReceived.
    x.client.board->ReceiveCirculars();
    ASSERT_EQ(x.Route(gbid,
                      [&](TRouteChange& r) {
                          auto typed = [](const std::string& text) {
                              return [text](ReadCheckRequest& q) {
                                  q.comment = text;
                                  return true;
                              };
                          };
                          const auto setup = r.PickerList();
                          EXPECT_EQ(setup.seqOkIndex, 2);
                          EXPECT_EQ(setup.deleteOkIndex, 3);
                          std::vector<TSectionModel> dropsC{Model("adm", "管理")};
                          // A route without c is refused with a message, because c is a registered
                          // recipient.
                          EXPECT_FALSE(r.CheckRoute(dropsC));
                          EXPECT_TRUE(x.client.face.Saw("回覧者に登録済の[丙さん]を削除することはできません。"));
                          std::vector<TSectionModel> tail{Model("adm", "管理"), Model("c", "丙")};
                          EXPECT_TRUE(r.CheckRoute(tail));
                          // CheckRoute puts the part already walked, a and b, in front, giving a,
                          // b, 管理, 丙.
                          EXPECT_EQ(tail.size(), 4u) << "the walked part is kept in front";
                          r.ApplyRoute(tail);
                          // Row 0 is a, who has confirmed, so his comment can be neither edited
                          // nor cleared.
                          r.CommentEdit(0, typed("x"));
                          EXPECT_TRUE(x.client.face.Saw("甲さんは確認済のためコメントを修正できません。"));
                          r.CommentEdit(3, typed("代理"));
                          // A comment the author types is stored with "：作成者" appended.
                          EXPECT_EQ(r.Rows()[3].comment, "代理：作成者");
                          r.CommentClear(0);
                          EXPECT_TRUE(x.client.face.Saw("甲さんは確認済のためコメントをクリアできません。"));
                          // c gets a star because the author's comment gives his row a check date.
                          EXPECT_EQ(Names(r), (std::vector<std::string>{"甲*", "乙", "管理", "丙*"}));
                          return true;
                      }),
              CommandResult::Done);
    Desk b(office, "b");
    ASSERT_EQ(b.Confirm(gbid), CommandResult::Done);
    // b's forwarding question names 管理, the recipient the new route put next.
    EXPECT_EQ(b.prompts.forwardQuestions, std::vector<std::string>{"管理"});
}

TEST_F(ConfirmTest, RouteChangeFromTheForwardingQuestionIsAskedUntilDone)
{
    const std::string gbid = office.Send("x", true, {"a", "b"});
    Desk a(office, "a");
    // Each No to the forwarding question opens the route dialog; the first dialog is cancelled, so
    // the question comes again.
    a.prompts.forwardAnswers = {false, false};
    a.prompts.routes.push_back([](TRouteChange& r) {
        // a is a recipient, not the author, so the dialog is not in author mode.
        EXPECT_FALSE(r.AuthorMode());
        r.Fuzai();
        return false; // cancelled: asked again
    });
    a.prompts.routes.push_back([](TRouteChange& r) {
        r.ApplyRoute({Model("a", "甲"), Model("c", "丙"), Model("b", "乙")});
        return true;
    });
    ASSERT_EQ(a.Confirm(gbid), CommandResult::Done);
    EXPECT_EQ(a.prompts.forwardQuestions, (std::vector<std::string>{"乙", "乙"}));
    EXPECT_EQ(Column(Records(office, "a", gbid), field::kSendUserID), (std::vector<std::string>{"a", "c", "b"}));
    // The absence mark from the cancelled dialog is dropped, and a's own confirmation keeps its
    // comment.
    EXPECT_EQ(Records(office, "a", gbid)[0]["Comment"], "確認しました。")
        << "the cancelled mark is gone, the confirmation stays";
    // The new route forwards to c, so b receives nothing.
    EXPECT_EQ(office.Login("c").board->ReceiveCirculars(), 1);
    EXPECT_EQ(office.Login("b").board->ReceiveCirculars(), 0);
}

TEST_F(ConfirmTest, DeletingFromTrashAsksOnceAndKeepsSharedRecordsWhileAnotherFolderHoldsThem)
{
    const std::string g1 = office.Send("x", false, {"a"});
    // The second circular has its own subject, "二".
    const std::string g2 = office.Send("x", false, {"b"}, {}, "二");
    Desk x(office, "x");
    x.shown.Show(f::kSent);
    // Deleting from 送信済 moves both circulars into the trash.
    ASSERT_EQ(x.commands.DeleteSelected({g1, g2}), CommandResult::Done);
    EXPECT_TRUE(office.FolderGbids("x", f::kSent).empty());
    EXPECT_EQ(office.FolderGbids("x", f::kTrash).size(), 2u);
    x.shown.Show(f::kCirculating);
    // Deleting g2 from 回覧中 as well leaves 回覧中 holding only g1.
    ASSERT_EQ(x.commands.DeleteSelected({g2}), CommandResult::Done);

    const auto before = office.LocalRows("x", "", schema::kSendUser);
    x.shown.Show(f::kTrash);
    x.client.face.QueueAnswer(Answer::No);
    // The No cancels the whole deletion, and the trash and recipient rows stay as before.
    EXPECT_EQ(x.commands.DeleteSelected({g1, g2}), CommandResult::Cancelled);
    EXPECT_EQ(office.FolderGbids("x", f::kTrash).size(), 2u);
    EXPECT_EQ(office.LocalRows("x", "", schema::kSendUser), before);

    x.shown.Show(f::kTrash);
    ASSERT_EQ(x.commands.DeleteSelected({g1, g2}), CommandResult::Done);
    const auto texts = x.client.face.Texts();
    // Two questions in all, counting the cancelled attempt: each command over both circulars asks
    // one question, not one per circular.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kDeleteQuestion), 2);
    EXPECT_TRUE(office.FolderGbids("x", f::kTrash).empty());
    EXPECT_EQ(Records(office, "x", g1).size(), 1u) << "回覧中 still holds g1";
    // g2's records are gone because no folder holds g2 any more.
    EXPECT_TRUE(Records(office, "x", g2).empty());
}

} // namespace
} // namespace rd::enginetest
