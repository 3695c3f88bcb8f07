#pragma once
// The quick guide that the help menu opens: "QuickGuide/index.html" in the server data folder,
// a short page in Japanese written for this program.
#include <string>

namespace rd {

inline constexpr const char* kQuickGuideFolder = "QuickGuide";
inline constexpr const char* kQuickGuideFile = "QuickGuide/index.html";

// The page itself (UTF-8 HTML).
const std::string& QuickGuideHtml();

// Writes the page into `serverDataPath` + "QuickGuide/index.html", creating the folder; an
// existing page is left as it is (an office may have written its own). Throws rd::Error when it
// cannot be written.
void InstallQuickGuide(const std::string& serverDataPath);

} // namespace rd
