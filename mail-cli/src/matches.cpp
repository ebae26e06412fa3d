/*
 * Turns the values the parser found into the typed command record held by Cli. cli_from_matches
 * reads the root values first, then looks the subcommand up by name in kReaders and calls that
 * reader with the subcommand's own values. Most readers fill their record through Fields, which
 * goes on past a failed field and reports the first failure in finish. Lookup is by exact id and
 * by the type held, so ids, value kinds and subcommand names have to agree with the argument
 * specs.
 */
#include "matches.hpp"

#include <utility>

#include "body_args.hpp"

namespace tovra::cli {
namespace {

// Reads fields one after another and keeps the first failure, so a command
// record reads like its field list.
class Fields {
 public:
  // FieldReader keeps a reference to matches, so the ArgMatches must outlive this object. The
  // readers below meet this by using it within one call.
  explicit Fields(const ArgMatches& matches) : read_(matches) {}

  // For these four a missing or wrongly typed value is an error: it is remembered and a default
  // goes into the record.
  std::string text(std::string_view id) { return take(read_.text(id)); }
  std::uint32_t u32(std::string_view id) { return take(read_.u32(id)); }
  std::int64_t i64(std::string_view id) { return take(read_.i64(id)); }
  bool flag(std::string_view id) { return take(read_.flag(id)); }
  // These two can't fail: an absent id or a value of another type gives nullopt or an empty list
  // and leaves first_error_ untouched.
  std::optional<std::string> optional_text(std::string_view id) { return read_.optional_text(id); }
  std::vector<std::uint32_t> u32_list(std::string_view id) { return read_.u32_list(id); }

  template <class Command>
  Result<CliCommand> finish(Command command) {
    // Tested before the record is used, because after a failure some of its fields hold only
    // placeholders.
    if (first_error_) return *first_error_;
    return CliCommand(std::move(command));
  }

 private:
  template <class T>
  T take(Result<T> result) {
    if (result.ok()) return std::move(result).value();
    // Later failures are dropped. With both account and uid missing in read_one_message, the error
    // names account, which is read first.
    if (!first_error_) first_error_ = std::move(result).take_error();
    // An empty string, 0 or false lets the reader carry on to its next field; finish then discards
    // the record.
    return T{};
  }

