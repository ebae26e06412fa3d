/*
 * Finds header fields in a GMime object and turns raw values into text, contacts, message ids and
 * dates. Text is unfolded first and goes through the encoded-word decoder only when it holds
 * something to decode. Addresses and dates are offered to the plain readers first, and GMime gets
 * the values those decline. For address lists GMime parses a copy in which marks stand for the
 * encoded words, and the words are put back into the contacts afterwards. An absent header passes
 * through as nullopt and ends as no text, no date or an empty list.
 */
#include "message/mime/headers.hpp"

#include <strings.h>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "message/mime/encoded_words.hpp"
#include "message/mime/gmime.hpp"
#include "message/mime/plain_addresses.hpp"
#include "message/mime/plain_date.hpp"

namespace tovra::mime {
namespace {

// The header returned still belongs to the object's list, so it must not be freed or used after
// the object is gone. For Occurrence::first the loop stops at the first match; otherwise later
// matches replace earlier ones.
GMimeHeader* find_header(GMimeObject* object, std::string_view name, Occurrence which) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  // strcasecmp needs a terminating NUL, which a string_view does not promise.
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

// Flattens groups by recursion: members are added in their place in the list, and the group's own
// name is dropped.
void collect_addresses(InternetAddressList* list, NameOnly name_only, std::vector<MessageContact>& out) {
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      collect_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), name_only, out);
      continue;
    }
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    std::string trimmed_address(trim(addr ? addr : ""));
    const char* name = internet_address_get_name(address);
    std::string trimmed_name(trim(name ? name : ""));
    // An entry without an address survives only if it has a name and the caller did not ask to
    // skip such entries.
    if (trimmed_address.empty() && (name_only == NameOnly::skipped || trimmed_name.empty())) continue;
    out.push_back({std::move(trimmed_name), std::move(trimmed_address)});
  }
}

}  // namespace

std::optional<std::string> header_text(GMimeObject* object, std::string_view name, Occurrence which) {
  std::optional<std::string> raw = raw_header(object, name, which);
  if (!raw) return std::nullopt;
  return decode_header_value(*raw);
}

std::optional<std::string> raw_header(GMimeObject* object, std::string_view name, Occurrence which) {
  GMimeHeader* header = find_header(object, name, which);
  if (!header) return std::nullopt;
  const char* value = g_mime_header_get_raw_value(header);
  // A header that is present but has no value gives an empty string, which keeps it distinct from
  // an absent one.
  return std::string(value ? value : "");
}

namespace {

// Printable ASCII, blanks and line breaks, and no encoded word: such a value
// decodes to itself once unfolded, exactly as GMime gives it.
bool decodes_to_itself(std::string_view value) {
  for (char c : value) {
    // Where char is signed, 8-bit bytes are negative and fail the first test; where it is
    // unsigned, they fail the second.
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
    // Only the break itself goes and the blank after it stays, so "a\r\n b" becomes "a b".
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

// Text outside encoded words: UTF-8 as it is, other 8-bit bytes read the way
// GMime guesses their set.
std::string plain_header_text(std::string_view text) {
  if (check_utf8(text)) return std::string(text);
  ensure_gmime();
  char* decoded = g_mime_utils_decode_8bit(nullptr, text.data(), text.size());
  std::string out = to_valid_utf8(decoded ? decoded : "");
  // The decoded copy is GLib memory and is released here once its text is in a std::string; g_free
  // accepts null.
  g_free(decoded);
  return out;
}

std::string decode_header_value(const std::string& raw_value) {
  const std::string value = unfolded(raw_value);
  if (decodes_to_itself(value)) return value;
  return decode_encoded_words(value, plain_header_text);
}

namespace {

// GMime reads the structure of an address list, but joins adjacent encoded
// words before decoding them, which cuts split names short. Each run of
// encoded words is therefore handed to it as a plain word of its own and put
// back afterwards: decoded in names, as written in addresses.
class HiddenRuns {
 public:
  explicit HiddenRuns(const std::string& raw_value) {
    std::vector<EncodedRun> runs = encoded_runs(raw_value);
    // If the value already contains the mark text in any letter case, nothing is hidden, because
    // the sender's own text could be taken for a mark. runs_ then stays empty and shown() returns
    // its input unchanged.
    if (runs.empty() || ascii_lower(raw_value).find(kMark) != std::string::npos) {
      hidden_ = raw_value;
      return;
    }
    std::size_t at = 0;
    for (const EncodedRun& run : runs) {
      hidden_.append(raw_value, at, run.start - at);
      hidden_ += mark(runs_.size());
      std::string written = raw_value.substr(run.start, run.end - run.start);
      // Members in a braced list are initialised left to right, so written is decoded before it is
      // moved from. Swapping the two members of Run would break this.
      runs_.push_back({decode_header_value(written), std::move(written)});
      at = run.end;
    }
    hidden_.append(raw_value, at);
  }

  const std::string& hidden() const { return hidden_; }
  std::string name(std::string text) const { return shown(std::move(text), true); }
  std::string address(std::string text) const { return shown(std::move(text), false); }

 private:
  static constexpr std::string_view kMark = "tovraencodedrun";
  struct Run {
    std::string decoded;
    std::string written;
  };

  // The closing "x" keeps mark 1 from matching the start of mark 10.
  static std::string mark(std::size_t index) { return std::string(kMark) + std::to_string(index) + "x"; }

  std::string shown(std::string text, bool decoded) const {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const std::string wanted = mark(i);
      const std::string& with = decoded ? runs_[i].decoded : runs_[i].written;
      // The search resumes after the inserted text, so a replacement is not scanned again for the
      // same mark.
      for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + with.size())) {
        text.replace(at, wanted.size(), with);
      }
    }
    return text;
  }

  std::string hidden_;
  std::vector<Run> runs_;
};

}  // namespace

