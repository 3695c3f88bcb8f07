// The board frame's logic through a view kept in memory: tabs, loading, change marks, saving and
// the update commands with their questions.
#include "BoardFixture.h"
#include "support/InjectingOps.h"

#include "util/Clock.h"
#include "util/Error.h"

#include <cstring>
#include <string>
#include <utime.h>

namespace rd::boardtest {
namespace {

using namespace std::string_literals;

// Moves a file's last-write time so that a change within the same two seconds is seen.
void Touch(const std::string& path, long seconds)
{
    // Sets both access and modification time to the given seconds since the epoch; utime's result
    // is not checked.
    struct utimbuf t {
        seconds, seconds
    };
    ::utime(path.c_str(), &t);
}

// Every test gets a fresh office holding two boards: お知らせ with two lines and 予定 with one.
class Frame : public ::testing::Test {
protected:
    BoardOffice office;
    void SetUp() override
    {
        office.PutServer("お知らせ", "一\r\n二\r\n");
        office.PutServer("予定", "予\r\n");
    }
};

TEST_F(Frame, TabsShowTheBoardsOfTheDisplayListAndDeletedOnesReadOnly)
{
    // No server file exists for 無い, so its tab gets the deletion notice instead of a text.
    Client& c = office.Login("u1", {"お知らせ", "無い", "予定"});
    ASSERT_EQ(c.view.tabs.size(), 3u);
    EXPECT_EQ(c.view.tabs[0].text, "一\r\n二\r\n");
    // Loading scrolls to the last line: two lines give 2 - 1 = 1.
    EXPECT_EQ(c.view.tabs[0].scrolled, 1);
    EXPECT_FALSE(c.view.tabs[0].readOnly);
    EXPECT_EQ(c.view.tabs[1].text, "サーバーから削除されました。\r\nユーザー設定から、掲示板を削除してください。");
    EXPECT_TRUE(c.view.tabs[1].readOnly);
    EXPECT_EQ(c.view.tabs[1].caption, "無い");
    EXPECT_FALSE(c.board->IsEditing()); // loading is no edit
    // Setting current directly skips the tab change events; inserting a date into the read-only
    // tab must not count as an edit.
    c.view.current = 1;
    c.board->InsertDate();
    EXPECT_FALSE(c.board->IsEditing());
}

TEST_F(Frame, EditsMarkTheCaptionOnceAndASaveMergesAndReloads)
{
    Client& c = office.Login("u1", {"お知らせ"});
    // Two edits still leave a single star on the caption.
    c.view.Type("三\r\n");
    c.view.Type("四\r\n");
    EXPECT_EQ(c.view.tabs[0].caption, "お知らせ*");
    EXPECT_TRUE(c.board->IsEditing());
    // The server text moves after the login loaded it, so the save merges: the colleague's 零 stays
    // on top and this user's lines follow.
    office.PutServer("お知らせ", "零\r\n一\r\n二\r\n"); // a colleague saved meanwhile
    c.board->SaveCurrentBoard();
    EXPECT_EQ(office.ServerText("お知らせ"), "零\r\n一\r\n二\r\n三\r\n四\r\n");
    EXPECT_EQ(c.view.tabs[0].text, "零\r\n一\r\n二\r\n三\r\n四\r\n");
    EXPECT_EQ(c.view.tabs[0].caption, "お知らせ");
    EXPECT_FALSE(c.board->IsEditing());
    // Zero means every busy state the save entered was left again.
    EXPECT_EQ(c.face.busyDepth, 0);
}

TEST_F(Frame, AnUnchangedSaveWritesNothingAndShowsTheServersLatestText)
{
    Client& c = office.Login("u1", {"お知らせ"});
    // Sends the edit notice without changing the text, so the save has nothing of its own to
    // store.
    c.view.Type("");
    office.PutServer("お知らせ", "新\r\n");
    // The last-write time is pinned far in the past, so any rewrite by the save would change the
    // stamp compared below.
    Touch(office.ServerFile("お知らせ"), 1000000);
    const BoardStamp before = StampOf(office.ServerFile("お知らせ"));
    c.board->SaveCurrentBoard();
    EXPECT_EQ(StampOf(office.ServerFile("お知らせ")), before);
    EXPECT_EQ(c.view.tabs[0].text, "新\r\n");
}

TEST_F(Frame, SavingADeletedBoardTellsSoAndKeepsTheText)
{
    Client& c = office.Login("u1", {"お知らせ"});
    c.view.Type("私の行\r\n");
    ::unlink(office.ServerFile("お知らせ").c_str());
    // The board was deleted on the server between the edit and the save.
    c.board->SaveCurrentBoard();
    EXPECT_EQ(c.face.Texts(), (std::vector<std::string>{"掲示板[お知らせ]は削除されました。"}));
    EXPECT_EQ(c.view.tabs[0].text, "一\r\n二\r\n私の行\r\n");
    EXPECT_EQ(c.view.tabs[0].caption, "お知らせ*");
    EXPECT_TRUE(c.board->IsEditing());
}

// Characters Shift-JIS cannot store are named with their lines, and replaced only when the saver
// agrees; a NUL is refused naming its line.
TEST_F(Frame, UnstorableCharactersAreNamedAndReplacedOnlyWhenAsked)
{
    // The typed line is the third, hence 3行目. Answering No writes nothing and keeps editing; Yes
    // stores the replacements 〓 and 吉; a NUL throws even with Yes queued, and its empty question
    // skips the dialog check.
    const struct {
        std::string typed;
        Answer answer;
        std::string server, question;
        bool editing, throws;
    } cases[] = {
        {"😀と𠮷\r\n", Answer::No, "一\r\n二\r\n", "3行目: 😀\r\n3行目: 𠮷\r\n", true, false},
        {"😀と𠮷\r\n", Answer::Yes, "一\r\n二\r\n〓と吉\r\n", "3行目: 😀\r\n3行目: 𠮷\r\n", false, false},
        {"a\0b\r\n"s, Answer::Yes, "一\r\n二\r\n", "", true, true},
    };
    // Each case resets the server text and logs a new client in on the same office.
    for (const auto& k : cases) {
        office.PutServer("お知らせ", "一\r\n二\r\n");
        Client& c = office.Login("u1", {"お知らせ"});
        c.view.Type(k.typed);
        c.face.QueueAnswer(k.answer);
        if (k.throws)
            EXPECT_THROW(c.board->SaveCurrentBoard(), Error);
        else
            c.board->SaveCurrentBoard();
        EXPECT_EQ(office.ServerText("お知らせ"), k.server);
        if (!k.question.empty()) {
            ASSERT_EQ(c.face.shown.size(), 1u);
            EXPECT_NE(c.face.shown[0].text.find(k.question), std::string::npos) << c.face.shown[0].text;
        }
        EXPECT_EQ(c.board->IsEditing(), k.editing);
        if (k.editing) {
            // A refused save leaves the loaded text plus the typed line in the editor.
            EXPECT_EQ(c.view.tabs[0].text, "一\r\n二\r\n" + k.typed);
        }
        EXPECT_EQ(c.face.busyDepth, 0);
    }
}

TEST_F(Frame, NewArrivalsAreReportedOnceAndTheUpdatedTabIsBoldUntilLeft)
{
    Client& c = office.Login("u1", {"お知らせ", "予定"});
    // Just after login nothing is new.
    EXPECT_FALSE(c.board->CheckNewArrivals());
    office.PutServer("予定", "予\r\n追加\r\n");
    EXPECT_TRUE(c.board->CheckNewArrivals());
    // A change already reported is not reported again.
    EXPECT_FALSE(c.board->CheckNewArrivals()); // already marked
    EXPECT_TRUE(c.board->TabBold(1));
    // Selecting fetches the server's text and loads it into the tab.
    c.view.Select(1); // fetched and loaded when selected
    EXPECT_EQ(c.view.tabs[1].text, "予\r\n追加\r\n");
    c.view.Select(0);
    // Leaving the tab clears its bold mark.
    EXPECT_FALSE(c.board->TabBold(1));
    EXPECT_FALSE(c.board->CheckNewArrivals());

    // Each later change is news once, also of the board in view.
    c.view.Select(1);
    // With 予定 in view, each server change is reported exactly once and then fetched by
    // UpdateAllBoards.
    for (const char* text : {"予\r\n追加\r\n二回目\r\n", "予\r\n三回目\r\n"}) {
        office.PutServer("予定", text);
        EXPECT_TRUE(c.board->CheckNewArrivals()) << text;
        EXPECT_FALSE(c.board->CheckNewArrivals()) << text;
        c.board->UpdateAllBoards(); // the boards shown again: the one in view is fetched
        EXPECT_EQ(c.view.tabs[1].text, text);
    }
}

TEST_F(Frame, UpdateOfAnEditedBoardAsksAndFollowsTheAnswer)
{
    // Cancel keeps the edit unsaved; No drops it and reloads the server text; Yes saves, then
    // shows the stored text.
    const struct {
        Answer answer;
        std::string server, editor;
        bool editing;
    } cases[] = {
        {Answer::Cancel, "一\r\n二\r\n", "一\r\n二\r\n私\r\n", true},
        {Answer::No, "一\r\n二\r\n", "一\r\n二\r\n", false},
        {Answer::Yes, "一\r\n二\r\n私\r\n", "一\r\n二\r\n私\r\n", false},
    };
    for (const auto& k : cases) {
        office.PutServer("お知らせ", "一\r\n二\r\n");
        Client& c = office.Login("u1", {"お知らせ"});
        c.view.Type("私\r\n");
        c.face.QueueAnswer(k.answer);
        c.board->UpdateCurrentBoard();
        // The same YesNoCancel question is asked whatever the answer.
        EXPECT_EQ(c.face.Texts(), (std::vector<std::string>{"お知らせは現在編集中です。保存しますか？"}));
        EXPECT_EQ(c.face.shown[0].buttons, Buttons::YesNoCancel);
        EXPECT_EQ(office.ServerText("お知らせ"), k.server);
        EXPECT_EQ(c.view.tabs[0].text, k.editor);
        EXPECT_EQ(c.board->IsEditing(), k.editing);
    }
}

TEST_F(Frame, ConfirmSaveEditingSavesAllOrDropsTheMarks)
{
    // Cancel answers false and keeps the edit; No answers true and drops the marks without
    // writing; Yes saves 予定 first.
    const struct {
        Answer answer;
        bool result;
        std::string server;
    } cases[] = {
        {Answer::Cancel, false, "予\r\n"},
        {Answer::No, true, "予\r\n"},
        {Answer::Yes, true, "予\r\n足\r\n"},
    };
    for (const auto& k : cases) {
        office.PutServer("予定", "予\r\n");
        Client& c = office.Login("u1", {"お知らせ", "予定"});
        // With no edit the method answers true without a question, which is why exactly one
        // question is expected below.
        EXPECT_TRUE(c.board->ConfirmSaveEditing()); // nothing edited: no question
        // Setting current directly makes Type write into 予定.
        c.view.current = 1;
        c.view.Type("足\r\n");
        c.face.QueueAnswer(k.answer);
        EXPECT_EQ(c.board->ConfirmSaveEditing(), k.result);
        EXPECT_EQ(c.face.Texts(), (std::vector<std::string>{"編集中の掲示板があります。保存しますか？"}));
        EXPECT_EQ(office.ServerText("予定"), k.server);
        EXPECT_EQ(c.board->IsEditing(), !k.result);
    }
}

// Two colleagues change the same line differently: the second saver sees both versions before
// anything is written and settles them as he chooses.
TEST_F(Frame, AConflictIsTheSaversToSettle)
{
    const struct {
        ConflictChoice choice;
        std::string server, editor;
        bool editing;
    } cases[] = {
        {ConflictChoice::Mine, "一\r\n私\r\n", "一\r\n私\r\n", false},
        {ConflictChoice::Server, "一\r\n他\r\n", "一\r\n他\r\n", false},
        {ConflictChoice::Both, "一\r\n他\r\n私\r\n", "一\r\n他\r\n私\r\n", false},
        {ConflictChoice::Cancel, "一\r\n他\r\n", "一\r\n私\r\n", true},
        {ConflictChoice::Edit, "一\r\n他\r\n",
         "一\r\n<<<<<<< u1さんの編集\r\n私\r\n=======\r\n他\r\n>>>>>>> サーバーの内容 (", true},
    };
    for (const auto& k : cases) {
        office.PutServer("お知らせ", "一\r\n二\r\n");
        Client& c = office.Login("u1", {"お知らせ"});
        std::vector<BoardConflict> asked;
        // Records each conflict it is shown and answers with the case's choice.
        c.board->SetConflictDialog([&](const BoardConflict& q) {
            asked.push_back(q);
            return k.choice;
        });
        c.view.tabs[0].text = "一\r\n私\r\n";
        // The text was set behind the board's back; an empty Type sends the edit notice without
        // changing it.
        c.view.Type("");
        office.PutServer("お知らせ", "一\r\n他\r\n");
        c.board->SaveCurrentBoard();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].saver, "u1さん");
        ASSERT_EQ(asked[0].parts.size(), 1u);
        EXPECT_EQ(asked[0].parts[0].mine, "私\r\n");
        EXPECT_EQ(asked[0].parts[0].server, "他\r\n");
        EXPECT_EQ(office.ServerText("お知らせ"), k.server);
        // starts_with because the Edit marker line goes on with the server's save time.
        EXPECT_TRUE(c.view.tabs[0].text.starts_with(k.editor)) << int(k.choice) << " " << c.view.tabs[0].text;
        EXPECT_EQ(c.board->IsEditing(), k.editing);
        EXPECT_EQ(c.view.tabs[0].caption, k.editing ? "お知らせ*" : "お知らせ");
        if (k.choice == ConflictChoice::Edit) {
            // Settled in the editor, it merges against the server's text he has seen.
            c.view.tabs[0].text = "一\r\n他と私\r\n";
            c.board->SaveCurrentBoard();
            EXPECT_EQ(office.ServerText("お知らせ"), "一\r\n他と私\r\n");
            EXPECT_EQ(asked.size(), 1u);
        }
    }
}

