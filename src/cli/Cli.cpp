#include "cli/Cli.h"

#include <iostream>

namespace rd::cli {

int Main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return Run(args, std::cout, std::cerr);
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    err << "usage: relaydesk-cli COMMAND [ARGS]\n";
    return 2;
}

} // namespace rd::cli
