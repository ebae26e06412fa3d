#include "message/render/render.hpp"

#include <algorithm>

#include "common/charset.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "message/mime/gmime.hpp"
#include "message/mime/headers.hpp"
#include "message/mime/written_parameter.hpp"
#include "message/render/attachment_names.hpp"
#include "sanitize/sanitize_html.hpp"
#include "sanitize/shown_characters.hpp"
#include "sanitize/shown_text.hpp"
#include "message/render/shown_envelope.hpp"
#include "sanitize/conversions.hpp"
#include "common/base64.hpp"

namespace tovra {
namespace {

using mime::content_type_text;
using mime::header_text;
using mime::Occurrence;

constexpr std::size_t kMaxInlineImage = 4194304;
// Every img element that names a cid: image gets its own copy of the image's
// data: URL, so one small image referenced thousands of times would make the
// reading pane hold gigabytes. All uses together (an image used twice counts
// twice) stay within this many decoded bytes, room for four or five photos;
// an image whose uses do not fit is left out as an over-size one is.
constexpr std::size_t kMaxInlineImagesTotal = 16777216;
constexpr std::size_t kPreviewChars = 160;

MessageView unreadable_view() {
  MessageView view;
  view.html = "<p>This message could not be read.</p>";
  view.text = "This message could not be read.";
  return view;
}

std::string part_text(GMimeObject* part) {
  // A part the parser did not take for text ("text" without a subtype) is
  // still read in its charset.
  if (GMIME_IS_TEXT_PART(part) || (GMIME_IS_PART(part) && content_type_text(part).starts_with("text/"))) {
    return mime::decoded_text(GMIME_PART(part));
  }
  if (GMIME_IS_PART(part)) return mime::decoded_bytes(GMIME_PART(part));
  return "";
}

std::string cleaned_header(GMimeObject* object, const char* name, Occurrence which) {
  auto value = header_text(object, name, which);
  return value ? mime::clean_message_id(*value) : "";
}

bool is_text_type(const std::string& type) {
  return type == "text/plain" || type == "text/html" || type.empty();
}

// A body of one text part is read as that part; any other body (text, a
// photo, more text, as phones send it) is read as the whole sequence, so no
// part that the sender put in the body is dropped.
bool is_single_text(const std::vector<GMimeObject*>& body) {
  return body.size() == 1 && is_text_type(content_type_text(body.front()));
}

// The text of one body part: plain text as it is, HTML turned into text;
// empty for media.
std::string text_of_part(GMimeObject* part) {
  const std::string type = content_type_text(part);
  if (type == "text/html") return html_to_text(part_text(part));
  if (type == "text/plain" || type.empty()) return part_text(part);
  return "";
}

std::string text_candidate(const mime::ParsedMessage& message) {
  const auto& body = message.text_bodies();
  if (body.empty()) return "";
  if (is_single_text(body)) return text_of_part(body.front());
  std::string joined;
  for (GMimeObject* part : body) {
    std::string piece = text_of_part(part);
    if (piece.empty()) continue;
    if (!joined.empty() && joined.back() != '\n') joined += '\n';
    joined += piece;
  }
  return joined;
}

// A plain-text part standing in for HTML, wrapped the way the parser does it.
std::string wrap_plain_text(std::string_view text) {
  std::string out = "<html><body>";
  for (char c : text) {
    if (c == '\n') out += "<br/>";
    else if (c == '\r') continue;
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out + "</body></html>";
}

// The key under which a body's image is found: its content id, or for one
// without, a name made from its place in the message.
std::string body_image_key(const mime::ParsedMessage& message, GMimeObject* part) {
  std::string content_id = ascii_lower(cleaned_header(part, "Content-ID", Occurrence::first));
  if (!content_id.empty()) return content_id;
  const auto& parts = message.parts();
  const auto at = std::find(parts.begin(), parts.end(), part);
  return "body-part-" + std::to_string(at - parts.begin()) + "@tovra.invalid";
}

bool in_html_body(const mime::ParsedMessage& message, GMimeObject* part) {
  const auto& body = message.html_bodies();
  return std::find(body.begin(), body.end(), part) != body.end();
}

std::optional<std::string> html_of_part(const mime::ParsedMessage& message, GMimeObject* part) {
  const std::string type = content_type_text(part);
  if (type == "text/html") return part_text(part);
  if (type == "text/plain" || type.empty()) return wrap_plain_text(part_text(part));
  if (type.starts_with("image/")) {
    std::string source = "cid:";
    for (char c : body_image_key(message, part)) {
      if (c == '"') source += "&quot;";
      else if (c == '&') source += "&amp;";
      else if (c == '<') source += "&lt;";
      else source += c;
    }
    return "<p><img src=\"" + source + "\"></p>";
  }
  return std::nullopt;
}

std::optional<std::string> html_candidate(const mime::ParsedMessage& message) {
  const auto& body = message.html_bodies();
  if (body.empty()) return std::nullopt;
  if (is_single_text(body)) return html_of_part(message, body.front());
  std::optional<std::string> joined;
  for (GMimeObject* part : body) {
    if (auto piece = html_of_part(message, part)) joined = joined.value_or("") + *piece;
  }
  return joined;
}

struct InlineImage {
  std::string key;   // lower-case content id
  std::string type;  // "image/…"
  std::string bytes;
};

// The image parts that may be shown inline, in the parser's order; a later
// part with the same content id replaces an earlier one.
std::vector<InlineImage> inline_image_parts(const mime::ParsedMessage& message) {
  std::vector<InlineImage> images;
  for (GMimeObject* part : message.attachments()) {
    const bool shown_in_body = in_html_body(message, part);
    const std::string content_id = cleaned_header(part, "Content-ID", Occurrence::first);
    if (content_id.empty() && !shown_in_body) continue;
    std::string type = content_type_text(part);
    if (!type.starts_with("image/") || !GMIME_IS_PART(part)) continue;
    std::string bytes = mime::decoded_bytes(GMIME_PART(part));
    if (bytes.size() > kMaxInlineImage) continue;
    std::string key = body_image_key(message, part);
    std::erase_if(images, [&key](const InlineImage& image) { return image.key == key; });
    images.push_back({std::move(key), std::move(type), std::move(bytes)});
  }
  return images;
}

// At least as many as the img elements the sanitiser can meet: the HTML
// parser makes one only from a tag that starts "<img" or "<image", in any case.
std::size_t image_tag_bound(std::string_view html) {
  std::size_t count = 0;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (ascii_lower(html.substr(at + 1, 2)) == "im") ++count;
  }
  return count;
}

// How many times the sanitiser puts each image into the HTML: one pass with a
// short marker for each image, then the markers counted. Text in the message
// that looks like a marker can only make its own images count more.
std::vector<std::size_t> image_uses(std::string_view html, const std::vector<InlineImage>& images,
                                    const RenderOptions& options) {
  RenderOptions probe = options;
  std::vector<std::string> markers;
  for (std::size_t i = 0; i < images.size(); ++i) {
    markers.push_back("tovra-inline-image-" + std::to_string(i) + ".");
    probe.inline_images[images[i].key] = markers.back();
  }
  const std::string written = sanitize_html(html, probe).html;
  std::vector<std::size_t> uses;
  for (const std::string& marker : markers) {
    std::size_t count = 0;
    for (auto at = written.find(marker); at != std::string::npos; at = written.find(marker, at + marker.size())) {
      ++count;
    }
    uses.push_back(count);
  }
  return uses;
}

// cid: images carried by the message become data: URLs the sanitiser can use,
// within the per-image and the per-message caps.
void add_inline_images(const mime::ParsedMessage& message, std::string_view html, RenderOptions& options) {
  const std::vector<InlineImage> images = inline_image_parts(message);
  if (images.empty()) return;
  std::size_t all_bytes = 0;
  for (const InlineImage& image : images) all_bytes += image.bytes.size();
  std::vector<std::size_t> uses;
  // Most messages cannot reach the cap even if every image tag used every
  // image; only the others pay for counting the real uses.
  if (all_bytes * image_tag_bound(html) > kMaxInlineImagesTotal) uses = image_uses(html, images, options);
  std::size_t total = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const InlineImage& image = images[i];
    if (!uses.empty()) {
      const std::size_t cost = image.bytes.size() * uses[i];
      if (total + cost > kMaxInlineImagesTotal) continue;
      total += cost;
    }
    options.inline_images[image.key] = "data:" + image.type + ";base64," + base64_encode(image.bytes);
  }
}

std::string invitation_of(const mime::ParsedMessage& message) {
  for (GMimeObject* part : message.parts()) {
    if (content_type_text(part) != "text/calendar") continue;
    return GMIME_IS_PART(part) ? part_text(part) : "";
  }
  return "";
}

// Longer than any list's unsubscribe address and than the web addresses
// browsers and servers commonly take.
constexpr std::size_t kMaxUnsubscribeBytes = 2000;

// The target offered as "Unsubscribe": one longer than any list gives is
// not offered at all, for a cut one leads elsewhere.
std::string unsubscribe_target(GMimeObject* top) {
  auto value = header_text(top, "List-Unsubscribe", Occurrence::last);
  if (!value) return "";
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= value->size()) {
    std::size_t comma = value->find(',', start);
    if (comma == std::string::npos) comma = value->size();
    std::string piece = mime::clean_message_id(std::string_view(*value).substr(start, comma - start));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    start = comma + 1;
  }
  std::erase_if(pieces, [](const std::string& piece) { return piece.size() > kMaxUnsubscribeBytes; });
  for (const auto& piece : pieces) {
    if (piece.starts_with("https://")) return piece;
  }
  for (const auto& piece : pieces) {
    if (piece.starts_with("mailto:")) return piece;
  }
  return "";
}