// After a save the editor and the local copy hold what the server holds, and the tab is not
// taken for updated.
TEST_F(Frame, TheSaversWindowShowsWhatWasSaved)
{
    // u1 saves first, so u2's save merges over u1's line.
    Client& a = office.Login("u1", {"お知らせ"});
    Client& b = office.Login("u2", {"お知らせ"});
    a.view.Type("一郎\r\n");
    b.view.Type("二郎\r\n");
    a.board->SaveCurrentBoard();
    b.board->SaveCurrentBoard();
    const std::string both = "一\r\n二\r\n一郎\r\n二郎\r\n";
    EXPECT_EQ(office.ServerText("お知らせ"), both);
    EXPECT_EQ(b.view.tabs[0].text, both);
    EXPECT_EQ(Cp932ToUtf8(ReadWholeFile(b.folders->LocalBoardFolder() + "お知らせ.txt")), both);
    // u2's own save is not news to u2.
    EXPECT_FALSE(b.board->CheckBoardChanged(0));
    EXPECT_TRUE(b.face.shown.empty());
}

// "全ての掲示板を保存" with a board deleted on the server: its typed text stays in the editor.
TEST_F(Frame, SavingAllKeepsTheTextOfABoardDeletedOnTheServer)
{
    // Both tabs are edited before お知らせ is deleted on the server.
    Client& c = office.Login("u1", {"お知らせ", "予定"});
    c.view.Type("消える前\r\n");
    c.view.current = 1;
    c.view.Type("残る\r\n");
    ::unlink(office.ServerFile("お知らせ").c_str());
    c.board->SaveAllBoards(true);
    EXPECT_EQ(c.face.Texts(), (std::vector<std::string>{"掲示板[お知らせ]は削除されました。"}));
    EXPECT_EQ(c.view.tabs[0].text, "一\r\n二\r\n消える前\r\n");
    EXPECT_TRUE(c.board->IsEditing());
    EXPECT_EQ(office.ServerText("予定"), "予\r\n残る\r\n");
    c.face.QueueAnswer(Answer::Yes);
    EXPECT_FALSE(c.board->ConfirmSaveEditing()); // the text would be lost: stay
}

