#pragma once
// The command line of tovramail, declared once as data: the root command with
// its two global options and the 21 subcommands with every option, short
// letter, value name, value kind, default and help text. The parser, the help
// screens and the conversion into a Cli record all read this one model.

#include <optional>
#include <string_view>
#include <vector>

#include "common/whole_range.hpp"

namespace tovra::cli {

enum class ValueKind {
  flag,  // no value; true when present
  text,  // any text as typed, empty included; must be valid UTF-8
  path,  // any bytes, but not empty
  u32,   // 0 to 4294967295
  i64,   // signed 64-bit, negative numbers included
};

struct ArgSpec {
  std::string_view id;          // the field it fills
  char short_name = 0;          // 0: none
  std::string_view long_name;   // empty: the command's positional argument
  std::string_view value_name;  // empty for flags
  ValueKind kind = ValueKind::text;
  // Narrower than a u32 kind allows (each piece of a list): a UID is never 0.
  std::optional<WholeRange> range;
  bool required = false;
  bool list = false;          // repeatable; occurrences accumulate in order
  bool split_commas = false;  // each value of a list is also cut at every comma
  const char* default_value = nullptr;
  std::string_view help;  // empty: no help text

  bool positional() const { return long_name.empty(); }
  bool takes_value() const { return kind != ValueKind::flag; }
};

struct CommandSpec {
  std::string_view name;
  std::string_view about;
  std::string_view long_about;  // empty: -h and --help show the same screen
  std::vector<ArgSpec> args;
};

struct RootSpec {
  std::string_view name;  // what every usage line calls the program
  std::string_view version;
  std::string_view about;
  std::string_view long_about;
  std::vector<ArgSpec> globals;  // accepted before and after the subcommand
  std::vector<CommandSpec> commands;
};

// The whole model. Built once and kept for the run.
const RootSpec& build_cli_command();

// Appends the 21 subcommands to root, in their fixed order.
void build_subcommands(RootSpec& root);

// The subcommand of that name, or null.
const CommandSpec* find_command(const RootSpec& root, std::string_view name);

}  // namespace tovra::cli
