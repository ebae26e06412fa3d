#include "message/drafts/reply_forward.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "common/text.hpp"
#include "message/compose/compose.hpp"
#include "message/contact.hpp"
#include "message/render/shown_envelope.hpp"
#include "sanitize/conversions.hpp"

namespace tovra {
namespace {

constexpr std::string_view kForwardBanner = "---------- Forwarded message ----------";

// The recipients of a reply, each address once: addresses are told apart as
// typed, whole and untrimmed, only ASCII letters compared without regard to
// case. Looked up in a set, so a message of any number of recipients is
// answered in time linear in their number; no more than
// kMaxMessageRecipients are taken, the rest counted.
class ReplyRecipients {
 public:
  // An address never added from here on.
  void exclude(std::string_view address) { seen_.insert(ascii_lower(address)); }

  // Adds the contact to `list` unless its address is the account's own or
  // already taken.
  void add(const MessageContact& contact, std::vector<MessageContact>& list) {
    if (!seen_.insert(ascii_lower(contact.address)).second) return;
    if (taken_ < kMaxMessageRecipients) {
      list.push_back(contact);
      ++taken_;
    } else {
      ++left_out_;
    }
  }

  std::size_t left_out() const { return left_out_; }

 private:
  std::unordered_set<std::string> seen_;
  std::size_t taken_ = 0;
  std::size_t left_out_ = 0;
};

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

ReplyDraft build_reply(const MessageView& source, const Account& account, bool reply_all) {
  const Envelope& envelope = source.envelope;
  ReplyDraft reply;
  Draft& draft = reply.draft;
  draft.account_id = account.id;
  // Whom the sender asked answers to go to is kept whatever the account's
  // own address; everyone else is added once.
  const std::vector<MessageContact> senders =
      !source.reply_to.empty() ? source.reply_to : std::vector<MessageContact>{envelope.from};
  ReplyRecipients recipients;
  for (const MessageContact& sender : senders) {
    // A blank one is no recipient, nor is any entry spelled as it.
    if (is_blank(sender.address)) recipients.exclude(sender.address);
    else recipients.add(sender, draft.to);
  }
  std::size_t left_out = recipients.left_out() + source.reply_to_more;
  if (reply_all) {
    recipients.exclude(account.email);
    for (const auto* list : {&envelope.to, &source.cc}) {
      for (const MessageContact& contact : *list) recipients.add(contact, draft.cc);
    }
    left_out = recipients.left_out() + source.reply_to_more + envelope.to_more + source.cc_more;
  }
  reply.recipients_left_out = left_out;

  draft.subject = reply_subject(envelope.subject);
  draft.in_reply_to = envelope.message_id;
  draft.references = source.references;
  if (!envelope.message_id.empty()) draft.references.push_back(envelope.message_id);

  const std::string attribution = reply_attribution(envelope.date, envelope.from);
  draft.quoted_html = "<p class=\"mail-attribution\">" + escape_html(attribution) +
                      "</p><blockquote class=\"mail-quote\">" + quoted_body_html(source) + "</blockquote>";
  draft.quoted_text = "\n\n" + attribution + "\n" + quote_plain_text(source.text) + "\n";
  return reply;
}

Draft build_reply_draft(const MessageView& source, const Account& account, bool reply_all) {
  return build_reply(source, account, reply_all).draft;
}

std::string recipients_left_out_notice(const ReplyDraft& reply) {
  const std::size_t left_out = reply.recipients_left_out;
  if (left_out == 0) return "";
  const std::size_t addressed = reply.draft.to.size() + reply.draft.cc.size();
  return "This reply is addressed to the first " + std::to_string(addressed) + " recipients only; " +
         std::to_string(left_out) + (left_out == 1 ? " other was" : " others were") +
         " left out, as most mail servers refuse more in one message.";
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
