// The in-memory table: edits and their log, navigation inside filter, order and master link,
// lookups, and whole-table bytes.
#include "store/StoreTestUtil.h"
#include "store/Table.h"
#include "util/Error.h"
#include "util/Text.h"
#include "store/Fields.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace rd;
using rd::test::AddPerson;
using rd::test::Column;

namespace {

// a1..a5 in file order, with a missing/empty name and note in places.
void Fill(TMemTable& t)
{
    // The apostrophe in a1's note is what the doubled-quote filter case matches, and the note is
    // left missing on the records that pass no note.
    AddPerson(t, "a1", "Ann", 3, true, "it's");
    // a2 has an empty name, which is stored as missing. Filters and case-folded lookups therefore
    // cannot tell it apart from a5's missing name.
    AddPerson(t, "a2", "", 1, false);
    AddPerson(t, "a3", "Bob", 2, Variant(), "x");
    // A4 differs from a4 only in case. That is why case-sensitive and case-folded searches and
    // byte-order sorts give different answers for it: 'A' is 0x41, which sorts before 'a' at 0x61.
    AddPerson(t, "A4", "bob", 1, true);
    AddPerson(t, "a5", Variant(), Variant(), false);
}

} // namespace

TEST(Variant, EmptyTextIsMissing)
{
    // Empty text converts to the missing value, but a lone space stays text. Texts parse into
    // integers and booleans on request.
    EXPECT_TRUE(Variant("").IsNull());
    EXPECT_EQ(Variant(""), Variant());
    EXPECT_EQ(Variant(" ").AsString(), " ");
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_EQ(Variant("12").AsInteger(), 12);
    EXPECT_TRUE(Variant("true").AsBoolean());

    TMemTable t(rd::test::PeopleSchema());
    t.Append();
    t.FieldByName("Name").SetAsString("");
    // Setting a field from text stores the field's own type, so Seq holds the integer 42, not the
    // text "42".
    t.FieldByName("Seq").SetAsString("42");
    t.FieldByName("Active").SetAsString("True");
    t.Post();
    EXPECT_TRUE(t.FieldByName("Name").IsNull());
    EXPECT_TRUE(t.FieldByName("Seq").Value().IsInteger());
    EXPECT_EQ(t.FieldByName("Seq").AsInteger(), 42);
    EXPECT_TRUE(t.FieldByName("Active").AsBoolean());
    t.Edit();
    // Text with no integer form is refused when it is set, not stored to fail later.
    EXPECT_THROW(t.FieldByName("Seq").SetAsString("abc"), Error);
    t.Cancel();
    // After Cancel the table is back in browse state, where any field write throws.
    EXPECT_THROW(t.FieldByName("Seq").SetAsInteger(1), Error); // not in edit
    // An unknown field name throws instead of returning a null field.
    EXPECT_THROW(t.FieldByName("NoSuchField"), Error);
}

TEST(TableFilter, EachFormSelectsItsRecords)
{
    struct Case {
        const char* filter;
        const char* ids;
    } cases[] = {
        {"Name = 'Bob'", "a3"},
        {"name='bob'", "A4"},     // field names ignore case, values do not
        {"Note = 'it''s'", "a1"}, // doubled quote inside
        {"Name = ''", "a2,a5"},   // empty text and missing are the same
        {"Name IS NULL", "a2,a5"},
        {"Name is null", "a2,a5"},
        {"Active = True", "a1,A4"},
        {"Active = false", "a2,a5"},
        {"Seq = 1", "a2,A4"},
        {"Seq = '2'", "a3"},
        {"Seq = 'abc'", ""}, // no integer form: matches nothing
        {"Active = 1", "a1,A4"},
        {"Seq = 1 AND Active = True", "A4"},
        {"Seq = 1 OR Seq = 3", "a1,a2,A4"},
        {"(Name = '' OR Name IS NULL) AND Active = False", "a2,a5"},
        {"Seq = 2 OR Seq = 1 AND Active = True", "a3,A4"}, // AND binds tighter
        {"(Seq = 2 OR Seq = 1) AND Active = True", "A4"},
        {"((ID = 'a1'))", "a1"},
        {"  ", "a1,a2,a3,A4,a5"}, // blank: no filter
    };
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    // Each case filters the five Fill records and compares the visible IDs, in file order and
    // joined by commas. For example, "Seq = 2 OR Seq = 1 AND Active = True" reads as Seq = 2 OR
    // (Seq = 1 AND Active): a3 passes the first part and A4 the second, while a2 has Seq 1 but is
    // not active.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        t.SetFilter(c.filter);
        t.SetFiltered(true);
        EXPECT_EQ(Column(t, "ID"), c.ids);
        // Switching the filter off must show all five again, so every case starts from the same
        // unfiltered view.
        t.SetFiltered(false);
        EXPECT_EQ(t.RecordCount(), 5);
    }
}

