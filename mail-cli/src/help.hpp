#pragma once
// The help, usage and version screens and the usage-error report, all built
// from the argument model so they always say what the parser accepts.

#include <string>
#include <string_view>

#include "model.hpp"

namespace tovra::cli {

enum class HelpLength {
  brief,  // -h: the one-line about text
  full,   // --help and the help subcommand: the long about text where there is one
};

// The root command's help (command null) or a subcommand's.
std::string render_help(const RootSpec& root, const CommandSpec* command, HelpLength length);

// The help of the `help` subcommand itself.
std::string render_help_command_help(const RootSpec& root);

// "Usage: tovramail list [OPTIONS]" and the like, without a line break.
std::string render_usage(const RootSpec& root, const CommandSpec* command);

// "tovramail 0.1.0" and a line break.
std::string render_version(const RootSpec& root);

// "error: {message}", the usage line and where to find more.
std::string render_usage_error(const RootSpec& root, const CommandSpec* command, std::string_view message);

// How an option is named in help and errors: "--limit <LIMIT>", "<QUERY>".
std::string describe_arg(const ArgSpec& arg);

}  // namespace tovra::cli
