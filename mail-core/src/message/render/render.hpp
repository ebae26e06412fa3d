#pragma once
// Received message bytes to a safe, readable view, and the header summary
// that folder synchronisation stores.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/envelope.hpp"
#include "message/mime/parsed_message.hpp"
#include "message/render/message_view.hpp"
#include "sanitize/render_options.hpp"

namespace tovra {

// Never fails: unreadable bytes give a fixed "could not be read" view.
MessageView render_message(std::string_view raw, const RenderOptions& options);
// The same, letting go of the bytes as soon as they are parsed: a message can
// be a hundred megabytes.
MessageView render_owned_message(std::string&& raw, const RenderOptions& options);

// message_id, subject, from, to, date and thread_id of the top-level headers;
// every other field empty, 0 or false.
Envelope summarize_message(const mime::ParsedMessage& message);

// The last header of a name, as written (raw) or unfolded and decoded (text);
// none when absent.
struct HeaderLookup {
  std::function<std::optional<std::string>(std::string_view name)> raw, text;
};
// The same fields from any source of headers.
Envelope summarize_headers(const HeaderLookup& headers);

// The attachments of a parsed message, in the parser's order.
std::vector<AttachmentInfo> list_attachments(const mime::ParsedMessage& message);

// One step over a message's attachments; end of list gives none.
struct AttachmentCursor {
  const mime::ParsedMessage* message = nullptr;
  std::size_t position = 0;  // in the parser's attachment list
  std::uint32_t produced = 0;
};
std::optional<AttachmentInfo> next_attachment(AttachmentCursor& cursor);

// Content-Disposition filename, else Content-Type name (both trimmed), else
// "attachment-{index + 1}.{text after the last / of mime}". The name to show:
// a file is saved under safe_attachment_file_name (attachment_names.hpp).
std::string attachment_file_name(GMimeObject* part, std::uint32_t index, std::string_view mime);

// The preview of a body text: white-space runs collapsed, at most 160
// characters and then "…".
std::string preview_of(std::string_view text);

}  // namespace tovra
