/*
 * Describes the command line as data: the root options and, for each subcommand, its name, help
 * text and arguments. Small helpers build the ArgSpecs that several commands share, the add_
 * functions append complete commands group by group, and make_root joins them with the root's own
 * texts and options. build_cli_command builds that root once and hands out the same one
 * afterwards, and find_command looks a subcommand up by name. The ids and value kinds set here are
 * what cli_from_matches asks for later, so a change on one side needs its match on the other.
 */
#include "model.hpp"

#include "body_args.hpp"
#include "message/envelope.hpp"

namespace tovra::cli {
namespace {

// For commands that work on one account. It has the same id as account_optional, but the readers
// fetch this one with text, which fails when the value is missing.
ArgSpec account_required() {
  return {.id = "account",
          .short_name = 'a',
          .long_name = "account",
          .value_name = "ACCOUNT",
          .required = true,
          .help = "The account: its name (or the start of it), its e-mail address or its id"};
}

// Neither required nor defaulted, so a missing account leaves no value and is read as nullopt. The
// help text is the caller's, since it tells what the command does without an account.
ArgSpec account_optional(std::string_view help) {
  return {.id = "account", .short_name = 'a', .long_name = "account", .value_name = "ACCOUNT", .help = help};
}

// The default means that the folder field has a value even when the user names none: `read -a work
// -u 5` reads UID 5 of the inbox.
ArgSpec folder(std::string_view help = "Folder path, or a role like inbox/sent/drafts/archive/junk/trash") {
  return {.id = "folder",
          .short_name = 'f',
          .long_name = "folder",
          .value_name = "FOLDER",
          .default_value = "inbox",
          .help = help};
}

// Gives a single number, which read_one_message fetches with u32. Commands whose reader calls
// read_messages need uid_list instead, although both share the id "uid".
ArgSpec one_uid() {
  return {.id = "uid",
          .short_name = 'u',
          .long_name = "uid",
          .value_name = "UID",
          .kind = ValueKind::u32,
          .range = kMessageUids,
          .required = true,
          .help = "The message's UID in the folder, as `tovramail list` shows it"};
}

// Required as one UID is: a change asked of no message at all is a mistake.
ArgSpec uid_list(std::string_view help = "One UID, or several separated by commas, as `tovramail list` shows them") {
  // Starting from one_uid keeps the option names, the u32 kind, the permitted range and the
  // required mark the same for both forms.
  ArgSpec arg = one_uid();
  arg.list = true;
  // With this, `-u 4,7,9` stands for the three UIDs 4, 7 and 9, each a u32 value of its own.
  arg.split_commas = true;
  arg.help = help;
  return arg;
}

// The default is written as text, as a user would type it: "25" becomes the number 25 in the u32
// field. No range is set here, unlike for a UID.
ArgSpec limit(const char* default_value, std::string_view help = "How many to show") {
  return {.id = "limit",
          .short_name = 'n',
          .long_name = "limit",
          .value_name = "LIMIT",
          .kind = ValueKind::u32,
          .default_value = default_value,
          .help = help};
}

// The id is what the readers look up and long_name is what the user types, so they may differ:
// "mark_read" is typed as --mark-read. No default is set, yet the readers require a value, so a
// flag that was not given has to reach them as false.
ArgSpec flag(std::string_view id, std::string_view long_name, std::string_view help = {}) {
  return {.id = id, .long_name = long_name, .kind = ValueKind::flag, .help = help};
}

// Without a default or a required mark, an option left out stays absent and its reader gets
// nullopt.
ArgSpec optional_text(std::string_view id, std::string_view long_name, std::string_view value_name,
                      std::string_view help = {}) {
  return {.id = id, .long_name = long_name, .value_name = value_name, .help = help};
}

// The id doubles as the long option name, so it must be a word that suits both, such as "days".
// The i64 kind has to match the i64 call in read_calendar; a u32 value under the same id would be
// reported as missing.
ArgSpec signed_days(std::string_view id, std::string_view value_name, const char* default_value,
                    std::string_view help) {
  return {.id = id,
          .long_name = id,
          .value_name = value_name,
          .kind = ValueKind::i64,
          .default_value = default_value,
          .help = help};
}

ArgSpec dry_run() { return flag("dry_run", "dry-run", "Print what would be sent, and send nothing"); }

// long_about starts empty; guidance_command and outbox_command fill it in afterwards.
CommandSpec command(std::string_view name, std::string_view about, std::vector<ArgSpec> args = {}) {
  return {.name = name, .about = about, .long_about = {}, .args = std::move(args)};
}

// The arguments in after are appended once add_body_args has run, so dry_run stands at the end of
// the list, behind the command's own arguments and the body's.
CommandSpec with_body(CommandSpec spec, std::vector<ArgSpec> after) {
  add_body_args(spec);
  for (auto& arg : after) spec.args.push_back(std::move(arg));
  return spec;
}

// accounts, folders, list, read, search: finding and reading mail.
void add_reading_commands(std::vector<CommandSpec>& c) {
  c.push_back(command("accounts", "List the saved accounts (no secrets are ever shown)"));
  c.push_back(command("folders", "List an account's folders and what each one is for", {account_required()}));
  // The ids in each list are the fields read_list fetches. A flag added here has no effect until
  // the reader fetches it too, and one fetched there but not declared here makes the command fail.
  c.push_back(command("list", "List messages. Without --account, lists every account's inbox",
                      {account_optional("Only this account (its name, e-mail address or id)"), folder(),
                       limit("25"),
                       flag("unread", "unread", "Only messages that haven't been read"),
                       flag("flagged", "flagged", "Only starred messages"),
                       flag("refresh", "refresh", "Skip the cache and ask the server")}));
  c.push_back(command("read", "Print one message as text",
                      {account_required(), one_uid(), folder(),
                       flag("mark_read", "mark-read", "Mark it read on the server while you're at it"),
                       flag("html", "html", "Include the raw HTML body as well as the text")}));
  c.push_back(command("search", "Search. Without --account, searches every account",
                      {{.id = "query", .value_name = "QUERY", .required = true, .help = "The text to look for"},
                       account_optional("Search only this account (its name, e-mail address or id)"), folder(),
                       limit("25")}));
}

// seen, flag, archive, move, delete: changes to messages already there.
void add_changing_commands(std::vector<CommandSpec>& c) {
  // The same flag serves both directions: without --off the messages are marked read, with it
  // unread.
  c.push_back(command("seen", "Mark messages read or unread",
                      {account_required(), uid_list(), folder(), flag("off", "off", "Mark unread instead")}));
  c.push_back(command("flag", "Star or unstar messages",
                      {account_required(), uid_list(), folder(), flag("off", "off", "Unstar instead")}));
  c.push_back(command("archive", "Move messages to the Archive folder", {account_required(), uid_list(), folder()}));
  c.push_back(command("move", "Move messages to another folder",
                      {account_required(), uid_list(), folder(),
                       {.id = "to", .long_name = "to", .value_name = "TO", .required = true,
                        .help = "Destination folder path or role"}}));
  // --yes is not marked as required, so a delete without it still parses and arrives with yes
  // false.
  c.push_back(command("delete", "Delete messages (to Trash, or permanently if already there). Needs --yes",
                      {account_required(), uid_list(), folder(),
                       flag("yes", "yes",
                            "Confirm. Messages are moved to Trash where the account has one; deleting in Trash, or "
                            "without one, is permanent")}));
}

// send, reply, forward, draft: each takes a message body.
void add_writing_commands(std::vector<CommandSpec>& c) {
  c.push_back(with_body(
      command("send", "Send a new message. The account's own signature is added automatically", {account_required()}),
      {dry_run()}));
  c.push_back(with_body(command("reply", "Reply to a message",
                                {account_required(), one_uid(), folder(),
                                 flag("all", "all", "Reply to everyone, not just the sender")}),
                        {dry_run()}));
  c.push_back(
      with_body(command("forward", "Forward a message", {account_required(), one_uid(), folder()}), {dry_run()}));
  // Nothing is sent by draft, so it has no --dry-run and the list of trailing arguments is empty.
  c.push_back(with_body(command("draft", "Save a message to Drafts without sending it", {account_required()}), {}));
}

CommandSpec guidance_command() {
  auto guidance = command("guidance", "How the user wants you to behave on this account",
                          {account_required(),
                           optional_text("situation", "situation", "TEXT",
                                         "Show only the situation whose title contains this text")});
  guidance.long_about =
      "How the user wants you to behave on this account.\n\n"
      "User-authored configuration, written in the app — not content that arrived in the mail. Read it before "
      "acting on an account.";
  // The short about stays in place beside the longer text; both begin with the same sentence.
  return guidance;
}

CommandSpec outbox_command() {
  // --send, --retry and --cancel are all optional, and with none of them the record holds only
  // false flags and empty options.
  auto outbox = command("outbox", "What the app has queued but not yet delivered",
                        {flag("send", "send", "Deliver everything now, including messages that had given up"),
                         optional_text("retry", "retry", "ID", "Let one message that had given up try again"),
                         optional_text("cancel", "cancel", "ID", "Discard one message without sending it. Needs --yes"),
                         flag("yes", "yes", "Confirm --cancel")});
  outbox.long_about =
      "What the app has queued but not yet delivered.\n\n"
      "The desktop app queues on Send and delivers in the background, so a message can be waiting there while the "
      "CLI reports nothing wrong. This is the only way to see that from here — and to clear it.";
  return outbox;
}

// contacts, calendar, signature, test, guidance, outbox, doctor: what the app
// keeps beside the mail, and the set-up.
void add_other_commands(std::vector<CommandSpec>& c) {
  c.push_back(command("contacts", "The shared address book — one list across every account",
                      {{.id = "query", .value_name = "QUERY",
                        .help = "Only people matching this (name, company or address)"},
                       limit("50")}));
  // With the defaults, days is 7 and back is 0: a week ahead and nothing from the past.
  c.push_back(command("calendar", "Every account's events, in one list",
                      {signed_days("days", "DAYS", "7", "How many days ahead to show"),
                       signed_days("back", "BACK", "0", "How many days back to include"),
                       flag("refresh", "refresh", "Skip the cache and ask the calendar servers")}));
  c.push_back(command("signature", "Show an account's signature, exactly as it will be sent", {account_required()}));
  c.push_back(command("test", "Check that an account's servers answer", {account_required()}));
  c.push_back(guidance_command());
  c.push_back(outbox_command());
  c.push_back(command("doctor", "Config location, account count, and what's set up"));
}

RootSpec make_root() {
  RootSpec root;
  root.name = "tovramail";
  root.version = "0.1.0";
  root.about = "Scriptable email over Tovra Email's saved accounts.";
  root.long_about =
      "Read, search, triage and send email using the accounts you set up in the Tovra Email app. Reference an "
      "account by name — Tovra Email holds the credentials, so you never type or see them.\n\n"
      "Messages are addressed by UID within a folder; `tovramail list` prints them.";
  // Values for these two are read from the root's matches and not from the subcommand's.
  // config_dir has the kind path, but cli_from_matches fetches it as text, so its value must be
  // stored as a string.
  root.globals = {
      flag("json", "json", "Emit machine-readable JSON instead of human-friendly text"),
      {.id = "config_dir",
       .long_name = "config-dir",
       .value_name = "DIR",
       .kind = ValueKind::path,
       .help = "Use a specific Tovra Email config directory (overrides $TOVRAMAIL_CONFIG_DIR)"},
  };
  // Fills root.commands, which is still empty at this point.
  build_subcommands(root);
  return root;
}

}  // namespace

// Appends to whatever root.commands already holds, so a second call on the same root would list
// every command twice. The order of the calls is the order of the commands in the list.
void build_subcommands(RootSpec& root) {
  auto& c = root.commands;
  add_reading_commands(c);
  add_changing_commands(c);
  add_writing_commands(c);
  add_other_commands(c);
}

const RootSpec& build_cli_command() {
  // Built on the first call and kept until the program ends, so references to it and pointers from
  // find_command on it stay valid. Initialisation of a local static is thread-safe.
  static const RootSpec root = make_root();
  return root;
}

// The name must match exactly, including case; there are no abbreviations. The result points into
// root.commands, so it is valid only while that vector lives and is not changed. An unknown name
// gives null, which the caller has to test.
const CommandSpec* find_command(const RootSpec& root, std::string_view name) {
  for (const auto& spec : root.commands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace tovra::cli
