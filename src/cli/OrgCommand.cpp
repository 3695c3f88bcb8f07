// relaydesk-cli org add-user: adds a user to the organization chart (cb_user.gbd) under its hold,
// with the organization chart editor's checks. Only the built-in Administrator, who alone may
// edit the chart, may run it.
#include "cli/ClientSession.h"

#include "directory/InputUserCheck.h"
#include "store/FileDataSet.h"
#include "store/UserTable.h"
#include "util/Password.h"
#include "util/Text.h"
#include "store/Fields.h"

#include <iostream>
#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "org add-user --id ID --name NAME --path 会社/部署/ [--admin] [--password PW]";

// The parts of "A/B/" (each non-empty); nothing when the path is malformed.
std::optional<std::vector<std::string>> PathParts(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        std::string part = TrimWide(path.substr(start, end - start));
        if (part.empty())
            return std::nullopt;
        parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

int AddUser(ClientSession& session, Args& args)
{
    Context& ctx = session.ctx;
    const auto id = args.Option("--id");
    const auto name = args.Option("--name");
    const auto path = args.Option("--path");
    auto password = args.Option("--password");
    const bool admin = args.Flag("--admin");
    if (args.Malformed() || !args.Rest().empty() || !id || !name || !path)
        return UsageError(ctx, kUsageLine);

    if (int rc = session.LogIn(false); rc != kOk)
        return rc;
    if (!IsAdministratorID(session.folders->LoginID()))
        return session.Refuse("組織図を変更できるのはAdministratorだけです。");
    if (password && *password == "-") {
        // Out of the process list; after the login's own line when that is read too.
        std::getline(std::cin, *password);
        if (!password->empty() && password->back() == '\r')
            password->pop_back();
    }

    const std::string userID = TrimWide(*id);
    const std::string userName = TrimWide(*name);
    HeldTable users(session.folders->UserTablePath());
    // IDs are compared ignoring case, as every login and lookup does, and also against the
    // records outside the chart (the built-in Administrator).
    const auto idExists = [&](const std::string& trimmedID) {
        for (users->First(); !users->Eof(); users->Next())
            if (SameTextIgnoringCase(users->FieldByName(field::kUserID).AsString(), trimmedID))
                return true;
        return false;
    };
    if (const InputUserCheck check = CheckInputUser(false, userID, userName, {}, {}, idExists); !check.message.empty())
        return session.Refuse(check.message);
    if (Utf8CharacterCount(userID) > 20)
        return session.Refuse("ユーザーＩＤは20文字以内で入力してください。");
    // The name is the last part of the user's path: a "/" would split it, and a name taken by
    // another node of the same section would merge the two when the chart is rebuilt.
    if (userName.find('/') != std::string::npos || Utf8CharacterCount(userName) > 40)
        return session.Refuse("ユーザー名に使用できない文字が含まれています。");
    const auto parts = PathParts(*path);
    if (!parts)
        return session.Refuse("所属の部署を「会社/部署/」の形で指定してください。");

    // The chart has one company: the first part must be its name when it has one.
    for (users->First(); !users->Eof(); users->Next()) {
        const std::string section = users->FieldByName(field::kSectionPath).AsString();
        if (section.empty())
            continue;
        const std::string company = section.substr(0, section.find('/'));
        if (company != (*parts)[0])
            return session.Refuse("組織図の会社は「" + company + "」です。");
        break;
    }

    std::vector<std::string> prefixes;
    std::string prefix;
    for (const auto& part : *parts)
        prefixes.push_back(prefix += part + "/");
    const std::string userPath = prefix + userName + "/";
    for (users->First(); !users->Eof(); users->Next()) {
        const std::string section = users->FieldByName(field::kSectionPath).AsString();
        if (section == userPath)
            return session.Refuse("同じ部署に同じ名前がすでに存在します。");
        const bool isUser = !users->FieldByName(field::kUserID).AsString().empty();
        for (const auto& p : prefixes)
            if (isUser && section == p)
                return session.Refuse("ユーザーの下には追加できません。[" + p + "]");
    }

    // Each missing section before its children, then the user.
    for (const auto& p : prefixes) {
        if (users->Locate(field::kSectionPath, {Variant(p)}, false))
            continue;
        users->Append();
        users->FieldByName(field::kSectionPath).SetAsString(p);
        users->Post();
    }
    const std::string typed = password ? TrimWide(*password) : std::string();
    users->Append();
    users->FieldByName(field::kSectionPath).SetAsString(userPath);
    users->FieldByName(field::kUserID).SetAsString(userID);
    users->FieldByName(field::kUserName).SetAsString(userName);
    users->FieldByName(field::kAdminFlg).SetAsBoolean(admin);
    users->FieldByName(field::kPassword).SetAsString(typed.empty() ? std::string() : HashPassword(typed));
    users->Post();
    users.Save();
    ctx.out << TerminalText(userPath) << "\n";
    return kOk;
}

int Org(Context& ctx, const std::vector<std::string>& raw)
{
    if (raw.empty() || raw[0] != "add-user")
        return UsageError(ctx, kUsageLine);
    Args args(std::vector<std::string>(raw.begin() + 1, raw.end()));
    ClientSession session(ctx);
    return AddUser(session, args);
}

const bool registered = RegisterCommand({"org", kUsageLine, Org});
} // namespace

} // namespace rd::cli
