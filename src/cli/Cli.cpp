/*
 * Reads the global options of relaydesk-cli, finds the named command in a registry that command
 * files fill during static initialization, and runs it with the remaining words. Run consumes
 * leading "--" options in pairs into a Context and stops at the first other word. It turns any
 * thrown exception into kRefused, with its message made printable on stderr. Args lets a command
 * pull options and flags out of its own arguments and leaves the positional words in Rest.
 */
#include "cli/Cli.h"

#include "util/Error.h"
#include "util/Printable.h"

#include <algorithm>
#include <iostream>
#include <map>

namespace rd::cli {

namespace {
// A function-local static, so registrations from other files' namespace-scope initializers find
// the map already built, whatever order those files initialize in.
std::map<std::string, Command>& Registry()
{
    static std::map<std::string, Command> commands;
    return commands;
}

int Usage(std::ostream& err)
{
    err << "usage: relaydesk-cli [--home DIR] [--server DIR] [--user ID] [--password PW] COMMAND ...\n"
           "       relaydesk-cli --version\n";
    // std::map iterates in key order, so the usage lines come out sorted by command name.
    for (const auto& [name, command] : Registry())
        err << "  " << command.usage << "\n";
    return kUsage;
}
} // namespace

bool RegisterCommand(Command command)
{
    std::string name = command.name;
    // A second registration under the same name replaces the first.
    Registry()[name] = std::move(command);
    return true;
}

std::optional<std::string> Args::Option(const std::string& name)
{
    auto it = std::find(args_.begin(), args_.end(), name);
    if (it == args_.end())
        return std::nullopt;
    // A trailing option name without a value is dropped and flagged as malformed, so the caller
    // reports usage instead of treating the name as a positional word.
    if (it + 1 == args_.end()) {
        malformed_ = true;
        args_.erase(it);
        return std::nullopt;
    }
    std::string value = *(it + 1);
    args_.erase(it, it + 2);
    return value;
}

std::vector<std::string> Args::Options(const std::string& name)
{
    std::vector<std::string> values;
    // Option removes each match it returns, so the loop ends once no occurrence is left. A
    // trailing name with no value also ends it, with Malformed set.
    while (auto v = Option(name))
        values.push_back(*v);
    return values;
}

bool Args::Flag(const std::string& name)
{
    auto it = std::find(args_.begin(), args_.end(), name);
    if (it == args_.end())
        return false;
    args_.erase(it);
    return true;
}

int Main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return Run(args, std::cout, std::cerr);
}

int UsageError(Context& ctx, std::string_view usageLine)
{
    ctx.err << "usage: relaydesk-cli " << usageLine << "\n";
    return kUsage;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Context ctx{out, err, {}, {}, {}, {}};
    std::size_t i = 0;
    // Stores the word after option i and steps past both. It returns false when the option is the
    // last argument, which Run reports as usage.
    auto takeValue = [&](std::optional<std::string>& slot) {
        if (i + 1 >= args.size())
            return false;
        slot = args[i + 1];
        i += 2;
        return true;
    };
    // --version counts only as the sole argument; next to other words it is an unknown option and
    // prints usage.
    if (args.size() == 1 && args[0] == "--version") {
        out << "relaydesk-cli " << RELAYDESK_VERSION << "\n";
        return kOk;
    }
    // Only "--" words before the command are global options. Any other "--" word here, such as
    // "--verbose", prints usage.
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        const std::string& a = args[i];
        bool ok = a == "--home"       ? takeValue(ctx.home)
                  : a == "--server"   ? takeValue(ctx.server)
                  : a == "--user"     ? takeValue(ctx.user)
                  : a == "--password" ? takeValue(ctx.password)
                                      : false;
        if (!ok)
            return Usage(err);
    }
    if (i >= args.size() || args[i] == "help")
        return Usage(err);
    auto it = Registry().find(args[i]);
    if (it == Registry().end())
        return Usage(err);
    // For "--user u confirm X", i is 2 on arrival here, so rest is {"X"}.
    std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    try {
        return it->second.run(ctx, rest);
    } catch (const Error& e) {
        err << PrintableText(e.what(), true) << "\n";
        return kRefused;
    } catch (const std::exception& e) {
        err << PrintableText(e.what(), true) << "\n";
        return kRefused;
    }
}

} // namespace rd::cli
