#pragma once
// An opened message as the reading pane and the commands receive it.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "message/envelope.hpp"
#include "message/contact.hpp"

namespace tovra {

struct AttachmentInfo {
  std::uint32_t index = 0;  // position among the message's attachments, from 0
  std::string name;
  std::string mime;         // "type/subtype"
  std::uint64_t size = 0;   // decoded size (an attached message: its raw size)
  bool is_inline = false;   // shown inside the body rather than offered as a file
  std::string content_id;   // without angle brackets; empty when none

  bool operator==(const AttachmentInfo&) const = default;
};

struct MessageView {
  Envelope envelope;
  std::vector<MessageContact> cc;
  std::vector<MessageContact> bcc;
  std::vector<MessageContact> reply_to;
  // Contacts past those each list carries (message/render/shown_envelope.hpp);
  // To's are the envelope's to_more.
  std::uint32_t cc_more = 0;
  std::uint32_t bcc_more = 0;
  std::uint32_t reply_to_more = 0;
  std::string in_reply_to;
  std::vector<std::string> references;
  std::string html;  // safe to show
  std::string text;
  // `html` is the text made HTML with bare line feeds: the message has no
  // body shown as HTML, or its markup was too complex to show (then under the
  // program's line saying so).
  bool shown_as_text = false;
  std::uint32_t blocked_images = 0;
  // What the body's own images take of its image budget (sanitize_html.hpp).
  std::uint64_t image_pixels = 0;
  std::vector<AttachmentInfo> attachments;
  std::string invitation;   // iCalendar text of the first text/calendar part
  std::string unsubscribe;  // https: or mailto: target; empty when none

  bool operator==(const MessageView&) const = default;
};

// The envelope keys, then cc … unsubscribe, in that order, each list's
// count of contacts past those it carries after it (cc_more, bcc_more,
// reply_to_more).
json::Value serialize_message_view(const MessageView& view);
// The same with the bodies moved into the value, not copied: each can be as
// long as the message.
json::Value serialize_message_view(MessageView&& view);
json::Value serialize_attachment_info(const AttachmentInfo& info);

}  // namespace tovra