TEST(TableFilter, MalformedTextIsRefusedAndKeepsTheOldFilter)
{
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    t.SetFilter("Seq = 1");
    t.SetFiltered(true);
    for (const char* bad :
         {"Name = 'Bob", "Name = ", "Name 'Bob'", "(Seq = 1", "Seq = 1)", "Seq = 1 AND", "Seq = 1 XOR Seq = 2",
          "Name IS 'x'", "= 1", "Seq > 1", "Seq = 1x", "Missing = 1", "Seq = 1 Seq = 2"}) {
        SCOPED_TRACE(bad);
        // Every text here throws: an unclosed quote, a missing operand or operator, unbalanced
        // parentheses, an unknown operator or field, text with no integer form, or two comparisons
        // with no AND/OR between them.
        EXPECT_THROW(t.SetFilter(bad), Error);
    }
    try {
        // The message quotes the refused filter inside square brackets, so the check looks for
        // that text in it.
        t.SetFilter("Name = 'Bob");
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("フィルタの書式が正しくありません。[Name = 'Bob]"), std::string::npos)
            << e.what();
    }
    // A refused SetFilter changes nothing: both the filter text and the filtered view stay at Seq
    // = 1.
    EXPECT_EQ(t.Filter(), "Seq = 1");
    EXPECT_EQ(Column(t, "ID"), "a2,A4");
}

TEST(TableFilter, DeepNestingAndEndlessChainsAreRefusedNotCrashed)
{
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    // 200000 nested parentheses must give an Error, not exhaust the stack.
    const std::string deep = std::string(200000, '(') + "Seq = 1" + std::string(200000, ')');
    EXPECT_THROW(t.SetFilter(deep), Error);
    // A chain of 20001 comparisons joined by AND is also refused.
    std::string chain = "Seq = 1";
    for (int i = 0; i < 20000; ++i)
        chain += " AND Seq = 1";
    EXPECT_THROW(t.SetFilter(chain), Error);
    // 50 levels of nesting are accepted and filter normally, so the refusal above concerns depth,
    // not the parentheses themselves.
    const std::string nested = std::string(50, '(') + "Seq = 1" + std::string(50, ')');
    t.SetFilter(nested);
    t.SetFiltered(true);
    EXPECT_EQ(Column(t, "ID"), "a2,A4");
}