std::vector<MessageContact> gmime_address_list(const std::string& raw_value, NameOnly name_only) {
  std::vector<MessageContact> out;
  ensure_gmime();
  const HiddenRuns runs(raw_value);
  GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, runs.hidden().c_str()));
  // A null list means GMime parsed nothing, and the result stays empty.
  if (list) collect_addresses(list.get(), name_only, out);
  for (MessageContact& contact : out) {
    contact.name = std::string(trim(runs.name(std::move(contact.name))));
    contact.address = runs.address(std::move(contact.address));
  }
  return out;
}

std::vector<MessageContact> address_list(const std::optional<std::string>& raw_value, NameOnly name_only) {
  if (!raw_value) return {};
  if (name_only == NameOnly::kept) {
    // Tried before the list readers, and only when the caller keeps entries that have a name
    // alone; the contact it gives has an empty address.
    if (std::optional<std::string> name = read_name_of_empty_address(*raw_value)) {
      return {{std::string(trim(decode_header_value(*name))), ""}};
    }
  }
  std::optional<std::vector<MessageContact>> plain = read_plain_address_list(*raw_value);
  if (!plain) return gmime_address_list(*raw_value, name_only);
  for (MessageContact& contact : *plain) contact.name = std::string(trim(contact.name));
  return std::move(*plain);
}

// Splits at blanks, line breaks and commas, and runs of these yield no empty entries. Angle
// brackets stay: "<a@b>, <c@d>" gives "<a@b>" and "<c@d>", while "<a@b><c@d>" remains one entry.
std::vector<std::string> message_id_list(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  std::string current;
  for (char c : *value) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next id is
      // collected.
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
  // Trimmed again because blanks may sit inside the brackets, as in "< a@b >".
  return std::string(trim(text));
}

std::optional<std::int64_t> gmime_header_date(const std::string& value) {
  ensure_gmime();
  GDateTime* date = g_mime_utils_header_decode_date(value.c_str());
  if (!date) return std::nullopt;
  std::int64_t seconds = g_date_time_to_unix(date);
  // The GDateTime belongs to this function, so it is released after the seconds are read.
  g_date_time_unref(date);
  return seconds;
}

// Goes from the strictest reader to the most lenient: the plain one, then GMime on a value with
// its year written out, then GMime on the value as it stands.
std::optional<std::int64_t> header_date(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  if (std::optional<std::int64_t> plain = read_plain_date(*value)) return plain;
  // GMime reads no three-digit year and takes 50-69 for 2050-2069.
  if (std::optional<std::string> full = with_full_year(*value)) return gmime_header_date(*full);
  return gmime_header_date(*value);
}

}  // namespace tovra::mime
