#include "message/drafts/reply_forward.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "message/compose/compose.hpp"
#include "message/contact.hpp"
#include "sanitize/conversions.hpp"

namespace tovra {
namespace {

constexpr std::string_view kForwardBanner = "---------- Forwarded message ----------";

// Addresses are told apart as typed: whole and untrimmed, only ASCII letters
// compared without regard to case.
bool same_address(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool listed(const std::vector<MessageContact>& contacts, std::string_view address) {
  return std::any_of(contacts.begin(), contacts.end(),
                     [&](const MessageContact& c) { return same_address(c.address, address); });
}

std::vector<MessageContact> reply_all_copies(const MessageView& source, const Account& account,
                                             const std::vector<MessageContact>& to) {
  std::vector<MessageContact> cc;
  for (const auto* list : {&source.envelope.to, &source.cc}) {
    for (const MessageContact& contact : *list) {
      if (same_address(contact.address, account.email) || listed(to, contact.address) ||
          listed(cc, contact.address)) {
        continue;
      }
      cc.push_back(contact);
    }
  }
  return cc;
}

// A message shown as its text is quoted as that text alone, never with the
// line this program shows above it, each line break a <br>: the bare line
// feeds of the reading pane run together in other mail programs.
std::string quoted_body_html(const MessageView& source) {
  if (!source.shown_as_text) return source.html;
  std::string out = "<div>";
  bool first = true;
  for (std::string_view line : split_lines(source.text)) {
    if (!first) out += "<br>";
    TextRun run;
    append_text_with_breaks(out, line, run);
    first = false;
  }
  return out + "</div>";
}

}  // namespace

std::string quote_plain_text(std::string_view text) {
  std::string out;
  bool first = true;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!first) out += '\n';
    out += "> ";
    out += line;
    first = false;
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return out;
}

std::string forward_subject(std::string_view subject) {
  std::string trimmed(trim(subject));
  if (trimmed.size() >= 4) {
    const std::string start = ascii_lower(std::string_view(trimmed).substr(0, 4));
    if (start.starts_with("fwd:") || start == "fw: ") return trimmed;
  }
  return "Fwd: " + trimmed;
}

Draft build_reply_draft(const MessageView& source, const Account& account, bool reply_all) {
  const Envelope& envelope = source.envelope;
  Draft draft;
  draft.account_id = account.id;
  draft.to = !source.reply_to.empty() ? source.reply_to : std::vector<MessageContact>{envelope.from};
  if (reply_all) draft.cc = reply_all_copies(source, account, draft.to);
  std::erase_if(draft.to, [](const MessageContact& c) { return is_blank(c.address); });

  draft.subject = reply_subject(envelope.subject);
  draft.in_reply_to = envelope.message_id;
  draft.references = source.references;
  if (!envelope.message_id.empty()) draft.references.push_back(envelope.message_id);

  const std::string attribution = reply_attribution(envelope.date, envelope.from);
  draft.quoted_html = "<p class=\"mail-attribution\">" + escape_html(attribution) +
                      "</p><blockquote class=\"mail-quote\">" + quoted_body_html(source) + "</blockquote>";
  draft.quoted_text = "\n\n" + attribution + "\n" + quote_plain_text(source.text) + "\n";
  return draft;
}

Draft build_forward_draft(const MessageView& source, const Account& account) {
  const Envelope& envelope = source.envelope;
  Draft draft;
  draft.account_id = account.id;
  draft.subject = forward_subject(envelope.subject);

  const std::string sender = contact_display_text(envelope.from);
  draft.quoted_html = "<p class=\"mail-attribution\">" + std::string(kForwardBanner) +
                      "</p><p class=\"mail-attribution\">From: " + escape_html(sender) +
                      "<br>Subject: " + escape_html(envelope.subject) + "</p>" + quoted_body_html(source);
  draft.quoted_text = "\n\n" + std::string(kForwardBanner) + "\nFrom: " + sender + "\nSubject: " +
                      envelope.subject + "\n\n" + source.text;
  return draft;
}

}  // namespace tovra
