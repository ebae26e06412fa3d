/*
 * Reads a mailto: link into recipients, subject and body. parse_mailto cuts the link at its
 * separators and only then decodes each piece, so an escaped separator stays in its value:
 * "body=a%26b" gives "a&b". Addresses are collected as they are met, while subject and body are
 * normalised after the last field. An error on the way returns no partial link.
 */
#include "mailto_link.hpp"

#include <optional>

#include "common/percent.hpp"
#include "common/text.hpp"

namespace tovra::desktop {
namespace {

constexpr std::string_view kScheme = "mailto:";

// A link comes from another program: a broken escape refuses it whole.
Result<std::string> decode_link_part(std::string_view text) {
  return percent_decode(text, PercentStrictness::strict, "The mailto: link");
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  // Gives at least one piece: "a,,b" becomes "a", "" and "b", and an empty text one empty piece.
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

Status add_addresses(std::string_view raw_list, std::vector<std::string>& into) {
  for (std::string_view raw : split(raw_list, ',')) {
    Result<std::string> decoded = decode_link_part(raw);
    if (!decoded) return std::move(decoded).take_error();
    // A view into decoded, which lasts until the end of this pass; the list gets its own copy.
    const std::string_view address = trim(decoded.value());
    if (address.empty()) continue;
    if (has_control_character(address)) return fail("The mailto: link has a control character in an address.");
    into.emplace_back(address);
  }
  return {};
}

// A subject is one line: its breaks and other control characters become blanks.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed, and would
    // be blanked.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// CR LF and lone CR become LF; control characters other than LF and tab go.
std::string plain_lines(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\r') {
      out += '\n';
      // The LF of a pair is skipped, so "a\r\n\rb" has two line breaks, not three.
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else if (c == '\n' || c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool is_mailto(std::string_view text) {
  return text.size() >= kScheme.size() && ascii_lower(text.substr(0, kScheme.size())) == kScheme;
}

Result<MailtoLink> parse_mailto(std::string_view url) {
  if (!is_mailto(url)) return fail("Only mailto: links can be opened.");
  std::string_view rest = url.substr(kScheme.size());
  // Cut before "?" is looked for, so that one after "#" starts no fields.
  rest = rest.substr(0, rest.find('#'));
  const std::size_t question = rest.find('?');

  MailtoLink link;
  if (Status added = add_addresses(rest.substr(0, question), link.to); !added) return std::move(added).take_error();
  if (question == std::string_view::npos) return link;

  std::optional<std::string> subject, body;
  for (std::string_view field : split(rest.substr(question + 1), '&')) {
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) continue;
    Result<std::string> name = decode_link_part(field.substr(0, equals));
    if (!name) return std::move(name).take_error();
    const std::string key = ascii_lower(name.value());
    const std::string_view value = field.substr(equals + 1);
    // Lists add up: "mailto:a?to=b&to=c" gives a, b and c.
    std::vector<std::string>* list = key == "to" ? &link.to : key == "cc" ? &link.cc : key == "bcc" ? &link.bcc : nullptr;
    if (list) {
      if (Status added = add_addresses(value, *list); !added) return std::move(added).take_error();
      continue;
    }
    std::optional<std::string>* text = key == "subject" ? &subject : key == "body" ? &body : nullptr;
    // An empty value still counts as the first: "subject=&subject=x" leaves the subject empty.
    if (!text || text->has_value()) continue;
    Result<std::string> decoded = decode_link_part(value);
    if (!decoded) return std::move(decoded).take_error();
    *text = std::move(decoded).value();
  }
  link.subject = one_line(subject.value_or(""));
  link.body = plain_lines(body.value_or(""));
  return link;
}

}  // namespace tovra::desktop
