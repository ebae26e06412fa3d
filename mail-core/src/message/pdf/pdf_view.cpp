/*
 * Copies the fields a PDF shows out of an opened message's view and hands them to the PdfMessage
 * overload of render_pdf, which does the path, rendering and writing.
 */
#include "message/pdf/pdf_view.hpp"

namespace tovra {

PdfMessage pdf_message_from(const MessageView& view) {
  PdfMessage message;
  message.subject = view.envelope.subject;
  message.from = view.envelope.from;
  message.to = view.envelope.to;
  message.cc = view.cc;
  message.date = view.envelope.date;
  message.html = view.html;
  message.text = view.text;
  message.attachments.reserve(view.attachments.size());
  for (const auto& attachment : view.attachments) {
    // Filled by position, so the order must follow PdfAttachment's members: name, size, is_inline.
    message.attachments.push_back({attachment.name, attachment.size, attachment.is_inline});
  }
  return message;
}

Result<std::filesystem::path> render_pdf(const std::filesystem::path& config_dir, const MessageView& view,
                                         std::string_view account_label, const std::filesystem::path& target,
                                         PdfRenderer& renderer) {
  return render_pdf(config_dir, pdf_message_from(view), account_label, target, renderer);
}

}  // namespace tovra
