/*
 * Tests for saving circulars to the outbox and sending them into users' server boxes under 回覧板.
 * They cover broadcast and sequential delivery, Bcc copies to administrators, a user twice on one
 * route, failures that must leave the outbox and the forwarder fields as they were, and the input
 * checks. Several tests fork processes for one user to show that outbox, move and receive work at
 * the same time lose nothing. The gbids show a stopped clock starting at 2024/05/01 09:00:00 that
 * tests advance by hand. Sends go through office.Send or a logged-in Client's board.
 */
#include "EngineFixture.h"

#include "circular/Move.h"
#include "circular/Outbox.h"
#include "store/Fields.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>

namespace rd::enginetest {
namespace {

class SendTest : public EngineTest {
protected:
    // y starts with the true flag; x is made an administrator inside the Bcc test.
    SendTest()
        : office(
              {{"author", "作成者"}, {"a", "甲"}, {"b", "乙"}, {"c", "丙"}, {"x", "管理者"}, {"y", "管理者二", true}})
    {
    }

    // Formats the send time in the test clock's first minute, as box and folder rows store it.
    std::string At(int second) const
    {
        char text[32];
        std::snprintf(text, sizeof text, "2024/05/01 09:00:%02d", second);
        return text;
    }

    Office office;
};

TEST_F(SendTest, BroadcastWritesTheWholeCircularIntoEveryRecipientsBox)
{
    // Five seconds on, the gbid is the send time as yyyymmddhhmmss followed by the author's ID:
    // 20240501090005author.
    clock.Advance(5);
    std::string gbid = office.Send("author", false, {"a", "b", "c"}, {"//fs/share/議事録.txt", "//fs/share/it's.pdf"});
    ASSERT_EQ(gbid, "20240501090005author");
    for (const char* id : {"a", "b", "c"}) {
        SCOPED_TRACE(id);
        auto headers = office.BoxRows(id, schema::kHeader);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0]["gbid"], gbid);
        EXPECT_EQ(headers[0]["CreateDate"], At(5));
        // A broadcast delivery names no forwarder.
        EXPECT_EQ(headers[0]["SendUserID"], "");
        EXPECT_EQ(Column(office.BoxRows(id, schema::kAddFile), field::kFileName),
                  (std::vector<std::string>{"//fs/share/議事録.txt", "//fs/share/it's.pdf"}));
        auto recipients = office.BoxRows(id, schema::kSendUser);
        EXPECT_EQ(Column(recipients, field::kSendUserID), (std::vector<std::string>{"a", "b", "c"}));
        // Every recipient of a broadcast has KairanFlg 1 at once, and SendSeq numbers the route 1
        // to 3.
        EXPECT_EQ(Column(recipients, field::kKairanFlg), (std::vector<std::string>{"1", "1", "1"}));
        EXPECT_EQ(Column(recipients, field::kSendSeq), (std::vector<std::string>{"1", "2", "3"}));
    }
    // The author is not on the route, so no box is written for him.
    EXPECT_TRUE(office.BoxEmpty("author"));
    // The author's copies: in 回覧中 and 送信済, no longer in the outbox, with the send time.
    EXPECT_TRUE(office.FolderGbids("author", folder::kOutbox).empty());
    for (const char* f : {folder::kCirculating, folder::kSent}) {
        auto rows = office.LocalRows("author", f, schema::kHeader);
        ASSERT_EQ(rows.size(), 1u) << f;
        EXPECT_EQ(rows[0]["CreateDate"], At(5));
        EXPECT_EQ(rows[0]["SendUserID"] + rows[0]["SendUserName"] + rows[0]["SendDate"], "");
        EXPECT_EQ(office.LocalRows("author", f, schema::kAddFile).size(), 2u);
    }
    // The author's recipient records carry the same flags as the delivered ones.
    EXPECT_EQ(Column(office.LocalRows("author", "", schema::kSendUser), field::kKairanFlg),
              (std::vector<std::string>{"1", "1", "1"}));
}

