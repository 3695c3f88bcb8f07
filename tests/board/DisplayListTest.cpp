// The display list file, the board settings dialog's rules and the display page's rules.
#include "BoardFixture.h"

#include "board/DisplayList.h"

namespace rd::boardtest {
namespace {

// An absent file loads as an empty list; each saved name ends in CR LF, and an empty list writes
// an empty file.
TEST(DisplayListFile, ShiftJisLinesWithCrLfAndNoUnusableNames)
{
    BoardOffice office;
    auto f = office.Folders("u1");
    EXPECT_TRUE(LoadDisplayList(*f).empty());
    SaveDisplayList(*f, {"お知らせ", "予定"});
    EXPECT_EQ(ReadWholeFile(DisplayListPath(*f)), Utf8ToCp932("お知らせ\r\n予定\r\n"));
    SaveDisplayList(*f, {});
    EXPECT_EQ(ReadWholeFile(DisplayListPath(*f)), "");
    // Raw bytes: the line ../x is dropped, and a line ended by LF alone is still read.
    test::ScratchFolder::Put(DisplayListPath(*f), Utf8ToCp932("一\r\n../x\r\n二\n"));
    EXPECT_EQ(LoadDisplayList(*f), (std::vector<std::string>{"一", "二"}));
}

TEST(DisplayListFile, ALineThatIsNotShiftJisCostsThatLineOnly)
{
    // A lone lead byte, and bytes glibc's CP932 refuses; the lines around them stay.
    BoardOffice office;
    auto f = office.Folders("u1");
    // Each case puts the bad bytes on a line between two good ones; the problem text must name the
    // file in brackets.
    for (const std::string& bad : {std::string("\x82"), std::string("\x80"), std::string("\xA0"), std::string("\xFD"),
                                   Utf8ToCp932("予") + "\x82"}) {
        SCOPED_TRACE(bad);
        test::ScratchFolder::Put(DisplayListPath(*f), Utf8ToCp932("一\r\n") + bad + "\r\n" + Utf8ToCp932("二\r\n"));
        std::string problem;
        EXPECT_EQ(LoadDisplayList(*f, &problem), (std::vector<std::string>{"一", "二"}));
        EXPECT_NE(problem.find("[" + DisplayListPath(*f) + "]"), std::string::npos) << problem;
    }
    SaveDisplayList(*f, {"一"});
    // A readable file leaves the problem text empty.
    std::string problem;
    EXPECT_EQ(LoadDisplayList(*f, &problem), (std::vector<std::string>{"一"}));
    EXPECT_EQ(problem, "");
}

TEST(BoardSettingsDialog, AddAndDeleteChangeOnlyTheListUntilOk)
{
    BoardOffice office;
    auto f = office.Folders("admin");
    office.PutServer("Keep", "k\r\n");
    office.PutServer("Gone", "g\r\n");
    office.PutServer("Again", "a\r\n");
    ScriptedInteraction face;
    TBoardSettings dlg;
    dlg.Show(*f);
    // Refused: a blank name, a name matching Keep but for case, and a name with a slash.
    // Surrounding spaces are kept, as the file created on Ok shows. The blank name shows no
    // message, so the duplicate message comes first.
    EXPECT_FALSE(dlg.Add("   ", face));
    EXPECT_FALSE(dlg.Add("keep", face));
    EXPECT_FALSE(dlg.Add("a/b", face));
    EXPECT_TRUE(dlg.Add(" 新規 ", face));
    EXPECT_EQ(face.Texts()[0], "同名の掲示板がすでに存在します。");
    // rfind at 0 tests a prefix: the message goes on after this text.
    EXPECT_EQ(face.Texts()[1].rfind("掲示板名に使用できない文字が含まれています。", 0), 0u);

    EXPECT_FALSE(dlg.Delete(-1, face));
    EXPECT_EQ(face.Texts().back(), "削除対象の掲示板を選択してください。");
    auto index = [&](const std::string& n) {
        return static_cast<int>(std::find(dlg.FileList().begin(), dlg.FileList().end(), n) - dlg.FileList().begin());
    };
    // The queued Cancel refuses the first delete; the second asks again and goes through.
    face.QueueAnswer(Answer::Cancel);
    EXPECT_FALSE(dlg.Delete(index("Gone"), face));
    EXPECT_TRUE(dlg.Delete(index("Gone"), face));
    EXPECT_EQ(face.Texts().back(), "選択している掲示板を削除します。よろしいですか？");
    EXPECT_TRUE(dlg.Delete(index("Again"), face));
    // Deleted and added again in one visit, Again keeps its text after Ok.
    EXPECT_TRUE(dlg.Add("Again", face)); // deleted and created in one visit: left as it was
    // Nothing on the server changes before Ok.
    EXPECT_TRUE(FileExists(office.ServerFile("Gone")));

    dlg.Ok(*f, face);
    EXPECT_FALSE(FileExists(office.ServerFile("Gone")));
    EXPECT_EQ(office.ServerText("Again"), "a\r\n");
    EXPECT_EQ(office.ServerText("Keep"), "k\r\n");
    EXPECT_TRUE(FileExists(office.ServerFile(" 新規 ")));
    EXPECT_EQ(ReadWholeFile(office.ServerFile(" 新規 ")), "");
}

TEST(DisplayPage, MarksDeletedBoardsAndMovesSelectedRowsInListOrder)
{
    TBoardDisplayPage page;
    // Names in the display list that are missing from the server list get (削除); server names
    // already displayed leave the right list, matched ignoring case.
    page.Fill({"B", "Old", "d"}, {"A", "B", "C", "D", "E"});
    EXPECT_EQ(page.SelectList(), (std::vector<std::string>{"B", "Old(削除)", "d"}));
    EXPECT_EQ(page.AllList(), (std::vector<std::string>{"A", "C", "E"}));

    page.Add({0, 2}, -1); // no current row: nothing
    EXPECT_EQ(page.AllList().size(), 3u);
    // Rows 2 and 0 move in list order, A before E, whatever order they are given in.
    page.Add({2, 0}, 2);
    EXPECT_EQ(page.SelectList(), (std::vector<std::string>{"B", "Old(削除)", "d", "A", "E"}));
    EXPECT_EQ(page.AllList(), (std::vector<std::string>{"C"}));

    // Moves past either end return the row unchanged; MoveUp(3) returns 2, the row's new place.
    EXPECT_EQ(page.MoveUp(0), 0);
    EXPECT_EQ(page.MoveDown(4), 4);
    EXPECT_EQ(page.MoveUp(3), 2);
    EXPECT_EQ(page.SelectList(), (std::vector<std::string>{"B", "Old(削除)", "A", "d", "E"}));
    // Result drops the (削除) mark.
    EXPECT_EQ(page.Result(), (std::vector<std::string>{"B", "Old", "A", "d", "E"}));

    // Old has no server board, so it is not put back; A goes to the end of the right list.
    page.Remove({1, 2}, 1); // the deleted board disappears, the other goes back
    EXPECT_EQ(page.SelectList(), (std::vector<std::string>{"B", "d", "E"}));
    EXPECT_EQ(page.AllList(), (std::vector<std::string>{"C", "A"}));

    page.Remove({1}, 1); // "d" is the server's "D" in another case: back under the server's name
    EXPECT_EQ(page.SelectList(), (std::vector<std::string>{"B", "E"}));
    EXPECT_EQ(page.AllList(), (std::vector<std::string>{"C", "A", "D"}));
}

} // namespace
} // namespace rd::boardtest
