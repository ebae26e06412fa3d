#pragma once
// Short texts from mail shown outside a body: subjects, names, file names,
// calendar titles, attributes a page or GTK draws as tooltips. They keep the
// character bounds of bodies (shown_characters.hpp) and a length a line or a
// tooltip can hold; a longer text ends in "…".

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra {

// Characters of a short text that are shown; far more than a subject, name
// or tooltip needs.
inline constexpr std::size_t kMaxShownTextCharacters = 1000;

// The text with its clusters bounded and, past max_characters characters,
// cut before the cluster that reaches the limit and ended by "…". Bytes that
// are not UTF-8 count as a character each and are kept as they are.
std::string bound_shown_text(std::string_view text, std::size_t max_characters = kMaxShownTextCharacters);

// An address from mail bounded as a name is. One that loses characters to
// the bounds is no longer the sender's, and no mail server takes the whole
// of it: the shown form then ends in "…", which no address does (the last
// label of a domain never holds it), so sending to it is refused.
std::string bound_shown_address(std::string_view address);

// Whether the address is one bound_shown_address cut short.
bool is_cut_address(std::string_view address);

}  // namespace tovra