TEST_F(SendTest, SequentialGoesToTheFirstRecipientAndTheBccAdministratorOnly)
{
    Client& author = office.Login("author");
    // Turns on Bcc copies for administrators on this author's sends.
    author.folders->WorkFlowAdminSend = true;
    office.names["x"] = "管理者";
    {
        // x becomes an administrator; y already is; the author never gets his own Bcc copy.
        TMemTable users;
        TFileDataSet set(users);
        set.LoadPlain(office.server + schema::kUser);
        ASSERT_TRUE(users.Locate(field::kUserID, {Variant("x")}, true));
        users.Edit();
        users.FieldByName(field::kAdminFlg).SetAsBoolean(true);
        users.Post();
        // Writes the edited user table back to the server file that the send reads.
        set.SavePlain();
    }
    // Seven seconds on, the forwarder's send date below is 09:00:07.
    clock.Advance(7);
    std::string gbid = office.Send("author", true, {"a", "b", "c"}, {"//fs/share/a.txt"});
    ASSERT_FALSE(gbid.empty());

    for (const char* admin : {"x", "y"}) {
        SCOPED_TRACE(admin);
        auto headers = office.BoxRows(admin, schema::kHeader);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0]["SendUserID"], "");
        EXPECT_EQ(office.BoxRows(admin, schema::kAddFile).size(), 1u);
        // delivered with nobody's flag set, then A's delivered record replaced the first one
        EXPECT_EQ(Column(office.BoxRows(admin, schema::kSendUser), field::kKairanFlg),
                  (std::vector<std::string>{"1", "0", "0"}));
        // Each administrator's copy lists both administrators in its Bcc table, x and y.
        EXPECT_EQ(Column(office.BoxRows(admin, schema::kSendUserBcc), field::kSendUserID),
                  (std::vector<std::string>{"x", "y"}));
    }
    // The first route member's copy names the author as forwarder with the send time. The
    // administrators' copies name nobody.
    auto aHeader = office.BoxRows("a", schema::kHeader);
    ASSERT_EQ(aHeader.size(), 1u);
    EXPECT_EQ(aHeader[0]["SendUserID"], "author");
    EXPECT_EQ(aHeader[0]["SendUserName"], "作成者");
    EXPECT_EQ(aHeader[0]["SendDate"], At(7));
    EXPECT_EQ(Column(office.BoxRows("a", schema::kSendUser), field::kKairanFlg),
              (std::vector<std::string>{"1", "0", "0"}));
    // The first recipient also gets both Bcc records.
    EXPECT_EQ(office.BoxRows("a", schema::kSendUserBcc).size(), 2u);
    // The author's box holds A's delivered record and nothing else.
    EXPECT_TRUE(office.BoxRows("author", schema::kHeader).empty());
    // That single record is a's, with its flag set.
    auto own = office.BoxRows("author", schema::kSendUser);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0]["SendUserID"], "a");
    EXPECT_EQ(own[0]["KairanFlg"], "1");
    // b and c have no box yet: sequential delivery reaches only the first recipient.
    EXPECT_FALSE(std::filesystem::exists(office.server + "回覧板/b"));
    EXPECT_FALSE(std::filesystem::exists(office.server + "回覧板/c"));
    // The author's copies do not name a forwarder.
    for (const char* f : {folder::kCirculating, folder::kSent}) {
        auto rows = office.LocalRows("author", f, schema::kHeader);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["SendUserID"] + rows[0]["SendUserName"] + rows[0]["SendDate"], "");
    }
}

TEST_F(SendTest, AUserTwiceOnARouteIsDeliveredTwice)
{
    // a is on the route twice, at positions 1 and 3. a confirms and forwards to b, b forwards back
    // to a, and a confirms again.
    std::string gbid = office.Send("author", true, {"a", "b", "a"});
    ASSERT_FALSE(gbid.empty());
    Client& a = office.Login("a");
    Client& b = office.Login("b");
    EXPECT_EQ(a.board->ReceiveCirculars(), 1);
    clock.Advance(60);
    office.ConfirmAndForward("a", gbid);
    // Confirming and forwarding emptied a's box.
    EXPECT_TRUE(office.BoxRows("a", schema::kHeader).empty());
    EXPECT_EQ(b.board->ReceiveCirculars(), 1);
    clock.Advance(60);
    office.ConfirmAndForward("b", gbid);
    auto again = office.BoxRows("a", schema::kHeader);
    ASSERT_EQ(again.size(), 1u);
    // The second delivery to a names b as forwarder.
    EXPECT_EQ(again[0]["SendUserID"], "b");
    // Taken again, since this delivery has another forwarder and time: unread in 未確認.
    EXPECT_EQ(a.board->ReceiveCirculars(), 1);
    auto unconfirmed = office.LocalRows("a", folder::kUnconfirmed, schema::kHeader);
    ASSERT_EQ(unconfirmed.size(), 1u);
    EXPECT_EQ(unconfirmed[0]["ReadCheck"], "0");
    // After the second delivery all three route records have their flag set.
    EXPECT_EQ(Column(office.LocalRows("a", "", schema::kSendUser), field::kKairanFlg),
              (std::vector<std::string>{"1", "1", "1"}));
    office.ConfirmAndForward("a", gbid);
    auto records = office.LocalRows("a", "", schema::kSendUser);
    // a's records at positions 1 and 3 both have a check date after the second confirmation.
    EXPECT_NE(records[0]["CheckDate"], "");
    EXPECT_NE(records[2]["CheckDate"], "");
    // Every confirmation reached the author, and the circular is done there.
    Client& author = office.Login("author");
    author.board->ReceiveCirculars();
    // The author takes every confirmation and files the circular in 回覧済.
    EXPECT_EQ(office.FolderGbids("author", folder::kCirculated), (std::vector<std::string>{gbid}));
    EXPECT_TRUE(office.FolderGbids("author", folder::kCirculating).empty());
}

