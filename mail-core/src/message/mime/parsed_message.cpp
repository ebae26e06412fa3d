#include "message/mime/parsed_message.hpp"

#include "common/text.hpp"
#include "message/mime/gmime.hpp"
#include "message/mime/header_block.hpp"

namespace tovra::mime {
namespace {

bool is_inline_media(const std::string& type) {
  return type.starts_with("image/") || type.starts_with("audio/") || type.starts_with("video/");
}

std::string disposition_of(GMimeObject* part) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  if (!disposition) return "";
  const char* word = g_mime_content_disposition_get_disposition(disposition);
  return ascii_lower(word ? word : "");
}

bool has_name(GMimeObject* part) {
  if (!GMIME_IS_PART(part)) return false;
  const char* name = g_mime_part_get_filename(GMIME_PART(part));
  return name && *name;
}

// Adds the part to a body list in place of what earlier alternatives of the
// same group added to it.
void keep_latest(std::vector<GMimeObject*>& body, long length_before, GMimeObject* part) {
  body.resize(static_cast<std::size_t>(length_before));
  body.push_back(part);
}

// The body-structure walk of RFC 8621 section 4.1.4, over GMime's tree.
void parse_structure(const std::vector<GMimeObject*>& parts, const std::string& multipart_type,
                     bool in_alternative, std::vector<GMimeObject*>* html_body,
                     std::vector<GMimeObject*>* text_body, std::vector<GMimeObject*>& attachments) {
  const long text_length = text_body ? static_cast<long>(text_body->size()) : -1;
  const long html_length = html_body ? static_cast<long>(html_body->size()) : -1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    GMimeObject* part = parts[i];
    const std::string type = content_type_text(part).empty() ? "text/plain" : content_type_text(part);
    const bool is_multipart = GMIME_IS_MULTIPART(part);
    const bool is_inline =
        disposition_of(part) != "attachment" &&
        (type == "text/plain" || type == "text/html" || is_inline_media(type)) &&
        (i == 0 || (multipart_type != "related" && (is_inline_media(type) || !has_name(part))));
    if (is_multipart) {
      GMimeMultipart* multipart = GMIME_MULTIPART(part);
      std::vector<GMimeObject*> children;
      for (int k = 0; k < g_mime_multipart_get_count(multipart); ++k) {
        children.push_back(g_mime_multipart_get_part(multipart, k));
      }
      const std::string sub_type = type.substr(type.find('/') + 1);
      parse_structure(children, sub_type, in_alternative || sub_type == "alternative", html_body, text_body,
                      attachments);
    } else if (is_inline) {
      if (multipart_type == "alternative") {
        // A list ruled out further up (alternative inside alternative) stays
        // out. Of two alternatives of one type the later one is the sender's
        // preferred and the only one shown.
        if (type == "text/plain") {
          if (text_body) keep_latest(*text_body, text_length, part);
        } else if (type == "text/html") {
          if (html_body) keep_latest(*html_body, html_length, part);
        } else {
          attachments.push_back(part);
        }
        continue;
      }
      if (in_alternative) {
        if (type == "text/plain") html_body = nullptr;
        if (type == "text/html") text_body = nullptr;
      }
      if (text_body) text_body->push_back(part);
      if (html_body) html_body->push_back(part);
      // Media shown inside the body (a photo between two texts) is listed too,
      // so it can always be saved.
      if (is_inline_media(type)) attachments.push_back(part);
    } else {
      attachments.push_back(part);
    }
  }
  if (multipart_type == "alternative" && text_body && html_body) {
    const long text_now = static_cast<long>(text_body->size());
    const long html_now = static_cast<long>(html_body->size());
    if (text_length == text_now && html_length != html_now) {
      for (long k = html_length; k < html_now; ++k) text_body->push_back((*html_body)[k]);
    }
    if (html_length == html_now && text_length != text_now) {
      for (long k = text_length; k < text_now; ++k) html_body->push_back((*text_body)[k]);
    }
  }
}

void collect_leaves(GMimeObject* object, std::vector<GMimeObject*>& out) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int k = 0; k < g_mime_multipart_get_count(multipart); ++k) {
      collect_leaves(g_mime_multipart_get_part(multipart, k), out);
    }
    return;
  }
  out.push_back(object);
}

// The type as written, up to its parameters.
std::string_view first_token(std::string_view value) { return value.substr(0, value.find(';')); }

}  // namespace

std::string content_type_text(GMimeObject* object) {
  if (!g_mime_object_get_header(object, "Content-Type")) {
    // The parser gives a part of a multipart/digest without a Content-Type
    // the type message/rfc822 (RFC 2046 section 5.1.5).
    return GMIME_IS_MESSAGE_PART(object) ? "message/rfc822" : "";
  }
  // "text" alone has no subtype, which the parser answers with
  // application/octet-stream; readers take such a part as plain text, the
  // type an invalid Content-Type falls back to.
  if (ascii_lower(trim(first_token(g_mime_object_get_header(object, "Content-Type")))) == "text") return "text/plain";
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!type) return "";
  const char* major = g_mime_content_type_get_media_type(type);
  const char* minor = g_mime_content_type_get_media_subtype(type);
  std::string text = ascii_lower(major ? major : "");
  if (minor && *minor) text += "/" + ascii_lower(minor);
  return text;
}

std::optional<ParsedMessage> ParsedMessage::parse(std::string_view raw) {
  ensure_gmime();
  raw = without_leading_continuations(raw);
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GMimeMessage* message = g_mime_parser_construct_message(parser.get(), nullptr);
  if (!message) return std::nullopt;
  if (!g_mime_message_get_mime_part(message)) {
    g_object_unref(message);
    return std::nullopt;
  }
  return ParsedMessage(message);
}

ParsedMessage::ParsedMessage(GMimeMessage* message) : message_(message) {
  GMimeObject* root = g_mime_message_get_mime_part(message_);
  parse_structure({root}, "mixed", false, &html_bodies_, &text_bodies_, attachments_);
  collect_leaves(root, parts_);
}

ParsedMessage::ParsedMessage(ParsedMessage&& other) noexcept
    : message_(other.message_),
      text_bodies_(std::move(other.text_bodies_)),
      html_bodies_(std::move(other.html_bodies_)),
      attachments_(std::move(other.attachments_)),
      parts_(std::move(other.parts_)) {
  other.message_ = nullptr;
}

ParsedMessage& ParsedMessage::operator=(ParsedMessage&& other) noexcept {
  if (this != &other) {
    if (message_) g_object_unref(message_);
    message_ = other.message_;
    other.message_ = nullptr;
    text_bodies_ = std::move(other.text_bodies_);
    html_bodies_ = std::move(other.html_bodies_);
    attachments_ = std::move(other.attachments_);
    parts_ = std::move(other.parts_);
  }
  return *this;
}

ParsedMessage::~ParsedMessage() {
  if (message_) g_object_unref(message_);
}

GMimeObject* ParsedMessage::top() const { return GMIME_OBJECT(message_); }

}  // namespace tovra::mime
