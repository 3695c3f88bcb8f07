/*
 * Keeps the organization chart as a tree of owned nodes, builds it from the user table or from
 * directory records, applies the editor's commands and writes the chart back. TOrgTree owns every
 * node through lists of unique_ptr, either roots_ or a parent's children_. Nodes only point at
 * TSectionModel objects that belong to the editor's models_, so deleting a subtree has to free its
 * models first. A path is the "/"-joined node texts from the company down; AddPathToTree walks or
 * extends such paths, and Save replaces every chart row of the table with rows written in display
 * order.
 */
#include "directory/OrgTree.h"

#include "store/FileDataSet.h"
#include "store/Table.h"
#include "util/Error.h"
#include "util/Interaction.h"
#include "util/Password.h"
#include "util/Text.h"
#include "store/Fields.h"

#include <algorithm>

namespace rd {

namespace {

// Blanks at both ends (half-width and full-width), as the user dialog trims what it checks.
std::string TrimBlanks(std::string_view s)
{
    return TrimWide(s);
}

// The next "/"-separated part of a path (UTF-8: a "/" byte is never inside a character).
std::string NextPart(std::string& rest)
{
    return SplitToken(rest, "/");
}

} // namespace

// ---- TOrgNode / TOrgTree -------------------------------------------------------------------

int TOrgNode::Index() const
{
    if (!parent_)
        return -1; // the tree answers for top-level nodes
    // Linear search through the parent's children for this node's position.
    for (std::size_t i = 0; i < parent_->children_.size(); ++i)
        if (parent_->children_[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

bool TOrgNode::IsInside(const TOrgNode* ancestor) const
{
    // The node itself counts as inside, so every node lies inside its own subtree. Move and Drop
    // rely on this to refuse dropping a node into itself.
    for (const TOrgNode* n = this; n; n = n->parent_)
        if (n == ancestor)
            return true;
    return false;
}

std::vector<std::unique_ptr<TOrgNode>>& TOrgTree::OwnerList(TOrgNode* parent)
{
    // A null parent selects the top-level list, so the same code serves roots and children.
    return parent ? parent->children_ : roots_;
}

const std::vector<std::unique_ptr<TOrgNode>>& TOrgTree::Siblings(const TOrgNode* node) const
{
    return node->parent_ ? node->parent_->children_ : roots_;
}

TOrgNode* TOrgTree::AddChild(TOrgNode* parent, std::string text, int image, TSectionModel* data)
{
    auto node = std::make_unique<TOrgNode>();
    node->Text = std::move(text);
    node->ImageIndex = image;
    node->Data = data;
    node->parent_ = parent;
    TOrgNode* raw = node.get();
    // The node is appended to its owner list and owned there. The returned pointer stays valid
    // until the node or one of its ancestors is deleted.
    OwnerList(parent).push_back(std::move(node));
    return raw;
}

TOrgNode* TOrgTree::InsertBefore(TOrgNode* sibling, std::string text, int image, TSectionModel* data)
{
    auto& list = OwnerList(sibling->parent_);
    // sibling must be in the tree: the new node takes its position in the owner list and pushes
    // the sibling one step on.
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == sibling; });
    auto node = std::make_unique<TOrgNode>();
    node->Text = std::move(text);
    node->ImageIndex = image;
    node->Data = data;
    node->parent_ = sibling->parent_;
    TOrgNode* raw = node.get();
    list.insert(it, std::move(node));
    return raw;
}

void TOrgTree::Delete(TOrgNode* node)
{
    auto& list = OwnerList(node->parent_);
    // Destroys the node and its whole subtree. Models the nodes point at are left alone, so the
    // editor frees them first with FreeModelsBelow.
    std::erase_if(list, [&](auto& p) { return p.get() == node; });
}

bool TOrgTree::Move(TOrgNode* node, TOrgNode* newParent, std::size_t index)
{
    // Refuses a target parent inside the moved node's subtree, the node itself included, since
    // that would cut the subtree off from the tree.
    if (newParent && newParent->IsInside(node))
        return false;
    auto& from = OwnerList(node->parent_);
    auto it = std::find_if(from.begin(), from.end(), [&](auto& p) { return p.get() == node; });
    std::unique_ptr<TOrgNode> owned = std::move(*it);
    std::size_t oldIndex = static_cast<std::size_t>(it - from.begin());
    from.erase(it);
    auto& to = OwnerList(newParent);
    // The index counts positions from before the removal. Moving the first of three children to
    // index 3 in the same list gives 2 after the erase, which appends: [A,B,C] becomes [B,C,A].
    if (&to == &from && oldIndex < index)
        --index; // the node itself no longer stands before the target position
    // Indexes past the end append.
    index = std::min(index, to.size());
    owned->parent_ = newParent;
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(index), std::move(owned));
    return true;
}

// Pre-order traversal: each node comes before its children, and children keep their list order.
std::vector<TOrgNode*> TOrgTree::DisplayOrder() const
{
    std::vector<TOrgNode*> out;
    auto walk = [&](auto&& self, const std::vector<std::unique_ptr<TOrgNode>>& list) -> void {
        for (auto& n : list) {
            out.push_back(n.get());
            self(self, n->children_);
        }
    };
    walk(walk, roots_);
    return out;
}

std::string TOrgTree::PathOf(const TOrgNode* node)
{
    std::vector<std::string> texts;
    // Collects texts from the node up to the root, then reverses them so NodePath joins them from
    // the company down.
    for (const TOrgNode* n = node; n; n = n->parent_)
        texts.push_back(n->Text);
    std::reverse(texts.begin(), texts.end());
    return NodePath(texts);
}

void TOrgTree::CollectUsers(const TOrgNode* node, std::vector<TSectionModel*>& out)
{
    // for each child: first the users below it, then the child itself when it is a user
    auto below = [&](auto&& self, const TOrgNode* n) -> void {
        for (auto& child : n->Children()) {
            self(self, child.get());
            if (child->IsUser())
                out.push_back(child->Data);
        }
    };
    below(below, node);
    // The starting node comes last, after everything below it.
    if (node->IsUser())
        out.push_back(node->Data);
}

// ---- building --------------------------------------------------------------------------------

void AddPathToTree(TOrgTree& tree, std::string_view path, int image, TSectionModel* model)
{
    std::string rest(path);
    // The first part names the company. On an empty tree it creates the root, carrying the model
    // passed in. Otherwise it is not compared with anything, and the walk always starts at the
    // first root.
    std::string part = NextPart(rest);
    if (part.empty())
        return;
    if (tree.Empty()) {
        TOrgNode* root = tree.AddChild(nullptr, part, kImageCompany, model);
        root->Expanded = true;
    }
    TOrgNode* current = tree.FirstRoot();
    for (;;) {
        part = NextPart(rest);
        if (part.empty())
            break;
        TOrgNode* found = nullptr;
        // Children are matched by exact text, so a path given again reuses the existing nodes.
        for (auto& child : current->Children())
            if (child->Text == part) {
                found = child.get();
                break;
            }
        // A part missing among current's children is created with the given image and model. The
        // model's UserName is set to that part, and the parent is expanded so the new node shows.
        if (!found) {
            if (model)
                model->UserName = part;
            found = tree.AddChild(current, part, image, model);
            current->Expanded = true;
        }
        current = found;
    }
}

void BuildOrgTree(TMemTable& userTable, TOrgTree& tree, TSectionModels& models)
{
    models.clear();
    tree.Clear();
    userTable.First();
    // Rows with an empty section path make no node. A row with a user ID becomes a user whose
    // model models owns; any other row becomes a section without a model.
    while (!userTable.Eof()) {
        std::string path = userTable.FieldByName(field::kSectionPath).AsString();
        if (!path.empty()) {
            std::string id = userTable.FieldByName(field::kUserID).AsString();
            TSectionModel* model = nullptr;
            int image = kImageSection;
            if (!id.empty()) {
                auto m = std::make_unique<TSectionModel>();
                m->UserID = id;
                m->Password = userTable.FieldByName(field::kPassword).AsString();
                m->AdminFlg = userTable.FieldByName(field::kAdminFlg).AsBoolean();
                // The admin flag chooses between the admin-user image and the user image.
                image = m->AdminFlg ? kImageAdminUser : kImageUser;
                model = m.get();
                models.push_back(std::move(m));
            }
            AddPathToTree(tree, path, image, model);
        }
        userTable.Next();
    }
}

void BuildOrgTree(const std::vector<TDirectoryUser>& records, TOrgTree& tree, TSectionModels& models)
{
    models.clear();
    tree.Clear();
    // A directory returns its rows in no particular order, and a unit's row may come after the
    // rows below it. Sorting the paths part by part puts every parent before its children (a
    // prefix sorts first) and gives the same tree for every order.
    struct Row {
        std::vector<std::string> parts; // without the domain
        const TDirectoryUser* record;
    };
    std::vector<Row> rows;
    for (const TDirectoryUser& r : records) {
        if (r.canonicalName.empty())
            continue; // no path: no node, and no model that no node would carry
        // Only the first canonicalName value is used. Its first part is the domain, which is
        // dropped.
        std::string rest = r.canonicalName.front();
        NextPart(rest); // the domain
        Row row{{}, &r};
        for (std::string part = NextPart(rest); !part.empty(); part = NextPart(rest))
            row.parts.push_back(part);
        // A record that names only the domain adds nothing.
        if (!row.parts.empty())
            rows.push_back(std::move(row));
    }
    // Part lists compare element by element, so ["A"] sorts before ["A","B"] and a parent's row
    // always precedes its children's. stable_sort keeps equal paths in their input order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.parts < b.parts; });
    for (const Row& row : rows) {
        // A container the list does not return (not a unit) still becomes a section.
        if (row.parts.size() > 1) {
            std::vector<std::string> parent(row.parts.begin(), row.parts.end() - 1);
            // The parent path is added as sections first. Nodes that already exist are reused, so
            // this only fills missing levels.
            AddPathToTree(tree, NodePath(parent), kImageSection, nullptr);
        }
        TSectionModel* model = nullptr;
        int image = kImageSection;
        // A record with an account name becomes a user whose model models owns; without one, the
        // record stays a plain section.
        if (!row.record->sAMAccountName.empty()) {
            if (row.parts.size() < 2)
                continue; // a person cannot be the company itself
            auto m = std::make_unique<TSectionModel>();
            m->UserID = row.record->sAMAccountName;
            image = kImageUser;
            model = m.get();
            models.push_back(std::move(m));
        }
        AddPathToTree(tree, NodePath(row.parts), image, model);
    }
}

void LoadUserTable(const std::string& path, TMemTable& table)
{
    TFileDataSet set(table);
    set.LoadPlain(path);
}

// ---- the editor's rules ---------------------------------------------------------------------

std::string orgtext::NameTaken(const std::string& name)
{
    return "同じ階層に「" + name + "」がすでに存在します。\r\n別の名称を指定してください。";
}

void TOrgChartEditor::Load(TMemTable& userTable)
{
    // Besides building the tree, remembers the IDs of users without a section path so that
    // UserIDExists sees them too.
    BuildOrgTree(userTable, tree_, models_);
    outsideIDs_.clear();
    userTable.First();
    while (!userTable.Eof()) {
        if (userTable.FieldByName(field::kSectionPath).AsString().empty()) {
            std::string id = userTable.FieldByName(field::kUserID).AsString();
            if (!id.empty())
                outsideIDs_.push_back(id);
        }
        userTable.Next();
    }
}

void TOrgChartEditor::LoadFile(const std::string& userTablePath)
{
    TMemTable table;
    LoadUserTable(userTablePath, table);
    Load(table);
}

int TOrgChartEditor::CountUsers() const
{
    // Only models with a user ID count as users.
    return static_cast<int>(std::count_if(models_.begin(), models_.end(), [](auto& m) { return !m->UserID.empty(); }));
}

bool TOrgChartEditor::UserIDExists(std::string_view id) const
{
    // IDs compare ignoring case, first among chart users and then among users outside the chart.
    for (auto& m : models_)
        if (SameTextIgnoringCase(m->UserID, id))
            return true;
    for (auto& o : outsideIDs_)
        if (SameTextIgnoringCase(o, id))
            return true;
    return false;
}

std::string TOrgChartEditor::StatusText(const TOrgNode* selected)
{
    std::string text = orgtext::kStatusUserID;
    // Appends the user ID to the label only when a user is selected.
    if (selected && selected->IsUser())
        text += selected->Data->UserID;
    return text;
}

TOrgChartEditor::MenuState TOrgChartEditor::PopupState(const TOrgNode* node) const
{
    MenuState s;
    // With nothing selected, only "make company" can be offered, and only on an empty tree.
    if (!node) {
        s.MakeCompany = tree_.Empty();
        return s;
    }
    s.EditName = s.AddSection = s.InsertSection = s.DeleteSection = s.AddUser = true;
    s.DeleteUser = s.ChangePassword = s.Admin = true;
    // A user node enables the rename and user commands; any other node enables rename and the
    // section and add-user commands.
    if (node->IsUser())
        s.AddSection = s.InsertSection = s.DeleteSection = s.AddUser = false;
    else
        s.DeleteUser = s.ChangePassword = s.Admin = false;
    s.MakeCompany = false;
    return s;
}

std::string TOrgChartEditor::NameProblem(const TOrgNode* parent, const TOrgNode* self, std::string_view text) const
{
    // Returns an empty text when the name is acceptable: it has no "/" (the path separator), and
    // no other sibling has exactly this text. self is skipped, so keeping a node's current text
    // passes.
    if (text.find('/') != std::string_view::npos)
        return orgtext::kNameHasSlash;
    const auto& siblings = parent ? parent->Children() : tree_.Roots();
    for (auto& s : siblings)
        if (s.get() != self && s->Text == text)
            return orgtext::NameTaken(std::string(text));
    return {};
}

std::string TOrgChartEditor::UniqueChildText(const TOrgNode* parent, const std::string& base) const
{
    std::string text = base;
    // Appends 2, 3 and so on until the name is free: with "X" and "X2" taken, base "X" gives "X3".
    for (int n = 2; !NameProblem(parent, nullptr, text).empty(); ++n)
        text = base + std::to_string(n);
    return text;
}

TOrgNode* TOrgChartEditor::MakeCompany()
{
    // Only one company is allowed; the command is refused once any top-level node exists.
    if (!tree_.Empty())
        return nullptr;
    TOrgNode* root = tree_.AddChild(nullptr, orgtext::kCompany, kImageCompany, nullptr);
    root->Expanded = true;
    return root;
}

TOrgNode* TOrgChartEditor::AddSection(TOrgNode* selected)
{
    if (!selected)
        return nullptr;
    // The parent is expanded so the new section shows.
    selected->Expanded = true;
    return tree_.AddChild(selected, UniqueChildText(selected, orgtext::kSection), kImageSection, nullptr);
}

TOrgNode* TOrgChartEditor::InsertSection(TOrgNode* selected)
{
    if (!selected)
        return nullptr;
    // A sibling of a top-level node would be a second company, so the command is refused with a
    // message.
    if (!selected->Parent()) {
        face_.Info(orgtext::kSecondTopLevel);
        return nullptr;
    }
    selected->Expanded = true;
    return tree_.InsertBefore(selected, UniqueChildText(selected->Parent(), orgtext::kSection), kImageSection, nullptr);
}

void TOrgChartEditor::FreeModelsBelow(const TOrgNode* node)
{
    // Removes from models_ the models of the node and of every user below it. It must run before
    // the subtree is deleted, while the subtree can still be walked.
    std::vector<TSectionModel*> users;
    TOrgTree::CollectUsers(node, users);
    std::erase_if(models_, [&](auto& m) { return std::find(users.begin(), users.end(), m.get()) != users.end(); });
}

bool TOrgChartEditor::DeleteSection(TOrgNode* selected)
{
    if (!selected)
        return false;
    // Nothing changes unless the person answers Yes.
    if (face_.Info(orgtext::kDeleteSection, Buttons::YesNo) != Answer::Yes)
        return false;
    FreeModelsBelow(selected);
    tree_.Delete(selected);
    return true;
}

bool TOrgChartEditor::DeleteUser(TOrgNode* selected)
{
    if (!selected || !selected->IsUser())
        return false;
    if (face_.Info(orgtext::kDeleteUser, Buttons::YesNo) != Answer::Yes)
        return false;
    FreeModelsBelow(selected);
    tree_.Delete(selected);
    return true;
}

bool TOrgChartEditor::DeleteNode(TOrgNode* selected)
{
    if (!selected)
        return false;
    return selected->IsUser() ? DeleteUser(selected) : DeleteSection(selected);
}

TOrgNode* TOrgChartEditor::AddUser(TOrgNode* selected, const std::string& id, const std::string& name,
                                   const std::string& password)
{
    if (!selected || selected->IsUser())
        return nullptr;
    // The node text is the trimmed name and must be free among the section's children. The ID and
    // the password are trimmed too, and only the password's hash is kept.
    std::string text = TrimBlanks(name);
    if (std::string problem = NameProblem(selected, nullptr, text); !problem.empty()) {
        face_.Info(problem);
        return nullptr;
    }
    auto model = std::make_unique<TSectionModel>();
    model->UserID = TrimBlanks(id);
    model->Password = HashPassword(TrimBlanks(password));
    model->AdminFlg = false;
    model->UserName = text;
    TSectionModel* raw = model.get();
    models_.push_back(std::move(model));
    selected->Expanded = true;
    return tree_.AddChild(selected, text, kImageUser, raw);
}

bool TOrgChartEditor::ChangePassword(TOrgNode* selected, const std::string& password)
{
    if (!selected || !selected->IsUser())
        return false;
    // Stores the hash of the trimmed password, as AddUser does.
    selected->Data->Password = HashPassword(TrimBlanks(password));
    return true;
}

bool TOrgChartEditor::ToggleAdmin(TOrgNode* selected)
{
    if (!selected || !selected->IsUser())
        return false;
    selected->Data->AdminFlg = !selected->Data->AdminFlg;
    // The node's image follows the new flag.
    selected->ImageIndex = selected->Data->AdminFlg ? kImageAdminUser : kImageUser;
    return true;
}

bool TOrgChartEditor::Rename(TOrgNode* node, const std::string& text)
{
    if (!node)
        return false;
    // Only an empty text is refused here; the text is not trimmed. For a user, the model's name
    // follows the new text.
    if (text.empty()) {
        face_.Info(orgtext::kEnterName);
        return false;
    }
    if (std::string problem = NameProblem(node->Parent(), node, text); !problem.empty()) {
        face_.Info(problem);
        return false;
    }
    node->Text = text;
    if (node->IsUser())
        node->Data->UserName = text;
    return true;
}

bool TOrgChartEditor::Drop(TOrgNode* dragged, TOrgNode* target, DropPart part)
{
    if (!dragged || !target || !AcceptsDrop(target))
        return false;
    TOrgNode* parent = nullptr;
    std::size_t index = 0;
    // OnItem appends as the target's last child. Indent places the node before the target among
    // the target's siblings. NoPart appends after the target's last sibling. Elsewhere does
    // nothing.
    switch (part) {
    case DropPart::OnItem:
        parent = target;
        index = target->Children().size();
        break;
    case DropPart::Indent:
        parent = target->Parent();
        // Index() is -1 for a top-level target, and max turns that into 0.
        index = static_cast<std::size_t>(std::max(0, target->Index()));
        break;
    case DropPart::NoPart:
        parent = target->Parent();
        index = tree_.Siblings(target).size();
        break;
    case DropPart::Elsewhere:
        return false;
    }
    if (parent && parent->IsInside(dragged))
        return false; // into its own subtree: nothing happens
    // A null parent would put the node at the top level, which is refused. A message appears only
    // when the dragged node is not itself the root.
    if (!parent) {
        if (dragged->Parent()) // only the root itself stays at the top level
            face_.Info(orgtext::kSecondTopLevel);
        return false;
    }
    // The dragged node is skipped in the name check, so a move within the same parent passes.
    if (std::string problem = NameProblem(parent, dragged, dragged->Text); !problem.empty()) {
        face_.Info(problem);
        return false;
    }
    return tree_.Move(dragged, parent, index);
}

void AppendChartRecords(const TOrgTree& tree, TMemTable& table)
{
    // Writes one record per node in display order, so every parent's row comes before its
    // children's rows when the table is read again. Section rows carry only the path.
    for (TOrgNode* node : tree.DisplayOrder()) {
        table.Append();
        table.FieldByName(field::kSectionPath).SetAsString(TOrgTree::PathOf(node));
        if (node->IsUser()) {
            table.FieldByName(field::kUserID).SetAsString(node->Data->UserID);
            // The name is written trimmed, since Rename stores node texts as entered.
            table.FieldByName(field::kUserName).SetAsString(TrimBlanks(node->Text));
            table.FieldByName(field::kAdminFlg).SetAsBoolean(node->Data->AdminFlg);
            table.FieldByName(field::kPassword).SetAsString(node->Data->Password);
        }
        table.Post();
    }
}

bool TOrgChartEditor::Save(const std::string& userTablePath)
{
    HeldTable held(userTablePath); // a time-out ends the command here
    try {
        TMemTable& t = held.Table();
        std::vector<Bookmark> chart;
        // Chart rows, those with a section path, are gathered as bookmarks in one pass and deleted
        // in a second, so no delete happens during the scan. Rows without a path, the users
        // outside the chart, stay.
        for (t.First(); !t.Eof(); t.Next())
            if (!t.FieldByName(field::kSectionPath).AsString().empty())
                chart.push_back(t.GetBookmark());
        for (Bookmark b : chart)
            if (t.GotoBookmark(b))
                t.Delete();
        AppendChartRecords(tree_, t);
        held.Save();
        return true;
    } catch (const std::exception& e) {
        // On any failure the held table's changes are discarded, and the error is shown after the
        // save-failed text.
        held.Discard();
        face_.Fail(std::string(orgtext::kSaveFailed) + "\r\n\r\n" + e.what());
        return false;
    }
}

} // namespace rd
