// Searching all seven folders: words in each searched field, width and case, several words,
// every filter, and the rows the header list shows for what was found.
#include "FoldersTestFixture.h"

#include "circular/Search.h"
#include "util/Clock.h"
#include "util/Error.h"
#include "util/TextFold.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

using testing_folders::Circular;
using testing_folders::LocalFolders;
namespace f = folder;

// Puts rows into six of the folders. One circular is in both 回覧中 and 送信済; others carry full-width
// letters and digits, half-width katakana in a comment, an upper-case PDF name, and an entry in
// ごみ箱. The clock is pinned at 2024/06/01 12:00, which the stalled image of the 回覧中 hit depends on.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::SetNowSource([] { return LocalDateTime{2024, 6, 1, 12, 0, 0}; });
        office.Add(f::kUnconfirmed, {.gbid = "20240410090000hanako",
                                     .created = "2024/04/10 09:00:00",
                                     .subject = "春の健康診断のお知らせ",
                                     .author = "総務 花子",
                                     .files = {"//srv/share/健康診断/日程表.xlsx"},
                                     .recipients = {{"me", ""}, {"u2", "2024/04/11 10:00:00"}}});
        office.Add(f::kConfirmed, {.gbid = "20240520100000ichiro",
                                   .created = "2024/05/20 10:00:00",
                                   .subject = "ＰＣ更新（Ｗｉｎｄｏｗｓ１１）",
                                   .author = "情報システム 一郎",
                                   .sequential = true,
                                   .read = true,
                                   .recipients = {{"me", "2024/05/21 09:00:00"}, {"u3", "2024/05/22 09:00:00"}}});
        // Recipient pairs hold only an ID and a date, so comments go into the shared recipient
        // table afterwards.
        Comment("20240520100000ichiro", 1, "ﾃｽﾄ完了, \"OK\"");
        const Circular party{.gbid = "20231101120000me",
                             .created = "2023/11/01 12:00:00",
                             .subject = "忘年会の出欠",
                             .author = "自分",
                             .recipients = {{"u1", "2023/11/02 09:00:00"}, {"u2", ""}},
                             .remark = "会費は５０００円です。"};
        // The same circular in two folders, expected as two hits, C1 and C2.
        office.Add(f::kCirculating, party);
        office.Add(f::kSent, party);
        Comment(party.gbid, 1, "参加します");
        office.Add(f::kCirculated, {.gbid = "20240115080000jiro",
                                    .created = "2024/01/15 08:00:00",
                                    .subject = "Budget Review",
                                    .author = "経理 次郎",
                                    .sequential = true,
                                    .files = {"//srv/share/経理/予算案_v2.PDF"},
                                    .recipients = {{"me", "2024/01/16 09:00:00"}},
                                    .remark = "PDF attached"});
        office.Add(f::kTrash, {.gbid = "20221201080000jiro",
                               .created = "2022/12/01 08:00:00",
                               .subject = "古いお知らせ",
                               .author = "経理 次郎"});
    }
    void TearDown() override { Clock::SetNowSource({}); }

    // Sets text as the comment of every recipient record that has this gbid and sequence number,
    // not only the first one found.
    void Comment(const std::string& gbid, long long seq, const std::string& text)
    {
        office.Edit(office.local + schema::kSendUser, [&](TMemTable& t) {
            for (t.First(); !t.Eof(); t.Next())
                if (t.FieldByName(field::kGbid).AsString() == gbid &&
                    t.FieldByName(field::kSendSeq).AsInteger() == seq) {
                    t.Edit();
                    t.FieldByName(field::kComment).SetAsString(text);
                    t.Post();
                }
        });
    }

    // "folder:gbid" of each hit, in order.
    std::vector<std::string> Found(const SearchQuery& q)
    {
        // Each hit is written as its folder name and gbid joined by a colon.
        std::vector<std::string> found;
        for (const SearchHit& h : SearchCirculars(office.local, q))
            found.push_back(h.folder + ":" + h.row.gbid);
        return found;
    }

    LocalFolders office;
};

// Expected hits, named the way Found writes them.
const std::string A = "未確認:20240410090000hanako", B = "確認済:20240520100000ichiro", C1 = "回覧中:20231101120000me",
                  C2 = "送信済:20231101120000me", D = "回覧済:20240115080000jiro", E = "ごみ箱:20221201080000jiro";

// Builds a query that has only words, split from text by SearchWords.
SearchQuery Words(const char* text)
{
    SearchQuery q;
    q.words = SearchWords(text);
    return q;
}

