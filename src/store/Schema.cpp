/*
 * Keeps every table definition in one static map keyed by file name and serves it to field lookup,
 * layout checking and template writing. FieldsOf and CheckLayout both reduce a path to its last
 * component before the lookup, but FieldsOf throws on an unknown name while CheckLayout lets it
 * pass. TemplateBytes serializes an empty TMemTable built from a definition, and WriteTemplates
 * writes one such file for each name in TableNames.
 */
#include "store/Schema.h"

#include "store/LayoutCheck.h"

#include "store/TableFile.h"
#include "util/Error.h"
#include "util/Text.h"

#include <filesystem>
#include <map>

namespace rd::schema {

namespace {
using T = FieldType;

const std::map<std::string, std::vector<FieldDef>>& Definitions()
{
    // Built once on first use; the keys must match the names in TableNames, or WriteTemplates
    // would hit the unknown-table error from FieldsOf.
    static const std::map<std::string, std::vector<FieldDef>> defs = {
        {kHeader,
         {{field::kGbid, T::Text, 40},
          {field::kCreateDate, T::Text, 19},
          {field::kCreateUserID, T::Text, 20},
          {field::kCreateUserName, T::Text, 40},
          {field::kSubject, T::Text, 255},
          {field::kRemark, T::Memo, 0},
          {field::kReadCheck, T::Boolean, 0},
          {field::kWorkFlowFlg, T::Boolean, 0},
          {field::kSendUserID, T::Text, 20},
          {field::kSendUserName, T::Text, 40},
          {field::kSendDate, T::Text, 19}}},
        {kAddFile, {{field::kGbid, T::Text, 40}, {field::kFileName, T::Text, 0}}},
        {kSendUser,
         {{field::kGbid, T::Text, 40},
          {field::kSendSeq, T::Integer, 0},
          {field::kSendUserID, T::Text, 20},
          {field::kSendUserName, T::Text, 40},
          {field::kComment, T::Text, 255},
          {field::kCheckDate, T::Text, 19},
          {field::kKairanFlg, T::Boolean, 0}}},
        {kSendUserBcc,
         {{field::kGbid, T::Text, 40}, {field::kSendUserID, T::Text, 20}, {field::kSendUserName, T::Text, 40}}},
        {kSendGroup, {{field::kGroupID, T::Integer, 0}, {field::kGroupName, T::Text, 40}}},
        {kSendGroupUser,
         {{field::kGroupID, T::Integer, 0}, {field::kUserID, T::Text, 20}, {field::kUserName, T::Text, 40}}},
        {kUser,
         {{field::kSectionPath, T::Text, 0},
          {field::kUserID, T::Text, 20},
          {field::kUserName, T::Text, 40},
          {field::kAdminFlg, T::Boolean, 0},
          {field::kPassword, T::Text, 0}}},
    };
    return defs;
}
} // namespace

const std::vector<std::string>& TableNames()
{
    // A separate list fixes the template order here; the map would give its keys in sorted string
    // order instead.
    static const std::vector<std::string> names = {kHeader,    kAddFile,       kSendUser, kSendUserBcc,
                                                   kSendGroup, kSendGroupUser, kUser};
    return names;
}

const std::vector<FieldDef>& FieldsOf(const std::string& tableFileName)
{
    // filename() lets callers pass a full path: "data/cb_user.gbd" looks up "cb_user.gbd", while
    // the error still shows the path as given.
    const std::string name = std::filesystem::path(tableFileName).filename().string();
    const auto& defs = Definitions();
    auto it = defs.find(name);
    if (it == defs.end())
        throw Error("不明なテーブルです。[" + tableFileName + "]");
    return it->second;
}

void CheckLayout(const std::string& path, const std::vector<FieldDef>& fields)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const auto& defs = Definitions();
    const auto it = defs.find(name);
    if (it == defs.end())
        return;
    const std::vector<FieldDef>& want = it->second;
    auto describe = [](const FieldDef& f) { return f.name + " (" + FieldTypeName(f.type) + ")"; };
    std::string reason;
    // Stops at the first mismatch, once reason is set, and compares only the positions both lists
    // have; e.g. 7 expected fields against 5 read compares 5, finds no difference, and the count
    // check then reports 5 against 7.
    for (std::size_t i = 0; i < want.size() && i < fields.size() && reason.empty(); ++i) {
        // Names compare ignoring case and types exactly; field widths are not compared.
        if (!SameTextIgnoringCase(want[i].name, fields[i].name) || want[i].type != fields[i].type)
            reason = std::to_string(i + 1) + "番目のフィールドが " + describe(fields[i]) + " です。" +
                     describe(want[i]) + " のはずです。";
    }
    if (reason.empty() && want.size() != fields.size())
        reason = "フィールドの数が " + std::to_string(fields.size()) + " です。" + std::to_string(want.size()) +
                 " のはずです。";
    if (!reason.empty())
        throw Error("テーブルファイルが壊れています。[" + path + "]\r\nフィールドの構成が違います。" + reason);
}

std::string TemplateBytes(const std::string& tableFileName)
{
    TMemTable table(FieldsOf(tableFileName));
    return table.SaveToStream();
}

void WriteTemplates(const std::string& folder)
{
    std::error_code ec;
    // The error_code overload reports failure in ec instead of throwing, so it can become an
    // rd::Error; a folder that already exists is not an error.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw Error("フォルダを作成できません。[" + folder + "]\r\n" + ec.message());
    for (const std::string& name : TableNames())
        tablefile::WriteFile((std::filesystem::path(folder) / name).string(), TemplateBytes(name));
}

} // namespace rd::schema