TEST_F(SendTest, EmptyOutboxWritesNothingAndStillRefreshes)
{
    Client& author = office.Login("author");
    // Sending an empty outbox succeeds but creates nothing under 回覧板.
    EXPECT_TRUE(author.board->SendOutbox());
    EXPECT_TRUE(std::filesystem::is_empty(office.server + "回覧板"));
    // The outbox and 回覧中 are still recounted, and three folder lists are refreshed in this order.
    EXPECT_EQ(author.listener.recounted, (std::vector<std::string>{folder::kOutbox, folder::kCirculating}));
    EXPECT_EQ(author.listener.refreshed,
              (std::vector<std::string>{folder::kCirculating, folder::kOutbox, folder::kSent}));
    // buttons off then on again; the busy mark is gone
    EXPECT_EQ(author.listener.buttons.size(), 4u);
    EXPECT_TRUE(author.listener.buttons.back().second);
    // The board is no longer busy after sending.
    EXPECT_FALSE(author.board->Busy());
    EXPECT_TRUE(author.face.shown.empty());
}

TEST_F(SendTest, SendingOneCircularLeavesTheOthersInTheOutbox)
{
    Client& author = office.Login("author");
    // Fields in order: sequential flag, recipients as ID and name, subject, remark, attachments,
    // and the gbid of an earlier circular this one replaces.
    OutboxCircular first{false, {{"a", "甲"}}, "一", "本文", {}, {}};
    OutboxCircular second{false, {{"b", "乙"}}, "二", "本文", {}, {}};
    std::string g1 = author.board->SaveToOutbox(first);
    std::string g2 = author.board->SaveToOutbox(second);
    ASSERT_FALSE(g1.empty());
    ASSERT_NE(g1, g2);
    // Passing a gbid sends only that circular; the other stays in the outbox.
    ASSERT_TRUE(author.board->SendOutbox(g2));
    EXPECT_EQ(office.FolderGbids("author", folder::kOutbox), (std::vector<std::string>{g1}));
    EXPECT_EQ(office.FolderGbids("author", folder::kSent), (std::vector<std::string>{g2}));
    // Only the sent circular's recipient got a box.
    EXPECT_FALSE(std::filesystem::exists(office.server + "回覧板/a"));
    EXPECT_EQ(office.BoxRows("b", schema::kHeader).size(), 1u);
}

TEST_F(SendTest, SequentialWithoutAnyoneLeftIsFiledWithoutDelivery)
{
    Client& author = office.Login("author");
    // A sequential circular with no recipients is saved like any other.
    std::string gbid = author.board->SaveToOutbox({true, {}, "宛先なし", "本文", {}, {}});
    ASSERT_FALSE(gbid.empty());
    // Sending it succeeds.
    ASSERT_TRUE(author.board->SendOutbox());
    // No user box: only the folder where saving reserved the identifier.
    for (const auto& entry : std::filesystem::directory_iterator(office.server + "回覧板"))
        EXPECT_EQ(entry.path().filename().string(), kGbidReservationFolder);
    // It is filed in 回覧中 and 送信済 as if delivered.
    EXPECT_EQ(office.FolderGbids("author", folder::kCirculating), (std::vector<std::string>{gbid}));
    EXPECT_EQ(office.FolderGbids("author", folder::kSent), (std::vector<std::string>{gbid}));
}

