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
    static const std::map<std::string, std::vector<FieldDef>> defs = {
        {kHeader,
         {{"gbid", T::Text, 40},
          {"CreateDate", T::Text, 19},
          {"CreateUserID", T::Text, 20},
          {"CreateUserName", T::Text, 40},
          {"Subject", T::Text, 255},
          {"Remark", T::Memo, 0},
          {"ReadCheck", T::Boolean, 0},
          {"WorkFlowFlg", T::Boolean, 0},
          {"SendUserID", T::Text, 20},
          {"SendUserName", T::Text, 40},
          {"SendDate", T::Text, 19}}},
        {kAddFile, {{"gbid", T::Text, 40}, {"FileName", T::Text, 0}}},
        {kSendUser,
         {{"gbid", T::Text, 40},
          {"SendSeq", T::Integer, 0},
          {"SendUserID", T::Text, 20},
          {"SendUserName", T::Text, 40},
          {"Comment", T::Text, 255},
          {"CheckDate", T::Text, 19},
          {"KairanFlg", T::Boolean, 0}}},
        {kSendUserBcc, {{"gbid", T::Text, 40}, {"SendUserID", T::Text, 20}, {"SendUserName", T::Text, 40}}},
        {kSendGroup, {{"GroupID", T::Integer, 0}, {"GroupName", T::Text, 40}}},
        {kSendGroupUser, {{"GroupID", T::Integer, 0}, {"UserID", T::Text, 20}, {"UserName", T::Text, 40}}},
        {kUser,
         {{"SectionPath", T::Text, 0},
          {"UserID", T::Text, 20},
          {"UserName", T::Text, 40},
          {"AdminFlg", T::Boolean, 0},
          {"Password", T::Text, 0}}},
    };
    return defs;
}
} // namespace

const std::vector<std::string>& TableNames()
{
    static const std::vector<std::string> names = {kHeader,    kAddFile,       kSendUser, kSendUserBcc,
                                                   kSendGroup, kSendGroupUser, kUser};
    return names;
}

const std::vector<FieldDef>& FieldsOf(const std::string& tableFileName)
{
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
    for (std::size_t i = 0; i < want.size() && i < fields.size() && reason.empty(); ++i) {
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
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw Error("フォルダを作成できません。[" + folder + "]\r\n" + ec.message());
    for (const std::string& name : TableNames())
        tablefile::WriteFile((std::filesystem::path(folder) / name).string(), TemplateBytes(name));
}

} // namespace rd::schema
