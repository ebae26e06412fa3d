#include "message/compose/compose.hpp"

#include <chrono>
#include <filesystem>

#include "common/english_time.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "message/mime/gmime.hpp"
#include "message/mime/written_header.hpp"
#include "sanitize/conversions.hpp"
#include "sanitize/readable_style.hpp"
#include "store/regular_file.hpp"

namespace tovra {
namespace {

using mime::GPtr;

bool blank(std::string_view text) { return is_blank(text); }

// Joins the present pieces with one line feed: the body, then the signature
// and the quotation in the account's order.
std::string assemble(std::string body, std::string signature, std::string quotation, bool above_quote) {
  std::string out = std::move(body);
  auto add = [&out](const std::string& piece) {
    if (piece.empty()) return;
    out += "\n";
    out += piece;
  };
  if (above_quote) {
    add(signature);
    add(quotation);
  } else {
    add(quotation);
    add(signature);
  }
  return out;
}

std::string html_body(const Account& account, const Draft& draft) {
  std::string body;
  if (!blank(draft.body_html)) {
    body = draft.body_html;
  } else {
    for (char c : escape_html(draft.body_text)) {
      if (c == '\n') body += "<br>";
      else body += c;
    }
  }
  std::string signature;
  if (signature_applies(account, draft.in_reply_to)) {
    signature = "<div class=\"mail-signature\" data-account=\"" + escape_html(account.email) + "\">" +
                signature_html(account.signature) + "</div>";
  }
  // The quotation is the page's sanitised HTML, its remote style images held
  // for the page's budget; those who receive it see them as written.
  std::string quotation = blank(draft.quoted_html) ? "" : release_held_declarations(draft.quoted_html);
  return assemble(std::move(body), std::move(signature), std::move(quotation), account.signature.above_quote);
}

std::string text_body(const Account& account, const Draft& draft) {
  std::string body = !blank(draft.body_text) ? draft.body_text : html_to_text(draft.body_html);
  std::string signature;
  if (signature_applies(account, draft.in_reply_to)) {
    const Signature& s = account.signature;
    std::string text = !blank(s.text) ? s.text : html_to_text(s.html);
    signature = "\n-- \n" + std::string(trim(text));
  }
  std::string quotation = blank(draft.quoted_text) ? "" : draft.quoted_text;
  return assemble(std::move(body), std::move(signature), std::move(quotation), account.signature.above_quote);
}

std::string message_id_for(const Account& account, std::int64_t now_unix_nanos) {
  const std::string& email = account.email;
  auto at = email.rfind('@');
  std::string domain = at == std::string::npos ? email : email.substr(at + 1);
  return std::to_string(now_unix_nanos < 0 ? 0 : now_unix_nanos) + ".tovramail@" + domain;
}

GMimeDataWrapper* wrap_bytes(std::string_view bytes) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  return g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT);
}

