#pragma once
// relaydesk-cli: the command-line client. Exit codes: 0 success, 1 a refused operation (the
// system's message on stderr), 2 usage. Each command lives in its own file and registers itself
// with RegisterCommand (the files are compiled into the executable, so registration runs).
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd::cli {

inline constexpr int kOk = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;

struct Context {
    std::ostream& out;
    std::ostream& err;
    // Global options, given before the command.
    std::optional<std::string> home;     // --home DIR: the program folder
    std::optional<std::string> server;   // --server DIR: overrides the configured server data folder
    std::optional<std::string> user;     // --user ID
    std::optional<std::string> password; // --password PW
};

struct Command {
    std::string name;  // first word, e.g. "send" or "org" (subcommands parse their own args)
    std::string usage; // one line shown by "relaydesk-cli help"
    std::function<int(Context&, const std::vector<std::string>& args)> run;
};

// Returns true so that a file can register with a namespace-scope initializer:
//   static const bool registered = RegisterCommand({...});
bool RegisterCommand(Command command);

// Prints "usage: relaydesk-cli " and the command's usage line on stderr; returns kUsage.
int UsageError(Context& ctx, std::string_view usageLine);

int Main(int argc, char** argv);
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Small argument helpers for commands: "--name VALUE" options and flags.
class Args {
public:
    explicit Args(std::vector<std::string> args) : args_(std::move(args)) {}
    std::optional<std::string> Option(const std::string& name);    // removes it when found
    std::vector<std::string> Options(const std::string& name);     // every occurrence, removed
    bool Flag(const std::string& name);                            // removes it when found
    const std::vector<std::string>& Rest() const { return args_; } // what is left, in order
    bool Malformed() const { return malformed_; }                  // an option without its value

private:
    std::vector<std::string> args_;
    bool malformed_ = false;
};

} // namespace rd::cli
