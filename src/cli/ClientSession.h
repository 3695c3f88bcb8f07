#pragma once
// What the client commands share: the places (--home, --server), the login (--user,
// --password) and the way the core's message boxes reach the terminal.
#include "cli/Cli.h"
#include "store/DataFolders.h"
#include "store/UserTable.h"
#include "util/Interaction.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rd::cli {

// Prints every message box on stderr (line breaks as "\n") and answers every question with its
// first button; counts the error boxes so that a command can tell a failure from success.
class TerminalInteraction : public Interaction {
public:
    explicit TerminalInteraction(std::ostream& err) : err_(err) {}
    Answer Message(MessageKind kind, const std::string& text, Buttons buttons) override;
    int Errors() const { return errors_; }
    int Shown() const { return shown_; }

private:
    std::ostream& err_;
    int errors_ = 0;
    int shown_ = 0;
};

// One client run: the places and, after LogIn, the logged-in user.
struct ClientSession {
    explicit ClientSession(Context& ctx);
    // Reads the program folder's configuration, applies --server and checks that the server data
    // folder and its user table are there. kOk, or the exit code after the message.
    int OpenPlaces();
    // Opens the places and checks --user and --password like the login (a user without a
    // password needs none; "-" reads it from standard input); with `prepareLocal` also prepares
    // the local data folder with its circular tables. kOk, or the exit code.
    int LogIn(bool prepareLocal = true);
    // Prints an error text (the system's message) and returns kRefused.
    int Refuse(const std::string& text);

    Context& ctx;
    TerminalInteraction face;
    std::unique_ptr<TDataFolders> folders;
    std::string userName;
    bool hasAdminRights = false;
    std::vector<UserRecord> users; // the user table as LogIn read it
};

// The shape of the commands "get [KEY]" / "set KEY VALUE" (settings, defaults): checks the
// arguments against `usageLine`, logs in and runs `get` (with the optional key) or `set`.
using GetCommand = int (*)(ClientSession&, const std::vector<std::string>& keys);
using SetCommand = int (*)(ClientSession&, const std::string& key, const std::string& value);
int RunGetOrSet(Context& ctx, const std::vector<std::string>& args, const char* usageLine, GetCommand get,
                SetCommand set);

// Text for the terminal: "\r\n" as "\n"; every other control character, and bytes that are not
// UTF-8, as U+FFFD, so that stored text never drives the terminal.
std::string TerminalText(const std::string& text);
// One cell of a line of text output: tabs and line breaks as blanks, then as TerminalText.
std::string TerminalCell(std::string_view text);

} // namespace rd::cli