TEST_F(SendTest, ForwardingRestoresTheForwardersFieldsWhenDeliveryFails)
{
    Client& author = office.Login("author");
    // Tables are built straight from the schema field lists. The header already names an earlier
    // forwarder, prev, whose fields a failed forward must restore.
    auto header = std::make_unique<TMemTable>(schema::FieldsOf(schema::kHeader));
    auto addFile = std::make_unique<TMemTable>(schema::FieldsOf(schema::kAddFile));
    auto recipients = std::make_unique<TMemTable>(schema::FieldsOf(schema::kSendUser));
    auto bcc = std::make_unique<TMemTable>(schema::FieldsOf(schema::kSendUserBcc));
    header->Append();
    header->FieldByName(field::kGbid).SetAsString("g");
    header->FieldByName(field::kWorkFlowFlg).SetAsBoolean(true);
    header->FieldByName(field::kSendUserID).SetAsString("prev");
    header->FieldByName(field::kSendUserName).SetAsString("前");
    header->FieldByName(field::kSendDate).SetAsString("2024/04/01 08:00:00");
    header->Post();
    recipients->Append();
    recipients->FieldByName(field::kGbid).SetAsString("g");
    recipients->FieldByName(field::kSendSeq).SetAsInteger(1);
    recipients->FieldByName(field::kSendUserID).SetAsString("bad/id"); // its box cannot be named
    recipients->Post();
    // Forwarding throws Error after showing the send-failed text.
    EXPECT_THROW(author.board->ForwardSelected(*header, *addFile, *bcc, *recipients, true), Error);
    EXPECT_EQ(author.face.Texts(), (std::vector<std::string>{kSendFailedText}));
    // Moves back to the only header row before reading the fields.
    header->First();
    EXPECT_EQ(header->FieldByName(field::kSendUserID).AsString(), "prev");
    EXPECT_EQ(header->FieldByName(field::kSendUserName).AsString(), "前");
    EXPECT_EQ(header->FieldByName(field::kSendDate).AsString(), "2024/04/01 08:00:00");
}

TEST_F(SendTest, AFailedDeliveryIsReportedAndKeepsTheCircularInTheOutbox)
{
    Client& author = office.Login("author");
    // The second recipient's ID has a colon and cannot be delivered to.
    std::string gbid = author.board->SaveToOutbox({false, {{"a", "甲"}, {"b:c", "不正"}}, "件名", "本文", {}, {}});
    ASSERT_FALSE(gbid.empty());
    // The send reports failure.
    EXPECT_FALSE(author.board->SendOutbox());
    // Two messages are shown: the send-failed text, then the invalid-ID text.
    EXPECT_EQ(author.face.Texts(), (std::vector<std::string>{kSendFailedText, kInvalidUserIDText}));
    // The circular stays in the outbox, 送信済 stays empty, and the busy mark is cleared.
    EXPECT_EQ(office.FolderGbids("author", folder::kOutbox), (std::vector<std::string>{gbid}));
    EXPECT_TRUE(office.FolderGbids("author", folder::kSent).empty());
    EXPECT_FALSE(author.board->Busy());
}

TEST_F(SendTest, AnUnreachableServerIsTheSecondBoxOfAFailedSend)
{
    Client& author = office.Login("author");
    std::string gbid = author.board->SaveToOutbox({false, {{"a", "甲"}}, "件名", "本文", {}, {}});
    ASSERT_FALSE(gbid.empty());
    // Only the server path is broken; the outbox is already saved locally.
    author.folders->SetServerDataPath(office.root + "gone/");
    EXPECT_FALSE(author.board->SendOutbox(gbid));
    // The send-failed text comes first, followed by the unreachable-server text for that path.
    EXPECT_EQ(author.face.Texts(),
              (std::vector<std::string>{kSendFailedText, TDataFolders::UnreachableServerText(office.root + "gone/")}));
    EXPECT_EQ(office.FolderGbids("author", folder::kOutbox), (std::vector<std::string>{gbid}));
    EXPECT_FALSE(author.board->Busy());
}