std::vector<std::string> cleaned_ids(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  for (const std::string& id : mime::message_id_list(value)) out.push_back(mime::clean_message_id(id));
  return out;
}

}  // namespace

std::string preview_of(std::string_view text) {
  // Words are gathered only until there are surely more characters than are
  // shown (none takes more than four bytes): a text can be tens of megabytes.
  constexpr std::size_t kEnoughBytes = 4 * (kPreviewChars + 1);
  std::string joined;
  std::size_t word_start = std::string_view::npos;
  const auto add_word = [&](std::size_t end) {
    if (!joined.empty()) joined += ' ';
    joined += text.substr(word_start, end - word_start);
    word_start = std::string_view::npos;
  };
  for (std::size_t at = 0; at < text.size() && joined.size() <= kEnoughBytes;) {
    std::size_t length = 0;
    const bool blank = is_unicode_white_space(decode_utf8(text, at, length));
    if (blank && word_start != std::string_view::npos) add_word(at);
    else if (!blank && word_start == std::string_view::npos) word_start = at;
    at += length;
  }
  if (word_start != std::string_view::npos) add_word(text.size());
  if (utf8_length(joined) <= kPreviewChars) return joined;
  // The joined text has single blanks only, so at most one trails the cut.
  std::string_view cut = utf8_prefix(joined, kPreviewChars);
  if (cut.ends_with(' ')) cut.remove_suffix(1);
  return std::string(cut) + "…";
}

