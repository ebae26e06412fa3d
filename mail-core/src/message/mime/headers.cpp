#include "message/mime/headers.hpp"

#include <strings.h>

#include "common/text.hpp"
#include "message/mime/gmime.hpp"
#include "message/mime/plain_addresses.hpp"
#include "message/mime/plain_date.hpp"

namespace tovra::mime {
namespace {

GMimeHeader* find_header(GMimeObject* object, std::string_view name, Occurrence which) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  const std::string wanted(name);
  GMimeHeader* found = nullptr;
  const int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    if (strcasecmp(g_mime_header_get_name(header), wanted.c_str()) == 0) {
      found = header;
      if (which == Occurrence::first) break;
    }
  }
  return found;
}

void collect_addresses(InternetAddressList* list, std::vector<MessageContact>& out) {
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      collect_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
      continue;
    }
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    std::string trimmed_address(trim(addr ? addr : ""));
    if (trimmed_address.empty()) continue;
    const char* name = internet_address_get_name(address);
    out.push_back({std::string(trim(name ? name : "")), std::move(trimmed_address)});
  }
}

}  // namespace

std::optional<std::string> header_text(GMimeObject* object, std::string_view name, Occurrence which) {
  GMimeHeader* header = find_header(object, name, which);
  if (!header) return std::nullopt;
  const char* value = g_mime_header_get_value(header);
  return std::string(value ? value : "");
}

std::optional<std::string> raw_header(GMimeObject* object, std::string_view name, Occurrence which) {
  GMimeHeader* header = find_header(object, name, which);
  if (!header) return std::nullopt;
  const char* value = g_mime_header_get_raw_value(header);
  return std::string(value ? value : "");
}

namespace {

bool is_folding_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Printable ASCII, blanks and line breaks, and no encoded word: such a value
// decodes to itself once unfolded, exactly as GMime gives it.
bool decodes_to_itself(std::string_view value) {
  for (char c : value) {
    if ((c < 0x20 || c > 0x7e) && !is_folding_blank(c)) return false;
  }
  return value.find("=?") == std::string_view::npos;
}

// Blanks and line breaks trimmed at both ends, line breaks dropped within.
std::string unfolded(std::string_view value) {
  while (!value.empty() && is_folding_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_folding_blank(value.back())) value.remove_suffix(1);
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

std::string decode_header_value(const std::string& raw_value) {
  // Most values are plain: GMime's decoding, with its allocations and locks,
  // is kept for the rest.
  if (decodes_to_itself(raw_value)) return unfolded(raw_value);
  ensure_gmime();
  char* unfolded = g_mime_utils_header_unfold(raw_value.c_str());
  char* decoded = g_mime_utils_header_decode_text(nullptr, unfolded);
  std::string out(decoded ? decoded : "");
  g_free(decoded);
  g_free(unfolded);
  return out;
}

std::vector<MessageContact> gmime_address_list(const std::string& raw_value) {
  std::vector<MessageContact> out;
  ensure_gmime();
  GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, raw_value.c_str()));
  if (list) collect_addresses(list.get(), out);
  return out;
}

std::vector<MessageContact> address_list(const std::optional<std::string>& raw_value) {
  if (!raw_value) return {};
  std::optional<std::vector<MessageContact>> plain = read_plain_address_list(*raw_value);
  if (!plain) return gmime_address_list(*raw_value);
  for (MessageContact& contact : *plain) contact.name = std::string(trim(contact.name));
  return std::move(*plain);
}

std::vector<std::string> message_id_list(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  std::string current;
  for (char c : *value) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string clean_message_id(std::string_view text) {
  text = trim(text);
  while (text.starts_with('<')) text.remove_prefix(1);
  while (text.ends_with('>')) text.remove_suffix(1);
  return std::string(trim(text));
}

std::optional<std::int64_t> gmime_header_date(const std::string& value) {
  ensure_gmime();
  GDateTime* date = g_mime_utils_header_decode_date(value.c_str());
  if (!date) return std::nullopt;
  std::int64_t seconds = g_date_time_to_unix(date);
  g_date_time_unref(date);
  return seconds;
}

std::optional<std::int64_t> header_date(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  if (std::optional<std::int64_t> plain = read_plain_date(*value)) return plain;
  return gmime_header_date(*value);
}

}  // namespace tovra::mime