TEST(TableLocate, CaseAndSeveralFieldsAndOrder)
{
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    t.Last();
    // A case-sensitive search for "a4" misses the stored "A4". On a miss the cursor stays where
    // Last put it.
    EXPECT_FALSE(t.Locate("ID", {"a4"}, false));
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a5"); // unchanged when nothing matches
    // The third argument turns on case folding, so "a4" now finds "A4".
    EXPECT_TRUE(t.Locate("ID", {"a4"}, true));
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A4");
    EXPECT_FALSE(t.Eof());

    // Several fields are separated by semicolons, with values in the same order. Folded, "BOB"
    // matches both Bob and bob, but only A4 also has Seq 1.
    EXPECT_TRUE(t.Locate("Name;Seq", {"BOB", 1}, true));
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A4");
    // Field names fold case and allow a space after the semicolon. The text "2" is converted for
    // the integer Seq field, so this finds a3.
    EXPECT_TRUE(t.Locate("name; seq", {"BOB", "2"}, true)); // text given for an integer field
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a3");
    // Case-sensitive, neither "Bob" nor "bob" equals "BOB".
    EXPECT_FALSE(t.Locate("Name;Seq", {"BOB", 2}, false));
    // "x" has no integer form, so the search misses rather than throws.
    EXPECT_FALSE(t.Locate("Seq", {"x"}, false));
    // Empty text matches missing names as well, and a2 comes before a5 in file order.
    EXPECT_TRUE(t.Locate("Name", {""}, false)); // missing matches empty
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a2");
    // Only ASCII letters fold: a full-width letter is not its half-width or other-case form.
    t.Append();
    t.FieldByName("ID").SetAsString("ｂ");
    t.Post();
    // The stored ID is a full-width letter. Its full-width capital is not folded onto it, so the
    // case-insensitive search still misses.
    EXPECT_FALSE(t.Locate("ID", {"Ｂ"}, true));
    EXPECT_TRUE(t.Locate("ID", {"ｂ"}, true));
    // Long keys fold at every position, next to multi-byte characters and across 8-byte steps.
    for (const char* id : {"azAZ@[`{-日本語mixedCASE_0123456789xyz", "Zz日"}) {
        t.Append();
        t.FieldByName("ID").SetAsString(id);
        t.Post();
        std::string other = id;
        for (char& c : other)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                c = static_cast<char>(c ^ 0x20);
        t.First();
        EXPECT_TRUE(t.Locate("ID", {other}, true)) << other;
        // The match reports the stored spelling, not the searched one.
        EXPECT_EQ(t.FieldByName("ID").AsString(), id);
    }

    // The first match in the current order; nothing outside the filter.
    EXPECT_TRUE(t.Locate("Seq", {1}, false));
    // In file order a2 (Seq 1) comes before A4 (Seq 1).
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a2");
    // The arguments are the index name, its fields, and true for descending.
    t.AddIndex("byId", "ID", true);
    t.SetIndexName("byId");
    EXPECT_TRUE(t.Locate("Seq", {1}, false));
    // Descending by bytes, "a2" (0x61) sorts before "A4" (0x41), so a2 is still the first match.
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a2"); // "a2" > "A4" descending
    t.SetFilter("Active = True");
    t.SetFiltered(true);
    // With only active records visible, a2 is hidden and A4 is the first Seq 1.
    EXPECT_TRUE(t.Locate("Seq", {1}, false));
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A4");
    // a2 exists but lies outside the filter, so Locate does not find it.
    EXPECT_FALSE(t.Locate("ID", {"a2"}, false));
    // An unknown field name throws instead of missing.
    EXPECT_THROW(t.Locate("Nope", {1}, false), Error);
}

namespace {
// A search repeated on the same fields builds a lookup (the first ones scan the records).
void SearchUntilLookupBuilt(TMemTable& t, std::string_view fields, const std::vector<Variant>& values,
                            bool caseInsensitive)
{
    // The results are ignored and only the repetition matters. The cursor ends on whatever the
    // last call found.
    for (int i = 0; i < 16; ++i)
        t.Locate(fields, values, caseInsensitive);
}
} // namespace

// The parameter decides whether the lookup is built before the changes (true) or the searches keep
// scanning (false). Both must give the same answers.
class TableLocateLookup : public ::testing::TestWithParam<bool> {};

TEST_P(TableLocateLookup, FollowsEditsAppendsAndDeletes)
{
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    // The commit makes Fill's records the base, which DiscardChanges returns to at the end.
    t.CommitChanges();
    if (GetParam())
        SearchUntilLookupBuilt(t, "ID;Seq", {"a3", 2}, true);
    ASSERT_TRUE(t.Locate("ID;Seq", {"a3", 2}, true));
    t.Edit();
    t.FieldByName("Seq").SetAsInteger(7);
    t.Post();
    // After Post, the old key must no longer find the record.
    EXPECT_FALSE(t.Locate("ID;Seq", {"a3", 2}, true));
    // "A3" finds it because the search folds case.
    EXPECT_TRUE(t.Locate("ID;Seq", {"A3", 7}, true));
    t.Delete();
    EXPECT_FALSE(t.Locate("ID;Seq", {"a3", 7}, true));
    // The new record reuses the key of the deleted one.
    AddPerson(t, "a3", "New", 2, false);
    EXPECT_TRUE(t.Locate("ID;Seq", {"a3", 2}, true));
    EXPECT_EQ(t.FieldByName("Name").AsString(), "New");
    // Discarding removes the new a3 and brings back the original with Seq 2 and name Bob, so
    // lookups must follow the restored records too.
    t.DiscardChanges();
    EXPECT_TRUE(t.Locate("ID;Seq", {"a3", 2}, true));
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Bob");
}

INSTANTIATE_TEST_SUITE_P(ScanOrLookup, TableLocateLookup, ::testing::Bool());