TEST_F(SendTest, SaveToOutboxNumbersRecipientsAndReplacesTheReEditedCircular)
{
    Client& author = office.Login("author");
    // Subject with blanks around it, one attachment, and two recipients.
    std::string old =
        author.board->SaveToOutbox({true, {{"a", "甲"}, {"b", "乙"}}, " \t件名　", "本文", {"//fs/x"}, {}});
    ASSERT_FALSE(old.empty());
    // Two saves within one second: the second waits for the next second.
    std::string fresh =
        author.board->SaveToOutbox({true, {{"c", "丙"}, {"a", "甲"}, {"c", "丙"}}, "改訂", "", {}, old});
    EXPECT_EQ(old, "20240501090000author");
    EXPECT_EQ(fresh, "20240501090001author");
    // Only the replacement is left in the outbox. It is unread, sequential, and has no attachment
    // rows.
    auto headers = office.LocalRows("author", folder::kOutbox, schema::kHeader);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0]["gbid"], fresh);
    EXPECT_EQ(headers[0]["ReadCheck"], "0");
    EXPECT_EQ(headers[0]["WorkFlowFlg"], "1");
    EXPECT_EQ(headers[0]["CreateUserName"], "作成者");
    EXPECT_TRUE(office.LocalRows("author", folder::kOutbox, schema::kAddFile).empty());
    auto recipients = office.LocalRows("author", "", schema::kSendUser);
    EXPECT_EQ(Column(recipients, field::kSendUserID), (std::vector<std::string>{"c", "a", "c"}));
    // SendSeq numbers the route 1 to 3 again, including the repeated c.
    EXPECT_EQ(Column(recipients, field::kSendSeq), (std::vector<std::string>{"1", "2", "3"}));
    // KairanFlg stays 0 on all three records while the circular waits in the outbox.
    EXPECT_EQ(Column(recipients, field::kKairanFlg), (std::vector<std::string>{"0", "0", "0"}));
    // WorkFlowAdminSend is off: no Bcc records
    EXPECT_TRUE(office.LocalRows("author", "", schema::kSendUserBcc).empty());
}

TEST_F(SendTest, StoredSubjectLosesBlanksButKeepsAFullWidthSpace)
{
    // ASCII blanks, tabs and line breaks are trimmed; a lone full-width space is kept.
    EXPECT_EQ(TrimSubject(" \t件名\r\n"), "件名");
    EXPECT_EQ(TrimSubject("　"), "　");
    ScriptedInteraction face;
    // No recipients is an error and ends the check.
    EXPECT_FALSE(CheckInput("", "件名", "本文", face));
    EXPECT_EQ(face.Texts(), (std::vector<std::string>{kNoRecipientsText}));
    ScriptedInteraction no;
    no.QueueAnswer(Answer::No);
    // A subject of only a full-width space counts as missing. The question is asked, and No
    // refuses.
    EXPECT_FALSE(CheckInput("甲", "　", "本文", no));
    EXPECT_EQ(no.Texts(), (std::vector<std::string>{kNoSubjectText}));
    ScriptedInteraction yes;
    EXPECT_TRUE(CheckInput("甲", "件名", "\r\n\t", yes)); // line breaks and tabs are content
    EXPECT_TRUE(yes.shown.empty());
    ScriptedInteraction both;
    both.QueueAnswer(Answer::Yes);
    both.QueueAnswer(Answer::No);
    // Blank subject and blank remark each raise a question. Yes to the first leads to the second,
    // and No there refuses.
    EXPECT_FALSE(CheckInput("甲", " ", "　 ", both));
    EXPECT_EQ(both.Texts(), (std::vector<std::string>{kNoSubjectText, kNoRemarkText}));
}

TEST_F(SendTest, SaveToOutboxFailuresShowTheirBoxes)
{
    Client& author = office.Login("author");
    const OutboxCircular circular{false, {{"a", "甲"}}, "件名", "本文", {}, {}};
    {
        // The outbox cannot be opened: the error's own text alone.
        SetHoldRetrySeconds(1);
        // Holds the outbox header so SaveToOutbox cannot open it and returns an empty gbid.
        HeldTable other(office.Local("author", folder::kOutbox, schema::kHeader));
        EXPECT_EQ(author.board->SaveToOutbox(circular), "");
        SetHoldRetrySeconds(2);
        ASSERT_EQ(author.face.Texts().size(), 1u);
        // The shown text begins with the timeout message.
        EXPECT_EQ(author.face.Texts()[0].rfind("接続タイムアウトになりました。[", 0), 0u);
    }
    author.face.shown.clear();
    {
        // Writing fails: the save failure first, then the error's own text; nothing is stored.
        QuickFaultyOps failing(QuickFaultyOps::Kind::Write, 1, false);
        ScopedFileOps scoped{failing};
        EXPECT_EQ(author.board->SaveToOutbox(circular), "");
    }
    // Puts the fast file operations back before checking the results.
    SetFileOps(&quickOps);
    ASSERT_EQ(author.face.Texts().size(), 2u);
    // The save-failure text comes first; the error's own text follows it.
    EXPECT_EQ(author.face.Texts()[0], kOutboxSaveFailedText);
    EXPECT_TRUE(office.FolderGbids("author", folder::kOutbox).empty());
}