namespace {

// A parameter as GMime reads it, but with encoded words read one by one as
// in every other header, and RFC 2231's sets read by the same label table.
std::string name_parameter(GMimeObject* part, std::string_view header, std::string_view parameter,
                           const char* gmime_value) {
  if (auto raw = mime::raw_header(part, header, Occurrence::first)) {
    if (auto encoded = mime::encoded_parameter(*raw, parameter)) {
      return charset_to_utf8(encoded->charset, encoded->bytes).value_or(to_valid_utf8(encoded->bytes));
    }
    std::optional<std::string> written = mime::written_parameter(*raw, parameter);
    if (written && written->find("=?") != std::string::npos) return mime::decode_header_value(*written);
  }
  return gmime_value ? gmime_value : "";
}

}  // namespace

std::string attachment_file_name(GMimeObject* part, std::uint32_t index, std::string_view mime_type) {
  std::string filename(trim(name_parameter(part, "Content-Disposition", "filename",
                                           g_mime_object_get_content_disposition_parameter(part, "filename"))));
  if (!filename.empty()) return filename;
  std::string name(trim(name_parameter(part, "Content-Type", "name",
                                       g_mime_object_get_content_type_parameter(part, "name"))));
  if (!name.empty()) return name;
  return fallback_attachment_name(index, mime_type);
}

