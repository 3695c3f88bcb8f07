#pragma once
// The organization chart: one company, its sections and the users placed in them. The chart lives
// in the user table, one record per node, each carrying its position as a path of node texts
// ("会社/部署/山田/"). This is the Qt-free tree that the chart editor and the recipient picker
// build from that table, and the editor's rules for changing it and writing it back.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

class TMemTable;
class Interaction;

// The payload of a user node; also one entry of a recipient list (UserName and UserID only).
struct TSectionModel {
    std::string UserName;
    std::string UserID;
    std::string Password; // as the user table stores it: a password hash, never clear text
    bool AdminFlg = false;
    bool operator==(const TSectionModel&) const = default;
};

using TSectionModels = std::vector<std::unique_ptr<TSectionModel>>;

// Image index of a node (also its selected image).
enum OrgImage : int { kImageCompany = 0, kImageSection = 1, kImageUser = 2, kImageAdminUser = 3 };

class TOrgNode {
public:
    std::string Text;
    int ImageIndex = kImageSection;
    TSectionModel* Data = nullptr; // not owned: the model list owns it
    bool Expanded = false;

    bool IsUser() const { return Data != nullptr; }
    TOrgNode* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<TOrgNode>>& Children() const { return children_; }
    int Index() const;                             // position among its siblings
    bool IsInside(const TOrgNode* ancestor) const; // true for the node itself too

private:
    friend class TOrgTree;
    TOrgNode* parent_ = nullptr;
    std::vector<std::unique_ptr<TOrgNode>> children_;
};

class TOrgTree {
public:
    void Clear() { roots_.clear(); }
    bool Empty() const { return roots_.empty(); }
    const std::vector<std::unique_ptr<TOrgNode>>& Roots() const { return roots_; }
    TOrgNode* FirstRoot() const { return roots_.empty() ? nullptr : roots_.front().get(); }
    const std::vector<std::unique_ptr<TOrgNode>>& Siblings(const TOrgNode* node) const;

    // A new last child of `parent` (a new last top-level node when parent is null).
    TOrgNode* AddChild(TOrgNode* parent, std::string text, int image, TSectionModel* data);
    // A new node directly before `sibling`, at its level.
    TOrgNode* InsertBefore(TOrgNode* sibling, std::string text, int image, TSectionModel* data);
    // Removes the node with everything below it.
    void Delete(TOrgNode* node);
    // Moves the node (with its subtree) to position `index` among the children of `newParent`
    // (top level when null; index past the end: last). False when it would go into its own subtree.
    bool Move(TOrgNode* node, TOrgNode* newParent, std::size_t index);

    // Every node, each before its children, children in their order.
    std::vector<TOrgNode*> DisplayOrder() const;
    // The texts from the root down to the node, each followed by "/".
    static std::string PathOf(const TOrgNode* node);
    // All users below the node, in tree order; the node itself when it is a user.
    static void CollectUsers(const TOrgNode* node, std::vector<TSectionModel*>& out);

private:
    std::vector<std::unique_ptr<TOrgNode>>& OwnerList(TOrgNode* parent);
    std::vector<std::unique_ptr<TOrgNode>> roots_;
};

// Adds the nodes of a path below the first root: an existing child with the same text (exact) is
// followed, a missing one is created with `image` and `model` (whose UserName becomes that text).
// The first part of the path names the root only when the tree is still empty.
void AddPathToTree(TOrgTree& tree, std::string_view path, int image, TSectionModel* model);

// Rebuilds the tree from the user table in table order (records with an empty SectionPath are
// skipped), emptying `models` first and adding a model for every user record.
void BuildOrgTree(TMemTable& userTable, TOrgTree& tree, TSectionModels& models);

// One entry of the directory's user list: canonicalName's values and sAMAccountName.
struct TDirectoryUser {
    std::vector<std::string> canonicalName;
    std::string sAMAccountName;
};
// The same from the directory: the path is the first canonicalName without its domain part.
void BuildOrgTree(const std::vector<TDirectoryUser>& records, TOrgTree& tree, TSectionModels& models);

// Reads the user table file with a plain (shared) load.
void LoadUserTable(const std::string& path, TMemTable& table);

