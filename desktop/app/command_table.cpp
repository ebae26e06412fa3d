/*
 * Holds the rows of the command table and finds a row by name. Seven functions each return the
 * rows of one area, and table() joins them into a single vector the first time it is needed. That
 * vector is never changed afterwards, so the span and the row pointers handed out stay valid until
 * the program exits. The order of the arguments within a row matters, because they are read in
 * that order and the first bad one decides the error.
 */
#include "command_table.hpp"

#include "engine/actions/year_archive_job.hpp"
#include "message/envelope.hpp"

namespace tovra::desktop {
namespace {

using enum ArgType;
// These short names keep a row on one line: name, mode, whether the body needs the state, then the
// arguments. A is the mode for work that must stay off the main thread, as the notes beside some
// rows explain.
constexpr Mode S = Mode::sync;
constexpr Mode A = Mode::async;
constexpr bool kState = true;
constexpr bool kNoState = false;

// Shared by each row that takes a UID, so the same key, type and range apply everywhere and a
// change here reaches all of them. For kUids the range is applied to each element, not to the
// list's length.
const ArgSpec kUid{.key = "uid", .type = u32, .range = kMessageUids};
const ArgSpec kUids{.key = "uids", .type = u32_list, .range = kMessageUids};
// The mailbox the UIDs were listed from, as the page's row carries it.
const ArgSpec kUidValidity{.key = "uidValidity", .type = optional_u32};
// Optional, so a page that leaves it out is not refused here; the body sees it as absent.
const ArgSpec kAccountVersion{.key = "accountVersion", .type = optional_u32};
// A year that fits an i32 but lies outside kArchiveYears is refused while reading, before
// archive_year or suggested_archive_name runs.
const ArgSpec kYear{.key = "year", .type = i32, .range = kArchiveYears};

// Folders and messages on the server.
std::vector<CommandSpec> mail_commands() {
  // A row that names messages by UID also takes kUidValidity and kAccountVersion; keep that
  // pairing when adding one. Rows that work on a whole folder, a query or a sender's address take
  // neither. The attachment's index has type size, so a negative one is refused before the body
  // runs.
  return {
    {"list_folders", A, kState, {{"accountId", text}}},
    {"cached_folders", A, kState, {{"accountId", text}}},
    {"list_messages", A, kState, {{"accountId", text}, {"folder", text}, {"limit", optional_u32}, {"refresh", optional_boolean}}},
    {"cached_messages", A, kState, {{"accountId", text}, {"folder", text}, {"limit", optional_u32}}},
    {"unified_inbox", A, kState, {{"limit", optional_u32}, {"refresh", optional_boolean}}},
    {"unified_search", A, kState, {{"query", text}, {"limit", optional_u32}}},
    {"open_message", A, kState, {{"accountId", text}, {"folder", text}, kUid, {"loadRemoteImages", optional_boolean}, kUidValidity, kAccountVersion}},
    {"search_messages", A, kState, {{"accountId", text}, {"folder", text}, {"query", text}, {"limit", optional_u32}}},
    {"set_seen", A, kState, {{"accountId", text}, {"folder", text}, kUids, {"seen", boolean}, kUidValidity, kAccountVersion}},
    {"set_flagged", A, kState, {{"accountId", text}, {"folder", text}, kUids, {"flagged", boolean}, kUidValidity, kAccountVersion}},
    {"move_messages", A, kState, {{"accountId", text}, {"folder", text}, kUids, {"dest", text}, kUidValidity, kAccountVersion}},
    {"archive_messages", A, kState, {{"accountId", text}, {"folder", text}, kUids, kUidValidity, kAccountVersion}},
    {"delete_messages", A, kState, {{"accountId", text}, {"folder", text}, kUids, kUidValidity, kAccountVersion}},
    {"count_from_sender", A, kState, {{"accountId", text}, {"folder", text}, {"address", text}}},
    {"delete_from_sender", A, kState, {{"accountId", text}, {"folder", text}, {"address", text}}},
    {"save_attachment", A, kState, {{"accountId", text}, {"folder", text}, kUid, {"index", size}, {"destDir", text}, kUidValidity, kAccountVersion}},
    {"export_pdf", A, kState, {{"accountId", text}, {"folder", text}, kUid, {"path", text}, kUidValidity, kAccountVersion}},
    {"reply_draft", A, kState, {{"accountId", text}, {"folder", text}, kUid, {"replyAll", boolean}, kUidValidity, kAccountVersion}},
    {"forward_draft", A, kState, {{"accountId", text}, {"folder", text}, kUid, kUidValidity, kAccountVersion}},
  };
}

// Composing, and the windows a message opens in.
std::vector<CommandSpec> compose_commands() {
  // The third field of a record argument is the name used when the value is not an object, as in
  // "expected an object Draft". The fields inside the draft are not checked at this stage, so each
  // body must still handle a wrong one.
  return {
    {"check_draft", S, kState, {{"draft", record, "Draft"}}},
    {"signature_preview", S, kState, {{"accountId", text}, {"isReply", boolean}}},
    {"send_message", A, kState, {{"draft", record, "Draft"}}},
    {"save_draft", A, kState, {{"draft", record, "Draft"}}},
    {"open_composer", A, kNoState, {{"spec", record, "WindowSpec"}}},
    // Off the main thread: each writes the configuration folder's copy.
    {"keep_composer", A, kState, {{"window", text}, {"composer", record, "KeptComposer"}}},
    {"kept_composer", A, kState, {{"window", text}, {"opensLink", optional_boolean}}},
    {"forget_composer", A, kState, {{"window", text}}},
    {"open_message_window", A, kNoState, {{"accountId", text}, {"folder", text}, kUid, {"title", text}, kUidValidity, kAccountVersion}},
  };
}

// Accounts, signing in, sending and receiving, and the page's own requests.
std::vector<CommandSpec> account_commands() {
  // An empty argument list means the payload is never looked at. For save_account a missing or
  // null password reads as absent while an empty text is still a value, so the body can tell the
  // two apart. loginHint is a required text: the page must send it even when it is empty.
  return {
    {"list_accounts", S, kState, {}},
    {"opening_account", S, kState, {}},
    {"accounts_config_path", S, kState, {}},
    {"oauth_console", S, kNoState, {{"vendor", text}}},
    {"guess_account", S, kNoState, {{"email", text}, {"provider", optional_text}, {"kind", optional_text}}},
    {"frontend_ready", S, kNoState, {}},
    {"open_external", S, kNoState, {{"url", text}}},
    // Off the main thread: a remote image may take its server seconds.
    {"remote_image", A, kNoState, {{"url", text}}},
    {"send_all", A, kState, {}},
    {"send_now", A, kState, {}},
    {"receive_all", A, kState, {}},
    {"oauth_sign_in", A, kState, {{"accountId", text}, {"loginHint", text}}},
    {"save_account", A, kState, {{"account", record, "Account"}, {"password", optional_text}, {"smtpPassword", optional_text}}},
    {"delete_account", A, kState, {{"id", text}}},
    {"reorder_accounts", A, kState, {{"ids", text_list}}},
    {"test_account", A, kState, {{"id", text}}},
    {"save_signature", A, kState, {{"accountId", text}, {"signature", record, "Signature"}}},
  };
}

// The calendar, cleaning up, and the archives of past years.
std::vector<CommandSpec> archive_commands() {
  // Reading checks each argument alone, so nothing here compares from with to in list_events.
  // deleteAfter is required, so a call that omits it is refused instead of falling back to a
  // default. The options of cleanup_scan may be left out, but when given they must be an object.
  return {
    {"list_events", A, kState, {{"from", i64}, {"to", i64}, {"refresh", optional_boolean}}},
    {"cleanup_scan", A, kState, {{"accountId", text}, {"folder", text}, {"options", optional_record, "CleanupOptions"}}},
    {"cleanup_delete", A, kState, {{"accountId", text}, {"folder", text}, kUids, kUidValidity, kAccountVersion}},
    {"archivable_years", A, kState, {{"accountId", text}, {"folder", text}}},
    {"archive_year", A, kState, {{"accountId", text}, {"folder", text}, kYear, {"path", text}, {"deleteAfter", boolean}}},
    {"restore_archived", A, kState, {{"accountId", text}, {"folder", text}, {"path", text}, {"file", text}}},
    {"suggested_archive_name", S, kState, {{"accountId", text}, kYear}},
    // Off the main thread: an archive from elsewhere may take seconds to
    // inflate up to its limits, and the window answers nothing meanwhile.
    {"open_archive", A, kState, {{"path", text}}},
    {"read_archived", A, kState, {{"path", text}, {"file", text}}},
    {"export_archived", A, kState, {{"path", text}, {"file", text}, {"dest", text}}},
    {"export_archived_pdf", A, kState, {{"archivePath", text}, {"file", text}, {"path", text}}},
    {"reveal_file", S, kNoState, {{"path", text}}},
  };
}

// Automatic replies, the outbox and the address book.
std::vector<CommandSpec> outbox_and_contact_commands() {
  // The needle is required for find_contacts but optional for list_contacts, where a missing one
  // reaches the body as absent.
  return {
    // Off the main thread: it writes the cache, which a synchronisation may
    // be writing.
    {"clear_auto_replies", A, kState, {{"accountId", text}}},
    {"list_outbox", S, kState, {}},
    {"outbox_damaged", S, kState, {}},
    {"cancel_queued", S, kState, {{"id", text}}},
    {"retry_queued", S, kState, {{"id", text}}},
    {"find_contacts", S, kState, {{"needle", text}}},
    {"list_contacts", S, kState, {{"needle", optional_text}}},
    {"save_contact", S, kState, {{"contact", record, "Contact"}}},
    {"delete_contact", S, kState, {{"id", text}}},
    {"contacts_file_path", S, kState, {}},
    {"move_contacts", S, kState, {{"path", text}}},
    {"harvest_contacts", S, kState, {}},
  };
}

// Settings, their transfer, the health check and the log.
std::vector<CommandSpec> settings_commands() {
  // set_settings is only checked to carry an object; its content is the body's to read. A missing
  // replaceSettings reads as absent, not as false, so the body picks the default.
  return {
    {"get_settings", S, kState, {}},
    {"set_settings", S, kState, {{"settings", record, "Settings"}}},
    {"reveal_config", S, kState, {}},
    {"export_settings", S, kState, {{"path", text}}},
    {"import_settings", S, kState, {{"path", text}, {"replaceSettings", optional_boolean}}},
    {"doctor", S, kState, {}},
    {"log_file_path", S, kState, {}},
    {"set_log_file_path", S, kState, {{"path", text}}},
    {"read_log", S, kState, {}},
    {"clear_log", S, kState, {}},
    {"open_log", S, kState, {}},
  };
}

// The command-line program and the assistant skills.
std::vector<CommandSpec> tool_commands() {
  // No row here asks for the shared state, so none of these bodies receives it.
  return {
    {"cli_status", S, kNoState, {}},
    {"install_cli", S, kNoState, {}},
    {"uninstall_cli", S, kNoState, {}},
    {"list_skills", S, kNoState, {}},
    {"read_skill", S, kNoState, {{"name", text}}},
    {"install_skill", S, kNoState, {{"name", text}}},
    {"uninstall_skill", S, kNoState, {{"name", text}}},
  };
}

const std::vector<CommandSpec>& table() {
  // A function-local static is built once, on the first call, and C++ makes a second thread wait
  // while that happens.
  static const std::vector<CommandSpec> rows = [] {
    std::vector<CommandSpec> all;
    // The braces form an initializer_list whose elements are const, so the rows are copied, not
    // moved, into the joined vector. A new group function must be added to this list, or
    // find_command will not know its commands.
    for (const auto& group : {mail_commands(), compose_commands(), account_commands(), archive_commands(),
                              outbox_and_contact_commands(), settings_commands(), tool_commands()}) {
      all.insert(all.end(), group.begin(), group.end());
    }
    return all;
  }();
  return rows;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

// A linear search in which the first match wins, so a second row with the same name would never be
// reached. The result is null for an unknown name and otherwise points into the static table, so
// callers must test it but never free it.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

std::string_view arg_type_name(ArgType type) {
  // Each optional type gives the name of its required form with a question mark added.
  switch (type) {
    case text: return "text";
    case optional_text: return "text?";
    case u32: return "u32";
    case optional_u32: return "u32?";
    case i32: return "i32";
    case i64: return "i64";
    case size: return "size";
    case boolean: return "bool";
    case optional_boolean: return "bool?";
    case u32_list: return "list of u32";
    case text_list: return "list of text";
    case record: return "record";
    case optional_record: return "record?";
  }
  // Each enumerator returns above, so only a value outside the enumeration gets here.
  return "";
}

}  // namespace tovra::desktop