std::optional<AttachmentInfo> next_attachment(AttachmentCursor& cursor) {
  const auto& attachments = cursor.message->attachments();
  if (cursor.position >= attachments.size()) return std::nullopt;
  GMimeObject* part = attachments[cursor.position++];
  AttachmentInfo info;
  info.index = cursor.produced++;
  const std::string type = content_type_text(part);
  info.mime = type.empty() ? "application/octet-stream" : type;
  info.content_id = cleaned_header(part, "Content-ID", Occurrence::first);
  std::string disposition;
  if (auto header = header_text(part, "Content-Disposition", Occurrence::first)) {
    std::string_view word = trim(*header);
    word = word.substr(0, word.find(';'));
    disposition = ascii_lower(trim(word));
  }
  info.name = bound_shown_text(attachment_file_name(part, info.index, info.mime));
  if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    info.size = inner ? mime::written_bytes(GMIME_OBJECT(inner)).size() : 0;
  } else if (GMIME_IS_PART(part)) {
    info.size = mime::decoded_bytes(GMIME_PART(part)).size();
  }
  info.is_inline = disposition == "inline" || (disposition.empty() && !info.content_id.empty());
  return info;
}

std::vector<AttachmentInfo> list_attachments(const mime::ParsedMessage& message) {
  std::vector<AttachmentInfo> out;
  AttachmentCursor cursor{&message};
  while (auto info = next_attachment(cursor)) out.push_back(std::move(*info));
  return out;
}

namespace {

// The contacts of an address header bounded for showing, names and
// addresses alike: an address cut short is refused when sent to.
std::vector<MessageContact> shown_address_list(const std::optional<std::string>& raw_value,
                                               mime::NameOnly name_only = mime::NameOnly::skipped) {
  std::vector<MessageContact> contacts = mime::address_list(raw_value, name_only);
  for (MessageContact& contact : contacts) {
    contact.name = bound_shown_text(contact.name);
    contact.address = bound_shown_address(contact.address);
  }
  return contacts;
}

}  // namespace

Envelope summarize_headers(const HeaderLookup& headers) {
  Envelope envelope;
  auto from = shown_address_list(headers.raw("From"), mime::NameOnly::kept);
  if (!from.empty()) envelope.from = from.front();
  auto message_id = headers.text("Message-ID");
  envelope.message_id = message_id ? mime::clean_message_id(*message_id) : "";
  if (auto subject = headers.text("Subject")) envelope.subject = bound_shown_text(trim(*subject));
  envelope.to = shown_address_list(headers.raw("To"));
  envelope.date = mime::header_date(headers.text("Date")).value_or(0);
  auto references = mime::message_id_list(headers.text("References"));
  auto in_reply_to = mime::message_id_list(headers.text("In-Reply-To"));
  if (!references.empty()) envelope.thread_id = mime::clean_message_id(references.front());
  else if (!in_reply_to.empty()) envelope.thread_id = mime::clean_message_id(in_reply_to.front());
  else envelope.thread_id = envelope.message_id;
  return envelope;
}

Envelope summarize_message(const mime::ParsedMessage& message) {
  GMimeObject* top = message.top();
  return summarize_headers({[top](std::string_view name) { return mime::raw_header(top, name); },
                            [top](std::string_view name) { return header_text(top, name); }});
}

