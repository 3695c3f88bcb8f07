/*
 * Tests for taking circulars from a user's server box into the local folders. They cover where
 * broadcast and Bcc copies land, how records already known are skipped, and how confirmations move
 * a circular between 回覧中 and 回覧済 at the author. They also cover what a busy board, an unreachable
 * server or a box table with another field order leave untouched. Each test builds an Office of
 * named users, sends as the author, logs a user in to get a Client, and calls ReceiveCirculars on
 * its board. It then inspects the box files, the local tables and the listener's counts.
 */
#include "EngineFixture.h"
#include "store/Fields.h"

#include <gtest/gtest.h>

namespace rd::enginetest {
namespace {

class ReceiveTest : public EngineTest {
protected:
    // Office users: the author, a and b on routes, and x with the third value true. In the Bcc
    // test x, though not on the route, receives the Bcc copy.
    ReceiveTest() : office({{"author", "作成者"}, {"a", "甲"}, {"b", "乙"}, {"x", "管理者", true}}) {}

    Office office;
};

TEST_F(ReceiveTest, AnEmptyUserBoxWritesNothing)
{
    Client& a = office.Login("a");
    // With nothing sent, a receive counts 0 and leaves no trace: no refresh, no recount, no local
    // header rows, no box entry and no lasting receiving state.
    EXPECT_EQ(a.board->ReceiveCirculars(), 0);
    EXPECT_EQ(a.listener.shownRefreshes, 0);
    EXPECT_TRUE(a.listener.recounted.empty());
    EXPECT_TRUE(office.BoxEmpty("a"));
    EXPECT_TRUE(office.LocalRows("a", "", schema::kHeader).empty());
    EXPECT_FALSE(a.board->Receiving());
}

TEST_F(ReceiveTest, ABroadcastLandsUnreadInUnconfirmedAndInCirculating)
{
    // Broadcast to a and b with one attachment. Receiving puts the header and the attachment row
    // into both 未確認 and 回覧中.
    std::string gbid = office.Send("author", false, {"a", "b"}, {"//fs/share/a.txt"});
    Client& a = office.Login("a");
    EXPECT_EQ(a.board->ReceiveCirculars(), 1);
    for (const char* f : {folder::kUnconfirmed, folder::kCirculating}) {
        SCOPED_TRACE(f);
        auto rows = office.LocalRows("a", f, schema::kHeader);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["gbid"], gbid);
        // The received header starts unread.
        EXPECT_EQ(rows[0]["ReadCheck"], "0");
        EXPECT_EQ(office.LocalRows("a", f, schema::kAddFile).size(), 1u);
    }
    // Recipient records are kept once, in the local table shared by all folders, in route order.
    EXPECT_EQ(Column(office.LocalRows("a", "", schema::kSendUser), field::kSendUserID),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(office.FolderGbids("a", ""), (std::vector<std::string>{gbid})); // the receive log
    // Taking a circular removes it from the box.
    EXPECT_TRUE(office.BoxEmpty("a"));
    // The two changed folders are recounted, 未確認 first, and the shown list is refreshed once.
    EXPECT_EQ(a.listener.recounted, (std::vector<std::string>{folder::kUnconfirmed, folder::kCirculating}));
    EXPECT_EQ(a.listener.shownRefreshes, 1);
    // A second receive finds the box empty and counts 0.
    EXPECT_EQ(a.board->ReceiveCirculars(), 0);
}

TEST_F(ReceiveTest, WithReceiveLeavesNothingIsTakenTwice)
{
    std::string gbid = office.Send("author", false, {"a"});
    Client& a = office.Login("a");
    // With ReceiveLeaves the box keeps what was taken. The second receive meets the same header
    // again and has to know it as already taken: no new rows, no refresh, and the box unchanged.
    a.folders->User.ReceiveLeaves = true;
    EXPECT_EQ(a.board->ReceiveCirculars(), 1);
    EXPECT_EQ(office.BoxRows("a", schema::kHeader).size(), 1u); // left in the box
    const auto before = office.LocalRows("a", folder::kUnconfirmed, schema::kHeader);
    const auto recipientsBefore = office.LocalRows("a", "", schema::kSendUser);
    // Reset so that only refreshes caused by the second receive are counted.
    a.listener.shownRefreshes = 0;
    EXPECT_EQ(a.board->ReceiveCirculars(), 0);
    EXPECT_EQ(office.LocalRows("a", folder::kUnconfirmed, schema::kHeader), before);
    EXPECT_EQ(office.LocalRows("a", "", schema::kSendUser), recipientsBefore);
    // The receive log still holds a single entry for the circular.
    EXPECT_EQ(office.LocalRows("a", "", schema::kHeader).size(), 1u);
    EXPECT_EQ(a.listener.shownRefreshes, 0);
    EXPECT_EQ(office.BoxRows("a", schema::kHeader).size(), 1u);
}

TEST_F(ReceiveTest, ABccRecipientGetsItInCirculatingOnly)
{
    // WorkFlowAdminSend on the author's folders makes this sequential send also deliver a Bcc copy
    // to x.
    office.Login("author").folders->WorkFlowAdminSend = true;
    std::string gbid = office.Send("author", true, {"a", "b"});
    Client& x = office.Login("x");
    EXPECT_EQ(x.board->ReceiveCirculars(), 1);
    // x is not on the route, so nothing lands in its 未確認; the copy is filed in 回覧中 only.
    EXPECT_TRUE(office.FolderGbids("x", folder::kUnconfirmed).empty());
    EXPECT_EQ(office.FolderGbids("x", folder::kCirculating), (std::vector<std::string>{gbid}));
    // x's Bcc table names x alone.
    EXPECT_EQ(Column(office.LocalRows("x", "", schema::kSendUserBcc), field::kSendUserID),
              (std::vector<std::string>{"x"}));
}

TEST_F(ReceiveTest, TheLastConfirmationMovesTheCircularToCirculatedAndAClearMovesItBack)
{
    std::string gbid = office.Send("author", false, {"a", "b"});
    Client& author = office.Login("author");
    for (const char* id : {"a", "b"}) {
        office.Login(id).board->ReceiveCirculars();
        // Confirmations are spaced 30 seconds apart, so each record carries its own check date.
        clock.Advance(30);
        office.ConfirmAndForward(id, gbid);
    }
    // Each confirmation leaves one recipient record in the author's box, two in all.
    EXPECT_EQ(office.BoxRows("author", schema::kSendUser).size(), 2u);
    // The next line shows the effect of those records.
    EXPECT_EQ(author.board->ReceiveCirculars(), 0); // records only: no new circular
    // The last confirmation moved the author's copy from 回覧中 to 回覧済, with a single list refresh.
    EXPECT_EQ(office.FolderGbids("author", folder::kCirculated), (std::vector<std::string>{gbid}));
    EXPECT_TRUE(office.FolderGbids("author", folder::kCirculating).empty());
    EXPECT_EQ(author.listener.shownRefreshes, 1);
    // Clearing b's confirmation (a record with an empty date) brings it back at the next receive.
    {
        Client& b = office.Login("b");
        // b's header, recipient and Bcc tables are loaded from b's local files. b's own record is
        // then found by gbid and user ID, and its comment and check date are cleared.
        TMemTable header, recipients, bcc;
        TFileDataSet(header).LoadPlain(office.Local("b", folder::kUnconfirmed, schema::kHeader));
        TFileDataSet(recipients).LoadPlain(office.Local("b", "", schema::kSendUser));
        TFileDataSet(bcc).LoadPlain(office.Local("b", "", schema::kSendUserBcc));
        ASSERT_TRUE(header.Locate(field::kGbid, {Variant(gbid)}, true));
        ASSERT_TRUE(recipients.Locate(field::kGbidSendUserID, {Variant(gbid), Variant("b")}, true));
        recipients.Edit();
        recipients.FieldByName(field::kComment).Clear();
        recipients.FieldByName(field::kCheckDate).Clear();
        recipients.Post();
        // Pushing the edited recipient table sends b's cleared record out to the author's box.
        b.board->PushRecipientRecords(header, recipients, true, bcc);
    }
    // Taking the cleared record creates no new circular, so the count stays 0. Not everyone has a
    // check date any more, so the author's copy moves back to 回覧中.
    EXPECT_EQ(author.board->ReceiveCirculars(), 0);
    EXPECT_EQ(office.FolderGbids("author", folder::kCirculating), (std::vector<std::string>{gbid}));
    EXPECT_TRUE(office.FolderGbids("author", folder::kCirculated).empty());
}

TEST_F(ReceiveTest, AnIncomingRecordIsDroppedOnlyWhenAllSixFieldsAreKnown)
{
    std::string gbid = office.Send("author", false, {"a", "b"});
    Client& a = office.Login("a");
    ASSERT_EQ(a.board->ReceiveCirculars(), 1);
    // a's local recipient records after the first receive. local[1] is b's record; each case
    // writes a copy of it back into a's box with at most one field changed.
    const auto local = office.LocalRows("a", "", schema::kSendUser);
    struct Case {
        const char* field;
        Variant value;
        bool taken;
    };
    // An identical copy, or one that differs only in SendUserName, is dropped without a refresh. A
    // change in Comment, CheckDate, KairanFlg, SendUserID or SendSeq is taken and refreshes the
    // list once. "B" differs from "b" only in letter case and is still taken.
    const std::vector<Case> cases = {
        {nullptr, Variant(), false},         {"SendUserName", Variant("別名"), false}, // not one of the six
        {"Comment", Variant("了解"), true},  {"CheckDate", Variant("2024/05/02 10:00:00"), true},
        {"KairanFlg", Variant(false), true}, {"SendUserID", Variant("B"), true}, // compared exactly
        {"SendSeq", Variant(9), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field ? c.field : "identical");
        {
            // The box's recipient table is held while one record is appended.
            HeldTable box(office.Box("a", schema::kSendUser));
            box->Append();
            for (const auto& [name, value] : local[1]) {
                // Local rows come back as text, so KairanFlg "1" becomes a boolean and SendSeq
                // goes through stoll.
                if (name == "KairanFlg")
                    box->FieldByName(name).SetAsBoolean(value == "1");
                else if (name == "SendSeq")
                    box->FieldByName(name).SetAsInteger(std::stoll(value));
                else
                    box->FieldByName(name).SetAsString(value);
            }
            if (c.field)
                box->FieldByName(c.field).SetValue(c.value);
            box->Post();
            // Saves the table before the hold ends at the closing brace, so the receive below
            // reads the appended record.
            box.Save();
        }
        a.listener.shownRefreshes = 0;
        EXPECT_EQ(a.board->ReceiveCirculars(), 0);
        EXPECT_EQ(a.listener.shownRefreshes, c.taken ? 1 : 0);
        // The box is emptied whether the record was taken or dropped.
        EXPECT_TRUE(office.BoxEmpty("a"));
    }
}

TEST_F(ReceiveTest, AReceiveDuringASendDoesNothing)
{
    office.Send("author", false, {"a"});
    Client& a = office.Login("a");
    {
        // BusyMark keeps the board busy for this scope. The receive inside counts 0 and touches
        // neither the box nor the local tables nor the buttons.
        TCircularBoard::BusyMark busy(*a.board);
        EXPECT_EQ(a.board->ReceiveCirculars(), 0);
    }
    EXPECT_EQ(office.BoxRows("a", schema::kHeader).size(), 1u);
    EXPECT_TRUE(office.LocalRows("a", "", schema::kHeader).empty());
    EXPECT_TRUE(a.listener.buttons.empty());
    // Once the mark is gone, the next receive takes the circular.
    EXPECT_EQ(a.board->ReceiveCirculars(), 1);
}

TEST_F(ReceiveTest, MyDeliveriesMatchTheLoginIDInAnyCase)
{
    // The login keeps the ID as typed; the route names the user as the chart does.
    std::string gbid = office.Send("author", false, {"a"});
    // Renaming the box folder to "A" and logging in as "A" shows that the user's deliveries are
    // still found and filed, while the route names "a".
    std::filesystem::rename(office.server + "回覧板/a", office.server + "回覧板/A");
    office.names["A"] = "甲";
    Client& upper = office.Login("A");
    EXPECT_EQ(upper.board->ReceiveCirculars(), 1);
    EXPECT_EQ(office.FolderGbids("A", folder::kUnconfirmed), (std::vector<std::string>{gbid}));
}

TEST_F(ReceiveTest, AnUnreachableServerIsReportedAndNothingIsTaken)
{
    office.Send("author", false, {"a"});
    Client& a = office.Login("a");
    // The server path now points at a folder that is not there.
    a.folders->SetServerDataPath(office.root + "gone/");
    EXPECT_EQ(a.board->ReceiveCirculars(), 0);
    // Exactly one message is shown, the unreachable-server text for that path.
    ASSERT_EQ(a.face.shown.size(), 1u);
    EXPECT_EQ(a.face.shown[0].text, TDataFolders::UnreachableServerText(office.root + "gone/"));
    EXPECT_FALSE(a.board->Receiving());
    // The receiving state is cleared and the last button change is an enable.
    EXPECT_TRUE(a.listener.buttons.back().second);
}

TEST_F(ReceiveTest, ABoxTableWithFieldsInAnotherOrderIsRefusedAndNothingIsTaken)
{
    // A header table written by another version: its fields in another order, holding one
    // circular. A circular sent after it must not vanish from the box without reaching 未確認.
    Client& a = office.Login("a");
    // The first receive creates a's empty box, so a foreign header table can be written into it.
    a.board->ReceiveCirculars(); // makes the box
    std::vector<FieldDef> fields = schema::FieldsOf(schema::kHeader);
    // Uses the header's own field list with two entries swapped, so names and types match and only
    // the order differs.
    std::swap(fields[0], fields[4]); // Subject first, gbid fifth
    {
        TMemTable foreign(fields);
        foreign.Append();
        foreign.FieldByName(field::kGbid).SetAsString("20240101000000author");
        foreign.FieldByName(field::kSubject).SetAsString("旧版");
        foreign.Post();
        foreign.SaveToFile(office.Box("a", schema::kHeader));
    }
    office.Send("author", false, {"a"});
    // Every box table's bytes are kept after the real send, to show that the refused receive
    // rewrites none of them.
    std::map<std::string, std::string> box;
    for (const auto& t : UserBoxTables())
        box[t] = FileContent(office.Box("a", t.c_str()));

    a.face.shown.clear();
    EXPECT_EQ(a.board->ReceiveCirculars(), 0);
    ASSERT_FALSE(a.face.shown.empty());
    EXPECT_EQ(a.face.shown.back().kind, MessageKind::Error);
    // rfind with position 0 returns 0 only when the shown error begins with the broken-table text
    // that names the header box file.
    EXPECT_EQ(a.face.shown.back().text.rfind("テーブルファイルが壊れています。[" + office.Box("a", schema::kHeader) +
                                                 "]\r\nフィールドの構成が違います。",
                                             0),
              0u)
        << a.face.shown.back().text;
    for (const auto& t : UserBoxTables())
        EXPECT_EQ(FileContent(office.Box("a", t.c_str())), box[t]) << t;
    // Neither a header nor any recipient record reached the local tables.
    EXPECT_TRUE(office.FolderGbids("a", folder::kUnconfirmed).empty());
    EXPECT_TRUE(office.LocalRows("a", "", schema::kSendUser).empty());
}

} // namespace
} // namespace rd::enginetest
