/*
 * Gathers the warnings for a draft about to be sent and writes them as JSON. The checks run
 * independently, so one draft can collect several warnings, and their kinds later decide whether
 * sending is refused. Attachment words are found by lowering the text, cutting it into words kept
 * as byte offsets, and comparing each with a fixed list; the offsets are valid only for the
 * lowered string they were taken from.
 */
#include "message/drafts/draft_warnings.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "message/compose/compose.hpp"
#include "message/drafts/recipient_check.hpp"
#include "sanitize/shown_text.hpp"
#include "sanitize/conversions.hpp"

namespace tovra {
namespace {

// English, French, Spanish and German words that announce an attachment. An
// entry with a hyphen is two words joined by exactly one hyphen.
constexpr std::array<std::string_view, 10> kAttachmentWords = {
    "attach", "attached", "attaching", "attachment", "attachments", "enclosed", "ci-joint", "adjunto", "anbei", "anhang"};

struct Word {
  // `end` is one past the last byte: "see attached" gives {0, 3} and {4, 12}.
  std::size_t begin, end;  // byte offsets into the text
};

// Maximal runs of letters and digits of any script.
std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> words;
  bool in_word = false;
  // decode_utf8 sets `length` to the bytes it consumed, and the step uses it, so a letter of
  // several bytes is never split.
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    const bool letter = is_letter_or_digit(decode_utf8(text, at, length));
    if (letter && !in_word) words.push_back({at, at});
    // The open word's end moves with each letter, so a word that runs to the end of the text needs
    // no closing step.
    if (letter) words.back().end = at + length;
    in_word = letter;
  }
  return words;
}

// Needs i < words.size() and the same text the words were cut from. For "ci-joint", the words "ci"
// and "joint" must have exactly "-" between them, so "ci - joint" and "ci--joint" do not match.
bool matches_at(std::string_view text, const std::vector<Word>& words, std::size_t i, std::string_view entry) {
  auto word = [&](std::size_t k) { return text.substr(words[k].begin, words[k].end - words[k].begin); };
  const std::size_t hyphen = entry.find('-');
  if (hyphen == std::string_view::npos) return word(i) == entry;
  // The bound is tested first because words[i + 1] is read below.
  if (i + 1 >= words.size() || word(i) != entry.substr(0, hyphen)) return false;
  const std::string_view between = text.substr(words[i].end, words[i + 1].begin - words[i].end);
  return between == "-" && word(i + 1) == entry.substr(hyphen + 1);
}

// Holds an at sign, neither begins nor ends with one, and holds no space;
// nothing further is asked of it.
bool looks_like_address(std::string_view trimmed) {
  return trimmed.find('@') != std::string_view::npos && !trimmed.starts_with('@') && !trimmed.ends_with('@') &&
         trimmed.find(' ') == std::string_view::npos;
}

void add_address_warnings(const Draft& draft, std::vector<DraftWarning>& out) {
  for (const auto* list : {&draft.to, &draft.cc, &draft.bcc}) {
    for (const MessageContact& contact : *list) {
      const std::string_view address = trim(contact.address);
      // The shape test runs only when address_problem finds nothing, so a contact gets at most one
      // warning. A blank address is reported too, as it has no at sign.
      if (auto problem = address_problem(address)) {
        out.push_back({DraftWarningKind::bad_address, std::move(*problem)});
      } else if (!looks_like_address(address)) {
        out.push_back({DraftWarningKind::bad_address,
                       "\"" + bound_shown_address(address) + "\" doesn't look like an email address."});
      }
    }
  }
}

}  // namespace

bool mentions_attachment(std::string_view text) {
  // The listed words are lower case, so the text must be as well. This string has to outlive the
  // loop, which takes views into it.
  const std::string lowered = ascii_lower(text);
  const std::vector<Word> words = words_of(lowered);
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (std::string_view entry : kAttachmentWords) {
      if (matches_at(lowered, words, i, entry)) return true;
    }
  }
  return false;
}

// The space joining the two bodies keeps their edge words apart: "see" and "attached" would
// otherwise become "seeattached" and match nothing.
std::vector<DraftWarning> draft_warnings(const Draft& draft, const Account& account, bool attachment_reminder) {
  std::vector<DraftWarning> out;
  if (collect_recipients(draft).empty()) {
    out.push_back({DraftWarningKind::no_recipient, "This message has no recipient."});
  }
  add_address_warnings(draft, out);
  if (is_blank(draft.subject)) out.push_back({DraftWarningKind::no_subject, "This message has no subject."});
  // The subject is not searched: "Attached: report" as a subject is usually
  // the attachment's own title, not a promise in the text.
  if (attachment_reminder && draft.attachments.empty() &&
      mentions_attachment(draft.body_text + " " + html_to_text(draft.body_html))) {
    out.push_back({DraftWarningKind::missing_attachment, "This message mentions an attachment but doesn't have one."});
  }
  // Forwards count as new messages here, since build_forward_draft leaves in_reply_to empty.
  if (signature_is_empty(account.signature) && is_blank(draft.in_reply_to)) {
    out.push_back({DraftWarningKind::no_signature, account.name + " has no signature set."});
  }
  return out;
}

bool refuses_sending(const DraftWarning& warning) {
  return warning.kind == DraftWarningKind::no_recipient || warning.kind == DraftWarningKind::bad_address;
}

json::Value serialize_draft_warning(const DraftWarning& warning) {
  json::Value v = json::Value::object();
  // The text comes from the Spellings table, bad_address giving "bad-address", so that table must
  // keep the enum's order.
  v["kind"] = std::string(json::spelling(warning.kind));
  v["message"] = warning.message;
  return v;
}

json::Value serialize_draft_warnings(const std::vector<DraftWarning>& warnings) {
  json::Value list = json::Value::array();
  for (const DraftWarning& warning : warnings) list.push_back(serialize_draft_warning(warning));
  return list;
}

}  // namespace tovra
