#include "matches.hpp"

#include <utility>

#include "body_args.hpp"

namespace tovra::cli {
namespace {

// Reads fields one after another and keeps the first failure, so a command
// record reads like its field list.
class Fields {
 public:
  explicit Fields(const ArgMatches& matches) : read(matches) {}

  template <class T>
  T take(Result<T> result) {
    if (result.ok()) return std::move(result).value();
    if (!first_error_) first_error_ = std::move(result).take_error();
    return T{};
  }

  template <class Command>
  Result<CliCommand> finish(Command command) {
    if (first_error_) return *first_error_;
    return CliCommand(std::move(command));
  }

  FieldReader read;

 private:
  std::optional<Error> first_error_;
};

using CommandReader = Result<CliCommand> (*)(const ArgMatches&);

Result<CliCommand> read_accounts(const ArgMatches&) { return CliCommand(AccountsCommand{}); }

Result<CliCommand> read_folders(const ArgMatches& m) {
  Fields f(m);
  FoldersCommand c;
  c.account = f.take(f.read.text("account"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_list(const ArgMatches& m) {
  Fields f(m);
  ListCommand c;
  c.account = f.read.optional_text("account");
  c.folder = f.take(f.read.text("folder"));
  c.limit = f.take(f.read.u32("limit"));
  c.unread = f.take(f.read.flag("unread"));
  c.flagged = f.take(f.read.flag("flagged"));
  c.refresh = f.take(f.read.flag("refresh"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_read(const ArgMatches& m) {
  Fields f(m);
  ReadCommand c;
  c.account = f.take(f.read.text("account"));
  c.uid = f.take(f.read.u32("uid"));
  c.folder = f.take(f.read.text("folder"));
  c.mark_read = f.take(f.read.flag("mark_read"));
  c.html = f.take(f.read.flag("html"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_search(const ArgMatches& m) {
  Fields f(m);
  SearchCommand c;
  c.query = f.take(f.read.text("query"));
  c.account = f.read.optional_text("account");
  c.folder = f.take(f.read.text("folder"));
  c.limit = f.take(f.read.u32("limit"));
  return f.finish(std::move(c));
}

// seen and flag share their fields.
template <class Command>
Result<CliCommand> read_uid_marking(const ArgMatches& m) {
  Fields f(m);
  Command c;
  c.account = f.take(f.read.text("account"));
  c.uid = f.read.u32_list("uid");
  c.folder = f.take(f.read.text("folder"));
  c.off = f.take(f.read.flag("off"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_archive(const ArgMatches& m) {
  Fields f(m);
  ArchiveCommand c;
  c.account = f.take(f.read.text("account"));
  c.uid = f.read.u32_list("uid");
  c.folder = f.take(f.read.text("folder"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_move(const ArgMatches& m) {
  Fields f(m);
  MoveCommand c;
  c.account = f.take(f.read.text("account"));
  c.uid = f.read.u32_list("uid");
  c.folder = f.take(f.read.text("folder"));
  c.to = f.take(f.read.text("to"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_delete(const ArgMatches& m) {
  Fields f(m);
  DeleteCommand c;
  c.account = f.take(f.read.text("account"));
  c.uid = f.read.u32_list("uid");
  c.folder = f.take(f.read.text("folder"));
  c.yes = f.take(f.read.flag("yes"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_send(const ArgMatches& m) {
  Fields f(m);
  SendCommand c;
  c.account = f.take(f.read.text("account"));
  c.body_args = body_args_from_matches(m);
  c.dry_run = f.take(f.read.flag("dry_run"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_reply(const ArgMatches& m) {
  Fields f(m);
  ReplyCommand c;
  c.account = f.take(f.read.text("account"));
  c.uid = f.take(f.read.u32("uid"));
  c.folder = f.take(f.read.text("folder"));
  c.all = f.take(f.read.flag("all"));
  c.body_args = body_args_from_matches(m);
  c.dry_run = f.take(f.read.flag("dry_run"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_forward(const ArgMatches& m) {
  Fields f(m);
  ForwardCommand c;
  c.account = f.take(f.read.text("account"));
  c.uid = f.take(f.read.u32("uid"));
  c.folder = f.take(f.read.text("folder"));
  c.body_args = body_args_from_matches(m);
  c.dry_run = f.take(f.read.flag("dry_run"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_draft(const ArgMatches& m) {
  Fields f(m);
  DraftCommand c;
  c.account = f.take(f.read.text("account"));
  c.body_args = body_args_from_matches(m);
  return f.finish(std::move(c));
}

Result<CliCommand> read_contacts(const ArgMatches& m) {
  Fields f(m);
  ContactsCommand c;
  c.query = f.read.optional_text("query");
  c.limit = f.take(f.read.u32("limit"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_calendar(const ArgMatches& m) {
  Fields f(m);
  CalendarCommand c;
  c.days = f.take(f.read.i64("days"));
  c.back = f.take(f.read.i64("back"));
  c.refresh = f.take(f.read.flag("refresh"));
  return f.finish(std::move(c));
}

// signature and test take only the account.
template <class Command>
Result<CliCommand> read_account_only(const ArgMatches& m) {
  Fields f(m);
  Command c;
  c.account = f.take(f.read.text("account"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_guidance(const ArgMatches& m) {
  Fields f(m);
  GuidanceCommand c;
  c.account = f.take(f.read.text("account"));
  c.situation = f.read.optional_text("situation");
  return f.finish(std::move(c));
}

Result<CliCommand> read_outbox(const ArgMatches& m) {
  Fields f(m);
  OutboxCommand c;
  c.send = f.take(f.read.flag("send"));
  c.retry = f.read.optional_text("retry");
  c.cancel = f.read.optional_text("cancel");
  c.yes = f.take(f.read.flag("yes"));
  return f.finish(std::move(c));
}

Result<CliCommand> read_doctor(const ArgMatches&) { return CliCommand(DoctorCommand{}); }

struct CommandEntry {
  std::string_view name;
  CommandReader read;
};

constexpr CommandEntry kReaders[] = {
    {"accounts", read_accounts},
    {"folders", read_folders},
    {"list", read_list},
    {"read", read_read},
    {"search", read_search},
    {"seen", read_uid_marking<SeenCommand>},
    {"flag", read_uid_marking<FlagCommand>},
    {"archive", read_archive},
    {"move", read_move},
    {"delete", read_delete},
    {"send", read_send},
    {"reply", read_reply},
    {"forward", read_forward},
    {"draft", read_draft},
    {"contacts", read_contacts},
    {"calendar", read_calendar},
    {"signature", read_account_only<SignatureCommand>},
    {"test", read_account_only<TestCommand>},
    {"guidance", read_guidance},
    {"outbox", read_outbox},
    {"doctor", read_doctor},
};

}  // namespace

void ArgMatches::set(std::string_view id, MatchValue value) { values_.insert_or_assign(std::string(id), std::move(value)); }

const MatchValue* ArgMatches::find(std::string_view id) const {
  auto it = values_.find(id);
  return it == values_.end() ? nullptr : &it->second;
}

Error missing_argument(std::string_view id) {
  return fail("the following required argument was not provided: " + std::string(id));
}

std::optional<std::string> FieldReader::optional_text(std::string_view id) const {
  const MatchValue* value = matches_.find(id);
  if (value == nullptr || !std::holds_alternative<std::string>(*value)) return std::nullopt;
  return std::get<std::string>(*value);
}

std::vector<std::string> FieldReader::text_list(std::string_view id) const {
  const MatchValue* value = matches_.find(id);
  if (value == nullptr || !std::holds_alternative<std::vector<std::string>>(*value)) return {};
  return std::get<std::vector<std::string>>(*value);
}

std::vector<std::uint32_t> FieldReader::u32_list(std::string_view id) const {
  const MatchValue* value = matches_.find(id);
  if (value == nullptr || !std::holds_alternative<std::vector<std::uint32_t>>(*value)) return {};
  return std::get<std::vector<std::uint32_t>>(*value);
}

Result<Cli> cli_from_matches(const Matches& matches) {
  FieldReader root(matches.root);
  Cli cli;
  auto json = root.flag("json");
  if (!json) return std::move(json).take_error();
  cli.json = json.value();
  if (auto dir = root.optional_text("config_dir")) cli.config_dir = std::filesystem::path(*dir);

  if (!matches.subcommand) return fail("a subcommand is required but one was not provided");
  for (const auto& entry : kReaders) {
    if (entry.name != *matches.subcommand) continue;
    auto command = entry.read(matches.command);
    if (!command) return std::move(command).take_error();
    cli.command = std::move(command).value();
    return cli;
  }
  return fail("the subcommand '" + *matches.subcommand + "' wasn't recognized");
}

}  // namespace tovra::cli