// Texts shown by the chart editor.
namespace orgtext {
inline constexpr const char* kEnterName = "名称を入力してください。";
inline constexpr const char* kDeleteSection =
    "選択された部署を削除します。よろしいですか？\r\nその下のユーザーも削除されます。";
inline constexpr const char* kDeleteUser = "選択されたユーザーを削除します。よろしいですか？";
inline constexpr const char* kStatusUserID = "ユーザーＩＤ：";
inline constexpr const char* kCompany = "会社";
inline constexpr const char* kSection = "部署";
// A node text is a part of the stored path: it may not hold the path separator, and two
// children of one parent may not share a text, or the chart would not come back as it was.
inline constexpr const char* kNameHasSlash = "名称に「/」は使用できません。";
std::string NameTaken(const std::string& name); // "同じ階層に「name」がすでに存在します。..."
// The chart has a single root; a second top-level node would be lost when the chart is rebuilt.
inline constexpr const char* kSecondTopLevel = "会社と同じ階層には部署を追加できません。";
inline constexpr const char* kSaveFailed = "組織図の保存に失敗しました。";
} // namespace orgtext

// The rules of the organization chart editor: its tree, its user models, its commands with
// their questions and refusals, and writing the whole chart back.
class TOrgChartEditor {
public:
    explicit TOrgChartEditor(Interaction& face) : face_(face) {}

    TOrgTree& Tree() { return tree_; }

    // Rebuilds the tree and the models from the user table; remembers the IDs of records outside
    // the chart (the built-in Administrator) for the duplicate check.
    void Load(TMemTable& userTable);
    void LoadFile(const std::string& userTablePath);

    int CountUsers() const; // models with a non-empty UserID
    // Another user of the chart or a record outside it already has the ID (ignoring case, since
    // logins and user boxes find an ID ignoring case).
    bool UserIDExists(std::string_view id) const;
    // The status bar text for a selected node.
    static std::string StatusText(const TOrgNode* selected);

    struct MenuState {
        bool EditName = false, MakeCompany = false, AddSection = false, InsertSection = false, DeleteSection = false,
             AddUser = false, DeleteUser = false, ChangePassword = false, Admin = false;
    };
    // The popup menu over a node, or over empty space (null).
    MenuState PopupState(const TOrgNode* node) const;

    // Why `text` cannot name a node that is (or becomes) a child of `parent` (null: top level),
    // `self` being the node renamed (null for a new node); empty when it can.
    std::string NameProblem(const TOrgNode* parent, const TOrgNode* self, std::string_view text) const;

    // The commands. Those that create a node return it (to be selected and edited), null when
    // they did nothing. Refusals and questions go through the interaction.
    TOrgNode* MakeCompany();
    TOrgNode* AddSection(TOrgNode* selected);
    TOrgNode* InsertSection(TOrgNode* selected);
    bool DeleteSection(TOrgNode* selected); // asks first; true when deleted
    bool DeleteUser(TOrgNode* selected);    // asks first; true when deleted
    bool DeleteNode(TOrgNode* selected);    // the Del key: as one of the two above
    // A new user below a company or section; the password is hashed at once. `name` and `id`
    // are taken trimmed. Refuses a name that NameProblem refuses.
    TOrgNode* AddUser(TOrgNode* selected, const std::string& id, const std::string& name, const std::string& password);
    bool ChangePassword(TOrgNode* selected, const std::string& password);
    bool ToggleAdmin(TOrgNode* selected);
    // The end of in-place editing: refuses an empty text and a text NameProblem refuses.
    bool Rename(TOrgNode* node, const std::string& text);

    // Where a dragged node lands on the target.
    enum class DropPart { OnItem, Indent, NoPart, Elsewhere };
    static bool AcceptsDrop(const TOrgNode* target) { return !target || !target->IsUser(); }
    bool Drop(TOrgNode* dragged, TOrgNode* target, DropPart part);

    // Writes the whole chart into the user table file under the hold: records outside the chart
    // stay, every chart record is rewritten in display order. A time-out on the hold throws (the
    // editor stays open); a failure while writing shows an error box, leaves the file as it was
    // and returns false.
    bool Save(const std::string& userTablePath);

private:
    void FreeModelsBelow(const TOrgNode* node);
    std::string UniqueChildText(const TOrgNode* parent, const std::string& base) const;

    Interaction& face_;
    TOrgTree tree_;
    TSectionModels models_;
    std::vector<std::string> outsideIDs_;
};

// Appends one record per chart node to a table of the user table's fields (display order).
void AppendChartRecords(const TOrgTree& tree, TMemTable& table);

} // namespace rd
