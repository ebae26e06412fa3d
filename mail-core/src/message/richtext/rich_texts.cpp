#include "message/richtext/rich_texts.hpp"

#include "sanitize/stored_html.hpp"

namespace tovra {
namespace {

template <typename Change>
void each_rich_text(Account& account, const Change& change) {
  change(account.signature.html);
  change(account.auto_reply.body_html);
  change(account.ai.html);
  for (Situation& situation : account.ai.situations) change(situation.html);
}

}  // namespace

void clean_rich_texts(Account& account) {
  each_rich_text(account, [](std::string& html) { html = clean_stored_html(html); });
}

void rich_texts_for_page(Account& account, bool load_remote_images) {
  each_rich_text(account, [&](std::string& html) { html = stored_html_for_page(html, load_remote_images); });
}

}  // namespace tovra