// A UTF-8 text part; GMime would otherwise guess a charset and re-encode.
GMimeObject* text_part(const char* subtype, const std::string& text) {
  GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
  GPtr<GMimeDataWrapper> content(wrap_bytes(text));
  g_mime_part_set_content(GMIME_PART(part), content.get());
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
  g_mime_part_set_content_encoding(
      GMIME_PART(part), g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
  return GMIME_OBJECT(part);
}

std::string attachment_name(const DraftAttachment& attachment) {
  if (!blank(attachment.name)) return attachment.name;
  std::string last = std::filesystem::path(attachment.path).filename().string();
  if (!last.empty() && check_utf8(last).ok()) return last;
  return "attachment";
}

// The builder writes a short ASCII parameter as it is, so a line break in a
// file name would end the part's header line; as encoded words it cannot, and
// readers decode it back to the same name. Only such names take that form.
std::string filename_parameter(const std::string& name) {
  if (!has_control_character(name)) return name;
  char* encoded = g_mime_utils_header_encode_text(nullptr, name.c_str(), "utf-8");
  std::string out = encoded ? encoded : "";
  g_free(encoded);
  return out;
}

Result<GMimeObject*> attachment_part(const DraftAttachment& attachment) {
  auto bytes = read_existing_regular_file(attachment.path);
  if (!bytes) return std::move(bytes).take_error();

  const std::string name = attachment_name(attachment);
  const std::string type = !blank(attachment.mime) ? attachment.mime : attachment_type_for_name(name);
  GMimePart* part = g_mime_part_new();
  GPtr<GMimeContentType> content_type(g_mime_content_type_parse(nullptr, type.c_str()));
  g_mime_object_set_content_type(GMIME_OBJECT(part), content_type.get());
  GPtr<GMimeContentDisposition> disposition(g_mime_content_disposition_new());
  g_mime_content_disposition_set_disposition(disposition.get(), GMIME_DISPOSITION_ATTACHMENT);
  g_mime_content_disposition_set_parameter(disposition.get(), "filename", filename_parameter(name).c_str());
  // The header is written when it is set on the part, so a non-ASCII name
  // takes its encoded form here; the write options come too late. Encoded
  // words inside a quoted parameter are not MIME and strict readers show them
  // as they are: RFC 2231 (filename*=UTF-8''…, in numbered pieces when long)
  // is what they read. The charset is named, or the builder picks Latin-1.
  GMimeParamList* parameters = g_mime_content_disposition_get_parameters(disposition.get());
  if (GMimeParam* filename = g_mime_param_list_get_parameter(parameters, "filename")) {
    if (has_control_character(name)) {
      g_mime_param_set_encoding_method(filename, GMIME_PARAM_ENCODING_METHOD_RFC2047);
    } else {
      g_mime_param_set_encoding_method(filename, GMIME_PARAM_ENCODING_METHOD_RFC2231);
      g_mime_param_set_charset(filename, "UTF-8");
    }
  }
  g_mime_object_set_content_disposition(GMIME_OBJECT(part), disposition.get());
  GPtr<GMimeDataWrapper> content(wrap_bytes(*bytes));
  g_mime_part_set_content(part, content.get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return GMIME_OBJECT(part);
}

// The builder writes addresses as they are, so one holding a line break could
// add a header of its own: refused with the sentence of the draft check.
Status check_address(std::string_view address) {
  if (!has_control_character(address)) return {};
  return fail("could not build the message: \"" + printable(address) +
              "\" can't be used as an email address: it contains a line break, tab or other control character.");
}

Status check_addresses(const Account& account, const Draft& draft) {
  // The account's address as stored: Message-ID and Disposition-Notification-To use it untrimmed.
  if (Status status = check_address(account.email); !status) return status;
  for (const auto* list : {&draft.to, &draft.cc, &draft.bcc}) {
    for (const MessageContact& contact : *list) {
      if (Status status = check_address(trim(contact.address)); !status) return status;
    }
  }
  return {};
}

// A message id goes into In-Reply-To and References as written; CR, LF and
// NUL could only end the header line, so they are left out.
std::string message_id_value(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  }
  return "<" + out + ">";
}

void set_boundary(GMimeMultipart* multipart, const BoundaryMaker& boundaries) {
  if (boundaries) g_mime_multipart_set_boundary(multipart, boundaries().c_str());
}

// A header whose value after the colon is written exactly as given, its
// leading blank and folds included.
void append_written_header(GMimeObject* object, const char* name, const std::string& written) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  g_mime_header_list_append(headers, name, written.c_str(), nullptr);
  GMimeHeader* header = g_mime_header_list_get_header_at(headers, g_mime_header_list_get_count(headers) - 1);
  g_mime_header_set_raw_value(header, (written + "\n").c_str());
}

// A header whose value is written exactly as given (no encoded words).
void append_raw_header(GMimeObject* object, const char* name, const std::string& value) {
  append_written_header(object, name, " " + value);
}

// GMime writes a text without blanks as one encoded word however long, so
// subjects and names are written here.
void append_address_header(GMimeObject* object, const char* name, const std::vector<MessageContact>& contacts) {
  if (contacts.empty()) return;
  append_written_header(object, name, mime::written_address_value(name, to_mime_addresses(contacts)));
}

}  // namespace

std::vector<std::string> collect_recipients(const Draft& draft) {
  std::vector<std::string> out;
  for (const auto* list : {&draft.to, &draft.cc, &draft.bcc}) {
    for (const MessageContact& contact : *list) {
      std::string address(trim(contact.address));
      if (!address.empty()) out.push_back(std::move(address));
    }
  }
  return out;
}

bool signature_is_empty(const Signature& signature) { return blank(signature.html) && blank(signature.text); }

bool signature_applies(const Account& account, std::string_view in_reply_to) {
  return signature_applies_to(account, !blank(in_reply_to));
}

bool signature_applies_to(const Account& account, bool is_reply) {
  if (signature_is_empty(account.signature)) return false;
  return is_reply ? account.signature.on_reply : account.signature.on_new;
}

std::string signature_html(const Signature& signature) {
  return !blank(signature.html) ? signature.html : escape_html(signature.text);
}

std::vector<MessageContact> to_mime_addresses(const std::vector<MessageContact>& contacts) {
  std::vector<MessageContact> out;
  out.reserve(contacts.size());
  for (const MessageContact& contact : contacts) {
    out.push_back({std::string(trim(contact.name)), std::string(trim(contact.address))});
  }
  return out;
}

std::string reply_subject(std::string_view subject) {
  std::string trimmed(trim(subject));
  if (trimmed.size() >= 3 && ascii_lower(trimmed.substr(0, 3)) == "re:") return trimmed;
  return "Re: " + trimmed;
}