TEST_F(SendTest, TwoProgramsOfOneUserChangingTheOutboxAtOnceLoseNothing)
{
    // The window and the command-line client of one user share the program folder: one saves
    // circulars while the other saves and sends its own.
    Client& author = office.Login("author");
    // The child saves and sends 25 broadcasts to a, while the parent saves 25 sequential circulars
    // to b and c and keeps them.
    constexpr int kEach = 25;
    const pid_t child = ::fork();
    if (child == 0) {
        bool ok = true;
        for (int i = 0; i < kEach && ok; ++i) {
            std::string gbid = author.board->SaveToOutbox({false, {{"a", "甲"}}, "送る", "本文", {"//fs/s"}, {}});
            ok = !gbid.empty() && author.board->SendOutbox(gbid);
        }
        ::_exit(ok ? 0 : 1);
    }
    bool saved = true;
    for (int i = 0; i < kEach && saved; ++i)
        saved = !author.board->SaveToOutbox({true, {{"b", "乙"}, {"c", "丙"}}, "残す", "本文", {"//fs/k"}, {}}).empty();
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(saved);
    // The child exits 0 only if every one of its saves and sends succeeded.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Only the parent's 25 circulars remain in the outbox; each of the child's went to 送信済, 回覧中
    // and a's box.
    auto outbox = office.LocalRows("author", folder::kOutbox, schema::kHeader);
    EXPECT_EQ(Column(outbox, field::kSubject), std::vector<std::string>(kEach, "残す"));
    EXPECT_EQ(office.LocalRows("author", folder::kOutbox, schema::kAddFile).size(), std::size_t(kEach));
    EXPECT_EQ(office.FolderGbids("author", folder::kSent).size(), std::size_t(kEach));
    EXPECT_EQ(office.FolderGbids("author", folder::kCirculating).size(), std::size_t(kEach));
    EXPECT_EQ(office.BoxRows("a", schema::kHeader).size(), std::size_t(kEach));
    auto recipients = office.LocalRows("author", "", schema::kSendUser);
    // 25 records with one recipient plus 25 with two give 75, spread over 50 distinct gbids.
    EXPECT_EQ(recipients.size(), std::size_t(3 * kEach));
    std::set<std::string> gbids;
    for (const auto& r : recipients)
        gbids.insert(r.at("gbid"));
    EXPECT_EQ(gbids.size(), std::size_t(2 * kEach));
}

