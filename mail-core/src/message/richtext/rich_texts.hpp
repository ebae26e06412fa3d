#pragma once
// An account's rich texts (its signature, its automatic reply, its guidance
// and each situation of it) as they are saved and as the page receives them.

#include "store/records.hpp"

namespace tovra {

// Each rich text in the form that is kept and sent (clean_stored_html).
void clean_rich_texts(Account& account);

// Each rich text as the page may show it (stored_html_for_page), so a file
// written before, by any program, is as safe as one saved here.
void rich_texts_for_page(Account& account, bool load_remote_images);

}  // namespace tovra
