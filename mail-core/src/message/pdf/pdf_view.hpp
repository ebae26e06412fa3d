#pragma once
// PDF export of an opened message as the reading pane has it.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "message/pdf/pdf_export.hpp"
#include "message/pdf/pdf_message.hpp"
#include "message/render/message_view.hpp"

namespace tovra {

// What the PDF page shows of a view: subject, from, to, cc, date, html, text
// and attachments.
PdfMessage pdf_message_from(const MessageView& view);

// render_pdf of the view's PdfMessage.
Result<std::filesystem::path> render_pdf(const std::filesystem::path& config_dir, const MessageView& view,
                                         std::string_view account_label, const std::filesystem::path& target,
                                         PdfRenderer& renderer);

}  // namespace tovra
