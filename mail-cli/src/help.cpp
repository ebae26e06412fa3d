/*
 * Builds the help, usage, version and usage-error texts as strings from the argument specs;
 * nothing is printed here. A help screen is put together in a fixed order: the about text, the
 * usage line, the commands or the positional argument, then the options. A null command means the
 * root program throughout. The tables go through write_rows, which lines up their columns.
 */
#include "help.hpp"

#include <algorithm>
#include <vector>

#include "common/text.hpp"

namespace tovra::cli {
namespace {

constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

struct Row {
  std::string left;
  std::string right;
};

// Two columns: the names indented by two blanks, the texts lined up after the
// longest name with two blanks between.
void write_rows(std::string& out, const std::vector<Row>& rows) {
  std::size_t width = 0;
  // Measured over all rows first, in UTF-8 characters rather than bytes, so that a non-ASCII name
  // does not shift the second column.
  for (const auto& row : rows) width = std::max(width, utf8_length(row.left));
  for (const auto& row : rows) {
    std::string line = "  " + row.left;
    if (!row.right.empty()) {
      // If the longest name is "-V, --version" (13), "-h, --help" (10) is followed by 13 - 10 + 2
      // = 5 blanks. A row without a text gets no trailing blanks.
      line.append(width - utf8_length(row.left) + 2, ' ');
      line += row.right;
    }
    out += line + "\n";
  }
}

std::string option_names(const ArgSpec& arg) {
  // Without a short name, four blanks stand in for the width of "-x, ", so the long names start in
  // the same column.
  std::string names = arg.short_name ? std::string("-") + arg.short_name + ", " : std::string("    ");
  names += "--" + std::string(arg.long_name);
  if (arg.takes_value()) names += " <" + std::string(arg.value_name) + ">";
  return names;
}

std::string option_help(const ArgSpec& arg) {
  std::string text(arg.help);
  // Null means no default. The blank is added only after a help text, so a default on its own
  // starts the column.
  if (arg.default_value != nullptr) {
    if (!text.empty()) text += " ";
    text += "[default: " + std::string(arg.default_value) + "]";
  }
  return text;
}

// The first positional argument, or null when there is none. The pointer refers into the command's
// own args.
const ArgSpec* positional_of(const CommandSpec& command) {
  for (const auto& arg : command.args) {
    if (arg.positional()) return &arg;
  }
  return nullptr;
}

// The command's own options come first, then the global ones, then help; the version row is for
// the root only.
void write_options(std::string& out, const RootSpec& root, const CommandSpec* command, HelpLength length) {
  std::vector<Row> rows;
  if (command != nullptr) {
    for (const auto& arg : command->args) {
      if (!arg.positional()) rows.push_back({option_names(arg), option_help(arg)});
    }
  }
  for (const auto& arg : root.globals) rows.push_back({option_names(arg), option_help(arg)});
  std::string_view long_about = command != nullptr ? command->long_about : root.long_about;
  std::string help_text = "Print help";
  // The hint names the other help form, and only when there is a long text; without one both forms
  // print the same about text.
  if (!long_about.empty()) {
    help_text += length == HelpLength::brief ? " (see more with '--help')" : " (see a summary with '-h')";
  }
  rows.push_back({"-h, --help", help_text});
  if (command == nullptr) rows.push_back({"-V, --version", "Print version"});
  out += "Options:\n";
  write_rows(out, rows);
}

}  // namespace

std::string describe_arg(const ArgSpec& arg) {
  if (arg.positional()) return "<" + std::string(arg.value_name) + ">";
  std::string name = "--" + std::string(arg.long_name);
  if (arg.takes_value()) name += " <" + std::string(arg.value_name) + ">";
  return name;
}

std::string render_usage(const RootSpec& root, const CommandSpec* command) {
  std::string usage = "Usage: " + std::string(root.name);
  if (command == nullptr) return usage + " [OPTIONS] <COMMAND>";
  usage += " " + std::string(command->name) + " [OPTIONS]";
  for (const auto& arg : command->args) {
    // Only required options are spelled out; the optional ones are covered by [OPTIONS].
    if (arg.required && !arg.positional()) usage += " " + describe_arg(arg);
  }
  if (const ArgSpec* positional = positional_of(*command)) {
    // Angle brackets mark a required positional, square brackets an optional one.
    usage += positional->required ? " <" : " [";
    usage += std::string(positional->value_name);
    usage += positional->required ? ">" : "]";
  }
  return usage;
}

std::string render_help(const RootSpec& root, const CommandSpec* command, HelpLength length) {
  std::string_view about = command != nullptr ? command->about : root.about;
  std::string_view long_about = command != nullptr ? command->long_about : root.long_about;
  // Full help falls back to the short text when there is no long one.
  std::string out(length == HelpLength::full && !long_about.empty() ? long_about : about);
  out += "\n\n" + render_usage(root, command) + "\n\n";
  if (command == nullptr) {
    std::vector<Row> rows;
    for (const auto& spec : root.commands) rows.push_back({std::string(spec.name), std::string(spec.about)});
    // The help command is not taken from root.commands, so its row is added by hand, after the
    // others.
    rows.push_back({"help", std::string(kHelpCommandAbout)});
    out += "Commands:\n";
    write_rows(out, rows);
    out += "\n";
  } else if (const ArgSpec* positional = positional_of(*command)) {
    out += "Arguments:\n";
    write_rows(out, {{describe_arg(*positional), std::string(positional->help)}});
    out += "\n";
  }
  write_options(out, root, command, length);
  return out;
}

std::string render_help_command_help(const RootSpec& root) {
  std::string out(kHelpCommandAbout);
  out += "\n\nUsage: " + std::string(root.name) + " help [COMMAND]\n\n";
  out += "Arguments:\n";
  write_rows(out, {{"[COMMAND]", "Print help for the subcommand(s)"}});
  return out;
}

std::string render_version(const RootSpec& root) {
  return std::string(root.name) + " " + std::string(root.version) + "\n";
}

std::string render_usage_error(const RootSpec& root, const CommandSpec* command, std::string_view message) {
  std::string out = "error: " + std::string(message) + "\n\n" + render_usage(root, command) + "\n\n";
  out += "For more information, try '--help'.\n";
  return out;
}

}  // namespace tovra::cli
