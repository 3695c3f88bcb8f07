#pragma once
// The checks of the user dialog (a new user, or only a new password), kept apart from the dialog
// so that the organization chart editor and the password commands share one rule.
#include <functional>
#include <string>

namespace rd {

enum class InputUserField { None, ID, Name, CheckPassword };

struct InputUserCheck {
    std::string message; // the information text to show; empty when the input is accepted
    InputUserField focus = InputUserField::None;
};

// The checks of OK, in order; with `passwordOnly` only the password comparison. Blanks around
// every field are ignored. `userIDExists` is the editor's duplicate check (may be empty).
InputUserCheck CheckInputUser(bool passwordOnly, const std::string& id, const std::string& name,
                              const std::string& password, const std::string& checkPassword,
                              const std::function<bool(const std::string&)>& userIDExists);

} // namespace rd
