#pragma once
// Rich text the program keeps for an account (a signature, an automatic
// reply, guidance for an assistant) reaches the program's own page just as a
// message does, and may come from a settings file or a paste as easily as
// from the editors. It goes through the message policy whenever it is saved
// and again before the page shows it.

#include <string>
#include <string_view>

namespace tovra {

// The form kept in accounts.json and put into outgoing mail: the message
// policy with remote images kept (recipients see them as the sender wrote
// them) and colours as written.
std::string clean_stored_html(std::string_view html);

// The form the page shows. Without remote images allowed none is loaded, and
// an image keeps its address in `data-remote-src` (which loads nothing), so
// an editor saving what it shows gives the address back instead of losing it.
std::string stored_html_for_page(std::string_view html, bool load_remote_images);

}  // namespace tovra