TEST_F(SearchTest, WordsAndFilters)
{
    // Starts from a default SearchQuery and lets the given lambda change it.
    const auto with = [](auto change) {
        SearchQuery q;
        change(q);
        return q;
    };
    // Hits come newest first by creation date. For example, from 2024/01/01 gives B (05/20), then
    // A (04/10), then D (01/15). C1 and C2 share a date and keep folder order.
    const struct {
        const char* what;
        SearchQuery query;
        std::vector<std::string> found;
    } cases[] = {
        {"a word of the subject", Words("健康診断"), {A}},
        {"the author's name", Words("花子"), {A}},
        {"an attachment's file name", Words("日程表"), {A}},
        {"not the folders of an attachment path", Words("share"), {}},
        {"the remark, full-width digits by half-width", Words("5000円"), {C1, C2}},
        {"only in a recipient's comment", Words("参加します"), {C1, C2}},
        {"half-width katakana of a comment by full-width", Words("テスト完了"), {B}},
        {"full-width letters by half-width, several words", Words("pc windows11"), {B}},
        {"case of letters", Words("budget REVIEW"), {D}},
        {"case of an attachment name", Words("予算案_v2.pdf"), {D}},
        {"every word must match the same circular", Words("budget 忘年会"), {}},
        {"nothing found", Words("存在しない語"), {}},
        {"one folder", with([](SearchQuery& q) { q.folder = f::kCirculating; }), {C1}},
        {"a word outside the folder",
         with([](SearchQuery& q) {
             // Words are set directly here rather than through SearchWords.
             q.words = {"健康診断"};
             q.folder = f::kSent;
         }),
         {}},
        {"from a day", with([](SearchQuery& q) { q.from = "2024/01/01"; }), {B, A, D}},
        {"up to a day", with([](SearchQuery& q) { q.to = "2023/12/31"; }), {C1, C2, E}},
        {"both days included",
         with([](SearchQuery& q) {
             // Both bounds are inclusive: D was created on the from day and A on the to day.
             q.from = "2024/01/15";
             q.to = "2024/04/10";
         }),
         {A, D}},
        {"sequential", with([](SearchQuery& q) { q.kind = SearchKind::Sequential; }), {B, D}},
        {"broadcast", with([](SearchQuery& q) { q.kind = SearchKind::Broadcast; }), {A, C1, C2, E}},
        {"unread in the folders that mark it", with([](SearchQuery& q) { q.state = SearchState::Unread; }), {A}},
        {"waiting for a confirmation", with([](SearchQuery& q) { q.state = SearchState::Waiting; }), {A, C1, C2}},
        {"confirmed by all", with([](SearchQuery& q) { q.state = SearchState::Done; }), {B, D, E}},
        {"a word and a filter",
         with([](SearchQuery& q) {
             q.words = SearchWords("お知らせ");
             q.kind = SearchKind::Broadcast;
         }),
         {A, E}},
    };
    // The description is streamed so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(Found(c.query), c.found) << c.what;
}

TEST_F(SearchTest, HitsCarryTheirFolderListRow)
{
    // お知らせ matches A's subject and E's subject.
    const auto hits = SearchCirculars(office.local, Words("お知らせ"));
    ASSERT_EQ(hits.size(), 2u);
    const SearchHit& a = hits[0];
    EXPECT_EQ(a.folder, f::kUnconfirmed);
    EXPECT_EQ(a.row.subject, "春の健康診断のお知らせ");
    EXPECT_EQ(a.row.author, "総務 花子");
    EXPECT_EQ(a.row.createDate, "2024/04/10 09:00:00");
    EXPECT_EQ(a.row.image, 0); // attachments, still waiting
    EXPECT_TRUE(a.row.bold);
    EXPECT_FALSE(a.allConfirmed);
    EXPECT_FALSE(a.sequential);
    // The ごみ箱 hit has no recipients, so it counts as confirmed by all.
    EXPECT_EQ(hits[1].row.image, 1); // no recipients: confirmed by all
    EXPECT_FALSE(hits[1].row.bold);

    const auto circulating = SearchCirculars(office.local, Words("忘年会"));
    ASSERT_EQ(circulating.size(), 2u);
    EXPECT_EQ(circulating[0].row.image, 3); // in 回覧中 for months without a confirmation: stalled
    // The 送信済 copy of the same circular gets image -1.
    EXPECT_EQ(circulating[1].row.image, -1);
}

TEST(SearchGbidTest, ACommentCountsForACircularWithoutGbid)
{
    // A circular without gbid is damaged data, yet its comments are its own: the first records of
    // the recipient table must not be taken for those of a circular already looked up.
    LocalFolders office;
    office.Add(f::kConfirmed,
               {.gbid = "", .created = "2024/01/01 09:00:00", .recipients = {{"me", "2024/01/02 09:00:00"}}});
    office.Add(f::kConfirmed,
               {.gbid = "20240101100000x", .created = "2024/01/01 10:00:00", .recipients = {{"me", ""}}});
    // The word matches only the comment of the first circular, whose recipient has a date; the
    // test expects just that one hit. The second circular's unconfirmed recipient must not borrow
    // it.
    const auto hits = SearchCirculars(office.local, Words("確認しました"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].row.gbid, "");
}

TEST(SearchDateTest, DaysInEitherFormAndNothingElse)
{
    // A slash date with padded parts comes back unchanged.
    EXPECT_EQ(SearchDate("2024/04/01"), "2024/04/01");
    // A dashed, unpadded date comes back with slashes and zero padding.
    EXPECT_EQ(SearchDate("2024-4-1"), "2024/04/01");
    // Each of these returns an empty result: an empty text, an impossible day, a date with a time,
    // a word, or digits without separators.
    for (const char* bad : {"", "2024/02/30", "2024/04/01 10:00:00", "昨日", "20240401"})
        EXPECT_FALSE(SearchDate(bad)) << bad;
}

TEST(SearchWordsTest, TooManyWordsAreRefused)
{
    LocalFolders office;
    SearchQuery q;
    // 65 distinct words, one more than the accepted 64.
    for (int i = 0; i < 65; ++i)
        q.words.push_back("w" + std::to_string(i) + "x");
    // Too many words throw before anything is searched.
    EXPECT_THROW(SearchCirculars(office.local, q), Error);
    // 64 words are accepted; the folders are empty, so nothing is found.
    q.words.resize(64);
    EXPECT_TRUE(SearchCirculars(office.local, q).empty());
}

} // namespace
} // namespace rd