std::string reply_attribution(std::int64_t date, const MessageContact& from) {
  const std::string sender = contact_display_text(from);
  constexpr std::int64_t kEarliest = -377705023201;
  constexpr std::int64_t kLatest = 253402207200;
  std::optional<std::tm> local;
  if (date >= kEarliest && date <= kLatest) {
    local = local_time(date);
    if (!local) local = utc_time(date);
  }
  if (!local) return "On " + sender + " wrote:";
  return "On " + format_english(*local, "%a, %-d %b %Y at %H:%M") + ", " + sender + " wrote:";
}

std::string attachment_type_for_name(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"log", "text/plain"},
      {"md", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ics", "text/calendar"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"tgz", "application/gzip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
  };
  auto dot = name.rfind('.');
  const std::string extension = ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

namespace {

// Every attachment read into a part; an unreadable file ends the composition
// before anything is built.
Result<std::vector<GPtr<GMimeObject>>> attachment_parts(const Draft& draft) {
  std::vector<GPtr<GMimeObject>> parts;
  for (const DraftAttachment& attachment : draft.attachments) {
    auto part = attachment_part(attachment);
    if (!part) return std::move(part).take_error();
    parts.emplace_back(*part);
  }
  return parts;
}

void add_headers(GMimeMessage* message, const Account& account, const Draft& draft, const std::string& message_id,
                 std::int64_t now_unix_nanos) {
  GMimeObject* top = GMIME_OBJECT(message);
  append_raw_header(top, "Message-ID", "<" + message_id + ">");
  append_address_header(top, "From", {{account.display_name, account.email}});
  append_written_header(top, "Subject", mime::written_text_value("Subject", trim(draft.subject)));
  append_raw_header(top, "X-Mailer", "Tovra Email");
  append_address_header(top, "To", draft.to);
  append_address_header(top, "Cc", draft.cc);
  append_address_header(top, "Bcc", draft.bcc);
  if (!blank(draft.in_reply_to)) {
    append_raw_header(top, "In-Reply-To", message_id_value(draft.in_reply_to));
    if (!draft.references.empty()) {
      std::string references;
      for (const std::string& reference : draft.references) {
        if (!references.empty()) references += ' ';
        references += message_id_value(reference);
      }
      g_mime_object_append_header(top, "References", references.c_str(), nullptr);
    }
  }
  if (draft.request_receipt) append_raw_header(top, "Disposition-Notification-To", account.email);
  append_raw_header(top, "Date", rfc5322_date_utc(now_unix_nanos / 1'000'000'000));
  append_raw_header(top, "MIME-Version", "1.0");
}

// The text as plain and HTML alternatives, inside a mixed part with the
// attachments when there are any.
void set_body(GMimeMessage* message, const Account& account, const Draft& draft,
              const std::vector<GPtr<GMimeObject>>& attachments, const BoundaryMaker& boundaries) {
  GPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
  set_boundary(alternative.get(), boundaries);
  GPtr<GMimeObject> plain(text_part("plain", text_body(account, draft)));
  GPtr<GMimeObject> html(text_part("html", html_body(account, draft)));
  g_mime_multipart_add(alternative.get(), plain.get());
  g_mime_multipart_add(alternative.get(), html.get());
  if (attachments.empty()) {
    g_mime_message_set_mime_part(message, GMIME_OBJECT(alternative.get()));
    return;
  }
  GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
  set_boundary(mixed.get(), boundaries);
  g_mime_multipart_add(mixed.get(), GMIME_OBJECT(alternative.get()));
  for (const auto& attachment : attachments) g_mime_multipart_add(mixed.get(), attachment.get());
  g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed.get()));
}

// The message as it goes on the wire: CRLF line ends, parameters encoded as
// RFC 2047 words.
Result<std::string> wire_bytes(GMimeObject* top) {
  GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  g_mime_format_options_set_param_encoding_method(options, GMIME_PARAM_ENCODING_METHOD_RFC2047);
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  ssize_t written = g_mime_object_write_to_stream(top, options, out.get());
  g_mime_format_options_free(options);
  if (written < 0) return fail("could not build the message: the MIME writer failed");
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace

Result<ComposedMessage> compose_message(const Account& account, const Draft& draft) {
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return compose_message_at(account, draft, now.count());
}

Result<ComposedMessage> compose_message_at(const Account& account, const Draft& draft, std::int64_t now_unix_nanos,
                                           const BoundaryMaker& boundaries) {
  mime::ensure_gmime();
  if (Status addresses = check_addresses(account, draft); !addresses) return std::move(addresses).take_error();
  const std::string message_id = message_id_for(account, now_unix_nanos);
  auto attachments = attachment_parts(draft);
  if (!attachments) return std::move(attachments).take_error();

  GPtr<GMimeMessage> message(g_mime_message_new(FALSE));
  add_headers(message.get(), account, draft, message_id, now_unix_nanos);
  set_body(message.get(), account, draft, *attachments, boundaries);
  auto bytes = wire_bytes(GMIME_OBJECT(message.get()));
  if (!bytes) return std::move(bytes).take_error();
  return ComposedMessage{std::move(bytes).value(), message_id};
}

}  // namespace tovra
