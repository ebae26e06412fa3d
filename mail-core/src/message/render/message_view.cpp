/*
 * Builds the JSON form of an opened message by extending the envelope's object with the view's own
 * keys. Both overloads of serialize_message_view go through view_value, which takes the two bodies
 * as separate strings so that one caller can copy them and the other move them. The view's
 * shown_as_text is not written out.
 */
#include "message/render/message_view.hpp"

#include "message/envelope_json.hpp"
#include "message/contact_json.hpp"
#include "sanitize/shown_text.hpp"

namespace tovra {
json::Value serialize_attachment_info(const AttachmentInfo& info) {
  json::Value v = json::Value::object();
  // The number extract_attachment takes to find the same part again in the raw message.
  v["index"] = info.index;
  v["name"] = info.name;
  v["mime"] = info.mime;
  v["size"] = info.size;
  v["inline"] = info.is_inline;
  v["content_id"] = info.content_id;
  return v;
}

namespace {

json::Value view_value(const MessageView& view, std::string html, std::string text) {
  json::Value v = serialize_envelope(view.envelope);
  v["cc"] = serialize_message_contacts(view.cc);
  v["cc_more"] = view.cc_more;
  v["bcc"] = serialize_message_contacts(view.bcc);
  v["bcc_more"] = view.bcc_more;
  v["reply_to"] = serialize_message_contacts(view.reply_to);
  v["reply_to_more"] = view.reply_to_more;
  v["in_reply_to"] = view.in_reply_to;
  v["references"] = view.references;
  v["html"] = std::move(html);
  v["text"] = std::move(text);
  v["blocked_images"] = view.blocked_images;
  v["image_pixels"] = view.image_pixels;
  json::Value attachments = json::Value::array();
  for (const AttachmentInfo& info : view.attachments) attachments.push_back(serialize_attachment_info(info));
  v["attachments"] = std::move(attachments);
  // The page only says that there is one; its events are read from the
  // whole text where they are stored.
  v["invitation"] = bound_shown_text(view.invitation);
  v["unsubscribe"] = view.unsubscribe;
  return v;
}

}  // namespace

json::Value serialize_message_view(const MessageView& view) { return view_value(view, view.html, view.text); }

json::Value serialize_message_view(MessageView&& view) {
  // Afterwards the view's html and text are moved from, while its other fields are intact, as
  // view_value reads them through a const reference.
  std::string html = std::move(view.html);
  std::string text = std::move(view.text);
  return view_value(view, std::move(html), std::move(text));
}

}  // namespace tovra
