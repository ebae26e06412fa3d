/*
 * Plain value records that carry a parsed command from the argument parser to the code that runs
 * it. parse_command_line returns a Cli as one side of its ParseOutcome, and the active alternative
 * of its command member tells which subcommand was chosen. The zero and false initialisers only
 * give a fresh record defined contents; a default declared in the model is applied earlier, in
 * collect.
 */
#pragma once
// The parsed command line: the two global options and exactly one of the 21
// subcommands with its arguments, every field already of its final kind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovra::cli {

// What goes into a composed message (send, reply, forward, draft). The
// parser only collects these; reading files and parsing addresses happen
// when the message is built.
struct BodyArgs {
  // Recipients arrive already cut at commas, so "--to a,b --to c" stands for three entries.
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  // Optional, so that a subject left out can be told from an empty one.
  std::optional<std::string> subject;
  std::optional<std::string> body;
  // Kept as text and not as a filesystem path, because "-" is a legal value meaning stdin.
  std::optional<std::string> body_file;
  std::optional<std::string> body_html;
  std::vector<std::string> attach;

  // The commands that hold a BodyArgs default their own comparison, which would be deleted without
  // this one. A new field joins the comparison by itself.
  bool operator==(const BodyArgs&) const = default;
};

// Carries no data; the type alone identifies the command inside the variant.
struct AccountsCommand {
  bool operator==(const AccountsCommand&) const = default;
};

struct FoldersCommand {
  std::string account;
  bool operator==(const FoldersCommand&) const = default;
};

struct ListCommand {
  // May be absent here, while FoldersCommand and others hold a plain string.
  std::optional<std::string> account;
  std::string folder;
  std::uint32_t limit = 0;
  bool unread = false;
  bool flagged = false;
  bool refresh = false;
  bool operator==(const ListCommand&) const = default;
};

struct ReadCommand {
  std::string account;
  std::uint32_t uid = 0;
  std::string folder;
  bool mark_read = false;
  bool html = false;
  bool operator==(const ReadCommand&) const = default;
};

struct SearchCommand {
  std::string query;
  std::optional<std::string> account;
  std::string folder;
  std::uint32_t limit = 0;
  bool operator==(const SearchCommand&) const = default;
};

struct SeenCommand {
  std::string account;
  // One bad number spoils the whole list: convert_list stops at the first error, so "7 x 9" ends
  // as a usage error and not as a command for 7 alone.
  std::vector<std::uint32_t> uid;
  std::string folder;
  bool off = false;
  bool operator==(const SeenCommand&) const = default;
};

struct FlagCommand {
  std::string account;
  std::vector<std::uint32_t> uid;
  std::string folder;
  bool off = false;
  bool operator==(const FlagCommand&) const = default;
};

struct ArchiveCommand {
  std::string account;
  std::vector<std::uint32_t> uid;
  std::string folder;
  bool operator==(const ArchiveCommand&) const = default;
};

struct MoveCommand {
  std::string account;
  std::vector<std::uint32_t> uid;
  std::string folder;
  // A single text, unlike the recipient list of the same name in BodyArgs.
  std::string to;
  bool operator==(const MoveCommand&) const = default;
};

struct DeleteCommand {
  std::string account;
  std::vector<std::uint32_t> uid;
  std::string folder;
  bool yes = false;
  bool operator==(const DeleteCommand&) const = default;
};

struct SendCommand {
  std::string account;
  // The same record serves reply, forward and draft, so a field added to it reaches all four
  // commands.
  BodyArgs body_args;
  bool dry_run = false;
  bool operator==(const SendCommand&) const = default;
};

struct ReplyCommand {
  std::string account;
  std::uint32_t uid = 0;
  std::string folder;
  bool all = false;
  BodyArgs body_args;
  bool dry_run = false;
  bool operator==(const ReplyCommand&) const = default;
};

struct ForwardCommand {
  std::string account;
  std::uint32_t uid = 0;
  std::string folder;
  BodyArgs body_args;
  bool dry_run = false;
  bool operator==(const ForwardCommand&) const = default;
};

struct DraftCommand {
  std::string account;
  BodyArgs body_args;
  bool operator==(const DraftCommand&) const = default;
};

struct ContactsCommand {
  std::optional<std::string> query;
  std::uint32_t limit = 0;
  bool operator==(const ContactsCommand&) const = default;
};

struct CalendarCommand {
  // Signed, and parse_whole accepts a leading minus for signed types, so "-3" converts to a number
  // here where an unsigned argument would refuse it.
  std::int64_t days = 0;
  std::int64_t back = 0;
  bool refresh = false;
  bool operator==(const CalendarCommand&) const = default;
};

struct SignatureCommand {
  std::string account;
  bool operator==(const SignatureCommand&) const = default;
};

struct TestCommand {
  std::string account;
  bool operator==(const TestCommand&) const = default;
};

struct GuidanceCommand {
  std::string account;
  std::optional<std::string> situation;
  bool operator==(const GuidanceCommand&) const = default;
};

struct OutboxCommand {
  // The type does not make send, retry and cancel exclusive; a record can hold several at once.
  bool send = false;
  std::optional<std::string> retry;
  std::optional<std::string> cancel;
  bool yes = false;
  bool operator==(const OutboxCommand&) const = default;
};

struct DoctorCommand {
  bool operator==(const DoctorCommand&) const = default;
};

// One alternative per subcommand, in the order the help screen lists them.
using CliCommand =
    std::variant<AccountsCommand, FoldersCommand, ListCommand, ReadCommand, SearchCommand, SeenCommand,
                 FlagCommand, ArchiveCommand, MoveCommand, DeleteCommand, SendCommand, ReplyCommand,
                 ForwardCommand, DraftCommand, ContactsCommand, CalendarCommand, SignatureCommand, TestCommand,
                 GuidanceCommand, OutboxCommand, DoctorCommand>;

// A default-built Cli holds AccountsCommand, the variant's first alternative, so an unfilled
// record looks like a real command. Cli has no comparison of its own, but its command member can
// be compared because each alternative defines one.
struct Cli {
  bool json = false;
  std::optional<std::filesystem::path> config_dir;
  CliCommand command;
};

}  // namespace tovra::cli
