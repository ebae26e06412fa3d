#pragma once
// A received message parsed into its MIME tree, with the body choice of
// RFC 8621 (section 4.1.4): the text bodies, the HTML bodies and the
// attachments.

#include <optional>
#include <string_view>
#include <vector>

typedef struct _GMimeMessage GMimeMessage;
typedef struct _GMimeObject GMimeObject;

namespace tovra::mime {

class ParsedMessage {
 public:
  // None when the bytes do not form a message at all.
  static std::optional<ParsedMessage> parse(std::string_view raw);

  ParsedMessage(ParsedMessage&& other) noexcept;
  ParsedMessage& operator=(ParsedMessage&& other) noexcept;
  ParsedMessage(const ParsedMessage&) = delete;
  ParsedMessage& operator=(const ParsedMessage&) = delete;
  ~ParsedMessage();

  GMimeMessage* message() const { return message_; }
  // The message's own headers.
  GMimeObject* top() const;

  // Leaf parts chosen as text bodies: text/plain, or text/html where no
  // plain alternative exists (and inline media in mixed content).
  const std::vector<GMimeObject*>& text_bodies() const { return text_bodies_; }
  // Leaf parts chosen as HTML bodies: text/html, or text/plain where no HTML
  // alternative exists.
  const std::vector<GMimeObject*>& html_bodies() const { return html_bodies_; }
  // Every other leaf part, inline images of related groups included, and
  // media that the body lists show in place.
  const std::vector<GMimeObject*>& attachments() const { return attachments_; }
  // Every leaf part (attached messages count as one) in message order.
  const std::vector<GMimeObject*>& parts() const { return parts_; }

 private:
  explicit ParsedMessage(GMimeMessage* message);
  GMimeMessage* message_ = nullptr;
  std::vector<GMimeObject*> text_bodies_, html_bodies_, attachments_, parts_;
};

// "type/subtype" in lower case; "type" alone without subtype; empty without
// a Content-Type, except "message/rfc822" for a digest's part without one.
std::string content_type_text(GMimeObject* object);

}  // namespace tovra::mime
