#include "message_list_json.hpp"

#include "common/json_text.hpp"
#include "json_builders.hpp"
#include "text_format.hpp"

namespace tovra::cli {
namespace {

bool well_formed(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    std::size_t resume = 0;
    const std::size_t length = json::well_formed_utf8_length(text, at, resume);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

bool contact_well_formed(const MessageContact& contact) {
  return well_formed(contact.name) && well_formed(contact.address);
}

bool row_well_formed(const Envelope& row, const std::string& account) {
  if (!well_formed(account) || !well_formed(row.account_id) || !well_formed(row.folder) ||
      !well_formed(row.preview) || !well_formed(row.subject) || !well_formed(row.thread_id) ||
      !contact_well_formed(row.from)) {
    return false;
  }
  for (const auto& contact : row.to) {
    if (!contact_well_formed(contact)) return false;
  }
  return true;
}

// Each member's name goes out with the line break and indentation before it
// as one piece of literal text: the rows are most of what the program writes.
// Names are this file's own plain ASCII words, written without escaping.
struct ContactLayout {
  std::string_view address;  // the opening brace, then the first name
  std::string_view name;
  std::string_view close;
};
constexpr ContactLayout kSenderLayout{"{\n        \"address\": ", ",\n        \"name\": ", "\n      }"};
constexpr ContactLayout kRecipientLayout{"{\n          \"address\": ", ",\n          \"name\": ", "\n        }"};

void append_contact(std::string& out, const MessageContact& contact, const ContactLayout& layout) {
  out += layout.address;
  json::append_string(out, contact.address);
  out += layout.name;
  json::append_string(out, contact.name);
  out += layout.close;
}

void append_row(std::string& out, const Envelope& row, const std::string& account) {
  out += "    {\n      \"account\": ";
  json::append_string(out, account);
  out += ",\n      \"account_id\": ";
  json::append_string(out, row.account_id);
  out += ",\n      \"answered\": ";
  json::append_boolean(out, row.answered);
  out += ",\n      \"date\": ";
  json::append_integer(out, row.date);
  out += ",\n      \"date_iso\": ";
  json::append_string(out, format_local_datetime(row.date));
  out += ",\n      \"flagged\": ";
  json::append_boolean(out, row.flagged);
  out += ",\n      \"folder\": ";
  json::append_string(out, row.folder);
  out += ",\n      \"from\": ";
  append_contact(out, row.from, kSenderLayout);
  out += ",\n      \"has_attachments\": ";
  json::append_boolean(out, row.has_attachments);
  out += ",\n      \"preview\": ";
  json::append_string(out, row.preview);
  out += ",\n      \"seen\": ";
  json::append_boolean(out, row.seen);
  out += ",\n      \"size\": ";
  json::append_unsigned(out, row.size);
  out += ",\n      \"subject\": ";
  json::append_string(out, row.subject);
  out += ",\n      \"thread_id\": ";
  json::append_string(out, row.thread_id);
  out += ",\n      \"to\": ";
  if (row.to.empty()) {
    out += "[]";
  } else {
    out += "[";
    for (std::size_t i = 0; i < row.to.size(); ++i) {
      out += i == 0 ? std::string_view("\n        ") : std::string_view(",\n        ");
      append_contact(out, row.to[i], kRecipientLayout);
    }
    out += "\n      ]";
  }
  out += ",\n      \"uid\": ";
  json::append_unsigned(out, row.uid);
  out += "\n    }";
}

JsonValue message_row_json(const Envelope& row, const std::string& account_name) {
  JsonValue object{{"account", account_name},
                   {"account_id", row.account_id},
                   {"answered", row.answered},
                   {"date", row.date},
                   {"date_iso", format_local_datetime(row.date)},
                   {"flagged", row.flagged},
                   {"folder", row.folder},
                   {"has_attachments", row.has_attachments},
                   {"preview", row.preview},
                   {"seen", row.seen},
                   {"size", row.size},
                   {"subject", row.subject},
                   {"thread_id", row.thread_id},
                   {"to", addresses_to_json(row.to)},
                   {"uid", row.uid}};
  sender_to_json(object, row.from);
  return object;
}

}  // namespace

JsonValue message_list_value(const std::vector<Envelope>& rows, const AccountNameOf& account_name) {
  JsonValue messages = JsonValue::array();
  for (const auto& row : rows) messages.push_back(message_row_json(row, account_name(row.account_id)));
  return JsonValue{{"count", rows.size()}, {"messages", std::move(messages)}, {"ok", true}};
}

namespace {

// Rows at a time are handed to flush once the text holds this much, so a
// window of thousands never sits in memory as one text.
constexpr std::size_t kPieceSize = 16 * 1024;

bool write_list(std::string& out, const std::vector<Envelope>& rows, const AccountNameOf& account_name,
                const std::function<void(std::string&)>& flush) {
  std::vector<std::string> accounts;
  accounts.reserve(rows.size());
  for (const auto& row : rows) {
    accounts.push_back(account_name(row.account_id));
    if (!row_well_formed(row, accounts.back())) return false;
  }
  out += "{\n  \"count\": ";
  json::append_unsigned(out, rows.size());
  out += ",\n  \"messages\": ";
  if (rows.empty()) {
    out += "[]";
  } else {
    out += "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      out += i == 0 ? "\n" : ",\n";
      append_row(out, rows[i], accounts[i]);
      if (flush && out.size() >= kPieceSize) flush(out);
    }
    out += "\n  ]";
  }
  out += ",\n  \"ok\": true\n}\n";
  if (flush) flush(out);
  return true;
}

}  // namespace

bool write_message_list_json(std::string& out, const std::vector<Envelope>& rows, const AccountNameOf& account_name) {
  return write_list(out, rows, account_name, {});
}

bool write_message_list_json(std::ostream& out, const std::vector<Envelope>& rows, const AccountNameOf& account_name) {
  std::string piece;
  piece.reserve(2 * kPieceSize);
  return write_list(piece, rows, account_name, [&](std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
  });
}

}  // namespace tovra::cli