// Many records share each key and keys move between records, so entries of the lookups
// collide, are removed from the middle of their runs and come back.
TEST(TableLocate, StaysExactThroughManyChangesOnALargeTable)
{
    TMemTable t(rd::test::PeopleSchema());
    // This reference map mirrors the table. Seq is unique and only grows on append, and records
    // keep file order, so the map's ascending order is the table's file order.
    std::map<long long, std::string> model; // Seq -> ID of every live record
    int nextSeq = 0;
    // Keys fold onto 97 texts, each shared by many records in both cases. For example, n=3 gives
    // "K3" and n=100 gives "k3", which are the same when folded.
    auto key = [](unsigned n) { return (n % 3 ? "k" : "K") + std::to_string(n % 97); };
    for (; nextSeq < 3000; ++nextSeq) {
        AddPerson(t, key(static_cast<unsigned>(nextSeq)), Variant(), nextSeq, true);
        model[nextSeq] = key(static_cast<unsigned>(nextSeq));
    }
    // One lookup is built on text with case folding and one on integers without it.
    SearchUntilLookupBuilt(t, "ID", {"k1"}, true); // both lookups exist before the changes
    SearchUntilLookupBuilt(t, "Seq", {0}, false);
    unsigned rnd = 12345;
    // A linear congruential generator with a fixed seed makes every run repeat the same steps; its
    // upper bits are used.
    auto next = [&] { return rnd = rnd * 1103515245u + 12345u, rnd >> 8; };
    for (int step = 0; step < 4000; ++step) {
        // 0 deletes, 1 re-keys, and 2 appends. It also appends when no live Seq lies at or above
        // the drawn number.
        const unsigned op = next() % 3;
        auto it = model.lower_bound(static_cast<long long>(next() % static_cast<unsigned>(nextSeq)));
        if (op == 2 || it == model.end()) {
            AddPerson(t, key(next()), Variant(), nextSeq, true);
            // The model stores the ID as read back from the table after posting.
            model[nextSeq] = t.FieldByName("ID").AsString();
            ++nextSeq;
            continue;
        }
        // Seq is unique, so this lands on exactly the record the model picked.
        ASSERT_TRUE(t.Locate("Seq", {it->first}, false));
        if (op == 0) {
            t.Delete();
            model.erase(it);
        } else {
            t.Edit();
            t.FieldByName("ID").SetAsString(key(next()));
            t.Post();
            it->second = t.FieldByName("ID").AsString();
        }
        // Every 50 steps all 97 folded keys are checked. Locate must agree with the model on
        // whether any record matches, and on which one comes first: the live record with the
        // lowest Seq.
        if (step % 50 == 0)
            for (unsigned k = 0; k < 97; ++k) {
                std::string lower = "k" + std::to_string(k);
                auto first = std::find_if(model.begin(), model.end(),
                                          [&](const auto& m) { return SameTextIgnoringCase(m.second, lower); });
                ASSERT_EQ(t.Locate("ID", {lower}, true), first != model.end()) << lower;
                if (first != model.end()) {
                    ASSERT_EQ(t.FieldByName("Seq").AsInteger(), first->first) << lower;
                }
            }
    }
    EXPECT_EQ(t.RecordCount(), static_cast<int>(model.size()));
    // No record ever has Seq -1.
    EXPECT_FALSE(t.Locate("Seq", {-1}, false));
}

TEST(TableNavigation, RecNoBookmarksAndEnds)
{
    TMemTable t(rd::test::PeopleSchema());
    // An empty table is at both ends at once, with RecNo 0.
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 0);
    Fill(t);
    t.First();
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 1);
    // Prior on the first record keeps both the cursor and Bof.
    t.Prior();
    EXPECT_TRUE(t.Bof());
    t.Next();
    t.Next();
    EXPECT_EQ(t.RecNo(), 3);
    // The bookmark is taken on a3.
    Bookmark b = t.GetBookmark();
    t.Last();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecNo(), 5);
    // Next past the end keeps the cursor on a5 and keeps Eof.
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a5");
    ASSERT_TRUE(t.GotoBookmark(b));
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a3");
    // RecNo counts from 1 within the current view.
    t.SetRecNo(4);
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A4");

    t.SetFilter("Seq = 1");
    t.SetFiltered(true);
    EXPECT_EQ(t.RecordCount(), 2);
    // Turning the filter on moves the cursor to the first visible record, a2, even though A4 was
    // visible too.
    EXPECT_EQ(t.RecNo(), 1);
    t.SetRecNo(2);
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A4");
    // GotoBookmark fails for a hidden record, yet the bookmark stays valid and works once the
    // filter is off.
    EXPECT_FALSE(t.GotoBookmark(b)); // a3 is outside the filter
    EXPECT_TRUE(t.BookmarkValid(b));
    t.SetFiltered(false);
    ASSERT_TRUE(t.GotoBookmark(b));
    t.Delete();
    // Deleting the bookmarked record invalidates its bookmark.
    EXPECT_FALSE(t.BookmarkValid(b));
    EXPECT_FALSE(t.GotoBookmark(b));
}

