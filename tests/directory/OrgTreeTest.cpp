// The organization chart: building it from the user table, the editor's rules, and writing the
// whole chart back so that it comes back as it was.
#include "directory/OrgTree.h"

#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "util/Interaction.h"
#include "util/Password.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <unistd.h>

namespace rd {
namespace {

namespace fs = std::filesystem;

// One user-table record; an empty id marks a section record, whose path names the section.
struct Rec {
    std::string path, id, name;
    bool admin = false;
    std::string password;
};

// A user table file in a fresh folder, with the given records.
class UserTableFile {
public:
    // Each instance gets its own folder named by process id and a counter, so tests in separate
    // processes or within one process never share a file. remove_all clears anything left there
    // before the records are written.
    explicit UserTableFile(const std::vector<Rec>& records)
    {
        dir_ = fs::temp_directory_path() / ("orgtree-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / schema::kUser).string();
        TMemTable t(schema::FieldsOf(schema::kUser));
        for (const Rec& r : records) {
            t.Append();
            t.FieldByName(field::kSectionPath).SetAsString(r.path);
            t.FieldByName(field::kUserID).SetAsString(r.id);
            t.FieldByName(field::kUserName).SetAsString(r.name);
            // Section records leave the admin flag unset.
            if (!r.id.empty())
                t.FieldByName(field::kAdminFlg).SetAsBoolean(r.admin);
            t.FieldByName(field::kPassword).SetAsString(r.password);
            t.Post();
        }
        t.CommitChanges();
        t.SaveToFile(path_);
    }
    // Removes the whole folder, the table file included.
    ~UserTableFile() { fs::remove_all(dir_); }
    const std::string& Path() const { return path_; }

    // Reads the file back through LoadUserTable in file order, so tests can check what Save wrote.
    std::vector<Rec> Records() const
    {
        TMemTable t;
        LoadUserTable(path_, t);
        std::vector<Rec> out;
        for (t.First(); !t.Eof(); t.Next())
            out.push_back({t.FieldByName(field::kSectionPath).AsString(), t.FieldByName(field::kUserID).AsString(),
                           t.FieldByName(field::kUserName).AsString(), t.FieldByName(field::kAdminFlg).AsBoolean(),
                           t.FieldByName(field::kPassword).AsString()});
        return out;
    }

private:
    // Shared by every instance; inline lets it be defined inside the class.
    static inline int counter_ = 0;
    fs::path dir_;
    std::string path_;
};

// The tree as lines "depth|text|image|id|admin|password", in display order.
std::vector<std::string> Dump(const TOrgTree& tree)
{
    std::vector<std::string> out;
    for (TOrgNode* n : tree.DisplayOrder()) {
        // Depth is the number of ancestors: a top-level node is 0, and 佐藤花子 in kChart is 3.
        int depth = 0;
        for (TOrgNode* p = n->Parent(); p; p = p->Parent())
            ++depth;
        // Sections give three fields. Users add id, admin flag and password, so the dump also
        // catches a changed hash or flag.
        std::string line = std::to_string(depth) + "|" + n->Text + "|" + std::to_string(n->ImageIndex);
        if (n->IsUser())
            line += "|" + n->Data->UserID + "|" + (n->Data->AdminFlg ? "1" : "0") + "|" + n->Data->Password;
        out.push_back(line);
    }
    return out;
}

// First node in display order with that text, or nullptr if there is none; the tests use names
// that are unique in the chart.
TOrgNode* Find(const TOrgTree& tree, const std::string& text)
{
    for (TOrgNode* n : tree.DisplayOrder())
        if (n->Text == text)
            return n;
    return nullptr;
}

// Sample chart: paths end with a slash, and a section comes before what it holds. The
// Administrator record has an empty path, so it lies outside the chart but must still survive a
// save.
const std::vector<Rec> kChart = {
    {"", "Administrator", "Administrator", true, "adminhash"},
    {"本社/", "", "", false, ""},
    {"本社/総務部/", "", "", false, ""},
    {"本社/総務部/山田太郎/", "yamada", "山田太郎", false, "hash-y"},
    {"本社/総務部/庶務課/", "", "", false, ""},
    {"本社/総務部/庶務課/佐藤花子/", "sato", "佐藤花子", true, "hash-s"},
    {"本社/営業部/", "", "", false, ""},
    {"本社/営業部/鈴木一郎/", "suzuki", "鈴木一郎", false, ""},
};

// Each slash-separated part matches a child by exact text or adds one. In the dump the top node
// shows image 0 and the last part of each path the image passed in.
TEST(AddPathToTree, FollowsExistingNodesBelowTheFirstRoot)
{
    TOrgTree tree;
    TSectionModel user;
    AddPathToTree(tree, "", kImageSection, nullptr); // empty: nothing
    EXPECT_TRUE(tree.Empty());
    AddPathToTree(tree, "A/B/", kImageSection, nullptr);
    // X is never compared: the walk starts at the existing first root A, finds B and adds C under
    // it as a user carrying the model, whose name becomes C.
    AddPathToTree(tree, "X/B/C/", kImageUser, &user);     // the first part is not compared
    AddPathToTree(tree, "A/b/", kImageSection, nullptr);  // case-sensitive: a new node
    // The walk stops at the empty part, so D is never added and, since A already exists, the tree
    // is unchanged.
    AddPathToTree(tree, "A//D/", kImageSection, nullptr); // an empty part ends the path
    EXPECT_EQ(Dump(tree), (std::vector<std::string>{"0|A|0", "1|B|1", "2|C|2||0|", "1|b|1"}));
    EXPECT_EQ(user.UserName, "C");
    // Nodes along the walked path are left expanded.
    EXPECT_TRUE(tree.FirstRoot()->Expanded);
    EXPECT_TRUE(Find(tree, "B")->Expanded);
}

// Records with an empty path, such as Administrator, give no node. Each user record gets one
// model, in record order, and its node's Data points at that model.
TEST(BuildOrgTree, SkipsRecordsOutsideTheChartAndMakesAModelPerUser)
{
    UserTableFile file(kChart);
    TMemTable table;
    LoadUserTable(file.Path(), table);
    TOrgTree tree;
    TSectionModels models;
    // A leftover model; the count of 3 afterwards shows that the list is cleared rather than
    // appended to.
    models.push_back(std::make_unique<TSectionModel>()); // emptied first
    BuildOrgTree(table, tree, models);
    EXPECT_EQ(Dump(tree),
              (std::vector<std::string>{"0|本社|0", "1|総務部|1", "2|山田太郎|2|yamada|0|hash-y", "2|庶務課|1",
                                        "3|佐藤花子|3|sato|1|hash-s", "1|営業部|1", "2|鈴木一郎|2|suzuki|0|"}));
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[1]->UserName, "佐藤花子");
    EXPECT_EQ(Find(tree, "佐藤花子")->Data, models[1].get());
}

// The first part of a canonical name is the domain and is dropped; an empty user id makes a
// section.
TEST(BuildOrgTree, FromTheDirectoryDropsTheDomain)
{
    std::vector<TDirectoryUser> dir = {
        {{"corp.example/本社/"}, ""},
        {{"corp.example/本社/開発/"}, ""},
        {{"corp.example/本社/開発/田中/", "other"}, "tanaka"},
        {{}, "nobody"}, // no canonicalName: empty path, no node
    };
    TOrgTree tree;
    TSectionModels models;
    BuildOrgTree(dir, tree, models);
    // Only the first canonicalName of 田中's row places the node; "other" adds none.
    EXPECT_EQ(Dump(tree), (std::vector<std::string>{"0|本社|0", "1|開発|1", "2|田中|2|tanaka|0|"}));
    // The row without a canonical name is skipped whole: no model that no node carries.
    EXPECT_EQ(models.size(), 1u);
}

// Seven rows give 5040 orders, and every one must yield the same tree, so a node may arrive before
// its parent.
TEST(BuildOrgTree, FromTheDirectoryInEveryRowOrderGivesTheSameTree)
{
    // Rows as a directory returns them, in any order: a user may come before its unit, a unit
    // before the company; a unit the list does not return (a plain container) is a section.
    std::vector<TDirectoryUser> dir = {
        {{"corp.example/本社"}, ""},
        {{"corp.example/本社/開発"}, ""},
        {{"corp.example/本社/開発/田中"}, "tanaka"},
        {{"corp.example/本社/営業/東京"}, ""},
        {{"corp.example/本社/営業/東京/鈴木"}, "suzuki"},
        {{"corp.example/本社/営業"}, ""},
        {{"corp.example/本社/Users/佐藤"}, "sato"},
    };
    // Under 本社, the siblings Users, 営業 and 開発 appear in this order whatever the row order. Users
    // has no row of its own and still shows section image 1.
    const std::vector<std::string> expected = {
        "0|本社|0", "1|Users|1",          "2|佐藤|2|sato|0|", "1|営業|1",
        "2|東京|1", "3|鈴木|2|suzuki|0|", "1|開発|1",         "2|田中|2|tanaka|0|",
    };
    // Starting from the sorted order 0..6 lets next_permutation visit all 7! = 5040 orders before
    // it returns false.
    std::vector<int> order(dir.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    int permutations = 0;
    do {
        std::vector<TDirectoryUser> rows;
        for (int i : order)
            rows.push_back(dir[static_cast<std::size_t>(i)]);
        TOrgTree tree;
        TSectionModels models;
        BuildOrgTree(rows, tree, models);
        // ASSERT stops at the first differing order, and the count identifies which one it was.
        ASSERT_EQ(Dump(tree), expected) << "permutation " << permutations;
        // One model per user row: tanaka, suzuki and sato.
        ASSERT_EQ(models.size(), 3u);
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(permutations, 5040);
}

// An editor with the sample chart loaded.
class OrgChartEditor : public ::testing::Test {
protected:
    // Members are built in declaration order, so the file exists and the editor is constructed
    // before this body loads it.
    OrgChartEditor() { editor.LoadFile(file.Path()); }

    UserTableFile file{kChart};
    ScriptedInteraction face;
    TOrgChartEditor editor{face};
    // Bound once editor is built, and valid for the fixture's lifetime.
    TOrgTree& tree = editor.Tree();
};

// Saves without edits and reloads into a second editor. The dump must match, the record count must
// stay that of kChart, Administrator must stay first with its hash, and 佐藤花子 must keep index 5
// with her path and name. No message may be shown.
TEST_F(OrgChartEditor, WrittenChartComesBackIdenticalAndKeepsRecordsOutsideIt)
{
    auto before = Dump(editor.Tree());

    ASSERT_TRUE(editor.Save(file.Path()));
    TOrgChartEditor again(face);
    again.LoadFile(file.Path());
    EXPECT_EQ(Dump(again.Tree()), before);
    auto records = file.Records();
    ASSERT_EQ(records.size(), kChart.size());
    EXPECT_EQ(records[0].id, "Administrator");
    EXPECT_EQ(records[0].password, "adminhash");
    EXPECT_EQ(records[5].path, "本社/総務部/庶務課/佐藤花子/");
    EXPECT_EQ(records[5].name, "佐藤花子");
    EXPECT_TRUE(face.shown.empty());
}

TEST_F(OrgChartEditor, ChangesSurviveTheRoundTrip)
{

    TOrgNode* sales = Find(tree, "営業部");
    // Blanks around id, name and password are dropped: the node is kato/加藤, and the stored hash
    // verifies "pw".
    TOrgNode* newUser = editor.AddUser(sales, " kato ", " 加藤 ", " pw ");
    ASSERT_NE(newUser, nullptr);
    EXPECT_TRUE(VerifyPassword(newUser->Data->Password, "pw"));
    // The stored value is an argon2id hash, not the plain text.
    EXPECT_NE(newUser->Data->Password.find("argon2id"), std::string::npos);
    // Makes kato an administrator, which the dump shows as image 3 and flag 1.
    editor.ToggleAdmin(newUser);
    // InsertSection puts the new section before 総務部 at the same level.
    TOrgNode* inserted = editor.InsertSection(Find(tree, "総務部"));
    ASSERT_NE(inserted, nullptr);
    ASSERT_TRUE(editor.Rename(inserted, "経理部"));
    // the user keeps his section when the section moves before 総務部's sibling
    ASSERT_TRUE(editor.Drop(Find(tree, "庶務課"), sales, TOrgChartEditor::DropPart::OnItem));
    auto before = Dump(tree);
    // 経理部 comes before 総務部, and 庶務課 has moved with 佐藤花子 to the end of 営業部, after the new user.
    EXPECT_EQ(before, (std::vector<std::string>{"0|本社|0", "1|経理部|1", "1|総務部|1", "2|山田太郎|2|yamada|0|hash-y",
                                                "1|営業部|1", "2|鈴木一郎|2|suzuki|0|",
                                                "2|加藤|3|kato|1|" + newUser->Data->Password, "2|庶務課|1",
                                                "3|佐藤花子|3|sato|1|hash-s"}));

    ASSERT_TRUE(editor.Save(file.Path()));
    TOrgChartEditor again(face);
    again.LoadFile(file.Path());
    EXPECT_EQ(Dump(again.Tree()), before);
    // yamada, suzuki, kato and sato; Administrator lies outside the chart.
    EXPECT_EQ(again.CountUsers(), 4);
    EXPECT_EQ(file.Records().front().id, "Administrator");
}

// Each refused rename leaves the text as it was and shows exactly one message: for an empty name,
// for a slash (which would split the path), or for a sibling's name.
TEST_F(OrgChartEditor, RefusesNamesThatWouldNotComeBack)
{
    TOrgNode* general = Find(tree, "総務部");

    struct Case {
        const char* why;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", orgtext::kEnterName},
        {"slash splits the node", "総務/経理", orgtext::kNameHasSlash},
        {"sibling already has it", "営業部", orgtext::NameTaken("営業部")},
    };
    for (const Case& c : cases) {
        face.shown.clear();
        EXPECT_FALSE(editor.Rename(general, c.text)) << c.why;
        EXPECT_EQ(general->Text, "総務部") << c.why;
        EXPECT_EQ(face.Texts(), std::vector<std::string>{c.message}) << c.why;
    }
    // Renaming a node to its own name is accepted.
    EXPECT_TRUE(editor.Rename(general, "総務部"));  // its own name is no clash
    EXPECT_TRUE(editor.Rename(general, "営業部 ")); // differs by a blank

    face.shown.clear();
    // AddUser checks the name the same way: a sibling user's name and a slash are refused with the
    // same messages, and nothing is added.
    EXPECT_EQ(editor.AddUser(general, "x", "山田太郎", ""), nullptr);
    EXPECT_EQ(editor.AddUser(general, "x", "a/b", ""), nullptr);
    EXPECT_EQ(face.Texts(), (std::vector<std::string>{orgtext::NameTaken("山田太郎"), orgtext::kNameHasSlash}));

    // new sections never clash with a sibling
    TOrgNode* s1 = editor.AddSection(general);
    TOrgNode* s2 = editor.AddSection(general);
    // AddSection numbers its default name past any sibling already using it: 部署, then 部署2.
    EXPECT_EQ(s1->Text, "部署");
    EXPECT_EQ(s2->Text, "部署2");
}

// A new editor has no company. MakeCompany creates the single top-level node 会社, refuses a second
// one, and the menu then no longer offers it.
TEST(NewOrgChartEditor, KeepsASingleTopLevelNode)
{
    ScriptedInteraction face;
    TOrgChartEditor editor(face);
    TOrgTree& tree = editor.Tree();
    EXPECT_TRUE(editor.PopupState(nullptr).MakeCompany);
    TOrgNode* root = editor.MakeCompany();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Text, "会社");
    EXPECT_EQ(editor.MakeCompany(), nullptr);
    EXPECT_FALSE(editor.PopupState(nullptr).MakeCompany);
    TOrgNode* section = editor.AddSection(root);

    // Inserting beside the company, dropping before it (Indent) or dropping at its level (NoPart)
    // would each make a second top-level node. Each is refused with kSecondTopLevel, giving three
    // messages in all.
    EXPECT_EQ(editor.InsertSection(root), nullptr);
    EXPECT_FALSE(editor.Drop(section, root, TOrgChartEditor::DropPart::Indent));
    EXPECT_FALSE(editor.Drop(section, root, TOrgChartEditor::DropPart::NoPart));
    EXPECT_EQ(face.Texts(), (std::vector<std::string>(3, orgtext::kSecondTopLevel)));
    EXPECT_EQ(tree.Roots().size(), 1u);
    EXPECT_EQ(section->Parent(), root);
}

// Drop parts: OnItem makes the node the target's last child, Indent puts it before the target,
// NoPart puts it last at the target's level, and Elsewhere does nothing.
TEST_F(OrgChartEditor, DragAndDrop)
{
    using P = TOrgChartEditor::DropPart;
    TOrgNode* yamada = Find(tree, "山田太郎");
    TOrgNode* suzuki = Find(tree, "鈴木一郎");
    TOrgNode* general = Find(tree, "総務部");
    TOrgNode* clerks = Find(tree, "庶務課");
    TOrgNode* sales = Find(tree, "営業部");

    // A user node accepts no drop.
    EXPECT_FALSE(TOrgChartEditor::AcceptsDrop(suzuki));
    EXPECT_FALSE(editor.Drop(yamada, suzuki, P::OnItem));  // a user onto a user
    EXPECT_FALSE(editor.Drop(general, clerks, P::OnItem)); // into its own subtree
    EXPECT_FALSE(editor.Drop(yamada, sales, P::Elsewhere));
    // Refused drops move nothing.
    EXPECT_EQ(clerks->Parent(), general);

    EXPECT_TRUE(editor.Drop(yamada, sales, P::OnItem)); // onto a section's text: last child
    EXPECT_EQ(sales->Children().back().get(), yamada);
    // suzuki's parent is 営業部, so yamada lands before it at index 1 under 本社, between 総務部 and 営業部.
    EXPECT_TRUE(editor.Drop(yamada, suzuki->Parent(), P::Indent)); // before the target
    EXPECT_EQ(tree.Roots().front()->Children()[1].get(), yamada);
    EXPECT_TRUE(editor.Drop(clerks, general, P::NoPart)); // last at the target's level
    EXPECT_EQ(tree.Roots().front()->Children().back().get(), clerks);
    // 庶務課 keeps 佐藤花子 under it.
    EXPECT_EQ(clerks->Children().size(), 1u); // with its subtree
    // Refused drops show no message either.
    EXPECT_TRUE(face.shown.empty());
}

// UserIDExists ignores case and also counts records outside the chart.
TEST_F(OrgChartEditor, DeletingASectionFreesItsUsersAndTheirIDs)
{
    EXPECT_EQ(editor.CountUsers(), 3);
    EXPECT_TRUE(editor.UserIDExists("SATO"));          // ignoring case
    EXPECT_TRUE(editor.UserIDExists("administrator")); // records outside the chart count

    // The first confirmation is answered No, so nothing is deleted and DeleteNode returns false;
    // the second confirmation lets the delete go ahead.
    face.QueueAnswer(Answer::No);
    EXPECT_FALSE(editor.DeleteNode(Find(tree, "総務部")));
    EXPECT_EQ(editor.CountUsers(), 3);
    EXPECT_TRUE(editor.DeleteNode(Find(tree, "総務部")));
    EXPECT_EQ(face.Texts(), (std::vector<std::string>(2, orgtext::kDeleteSection)));
    // 総務部 held yamada and, under 庶務課, sato. Both are removed, leaving suzuki, and their IDs become
    // free again.
    EXPECT_EQ(editor.CountUsers(), 1);
    EXPECT_FALSE(editor.UserIDExists("sato"));
    EXPECT_FALSE(editor.UserIDExists("yamada"));

    face.shown.clear();
    EXPECT_TRUE(editor.DeleteNode(Find(tree, "鈴木一郎")));
    EXPECT_EQ(face.Texts(), std::vector<std::string>{orgtext::kDeleteUser});
    EXPECT_EQ(editor.CountUsers(), 0);
}

TEST_F(OrgChartEditor, KeysAndMenuFollowTheNodeKind)
{
    TOrgNode* yamada = Find(tree, "山田太郎");

    // The popup follows the node kind: users get name, delete, password and admin entries, while
    // sections get the section and add-user entries.
    auto user = editor.PopupState(yamada);
    EXPECT_TRUE(user.EditName && user.DeleteUser && user.ChangePassword && user.Admin);
    EXPECT_FALSE(user.AddSection || user.InsertSection || user.DeleteSection || user.AddUser || user.MakeCompany);
    auto section = editor.PopupState(Find(tree, "総務部"));
    EXPECT_TRUE(section.AddSection && section.InsertSection && section.DeleteSection && section.AddUser);
    EXPECT_FALSE(section.DeleteUser || section.ChangePassword || section.Admin || section.MakeCompany);

    TOrgNode* below = editor.AddSection(yamada); // F3 on a user: a section below the user
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->Parent(), yamada);
    EXPECT_EQ(editor.AddUser(yamada, "x", "x", ""), nullptr); // F5 on a user: nothing

    // The status text is the label followed by the user ID, and the ID part is empty for a
    // section.
    EXPECT_EQ(TOrgChartEditor::StatusText(yamada), "ユーザーＩＤ：yamada");
    EXPECT_EQ(TOrgChartEditor::StatusText(below), "ユーザーＩＤ：");

    std::string old = yamada->Data->Password;
    // Blanks are dropped before hashing, so " new " verifies as "new" and the hash differs from
    // the old one.
    EXPECT_TRUE(editor.ChangePassword(yamada, " new "));
    EXPECT_NE(yamada->Data->Password, old);
    EXPECT_TRUE(VerifyPassword(yamada->Data->Password, "new"));
    // Each call flips the node between the admin image and the plain user image.
    EXPECT_TRUE(editor.ToggleAdmin(yamada));
    EXPECT_EQ(yamada->ImageIndex, kImageAdminUser);
    EXPECT_TRUE(editor.ToggleAdmin(yamada));
    EXPECT_EQ(yamada->ImageIndex, kImageUser);
}

} // namespace
} // namespace rd
