#pragma once
// The composer's part of a command text (the program's command line or a second copy's message).
#include <string>
#include <vector>

namespace rd {

// What a command text asks the composer for: items "Subject=", "Remark=", "File=" separated by
// ";"; a later item of one kind replaces an earlier one; an empty item ends the parsing.
struct ComposeParams {
    std::string Subject;
    std::string Remark;
    std::vector<std::string> Files;
    bool operator==(const ComposeParams&) const = default;
};
ComposeParams ParseComposeParams(const std::string& commandText);

// A comma list whose items may be enclosed in double quotes (doubled inside); blanks around
// unquoted items are dropped, empty items skipped.
std::vector<std::string> ParseFileList(const std::string& list);

} // namespace rd
