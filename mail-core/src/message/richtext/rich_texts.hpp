#pragma once
// An account's rich texts (its signature, its automatic reply, its guidance
// and each situation of it) as they are saved and as the page receives them.

#include <cstddef>

#include "common/result.hpp"
#include "store/records.hpp"

namespace tovra {

// More than a person writes by hand: the most each rich text, and each of
// their plain twins, may hold when saved or imported.
inline constexpr std::size_t kRichTextLimit = 256 * 1024;

// The situations of one account's guidance: more than a person keeps apart,
// and together (rich texts and plain twins) more than a person writes.
inline constexpr std::size_t kSituationLimit = 100;
inline constexpr std::size_t kSituationsSizeLimit = 1024 * 1024;

// Each rich text in the form that is kept and sent (clean_stored_html).
void clean_rich_texts(Account& account);

// Refuses an account with a rich text over kRichTextLimit, or with more
// situations than the limits allow, the sentence naming what was refused;
// otherwise cleans each as clean_rich_texts does.
Status clean_rich_texts_to_save(Account& account);

// The same for a signature saved by itself.
Status clean_signature_to_save(Signature& signature);

// Each rich text as the page may show it (stored_html_for_page), so a file
// written before, by any program, is as safe as one saved here; the plain
// twins, which the page shows where there is no rich text, with the marks
// and controls it could not lay out left out (bound_clusters).
void rich_texts_for_page(Account& account, bool load_remote_images);

}  // namespace tovra