// How long the programs of the load test below run; RELAYDESK_LOAD_SECONDS runs it longer by hand.
int LoadSeconds()
{
    // A missing, non-numeric or non-positive value falls back to 3 seconds.
    const char* text = std::getenv("RELAYDESK_LOAD_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 3;
}

TEST_F(SendTest, TwoProgramsOfOneUserMovingWhileTheOtherReceivesLoseNothing)
{
    // "a" runs two programs on one PC: one moves everything of 未確認 to 確認済 and back (opening
    // a circular on the way, whose read mark travels with it), the other receives what "author"
    // sends meanwhile. Every circular ends in exactly one of the pair, and in one of 回覧中/回覧済.
    SetHoldRetrySeconds(30); // the programs wait for each other, as they do outside a test
    Client& a = office.Login("a");
    office.Login("author");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(LoadSeconds());
    auto running = [&] { return std::chrono::steady_clock::now() < until; };
    const pid_t mover = ::fork();
    if (mover == 0) {
        // The child exits 0 only if at least one move happened.
        int moved = 0;
        // The mover's own view of a's local folders, alternating between 未確認 and 確認済 each round.
        TShownFolder shown(a.folders->LocalCircularFolder());
        for (bool back = false; running(); back = !back) {
            try {
                shown.Show(back ? folder::kConfirmed : folder::kUnconfirmed);
                std::vector<std::string> all;
                for (const auto& row : shown.Rows({}))
                    all.push_back(row.gbid);
                if (all.empty())
                    continue;
                // Selecting the first row opens it.
                shown.Select(all.front());
                // MoveSelected returns what it moved, and its size is added to the count.
                moved +=
                    static_cast<int>(MoveSelected(shown, all, back ? folder::kUnconfirmed : folder::kConfirmed).size());
            } catch (const std::exception&) {
                // a folder the receiver holds at that moment is shown at the next round
            }
        }
        ::_exit(moved > 0 ? 0 : 1);
    }
    const pid_t receiver = ::fork();
    if (receiver == 0) {
        // Receives in a loop until time runs out.
        while (running())
            a.board->ReceiveCirculars();
        ::_exit(0);
    }
    std::vector<std::string> sent;
    while (running()) {
        std::string gbid = office.Send("author", false, {"a"});
        ASSERT_FALSE(gbid.empty());
        sent.push_back(gbid);
    }
    for (pid_t child : {mover, receiver}) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Drains whatever reached the box after the receiver stopped.
    while (!office.BoxEmpty("a"))
        ASSERT_GE(a.board->ReceiveCirculars(), 0);

    // pair counts each gbid across 未確認 and 確認済, and circulation counts it across 回覧中 and 回覧済.
    // Every sent gbid must count exactly 1 in each, and pair holds no others.
    std::map<std::string, int> pair, circulation;
    for (const char* f : {folder::kUnconfirmed, folder::kConfirmed})
        for (const auto& gbid : office.FolderGbids("a", f))
            ++pair[gbid];
    for (const char* f : {folder::kCirculating, folder::kCirculated})
        for (const auto& gbid : office.FolderGbids("a", f))
            ++circulation[gbid];
    for (const auto& gbid : sent) {
        EXPECT_EQ(pair[gbid], 1) << gbid << " in 未確認 and 確認済";
        EXPECT_EQ(circulation[gbid], 1) << gbid << " in 回覧中 and 回覧済";
    }
    EXPECT_EQ(pair.size(), sent.size());
}

TEST_F(SendTest, OneUserOnTwoPCsSavingInOneSecondGetsTwoIdentifiers)
{
    // Two processes, each a PC of the author with its own program folder and the same stopped
    // clock: both save and send a broadcast in the same second.
    office.Login("a");
    // The pipe collects the gbid each child writes, one per line.
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    std::vector<pid_t> children;
    for (const char* pc : {"pcA", "pcB"}) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipes[0]);
            // Each child gets its own program folder under root plus the PC name, the same server
            // path and the login author.
            TDataFolders folders(office.root + pc + "/");
            folders.SetServerDataPath(office.server);
            folders.SetLoginID("author");
            ScriptedInteraction face;
            bool ok = folders.PrepareLocalFolders(face);
            EnsureLocalCircularTables(folders);
            TCircularBoard board(folders, face, "作成者");
            std::string gbid = board.SaveToOutbox({false, {{"a", "甲"}}, pc, "本文", {}, {}});
            ok = ok && !gbid.empty() && board.SendOutbox(gbid);
            gbid += "\n";
            // Writes the gbid and its newline; the write must be complete.
            ok = ok && ::write(pipes[1], gbid.data(), gbid.size()) == static_cast<ssize_t>(gbid.size());
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(pipes[1]);
    // The parent has closed its write end above, so the reads below end once both children are
    // done.
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string printed;
    char buf[256];
    for (ssize_t n; (n = ::read(pipes[0], buf, sizeof buf)) > 0;)
        printed.append(buf, static_cast<std::size_t>(n));
    ::close(pipes[0]);
    std::set<std::string> gbids;
    // Splits the collected text at newlines into a set of gbids.
    for (std::string rest = printed; !rest.empty();) {
        gbids.insert(rest.substr(0, rest.find('\n')));
        rest.erase(0, rest.find('\n') + 1);
    }
    // Both saves fell in the same stopped second, yet the two gbids differ.
    EXPECT_EQ(gbids.size(), 2u) << printed;
    // a receives both circulars.
    EXPECT_EQ(office.Login("a").board->ReceiveCirculars(), 2);
    EXPECT_EQ(office.FolderGbids("a", folder::kUnconfirmed).size(), 2u);
}

} // namespace
} // namespace rd::enginetest
