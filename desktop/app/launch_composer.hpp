#pragma once
// A mailto: link the program was started with reaches the main window's page
// in its address: the page boots as usual, then opens its composer with the
// link's fields, where every other message is written too.

#include <string>

#include "mailto_link.hpp"

namespace tovra::desktop {

// "index.html?compose=mailto", then "&to=", "&cc=" and "&bcc=" once for each
// address and "&subject=" and "&body=" when not empty, every value
// percent-encoded, so no field can spill into another or into the page's path.
std::string mailto_main_page(const MailtoLink& link);

}  // namespace tovra::desktop