namespace {

// Everything of a message's view but its bodies.
MessageView view_without_bodies(const mime::ParsedMessage& message) {
  MessageView view;
  view.attachments = list_attachments(message);
  view.envelope = summarize_message(message);
  for (const AttachmentInfo& info : view.attachments) {
    if (!info.is_inline) view.envelope.has_attachments = true;
  }
  GMimeObject* top = message.top();
  view.cc = shown_address_list(mime::raw_header(top, "Cc"));
  view.bcc = shown_address_list(mime::raw_header(top, "Bcc"));
  view.reply_to = shown_address_list(mime::raw_header(top, "Reply-To"));
  // Each list as far as a reply to all addresses, the rest counted.
  view.envelope.to_more = bound_recipients(view.envelope.to, kMaxMessageRecipients);
  view.cc_more = bound_recipients(view.cc, kMaxMessageRecipients);
  view.bcc_more = bound_recipients(view.bcc, kMaxMessageRecipients);
  view.reply_to_more = bound_recipients(view.reply_to, kMaxMessageRecipients);
  auto in_reply_to = cleaned_ids(header_text(top, "In-Reply-To"));
  view.in_reply_to = in_reply_to.empty() ? "" : in_reply_to.front();
  view.references = cleaned_ids(header_text(top, "References"));
  view.invitation = invitation_of(message);
  view.unsubscribe = unsubscribe_target(top);
  return view;
}

}  // namespace

namespace {

// A body of one HTML part, which gives both the HTML and, made from it, the
// text: decoded once, not once for each.
bool is_html_only(const mime::ParsedMessage& message) {
  const auto& text = message.text_bodies();
  const auto& html = message.html_bodies();
  return is_single_text(text) && html.size() == 1 && text.front() == html.front() &&
         content_type_text(html.front()) == "text/html";
}

// A body of one plain-text part with more lines than the page is given
// elements: the parser offers it as HTML too, each line ended by a line
// break, which the sanitiser would find too complex after reading all of
// it. It is shown as the text it is, in blocks the page adds as it goes.
bool is_long_plain_text(const mime::ParsedMessage& message, std::string_view text) {
  const auto& body = message.text_bodies();
  const auto& html = message.html_bodies();
  if (!is_single_text(body) || html.size() != 1 || body.front() != html.front()) return false;
  const std::string type = content_type_text(body.front());
  return (type == "text/plain" || type.empty()) &&
         static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= kMaxShownElements;
}

MessageView render_parsed(std::optional<mime::ParsedMessage> parsed, const RenderOptions& options) {
  if (!parsed) return unreadable_view();
  MessageView view = view_without_bodies(*parsed);
  const bool html_only = is_html_only(*parsed);
  std::string text = html_only ? "" : text_candidate(*parsed);
  const std::optional<std::string> html =
      is_long_plain_text(*parsed, text) ? std::nullopt : html_candidate(*parsed);
  const bool shows_html = html && !is_blank(*html);
  RenderOptions effective = options;
  if (shows_html) add_inline_images(*parsed, *html, effective);
  // The parsed message holds a copy of the whole message, which showing the
  // bodies no longer needs: a long body is sanitised without it.
  parsed.reset();
  if (html_only && html) text = html_to_text(*html);

  if (shows_html) {
    SanitizedHtml safe = sanitize_html(*html, effective);
    view.html = std::move(safe.html);
    view.blocked_images = safe.blocked_images;
    view.image_pixels = safe.image_pixels;
    view.shown_as_text = safe.too_complex;
    view.text = !is_blank(text) ? std::move(text) : html_to_text(*html);
  } else {
    view.html = plain_text_to_html(text);
    view.shown_as_text = true;  // no body the parser could give as HTML
    view.text = !is_blank(text) ? std::move(text) : (html ? html_to_text(*html) : "");
  }
  // The text is laid out by the page and quoted in replies.
  view.text = bound_text_lines(view.text);
  view.envelope.preview = preview_of(view.text);
  return view;
}

}  // namespace

MessageView render_message(std::string_view raw, const RenderOptions& options) {
  return render_parsed(mime::ParsedMessage::parse(raw), options);
}

MessageView render_owned_message(std::string&& raw, const RenderOptions& options) {
  std::optional<mime::ParsedMessage> parsed = mime::ParsedMessage::parse(raw);
  // The parser keeps a copy of its own.
  std::string().swap(raw);
  return render_parsed(std::move(parsed), options);
}

}  // namespace tovra
