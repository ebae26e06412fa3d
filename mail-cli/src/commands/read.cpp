#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "calendar/ical_events.hpp"
#include "commands/commands.hpp"
#include "commands/own_listing.hpp"
#include "commands/resolve.hpp"
#include "common/text.hpp"
#include "engine/actions/mark.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/sync/load_message_body.hpp"
#include "json_builders.hpp"
#include "message/contact.hpp"
#include "message/render/shown_envelope.hpp"
#include "output.hpp"
#include "text_format.hpp"

namespace tovra::cli {
namespace {

// The events of an invitation attached to a message, marked as coming from
// one; text without events gives none.
std::vector<Event> parse_invitation(std::string_view text, const Account& account) {
  std::vector<Event> events = parse_ics(text, account);
  for (Event& event : events) event.from_invitation = true;
  return events;
}

// A header line holds as many contacts as a list row carries; the others
// are counted, those the message view left out too.
std::string joined_contacts(const std::vector<MessageContact>& contacts, std::uint32_t more) {
  std::string text;
  const std::size_t shown = std::min(contacts.size(), kMaxListedRecipients);
  for (std::size_t i = 0; i < shown; ++i) {
    if (!text.empty()) text += ", ";
    text += contact_display_text(contacts[i]);
  }
  const std::size_t rest = contacts.size() - shown + more;
  if (rest > 0) text += " and " + std::to_string(rest) + (rest == 1 ? " other" : " others");
  return text;
}

// The bodies are moved into the answer, not copied: they can be large.
JsonValue message_json(MessageView&& view, const Account& account, bool with_html) {
  std::string html = std::move(view.html);
  std::string text = std::move(view.text);
  JsonValue object = JsonValue::parse(serialize_message_view(view).dump());
  attachments_to_json(object, view.attachments);
  // What the window's page charges its remote images against; no reader here.
  object.erase("image_pixels");
  object["text"] = std::move(text);
  if (with_html) {
    object["html"] = std::move(html);
  } else {
    object.erase("html");
  }
  object["account"] = account.name;
  object["date_iso"] = format_local_datetime(view.envelope.date);
  return object;
}

void print_message_text(const MessageView& view, const Account& account, const std::string& folder, bool with_html) {
  print_line("From:    " + contact_display_text(view.envelope.from));
  print_line("To:      " + joined_contacts(view.envelope.to, view.envelope.to_more));
  if (!view.cc.empty()) print_line("Cc:      " + joined_contacts(view.cc, view.cc_more));
  print_line("Date:    " + format_local_datetime(view.envelope.date));
  print_line("Subject: " + view.envelope.subject);
  print_line("Account: " + account.name + "  ·  " + imap::mailbox_display_name(folder) + "  ·  uid " +
             std::to_string(view.envelope.uid));
  std::vector<std::string> files = attachment_labels(view.attachments);
  if (!files.empty()) {
    std::string line;
    for (const std::string& label : files) line += (line.empty() ? "" : ", ") + label;
    print_line("Files:   " + line);
  }
  if (!view.invitation.empty()) {
    for (const Event& event : parse_invitation(view.invitation, account)) {
      print_line("Invite:  " + event.title + " — " + format_local_datetime(event.starts_at));
    }
  }
  print_line("\n" + std::string(trim(view.text)));
  if (with_html) print_line("\n--- html ---\n" + view.html);
}

// The server could not list the folders: a cached body is the answer, and
// where there is none, or the message is to be marked read on the server,
// that failure is, without asking the server again.
Result<MessageView> kept_message(AccountWorkspace& workspace, const FolderChoice& folder, const ShownUid& shown,
                                 const ReadCommand& command) {
  if (command.mark_read) return *folder.unlisted;
  std::optional<MessageView> view = cached_message_body(*workspace.state, workspace.account, shown, false);
  if (!view) return *folder.unlisted;
  return std::move(*view);
}

}  // namespace

CliStatus run(const CommandContext& context, const ReadCommand& command) {
  auto opened = open_account(context, command.account);
  if (!opened) return std::move(opened).take_error();
  AccountWorkspace& workspace = opened.value();
  CliResult<FolderChoice> chosen = choose_folder(*workspace.state, workspace.account, command.folder);
  if (!chosen) return std::move(chosen).take_error();
  const FolderChoice& folder = chosen.value();
  Result<ShownMailbox> listed = shown_by_listing(*workspace.state, workspace.account, folder.path);
  if (!listed) return failed(listed);
  const ShownUid shown{*listed, command.uid};
  // A POP3 account's messages are those downloaded: the cache is all there is.
  const bool pop3 = workspace.account.incoming.kind == IncomingKind::pop3;
  std::optional<MessageView> downloaded =
      pop3 ? cached_message_body(*workspace.state, workspace.account, shown, false) : std::nullopt;
  if (pop3 && !downloaded) {
    return CliError{"no message with UID " + std::to_string(command.uid) + " in folder " +
                        imap::mailbox_display_name(folder.path) + "; " + workspace.account.name +
                        " is a POP3 account, whose messages are read by the UIDs `tovramail list -a " +
                        workspace.account.name + "` shows",
                    ErrorKind::not_found};
  }
  // A body the cache cannot keep (a full disk) is shown all the same; the
  // mark on the server waits for a kept copy.
  std::optional<std::string> not_kept;
  auto view = downloaded ? Result<MessageView>(std::move(*downloaded))
              : folder.unlisted
                  ? kept_message(workspace, folder, shown, command)
                  : load_message_body(*workspace.state, workspace.account, shown, false, &not_kept);
  if (!view) return failed(view);
  if (command.mark_read && !not_kept) {
    auto marked = mark_seen(*workspace.state, workspace.account, ShownUids{*listed, {command.uid}}, true);
    if (!marked) return failed(marked);
  }
  if (context.json) {
    JsonValue answer = JsonValue::object();
    answer["message"] = message_json(std::move(*view), workspace.account, command.html);
    answer["ok"] = !(not_kept && command.mark_read);
    if (not_kept) answer["not_kept"] = *not_kept;
    print_json(answer);
    if (not_kept && command.mark_read) return CliError{"", ErrorKind::failure, true};
    return {};
  } else {
    print_message_text(*view, workspace.account, folder.path, command.html);
  }
  if (!not_kept) return {};
  if (command.mark_read) return CliError{"the message was not marked read: " + *not_kept};
  std::cerr << *not_kept << "; the message was shown without being kept\n";
  return {};
}

}  // namespace tovra::cli