TEST_F(Frame, NamesIgnoreCaseAndAnEmptyPaneSaysWhatToDo)
{
    office.PutServer("Memo", "m\r\n");
    // The display list names memo and the server file is Memo; the tab still gets its text.
    Client& c = office.Login("u1", {"memo"});
    EXPECT_EQ(c.view.tabs.at(0).text, "m\r\n");
    EXPECT_EQ(c.view.emptyHint, "");

    // With no boards listed the pane shows a hint naming 「掲示板表示」; 「掲示板設定」 is named only for an
    // administrator.
    Client& empty = office.Login("u2", {});
    EXPECT_NE(empty.view.emptyHint.find("「掲示板表示」"), std::string::npos);
    EXPECT_EQ(empty.view.emptyHint.find("「掲示板設定」"), std::string::npos);
    empty.board->SetAdministrator(true);
    // The hint follows the administrator flag only once the tabs are rebuilt.
    empty.board->BuildTabs();
    EXPECT_NE(empty.view.emptyHint.find("「掲示板設定」"), std::string::npos);
}

TEST(DateStamp, JapaneseWeekdayAndTwoDigitFields)
{
    // Fields are year, month, day, hour, minute and second; all but the year are padded to two
    // digits and the stamp ends in CR LF.
    EXPECT_EQ(TBulletinBoard::DateStamp({2024, 5, 1, 9, 3, 7}, "山田"), "【2024年05月01日(水) 09時03分07秒 山田】\r\n");
    EXPECT_EQ(TBulletinBoard::DateStamp({2000, 1, 2, 23, 59, 0}, "A"), "【2000年01月02日(日) 23時59分00秒 A】\r\n");
    EXPECT_EQ(TBulletinBoard::DateStamp({1999, 12, 31, 0, 0, 0}, "A"), "【1999年12月31日(金) 00時00分00秒 A】\r\n");
}

