#pragma once
// The HTML page a PDF export is made from: the subject as a title, a small
// table of header fields, the message body and a footer with the export date.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message/contact.hpp"
#include "message/pdf/pdf_message.hpp"

namespace tovra {

// The fixed stylesheet of every exported page.
std::string_view pdf_stylesheet();

// contact_display_text of each contact, in order.
std::vector<std::string> display_names(const std::vector<MessageContact>& contacts);

// "{} B" below 1024 bytes, else one decimal place of KB, MB or GB (never a
// larger unit): 1536 gives "1.5 KB", 2048 GiB gives "2048.0 GB".
std::string attachment_size_text(std::uint64_t bytes);

// The whole page. Every value shown (the title and each row's value) is
// escaped; the body is inserted as it is, being sanitised already. `now` is
// the export time, shown as a local date in the footer.
std::string build_pdf_page(const PdfMessage& message, std::string_view account_label, std::int64_t now);

}  // namespace tovra
