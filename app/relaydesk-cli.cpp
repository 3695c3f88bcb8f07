/*
 * Hands the whole command line to rd::cli::Main and returns its result as the exit code.
 */
#include "cli/Cli.h"

int main(int argc, char** argv)
{
    return rd::cli::Main(argc, argv);
}