  FieldReader read_;
  std::optional<Error> first_error_;
};

// The leading fields of the commands on one message (read, reply, forward)
// and on several (seen, flag, archive, move, delete).
template <class Command>
void read_one_message(Fields& f, Command& c) {
  c.account = f.text("account");
  c.uid = f.u32("uid");
  c.folder = f.text("folder");
}

template <class Command>
void read_messages(Fields& f, Command& c) {
  c.account = f.text("account");
  // An absent list comes back empty without an error, whereas a missing single uid in
  // read_one_message makes finish fail.
  c.uid = f.u32_list("uid");
  c.folder = f.text("folder");
}

using CommandReader = Result<CliCommand> (*)(const ArgMatches&);

// The unused parameter keeps the signature CommandReader asks for.
Result<CliCommand> read_accounts(const ArgMatches&) { return CliCommand(AccountsCommand{}); }

// folders, signature and test take only the account.
template <class Command>
Result<CliCommand> read_account_only(const ArgMatches& m) {
  Fields f(m);
  Command c;
  c.account = f.text("account");
  return f.finish(std::move(c));
}

Result<CliCommand> read_list(const ArgMatches& m) {
  Fields f(m);
  ListCommand c;
  // Leaving the account out is no failure here: it stays nullopt, unlike the text fields below.
  c.account = f.optional_text("account");
  c.folder = f.text("folder");
  c.limit = f.u32("limit");
  c.unread = f.flag("unread");
  c.flagged = f.flag("flagged");
  c.refresh = f.flag("refresh");
  return f.finish(std::move(c));
}

Result<CliCommand> read_read(const ArgMatches& m) {
  Fields f(m);
  ReadCommand c;
  read_one_message(f, c);
  c.mark_read = f.flag("mark_read");
  c.html = f.flag("html");
  return f.finish(std::move(c));
}

Result<CliCommand> read_search(const ArgMatches& m) {
  Fields f(m);
  SearchCommand c;
  c.query = f.text("query");
  c.account = f.optional_text("account");
  c.folder = f.text("folder");
  c.limit = f.u32("limit");
  return f.finish(std::move(c));
}

// seen and flag: the messages and --off.
template <class Command>
Result<CliCommand> read_uid_marking(const ArgMatches& m) {
  Fields f(m);
  Command c;
  read_messages(f, c);
  c.off = f.flag("off");
  return f.finish(std::move(c));
}

Result<CliCommand> read_archive(const ArgMatches& m) {
  Fields f(m);
  ArchiveCommand c;
  read_messages(f, c);
  return f.finish(std::move(c));
}

Result<CliCommand> read_move(const ArgMatches& m) {
  Fields f(m);
  MoveCommand c;
  read_messages(f, c);
  c.to = f.text("to");
  return f.finish(std::move(c));
}

Result<CliCommand> read_delete(const ArgMatches& m) {
  Fields f(m);
  DeleteCommand c;
  read_messages(f, c);
  // The confirmation is only carried along: without --yes the record is still valid, with yes
  // false.
  c.yes = f.flag("yes");
  return f.finish(std::move(c));
}

Result<CliCommand> read_send(const ArgMatches& m) {
  Fields f(m);
  SendCommand c;
  c.account = f.text("account");
  // Reads m directly and not through f, so f.finish reports only on the fields read with f.
  c.body_args = body_args_from_matches(m);
  c.dry_run = f.flag("dry_run");
  return f.finish(std::move(c));
}

Result<CliCommand> read_reply(const ArgMatches& m) {
  Fields f(m);
  ReplyCommand c;
  read_one_message(f, c);
  c.all = f.flag("all");
  c.body_args = body_args_from_matches(m);
  c.dry_run = f.flag("dry_run");
  return f.finish(std::move(c));
}

Result<CliCommand> read_forward(const ArgMatches& m) {
  Fields f(m);
  ForwardCommand c;
  read_one_message(f, c);
  c.body_args = body_args_from_matches(m);
  c.dry_run = f.flag("dry_run");
  return f.finish(std::move(c));
}

Result<CliCommand> read_draft(const ArgMatches& m) {
  Fields f(m);
  DraftCommand c;
  c.account = f.text("account");
  c.body_args = body_args_from_matches(m);
  return f.finish(std::move(c));
}

Result<CliCommand> read_contacts(const ArgMatches& m) {
  Fields f(m);
  ContactsCommand c;
  c.query = f.optional_text("query");
  c.limit = f.u32("limit");
  return f.finish(std::move(c));
}

Result<CliCommand> read_calendar(const ArgMatches& m) {
  Fields f(m);
  CalendarCommand c;
  // Signed values, so a negative number of days reaches the record unchanged.
  c.days = f.i64("days");
  c.back = f.i64("back");
  c.refresh = f.flag("refresh");
  return f.finish(std::move(c));
}

Result<CliCommand> read_guidance(const ArgMatches& m) {
  Fields f(m);
  GuidanceCommand c;
  c.account = f.text("account");
  c.situation = f.optional_text("situation");
  return f.finish(std::move(c));
}

Result<CliCommand> read_outbox(const ArgMatches& m) {
  Fields f(m);
  OutboxCommand c;
  c.send = f.flag("send");
  // retry and cancel are independent of send: whichever were given arrive together in the record,
  // and an id is not looked up here.
  c.retry = f.optional_text("retry");
  c.cancel = f.optional_text("cancel");
  c.yes = f.flag("yes");
  return f.finish(std::move(c));
}

Result<CliCommand> read_doctor(const ArgMatches&) { return CliCommand(DoctorCommand{}); }

struct CommandEntry {
  std::string_view name;
  CommandReader read;
};

// One row for each subcommand. The name must equal the one in the command specs; a subcommand
// without a row parses but then ends in the "wasn't recognized" error of cli_from_matches.
constexpr CommandEntry kReaders[] = {
    {"accounts", read_accounts},
    {"folders", read_account_only<FoldersCommand>},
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

// Setting an id again replaces its value, even with one of another type.
void ArgMatches::set(std::string_view id, MatchValue value) { values_.insert_or_assign(std::string(id), std::move(value)); }

// The map's transparent comparison lets a string_view be looked up without building a string. The
// pointer refers to the stored value and is null for an unknown id.
const MatchValue* ArgMatches::find(std::string_view id) const {
  auto it = values_.find(id);
  return it == values_.end() ? nullptr : &it->second;
}

Error missing_argument(std::string_view id) {
  return fail("the following required argument was not provided: " + std::string(id));
}

// A value of another type counts as absent. An empty text that was given is still a value, so
// callers can tell it from nullopt.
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

// The type must match exactly: a single u32 stored under this id is not taken as a list of one,
// but gives an empty list.
std::vector<std::uint32_t> FieldReader::u32_list(std::string_view id) const {
  const MatchValue* value = matches_.find(id);
  if (value == nullptr || !std::holds_alternative<std::vector<std::uint32_t>>(*value)) return {};
  return std::get<std::vector<std::uint32_t>>(*value);
}

Result<Cli> cli_from_matches(const Matches& matches) {
  FieldReader root(matches.root);
  Cli cli;
  auto json = root.flag("json");
  // The flag needs a stored value even when it is off, so a root without "json" fails here, before
  // the subcommand is looked at.
  if (!json) return std::move(json).take_error();
  cli.json = json.value();
  // Optional: config_dir keeps its initial state unless the root holds a text under this id.
  if (auto dir = root.optional_text("config_dir")) cli.config_dir = std::filesystem::path(*dir);

  // Checked before the loop, which dereferences the subcommand's name.
  if (!matches.subcommand) return fail("a subcommand is required but one was not provided");
  for (const auto& entry : kReaders) {
    if (entry.name != *matches.subcommand) continue;
    // Only the subcommand's own values are passed, so a reader can't see root values such as json.
    auto command = entry.read(matches.command);
    if (!command) return std::move(command).take_error();
    cli.command = std::move(command).value();
    return cli;
  }
  return fail("the subcommand '" + *matches.subcommand + "' wasn't recognized");
}

}  // namespace tovra::cli