TEST(TableOrder, AscendingOnSeveralFieldsAndNamedDescending)
{
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    t.SetIndexFieldNames("Seq;ID");
    // Missing Seq sorts first, so a5 leads. Then come Seq 1 (A4 before a2, because 'A' < 'a'), Seq
    // 2 (a3) and Seq 3 (a1).
    EXPECT_EQ(Column(t, "ID"), "a5,A4,a2,a3,a1"); // missing first; "A4" < "a2" by bytes
    t.AddIndex("seqDesc", "Seq", true);
    t.SetIndexName("seqDesc");
    // Choosing a named index clears the field-name ordering.
    EXPECT_EQ(t.IndexFieldNames(), "");
    // In descending order, a2 and A4 tie on Seq 1 and keep file order, and the missing Seq goes
    // last.
    EXPECT_EQ(Column(t, "ID"), "a1,a3,a2,A4,a5"); // equal keys keep file order
    // A record whose key changes moves; the cursor stays on it.
    ASSERT_TRUE(t.Locate("ID", {"a5"}, false));
    t.Edit();
    t.FieldByName("Seq").SetAsInteger(9);
    t.Post();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a5");
    // With Seq 9, a5 moves to the top, and the cursor moves with it.
    EXPECT_EQ(t.RecNo(), 1);
    AddPerson(t, "a6", "Zed", 2, true);
    // a6 ties with a3 on Seq 2 and follows it, as the later record in file order.
    EXPECT_EQ(Column(t, "ID"), "a5,a1,a3,a6,a2,A4");
    t.SetIndexName("");
    // An empty index name returns to file order.
    EXPECT_EQ(Column(t, "ID"), "a1,a2,a3,A4,a5,a6");
    // Unknown index names and unknown fields in a field list both throw.
    EXPECT_THROW(t.SetIndexName("nope"), Error);
    EXPECT_THROW(t.SetIndexFieldNames("Seq;Nope"), Error);
}

