/*
 * Parses the raw message afresh, picks one entry of its attachment list by index, and returns that
 * part's bytes with a name to save them under.
 */
#include "message/render/attachment_file.hpp"

#include "message/mime/gmime.hpp"
#include "message/mime/parsed_message.hpp"
#include "message/render/attachment_names.hpp"
#include "message/render/render.hpp"

namespace tovra {
namespace {

// An attached message is given as its own source, without the headers of the part around it; a
// message part with nothing inside gives empty bytes.
std::string part_bytes(GMimeObject* part) {
  if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    return inner ? mime::written_bytes(GMIME_OBJECT(inner)) : std::string();
  }
  if (GMIME_IS_PART(part)) return mime::decoded_bytes(GMIME_PART(part));
  return mime::written_bytes(part);
}

}  // namespace

Result<AttachmentFile> extract_attachment(std::string_view raw, std::size_t index) {
  auto parsed = mime::ParsedMessage::parse(raw);
  if (!parsed) return fail("could not read the message");
  const auto& attachments = parsed->attachments();
  if (index >= attachments.size()) return fail("no such attachment");
  GMimeObject* part = attachments[index];
  const std::string type = mime::content_type_text(part);
  const std::string mime_type = type.empty() ? "application/octet-stream" : type;
  const auto position = static_cast<std::uint32_t>(index);
  AttachmentFile file;
  // The inner call finds the sender's name or makes one: index 0 with application/pdf gives
  // "attachment-1.pdf". The outer call reduces it to a plain file name.
  file.name = safe_attachment_file_name(attachment_file_name(part, position, mime_type), position, mime_type);
  file.bytes = part_bytes(part);
  return file;
}

}  // namespace tovra
