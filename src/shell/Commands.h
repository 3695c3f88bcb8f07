#pragma once
// The commands of the main window and which kind of user is offered which of them.
#include "util/MainCommand.h"

#include <string>

namespace rd {

// The kind of the logged-in user, as the visibility rules see it.
struct UserKind {
    bool adsFlg = false;          // users come from the directory source
    bool isAdministrator = false; // the built-in Administrator
    bool hasAdminRights = false;  // administrator rights
};

// Whether the main window offers the command to this kind of user (decided once at creation).
bool CommandVisible(MainCommand command, const UserKind& user);

// The menu text of a command ("" for a command that has no menu item: "ルート変更").
std::string CommandMenuText(MainCommand command);

} // namespace rd
