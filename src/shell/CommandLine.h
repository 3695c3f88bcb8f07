#pragma once
// The command line of the program: the switches, the command text built from the remaining
// arguments, and the parsing of a command text into the composer's subject, remark and files.
#include "circular/ComposeParams.h"

#include <functional>
#include <string>
#include <vector>

namespace rd {

// Switches are compared exactly: "/demo" is not a switch.
inline constexpr const char* kDemoSwitch = "/DEMO";
inline constexpr const char* kStartSwitch = "/START";

bool DemoModeOf(const std::vector<std::string>& args);      // any argument is "/DEMO"
bool StartupLaunchOf(const std::vector<std::string>& args); // any argument is "/START"

// Arguments that are existing files become "File=" + the comma list of their quoted names
// (which replaces any verbatim argument); otherwise the last other argument, verbatim.
// `isFile` tells whether an argument names an existing file (not a folder); `absolute` turns a
// file name into an absolute one (the running copy has another working folder).
std::string BuildCommandText(const std::vector<std::string>& args,
                             const std::function<bool(const std::string&)>& isFile,
                             const std::function<std::string(const std::string&)>& absolute = {});
// The same with the real file system.
std::string BuildCommandText(const std::vector<std::string>& args);

struct StartupArguments {
    bool DemoMode = false;
    bool StartupLaunch = false;
    std::string CommandText;
};
StartupArguments ParseStartupArguments(const std::vector<std::string>& args);

// The main window is shown at start unless "StartHide" is on and nothing arrived at start. A
// desktop without a tray has no icon to bring it back, so there it is always shown.
struct StartWindowState {
    bool startHide = false;       // "StartHide"
    bool circularArrived = false; // the receive at start brought circulars
    bool trayAvailable = true;
};
inline bool ShowMainWindowAtStart(const StartWindowState& s)
{
    return s.circularArrived || !s.startHide || !s.trayAvailable;
}
// Said once when "StartHide" asked for the tray and there is none.
inline constexpr const char* kStartHideNoTrayText =
    "通知領域（タスクトレイ）が利用できないため、ウィンドウを隠さずに表示しました。\r\n"
    "ユーザー設定の「起動時にメイン画面を表示しない」は、通知領域が使えるデスクトップでのみ働きます。";

} // namespace rd