// A full disk, an I/O error or a short write at any write, space reservation or sync of a save:
// the save reports the system's message or stores the text as without the fault; readers always
// see the whole old or the whole new text; an earlier save is never lost, and saving again stores
// the edit once.
TEST(BoardFaults, EveryFaultOfASaveIsReportedAndLosesNothing)
{
    // before is the text after the first, acknowledged save; after adds the second client's line.
    const std::string before = "一\r\n二\r\n三\r\n", after = before + "四\r\n";
    int tried = 0;
    // For each fault mode n picks which matching operation fails, 1, 2, 3 and so on, until a save
    // runs without reaching the nth one.
    for (const test::FaultMode& mode : test::kFaultModes) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(mode.name) + " " + std::to_string(n));
            // A fresh office each round, so no earlier fault leaves state behind.
            BoardOffice office;
            office.PutServer("お知らせ", "一\r\n二\r\n");
            Client& first = office.Login("u1", {"お知らせ"});
            first.view.Type("三\r\n");
            first.board->SaveCurrentBoard(); // acknowledged before the fault
            ASSERT_EQ(office.ServerText("お知らせ"), before);
            Client& c = office.Login("u2", {"お知らせ"});
            c.view.Type("四\r\n");

            test::InjectingOps ops(mode.point, n, mode.error, mode.shortFirst);
            std::string errors;
            {
                // Scoped to the save alone; the checks after the block run outside it.
                ScopedFileOps scoped(ops);
                try {
                    c.board->SaveCurrentBoard();
                } catch (const std::exception& e) { // the window's command shows it in an error box
                    errors = e.what();
                }
            }
            // The save never reached the nth point, so every point of this mode has been tried.
            if (!ops.Hit())
                break;
            ++tried;
            for (const auto& shown : c.face.shown)
                if (shown.kind == MessageKind::Error)
                    errors += shown.text;
            // A fault counts as reported when the system's message for its error code appears in
            // the exception or in an error box.
            const bool reported = errors.find(std::strerror(mode.error)) != std::string::npos;
            const auto seen = ReadBoardShared(office.ServerFile("お知らせ"));
            ASSERT_TRUE(seen);
            const std::string text = Cp932ToUtf8(*seen);
            EXPECT_TRUE(text == before || text == after) << text;
            if (reported) {
                EXPECT_EQ(text, before) << "a save reported as failed took effect";
            }
            if (!reported) {
                EXPECT_EQ(text, after) << "a fault changed the result unreported; " << errors;
                EXPECT_FALSE(c.board->IsEditing());
            }
            // Saving again must bring the server to after, with 四 stored once.
            if (c.board->IsEditing())
                c.board->SaveCurrentBoard();
            EXPECT_EQ(Cp932ToUtf8(*ReadBoardShared(office.ServerFile("お知らせ"))), after);
            // Stops at the first failing round instead of repeating the failure for every later
            // point.
            if (::testing::Test::HasFailure())
                return;
        }
    }
    std::printf("board save fault points tried: %d\n", tried);
    // Fails if no fault mode ever hit the save.
    EXPECT_GT(tried, 0);
}

TEST_F(Frame, ABoardOfManyLinesScrollsModulo65536)
{
    std::string text;
    for (int i = 0; i < 70000; ++i)
        text += "l\r\n";
    office.PutServer("予定", text);
    Client& c = office.Login("u1", {"予定"});
    // 70000 lines give 69999 % 65536 = 4463.
    EXPECT_EQ(c.view.tabs[0].scrolled, (70000 - 1) % 65536);
}

} // namespace
} // namespace rd::boardtest
