/*
 * Reads the startup arguments three times: once for each of the two switches and once to build the
 * command text, and ParseStartupArguments gathers the three results into one StartupArguments. The
 * command text builder takes its file test and its absolute-name function as callbacks. The
 * overload without them plugs in std::filesystem, and other callers can pass their own.
 */
#include "shell/CommandLine.h"

#include "util/Text.h"

#include <filesystem>
#include <system_error>

namespace rd {

bool DemoModeOf(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == kDemoSwitch)
            return true;
    return false;
}

bool StartupLaunchOf(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == kStartSwitch)
            return true;
    return false;
}

std::string BuildCommandText(const std::vector<std::string>& args,
                             const std::function<bool(const std::string&)>& isFile,
                             const std::function<std::string(const std::string&)>& absolute)
{
    std::string files;
    std::string commandText;
    for (const auto& a : args) {
        if (a == kDemoSwitch || a == kStartSwitch)
            continue;
        // Switches are skipped before this test, so an existing file named "/DEMO" never becomes a
        // file entry.
        if (isFile(a)) {
            if (!files.empty())
                files += ",";
            files += QuoteDouble(absolute ? absolute(a) : a);
        } else {
            // Each non-file argument overwrites the one before, so {"a", "b"} gives "b"; any file
            // found later replaces this text.
            commandText = a;
        }
    }
    if (!files.empty())
        commandText = "File=" + files;
    return commandText;
}

std::string BuildCommandText(const std::vector<std::string>& args)
{
    namespace fs = std::filesystem;
    auto isFile = [](const std::string& a) {
        std::error_code ec;
        // The error_code overloads make an unreadable path count as not a file instead of
        // throwing.
        return !a.empty() && fs::exists(fs::path(a), ec) && !fs::is_directory(fs::path(a), ec);
    };
    auto absolute = [](const std::string& a) {
        std::error_code ec;
        auto p = fs::absolute(fs::path(a), ec);
        // When the conversion fails, the name is kept as given rather than the argument being
        // dropped.
        return ec ? a : p.lexically_normal().string();
    };
    return BuildCommandText(args, isFile, absolute);
}

StartupArguments ParseStartupArguments(const std::vector<std::string>& args)
{
    StartupArguments s;
    s.DemoMode = DemoModeOf(args);
    s.StartupLaunch = StartupLaunchOf(args);
    s.CommandText = BuildCommandText(args);
    return s;
}

} // namespace rd
