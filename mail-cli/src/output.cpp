/*
 * Writes command results either as JSON or as text for the terminal. JSON values pass through
 * print_json, which tests the whole value in a dry run before it writes, while text passes line by
 * line through print_line, which replaces control characters. print_message_list chooses between
 * the two: it first maps account ids to names, then writes one JSON object or builds a table line
 * per row. The overloads without a stream argument forward to standard output, and the list also
 * to standard error for its problems.
 */
#include "output.hpp"

#include <ctime>
#include <iostream>
#include <map>
#include <memory>

#include "common/text.hpp"
#include "message/render/shown_envelope.hpp"
#include "message_list_json.hpp"
#include "store/account_store.hpp"
#include "terminal.hpp"
#include "text_format.hpp"

namespace tovra::cli {
namespace {

// A mark that does not apply leaves a blank in its place, so the columns after it stay aligned: a
// read, unflagged row with attachments gives two blanks and "@".
std::string marks(const Envelope& row) {
  std::string out = row.seen ? " " : "●";
  out += row.flagged ? "★" : " ";
  out += row.has_attachments ? "@" : " ";
  return out;
}

// A name of nothing but blanks counts as missing, and the address stands in for it.
std::string sender_text(const MessageContact& from) {
  std::string_view name = trim(from.name);
  return std::string(name.empty() ? std::string_view(from.address) : name);
}

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Takes what the serializer writes and keeps none of it.
class DiscardingOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char) override {}
  void write_characters(const char*, std::size_t) override {}
};

// Uses the same strict handler and unescaped non-ASCII as the indented print, so a value that
// passes here cannot make that print throw over its text halfway through. The price is a second
// walk over the value.
bool is_utf8_throughout(const JsonValue& value) {
  try {
    nlohmann::detail::serializer<JsonValue>(std::make_shared<DiscardingOutput>(), ' ',
                                            JsonValue::error_handler_t::strict)
        .dump(value, false, false, 0);
    return true;
  } catch (const JsonValue::exception&) {
    return false;
  }
}

}  // namespace

void print_json(const JsonValue& value, std::ostream& out) {
  // Written straight to the stream: a message's bodies can be hundreds of
  // megabytes, and a finished copy of the text would double them. A dry run
  // first finds text that is not UTF-8, so nothing half-written reaches out.
  using Serializer = nlohmann::detail::serializer<JsonValue>;
  if (is_utf8_throughout(value)) {
    Serializer(nlohmann::detail::output_adapter<char>(out), ' ', JsonValue::error_handler_t::strict)
        .dump(value, true, false, 2);
  } else {
    // The compact form shows such text with replacement characters rather
    // than printing nothing.
    Serializer(nlohmann::detail::output_adapter<char>(out), ' ', JsonValue::error_handler_t::replace)
        .dump(value, false, false, 0);
  }
  out << '\n';
}

void print_json(const JsonValue& value) { print_json(value, std::cout); }

CliStatus print_result(bool json, std::string_view text, std::ostream& out) {
  if (json) {
    print_json(JsonValue{{"message", text}, {"ok", true}}, out);
  } else {
    print_line(text, out);
  }
  return {};
}

CliStatus print_result(bool json, std::string_view text) { return print_result(json, text, std::cout); }

void print_line(std::string_view text, std::ostream& out) { out << terminal_safe(text) << '\n'; }

void print_line(std::string_view text) { print_line(text, std::cout); }

std::vector<std::string> attachment_labels(const std::vector<AttachmentInfo>& attachments) {
  std::vector<std::string> labels;
  for (const auto& attachment : attachments) {
    if (!attachment.is_inline) labels.push_back(attachment.name + " (" + format_byte_size(attachment.size) + ")");
  }
  return labels;
}

// Cells are cut before they are padded, so a long name cannot push later columns aside. The
// subject comes last and needs no padding. With one column per mark it starts after
// 3+1+6+1+10+1+19+1+26+1 = 69 columns. The UID is padded but not cut: one of more than six digits
// shifts the rest of its line.
std::string message_list_line(const Envelope& row, std::string_view account_name, std::int64_t now) {
  std::string line = marks(row);
  line += ' ' + pad_right(std::to_string(row.uid), 6);
  line += ' ' + pad_right(truncate_to_width(account_name, 10), 10);
  line += ' ' + pad_right(list_date_text(row.date, now), 19);
  line += ' ' + pad_right(truncate_to_width(sender_text(row.from), 26), 26);
  line += ' ' + truncate_to_width(row.subject, 60);
  return line;
}

CliStatus print_message_list(const std::vector<Account>& accounts, bool json, std::vector<Envelope> given,
                             const std::vector<AccountProblem>& problems, std::int64_t now, std::ostream& out,
                             std::ostream& err) {
  // Rows as every list shows them, those an earlier release cached too.
  const std::vector<Envelope> rows = listed_envelopes(std::move(given));
  std::map<std::string, std::string, std::less<>> names;
  for (const auto& account : accounts) names.emplace(account.id, account.name);
  // A row whose account is not in the list gets an empty name instead of failing.
  auto name_of = [&](const std::string& id) {
    auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
  };

  if (json) {
    // The direct writer is given no problems, so it is tried only when there are none. If it
    // returns false, the list is built as a value and print_json deals with it.
    if (problems.empty() && write_message_list_json(out, rows, name_of)) return {};
    JsonValue value = message_list_value(rows, name_of);
    if (!problems.empty()) {
      JsonValue listed = JsonValue::array();
      for (const AccountProblem& problem : problems) {
        listed.push_back(JsonValue{{"account", problem.account}, {"error", problem.error}});
      }
      value["problems"] = std::move(listed);
    }
    print_json(value, out);
    // An empty list is a success in JSON, unlike in text mode below.
    return {};
  }
  for (const AccountProblem& problem : problems) print_line(problem_line(problem), err);
  if (rows.empty()) {
    print_line("Nothing here.", out);
    // The sentence is already printed, so the error carries only its kind and no message.
    return CliError{"", ErrorKind::nothing};
  }
  for (const auto& row : rows) print_line(message_list_line(row, name_of(row.account_id), now), out);
  return {};
}

CliStatus print_message_list(const std::vector<Account>& accounts, bool json, std::vector<Envelope> rows,
                             const std::vector<AccountProblem>& problems) {
  return print_message_list(accounts, json, std::move(rows), problems, now_seconds(), std::cout, std::cerr);
}

}  // namespace tovra::cli
