#pragma once
// relaydesk-cli: the command-line client. Exit codes: 0 success, 1 a refused operation (the
// system's message on stderr), 2 usage.
#include <iosfwd>
#include <string>
#include <vector>

namespace rd::cli {

int Main(int argc, char** argv);
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace rd::cli
