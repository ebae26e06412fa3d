#include "engine/imap/command.hpp"

#include <algorithm>
#include <array>

namespace tovra::imap {
namespace {

bool has_line_break_or_nul(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool printable_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f;
  });
}

// atom-char of RFC 3501, for keywords; system flags add a leading backslash.
bool flag_atom(std::string_view flag) {
  if (!flag.empty() && flag.front() == '\\') flag.remove_prefix(1);
  if (flag.empty()) return false;
  return std::all_of(flag.begin(), flag.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && std::string_view("(){%*\"\\]").find(c) == std::string_view::npos;
  });
}

}  // namespace

std::string quote(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

CommandBuilder::CommandBuilder(std::string_view name) { text_.pieces.back() = std::string(name); }

void CommandBuilder::append(std::string_view text) {
  text_.pieces.back() += ' ';
  text_.pieces.back() += text;
}

CommandBuilder& CommandBuilder::raw(std::string_view text) {
  if (error_.empty() && has_line_break_or_nul(text)) error_ = "the command text contains a line break";
  append(text);
  return *this;
}

CommandBuilder& CommandBuilder::string(std::string_view value, std::string_view what) {
  if (!error_.empty()) return *this;
  if (has_line_break_or_nul(value)) {
    error_ = "the " + std::string(what) + " contains a line break or NUL character";
    return *this;
  }
  if (printable_ascii(value)) {
    append(quote(value));
  } else {
    literal(value);
  }
  return *this;
}

CommandBuilder& CommandBuilder::set(std::string_view value) {
  bool valid = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ':' || c == ',' || c == '*';
  });
  if (error_.empty() && !valid) error_ = "invalid message set \"" + std::string(value) + "\"";
  if (valid) append(value);
  return *this;
}

CommandBuilder& CommandBuilder::line_text(std::string_view value, std::string_view what) {
  if (error_.empty() && has_line_break_or_nul(value)) {
    error_ = "the " + std::string(what) + " contains a line break or NUL character";
  }
  if (error_.empty()) append(value);
  return *this;
}

CommandBuilder& CommandBuilder::flags(const std::vector<std::string>& flags) {
  std::string list = "(";
  for (const std::string& flag : flags) {
    if (error_.empty() && !flag_atom(flag)) error_ = "invalid flag \"" + flag + "\"";
    if (list.size() > 1) list += ' ';
    list += flag;
  }
  list += ')';
  if (error_.empty()) append(list);
  return *this;
}

CommandBuilder& CommandBuilder::literal(std::string_view bytes) {
  append("{" + std::to_string(bytes.size()) + "}");
  text_.literals.emplace_back(bytes);
  text_.pieces.emplace_back();
  return *this;
}

Result<CommandText> CommandBuilder::build() {
  if (!error_.empty()) return fail(error_);
  return std::move(text_);
}

bool only_reads(const CommandText& command) {
  // FETCH may set \Seen, which a second FETCH sets again; CLOSE expunges,
  // so it is not here.
  static constexpr std::array<std::string_view, 17> kReading = {
      "CAPABILITY", "NOOP",       "LOGOUT",     "STARTTLS", "LOGIN",     "AUTHENTICATE",
      "ID",         "NAMESPACE",  "ENABLE",     "SELECT",   "EXAMINE",   "LIST",
      "LSUB",       "STATUS",     "FETCH",      "SEARCH",   "UNSELECT"};
  std::string_view line = command.pieces.front();
  if (line.starts_with("UID ")) line.remove_prefix(4);
  const std::string_view verb = line.substr(0, line.find(' '));
  return std::find(kReading.begin(), kReading.end(), verb) != kReading.end();
}

}  // namespace tovra::imap
