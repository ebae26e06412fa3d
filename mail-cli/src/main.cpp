/*
 * Passes the process arguments to cli_main and returns its result as exit status.
 */
#include "entry.hpp"

int main(int argc, char** argv) { return tovra::cli::cli_main(argc, argv); }