// A sort compares packed prefixes of the keys before the values: texts that agree in their first
// bytes or differ only after a zero byte, bytes above 0x7F, negative and extreme integers and
// missing values still sort as their whole values do, both ways, equal keys in file order.
TEST(TableOrder, KeysSortByTheirWholeValueWhateverTheirFirstBytes)
{
    // Thirty x's give several notes a long shared beginning that only their last bytes separate.
    const std::string x(30, 'x');
    const std::vector<std::string> notes = {
        x + "b", "ab", x + "a", std::string("ab\0", 3), "", "日本語", x, std::string("ab\0c", 4), "Zz", "ab", x + "a",
        "\xff",  "a",  "日本"};
    const std::vector<std::optional<long long>> seqs = {5,
                                                        -3,
                                                        std::numeric_limits<long long>::max(),
                                                        std::numeric_limits<long long>::min(),
                                                        0,
                                                        -3,
                                                        std::nullopt,
                                                        1LL << 40,
                                                        -(1LL << 40),
                                                        5,
                                                        7,
                                                        1,
                                                        256,
                                                        255};
    ASSERT_EQ(notes.size(), seqs.size());
    TMemTable t(rd::test::PeopleSchema());
    for (std::size_t i = 0; i < notes.size(); ++i)
        AddPerson(t, "n" + std::to_string(i), "x", seqs[i] ? Variant(*seqs[i]) : Variant(), true, Variant(notes[i]));
    // The expected order is built by stable-sorting the record indices with a reference
    // comparison, then printing them as IDs.
    auto expected = [&](auto less) {
        std::vector<std::size_t> order(notes.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // A stable sort keeps equal keys in index order, which is file order.
        std::stable_sort(order.begin(), order.end(), less);
        std::string out;
        for (std::size_t i : order)
            out += (out.empty() ? "n" : ",n") + std::to_string(i);
        return out;
    };
    t.AddIndex("noteUp", "Note", false);
    t.AddIndex("noteDown", "Note", true);
    t.AddIndex("seqUp", "Seq", false);
    t.AddIndex("seqDown", "Seq", true);
    t.SetIndexName("noteUp");
    // std::string compares bytes as unsigned, so "\xff" sorts last. The empty string sorts first,
    // just as the missing note does.
    EXPECT_EQ(Column(t, "ID"), expected([&](std::size_t a, std::size_t b) { return notes[a] < notes[b]; }));
    t.SetIndexName("noteDown");
    EXPECT_EQ(Column(t, "ID"), expected([&](std::size_t a, std::size_t b) { return notes[a] > notes[b]; }));
    t.SetIndexName("seqUp"); // missing first
    // An empty optional compares less than any value, matching missing-first ascending and
    // missing-last descending.
    EXPECT_EQ(Column(t, "ID"), expected([&](std::size_t a, std::size_t b) { return seqs[a] < seqs[b]; }));
    t.SetIndexName("seqDown");
    EXPECT_EQ(Column(t, "ID"), expected([&](std::size_t a, std::size_t b) { return seqs[a] > seqs[b]; }));
}

TEST(TableDelete, LeavesTheCursorOnANeighbourAndEmptiesTheView)
{
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    // The commit makes ChangeCount below count only the deletions.
    t.CommitChanges();
    t.SetRecNo(2);
    // Deleting a2, the second record, leaves the cursor on the next one.
    t.Delete();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a3"); // the next one
    t.Last();
    // Deleting the last record, a5, steps back to the previous one instead of leaving the cursor
    // at Eof.
    t.Delete();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A4"); // the previous one at the end
    EXPECT_FALSE(t.Eof());

    // Deleting until Eof from the middle of a filtered view empties that view only.
    t.SetFilter("Seq = 3 OR Seq = 2");
    t.SetFiltered(true);
    // The view holds a1 and a3, so the cursor is on a3. Deleting it steps back to a1, and deleting
    // that empties the view, which ends the loop.
    t.SetRecNo(2);
    while (!t.Eof())
        t.Delete();
    EXPECT_EQ(t.RecordCount(), 0);
    t.SetFiltered(false);
    // a2, a5, a3 and a1 are gone, which leaves only A4, and each of the four deletions is one
    // change.
    EXPECT_EQ(Column(t, "ID"), "A4");
    EXPECT_EQ(t.ChangeCount(), 4);
}

TEST(TableDelete, ManyFromTheFrontAndBackStayCheap)
{
    TMemTable t({{"K", FieldType::Integer, 0}});
    for (int i = 0; i < 20000; ++i) {
        t.Append();
        t.Fields(0).SetAsInteger(i);
        t.Post();
    }
    // The loop first removes the records from 10000 to the end, then keeps stepping back through
    // the front. That makes 20000 deletions in all before the view is empty.
    t.SetRecNo(10000);
    while (!t.Eof())
        t.Delete(); // forward to the end, then backwards
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST(TableEdits, PostedEditThatLeavesTheFilterMovesOn)
{
    // Confirming every unconfirmed record through a filtered view.
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    // Only a2 and a5 match.
    t.SetFilter("Name = '' OR Name IS NULL");
    t.SetFiltered(true);
    int edits = 0;
    // The loop never calls Next. A posted record that leaves the filter moves the cursor on by
    // itself, and the edit limit stops the loop if it did not.
    for (t.First(); !t.Eof() && edits < 10; ++edits) {
        t.Edit();
        t.FieldByName("Name").SetAsString("set");
        t.Post();
    }
    EXPECT_EQ(edits, 2);
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST(TableEdits, DiscardRestoresEverything)
{
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    t.CommitChanges();
    EXPECT_EQ(t.ChangeCount(), 0);
    // This snapshot of the committed state is compared byte for byte after the discard.
    const std::string before = t.SaveToStream();

    ASSERT_TRUE(t.Locate("ID", {"a1"}, false));
    t.Edit();
    t.FieldByName("Name").SetAsString("Changed");
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Changed");
    // During an edit, OldValue reports the committed value.
    EXPECT_EQ(t.FieldByName("Name").OldValue(), Variant("Ann"));
    t.Post();
    EXPECT_EQ(t.FieldByName("Name").OldValue(), Variant("Ann"));
    t.Edit();
    t.FieldByName("Name").SetAsString("Twice");
    t.Post();
    // Repeated posts keep the committed value as OldValue, not the previous post's value.
    EXPECT_EQ(t.FieldByName("Name").OldValue(), Variant("Ann"));
    t.SetRecNo(3);
    t.Delete();
    AddPerson(t, "n1", "New", 5, true);
    // An appended record has no old value.
    EXPECT_TRUE(t.FieldByName("Name").OldValue().IsNull());
    t.Append();
    t.FieldByName("ID").SetAsString("unposted");
    EXPECT_EQ(t.ChangeCount(), 4);

    // Discarding also drops the pending insert and returns to browse state.
    t.DiscardChanges();
    EXPECT_EQ(t.State(), TableState::Browse);
    EXPECT_EQ(t.ChangeCount(), 0);
    EXPECT_EQ(t.SaveToStream(), before);
    // a2's empty name and a5's missing name both print as empty.
    EXPECT_EQ(Column(t, "Name"), "Ann,,Bob,bob,");

    // Commit makes edits the base: a later discard keeps them.
    t.First();
    t.Edit();
    t.FieldByName("Name").SetAsString("Kept");
    t.Post();
    // Emptying the table is a logged change, so the discard below brings back all five records,
    // with the uncommitted Kept edit discarded.
    t.EmptyTable();
    EXPECT_EQ(t.RecordCount(), 0);
    t.DiscardChanges();
    EXPECT_EQ(t.RecordCount(), 5);
    t.First();
    t.Edit();
    t.FieldByName("Name").SetAsString("Kept");
    // CommitChanges posts the pending edit before making it the base.
    t.CommitChanges(); // posts first
    EXPECT_EQ(t.ChangeCount(), 0);
    t.DiscardChanges();
    t.First();
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Kept");
    // After a commit, OldValue reports the new base.
    EXPECT_EQ(t.FieldByName("Name").OldValue(), Variant("Kept"));
}

TEST(TableEdits, CancelAndEditOnEmpty)
{
    TMemTable t(rd::test::PeopleSchema());
    Fill(t);
    t.SetRecNo(2);
    t.Append();
    t.FieldByName("ID").SetAsString("zz");
    // Cancelling the append returns the cursor to the record it started from.
    t.Cancel();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a2");
    EXPECT_EQ(t.RecordCount(), 5);
    t.Edit();
    t.FieldByName("ID").SetAsString("zz");
    t.Cancel();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "a2");
    // The five posts from Fill, never committed, give this count; the two cancels add nothing.
    EXPECT_EQ(t.ChangeCount(), 5);

    TMemTable e(rd::test::PeopleSchema());
    // Edit on an empty table starts an insert instead of failing.
    e.Edit(); // nothing to edit: appends
    EXPECT_EQ(e.State(), TableState::Insert);
    e.FieldByName("ID").SetAsString("x");
    // Moving the cursor posts the pending insert.
    e.First(); // navigation posts
    EXPECT_EQ(e.RecordCount(), 1);
    // A table constructed with no fields refuses Append.
    EXPECT_THROW(TMemTable().Append(), Error);
}

// True moves the master through every record eight times before the checks, so the detail builds
// its lookup on the link. False checks the detail without that warm-up.
class TableMasterDetail : public ::testing::TestWithParam<bool> {};

TEST_P(TableMasterDetail, DetailFollowsTheMaster)
{
    TMemTable header({{"gbid", FieldType::Text, 40}, {"Subject", FieldType::Text, 40}});
    TMemTable users({{"gbid", FieldType::Text, 40}, {"SendSeq", FieldType::Integer, 0}, {"Name", FieldType::Text, 20}});
    for (const char* g : {"g1", "g2", "g3"}) {
        header.Append();
        header.Fields(0).SetAsString(g);
        header.Post();
    }
    auto addUser = [&](const char* g, int seq, const char* name) {
        users.Append();
        users.Fields(0).SetAsString(g);
        users.Fields(1).SetAsInteger(seq);
        users.Fields(2).SetAsString(name);
        users.Post();
    };
    addUser("g2", 2, "b");
    addUser("g1", 1, "x");
    addUser("g2", 1, "a");
    // "G2" differs from "g2" only in case, and it never shows under g2.
    addUser("G2", 3, "case");
    users.SetIndexFieldNames(rd::field::kGbidSendSeq);
    users.SetMasterSource(&header);
    users.SetMasterFields(rd::field::kGbid);
    if (GetParam()) // the master moved often enough for the detail to build a lookup on the link
        for (int round = 0; round < 8; ++round)
            for (header.First(); !header.Eof(); header.Next())
                users.First();

    header.First();
    // With the master on g1, the detail shows only g1's user.
    EXPECT_EQ(Column(users, "Name"), "x");
    header.Next();
    EXPECT_EQ(users.RecordCount(), 2);
    // When the master moves, the detail's cursor goes to the first record of its new view. The
    // index puts SendSeq 1 (a) before 2 (b).
    EXPECT_EQ(users.FieldByName("Name").AsString(), "a"); // moved to the first of the new view
    EXPECT_EQ(Column(users, "Name"), "a,b");
    header.Next();
    // g3 has no users yet, so the detail is empty and at Eof.
    EXPECT_TRUE(users.Eof());
    EXPECT_EQ(users.RecordCount(), 0);

    // The caller fills the link field when appending; the new record shows at once.
    addUser("g3", 1, "c");
    EXPECT_EQ(Column(users, "Name"), "c");
    // Deleting until Eof empties the detail only.
    header.First();
    // The master is on g2, so the loop deletes a and b only.
    header.Next();
    users.First();
    while (!users.Eof())
        users.Delete();
    EXPECT_EQ(users.RecordCount(), 0);
    header.First();
    EXPECT_EQ(Column(users, "Name"), "x");
    // Locate searches only the detail's current view. The g3 record exists, but not under g1.
    ASSERT_TRUE(users.Locate(rd::field::kGbidSendSeq, {"g1", 1}, false));
    EXPECT_FALSE(users.Locate(rd::field::kGbidSendSeq, {"g3", 1}, false)); // not under this master

    users.SetMasterSource(nullptr);
    // Without a master every record shows in index order: "G2" sorts first because 'G' (0x47) <
    // 'g'.
    EXPECT_EQ(Column(users, "Name"), "case,x,c");
    users.SetMasterSource(&header);
    // With no master record left, the detail shows nothing.
    header.EmptyTable();
    EXPECT_EQ(users.RecordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(ScanOrLookup, TableMasterDetail, ::testing::Bool());

TEST(TableStream, RoundTripAndExactSize)
{
    TMemTable t(rd::test::PeopleSchema());
    // The size is exact even for a table with no records.
    EXPECT_EQ(t.StreamSize(), t.SaveToStream().size());
    Fill(t);
    // The added record has a multi-byte ID, a negative integer and a 300-byte note.
    AddPerson(t, "日本語", "名前", -5, true, std::string(300, 'x'));
    t.SetRecNo(2);
    // The deleted a2 is not written.
    t.Delete();
    EXPECT_EQ(t.StreamSize(), t.SaveToStream().size());
    const std::string bytes = t.SaveToStream();

    TMemTable u;
    u.LoadFromStream(bytes, "mem");
    EXPECT_TRUE(u.Active());
    EXPECT_EQ(u.FieldDefs(), t.FieldDefs());
    // A loaded table opens on its first record, with its content as the base and no pending
    // changes.
    EXPECT_EQ(u.RecNo(), 1);
    EXPECT_EQ(u.ChangeCount(), 0);
    EXPECT_EQ(Column(u, "ID"), "a1,a3,A4,a5,日本語");
    u.Last();
    EXPECT_EQ(u.FieldByName("Seq").AsInteger(), -5);
    EXPECT_EQ(u.FieldByName("Note").AsString().size(), 300u);
    // Saving again reproduces the same bytes.
    EXPECT_EQ(u.SaveToStream(), bytes);
}

TEST(TableBinding, CloseWritesBackOnlyWhenChangedOrMissing)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    {
        TMemTable t(rd::test::PeopleSchema());
        t.SetFileName(path);
        Fill(t);
        // Close writes to the bound name because the file does not exist yet.
        t.Close(); // the file is missing: written
        EXPECT_FALSE(t.Active());
    }
    TMemTable t;
    t.SetFileName(path);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 5);

    // Unchanged: closing leaves the file alone (here replaced by someone else meanwhile).
    TMemTable other(rd::test::PeopleSchema());
    AddPerson(other, "o", "Other", 1, true);
    other.SaveToFile(path);
    // Nothing changed since Open, so Close leaves the other table's file in place, as reopening
    // shows.
    t.Close();
    t.Open();
    EXPECT_EQ(Column(t, "ID"), "o");

    // Changed: closing writes it, also after a commit.
    t.First();
    t.Edit();
    t.FieldByName("Name").SetAsString("Mine");
    t.Post();
    // Committed edits still count, and Close writes them.
    t.CommitChanges();
    t.Close();
    TMemTable check;
    check.LoadFromFile(path);
    EXPECT_EQ(Column(check, "Name"), "Mine");

    // A table loaded under another binding never writes by name on Close.
    TMemTable unbound;
    // Loading from a file does not bind the table to that name, so the emptied table leaves the
    // file untouched.
    unbound.LoadFromFile(path);
    unbound.EmptyTable();
    unbound.Close();
    check.LoadFromFile(path);
    EXPECT_EQ(check.RecordCount(), 1);
}
