/*
 * Bounds and cleans an account's rich texts on their way to storage, and prepares them for
 * display. One walk over the signature, automatic reply, guidance and situations serves both
 * directions, so both cover the same fields. Saving measures every size first and changes the
 * account only once all of them fit; display measures nothing and rewrites both the HTML and its
 * plain twin in place.
 */
#include "message/richtext/rich_texts.hpp"

#include <string>
#include <string_view>

#include "common/amount_text.hpp"
#include "common/text.hpp"
#include "sanitize/shown_characters.hpp"
#include "sanitize/stored_html.hpp"

namespace tovra {
namespace {

// Each rich text with its plain twin.
template <typename Change>
void each_rich_text(Account& account, const Change& change) {
  // A rich text added to the account has to be listed here to be cleaned and shown, and again in
  // check_sizes, which goes through the fields itself to name the one refused.
  change(account.signature.html, account.signature.text);
  change(account.auto_reply.body_html, account.auto_reply.body_text);
  change(account.ai.html, account.ai.text);
  for (Situation& situation : account.ai.situations) change(situation.html, situation.text);
}

// A title is shown as far as a sentence needs to tell it from the others.
constexpr std::size_t kTitleShown = 60;

// Sizes are in bytes and the limit itself still fits: 262,144 bytes pass, 262,145 do not.
bool fits(std::string_view html, std::string_view text) {
  return html.size() <= kRichTextLimit && text.size() <= kRichTextLimit;
}

Error too_large(const std::string& field) {
  return fail(field + " is larger than the " + describe_size(kRichTextLimit) + " it may hold");
}

// Checked before any cleaning: the size is what was written, and cleaning
// a text this large is the cost the limit keeps away.
Status check_sizes(const Account& account) {
  const std::string owner = " of " + std::string(is_blank(account.email) ? account.name : account.email);
  if (!fits(account.signature.html, account.signature.text)) return too_large("the signature" + owner);
  if (!fits(account.auto_reply.body_html, account.auto_reply.body_text)) {
    return too_large("the automatic reply" + owner);
  }
  if (!fits(account.ai.html, account.ai.text)) return too_large("the guidance" + owner);
  const std::vector<Situation>& situations = account.ai.situations;
  // Counted before the loop, which therefore measures at most kSituationLimit situations.
  if (situations.size() > kSituationLimit) {
    return fail("the guidance" + owner + " has " + std::to_string(situations.size()) + " situations, more than the " +
                std::to_string(kSituationLimit) + " it may hold");
  }
  // Situations that each fit can still be too much together: five with 250 KiB of HTML make 1,250
  // KiB, over the 1,024 KiB allowed. Titles have no limit of their own here but count towards this
  // sum.
  std::size_t together = 0;
  for (const Situation& situation : situations) {
    if (!fits(situation.html, situation.text)) {
      const std::string title(utf8_prefix(situation.title, kTitleShown));
      return too_large("the situation \"" + title + "\" of the guidance" + owner);
    }
    together += situation.title.size() + situation.html.size() + situation.text.size();
  }
  if (together > kSituationsSizeLimit) {
    return fail("the situations of the guidance" + owner + " are together larger than the " +
                describe_size(kSituationsSizeLimit) + " they may hold");
  }
  return {};
}

}  // namespace

void clean_rich_texts(Account& account) {
  each_rich_text(account, [](std::string& html, std::string&) { html = clean_stored_html(html); });
}

Status clean_rich_texts_to_save(Account& account) {
  // Returning before the cleaning leaves a refused account exactly as it was passed in.
  if (Status fitting = check_sizes(account); !fitting) return fitting;
  clean_rich_texts(account);
  return {};
}

Status clean_signature_to_save(Signature& signature) {
  if (!fits(signature.html, signature.text)) return too_large("the signature");
  signature.html = clean_stored_html(signature.html);
  return {};
}

void rich_texts_for_page(Account& account, bool load_remote_images) {
  each_rich_text(account, [&](std::string& html, std::string& text) {
    html = stored_html_for_page(html, load_remote_images);
    text = bound_clusters(text);
  });
}

}  // namespace tovra
