// The three-way line merge of boards: insertions never conflict, changes of different lines are
// both taken, only different changes of the same lines are a conflict.
#include "board/LineMerge.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// Texts written with "|" for CR LF keep the table readable.
std::string T(std::string s)
{
    std::string out;
    for (char c : s)
        out += c == '|' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(LineMerge, MergesTheCasesPeopleMeetOnABoard)
{
    const struct {
        const char* what;
        std::string base, mine, server;
        std::string merged; // conflicts shown as <mine=server>
    } cases[] = {
        {"both append at the end: the server's first", "a|b|", "a|b|m1|m2|", "a|b|s|", "a|b|s|m1|m2|"},
        {"both add under the same heading", "[1]|x|[2]|y|", "[1]|x|mine|[2]|y|", "[1]|x|theirs|[2]|y|",
         "[1]|x|theirs|mine|[2]|y|"},
        {"adjacent lines changed", "a|b|c|d|", "a|B|c|d|", "a|b|C|d|", "a|B|C|d|"},
        {"lines far apart changed", "1|2|3|4|5|6|", "one|2|3|4|5|6|", "1|2|3|4|5|six|", "one|2|3|4|5|six|"},
        {"same line changed alike: once", "a|b|c|", "a|X|c|", "a|X|c|", "a|X|c|"},
        {"same line appended alike: once", "a|", "a|same|", "a|same|", "a|same|"},
        {"same line changed differently: conflict", "a|b|c|", "a|mine|c|", "a|theirs|c|", "a|<mine|=theirs|>c|"},
        {"one deletes what the other edits: conflict", "a|b|c|", "a|c|", "a|B|c|", "a|<=B|>c|"},
        {"one deletes a line, the other appends", "a|b|c|", "a|c|", "a|b|c|d|", "a|c|d|"},
        {"one rewrites a block, the other inserts inside it", "a|b|c|d|", "a|X|d|", "a|b|ins|c|d|", "a|X|ins|d|"},
        {"empty base, both write", "", "mine|", "theirs|", "theirs|mine|"},
        {"missing final line break on the base", "a|b", "a|b|m|", "a|b|s|", "a|b|s|m|"},
        {"missing final line break on both sides", "a|b|", "a|b|m", "a|b|s", "a|b|s|m"},
        {"only the server changed", "a|", "a|", "a|s|", "a|s|"},
        {"only the saver changed", "a|", "a|m|", "a|", "a|m|"},
    };
    for (const auto& c : cases) {
        const LineMergeResult r = MergeLines(T(c.base), T(c.mine), T(c.server));
        std::string shown;
        for (const MergePiece& p : r.pieces)
            shown += p.conflict ? "<" + p.mine + "=" + p.server + ">" : p.text;
        EXPECT_EQ(shown, T(c.merged)) << c.what;
    }
}

TEST(LineMerge, KeepsLineEndsAsTheyStand)
{
    // CR LF inside lines and a lone LF stay as the sides wrote them.
    const LineMergeResult r = MergeLines("a\r\nb\r\n", "a\r\nb\r\nm\r\n", "s\nb\r\n");
    EXPECT_EQ(r.Resolved(ConflictSide::Mine), "s\nb\r\nm\r\n");
}

TEST(LineMerge, SettlesConflictsAsTheSaverChooses)
{
    const LineMergeResult r = MergeLines(T("a|b|c|"), T("a|mine|c|"), T("a|theirs|c|"));
    ASSERT_EQ(r.ConflictCount(), 1);
    EXPECT_EQ(r.Resolved(ConflictSide::Mine), T("a|mine|c|"));
    EXPECT_EQ(r.Resolved(ConflictSide::Server), T("a|theirs|c|"));
    EXPECT_EQ(r.Resolved(ConflictSide::Both), T("a|theirs|mine|c|"));
    EXPECT_EQ(r.Marked("山田", "サーバーの内容"), T("a|<<<<<<< 山田|mine|=======|theirs|>>>>>>> サーバーの内容|c|"));
}

TEST(LineMerge, ALargeRewriteStaysWhole)
{
    // More differing lines than the diff follows one by one: still merged, nothing lost.
    std::string base, mine, server;
    for (int i = 0; i < 5000; ++i) {
        base += "b" + std::to_string(i) + "\r\n";
        mine += "m" + std::to_string(i) + "\r\n";
    }
    server = base + "added\r\n";
    const LineMergeResult r = MergeLines(base, mine, server);
    EXPECT_EQ(r.Resolved(ConflictSide::Mine), mine + "added\r\n");
}

} // namespace
} // namespace rd
