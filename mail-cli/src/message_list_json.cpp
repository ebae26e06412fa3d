#include "message_list_json.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "common/json_text.hpp"
#include "text_format.hpp"

namespace tovra::cli {
namespace {

// A date printed as local date-and-time text. The text is made as it is
// written, not kept for every row of a window: it is ASCII, never checked.
struct LocalTime {
  std::int64_t seconds;
};

// A row as the list shows it: the envelope, its account's name, looked up
// once for both the check and the writer, and its date as text.
struct ListedRow {
  const Envelope& envelope;
  std::string account;
  LocalTime date_iso;
};

// One member of a printed object: its key and where its value is kept.
template <class R, class M>
struct Column {
  std::string_view key;
  M R::*member;
};

template <class R, class M>
constexpr Column<R, M> column(std::string_view key, M R::*member) {
  return {key, member};
}

template <class R, class M>
const M& value_of(const Column<R, M>& c, const R& record) {
  return record.*c.member;
}

template <class M>
const M& value_of(const Column<Envelope, M>& c, const ListedRow& row) {
  return row.envelope.*c.member;
}

// The members of each printed object, in byte order of their keys: the order
// print_json gives every object, which the text writer follows.
template <class R>
struct Columns;

template <>
struct Columns<MessageContact> {
  static constexpr auto list = std::tuple{
      column("address", &MessageContact::address),
      column("name", &MessageContact::name),
  };
};

template <>
struct Columns<ListedRow> {
  static constexpr auto list = std::tuple{
      column("account", &ListedRow::account),
      column("account_id", &Envelope::account_id),
      column("answered", &Envelope::answered),
      column("date", &Envelope::date),
      column("date_iso", &ListedRow::date_iso),
      column("flagged", &Envelope::flagged),
      column("folder", &Envelope::folder),
      column("from", &Envelope::from),
      column("has_attachments", &Envelope::has_attachments),
      column("preview", &Envelope::preview),
      column("seen", &Envelope::seen),
      column("size", &Envelope::size),
      column("subject", &Envelope::subject),
      column("thread_id", &Envelope::thread_id),
      column("to", &Envelope::to),
      column("to_more", &Envelope::to_more),
      column("uid", &Envelope::uid),
  };
};

template <class T>
concept Listed = requires { Columns<T>::list; };

template <class T>
constexpr bool kIsList = false;
template <class T>
constexpr bool kIsList<std::vector<T>> = true;

template <Listed R>
constexpr bool in_byte_order() {
  return std::apply(
      [](const auto&... c) {
        const std::array<std::string_view, sizeof...(c)> keys{c.key...};
        return std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end();
      },
      Columns<R>::list);
}
static_assert(in_byte_order<MessageContact>() && in_byte_order<ListedRow>());

bool well_formed_text(std::string_view text) {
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

template <class T>
bool well_formed(const T& value) {
  if constexpr (Listed<T>) {
    return std::apply([&](const auto&... c) { return (well_formed(value_of(c, value)) && ...); }, Columns<T>::list);
  } else if constexpr (kIsList<T>) {
    return std::all_of(value.begin(), value.end(), [](const auto& item) { return well_formed(item); });
  } else if constexpr (std::is_same_v<T, std::string>) {
    return well_formed_text(value);
  } else {  // numbers, flags and LocalTime
    return true;
  }
}

template <class T>
JsonValue value_json(const T& value) {
  if constexpr (Listed<T>) {
    JsonValue object = JsonValue::object();
    std::apply([&](const auto&... c) { ((object[std::string(c.key)] = value_json(value_of(c, value))), ...); },
               Columns<T>::list);
    return object;
  } else if constexpr (kIsList<T>) {
    JsonValue list = JsonValue::array();
    for (const auto& item : value) list.push_back(value_json(item));
    return list;
  } else if constexpr (std::is_same_v<T, LocalTime>) {
    return JsonValue(format_local_datetime(value.seconds));
  } else {
    return JsonValue(value);
  }
}

// The text of an object at a depth: each member's key goes out with the
// line break and indentation before it as one piece, made once, for the rows
// are most of what the program writes. Keys are plain ASCII words, written
// without escaping.
template <Listed R, int Depth>
const auto& member_pieces() {
  static const auto pieces = std::apply(
      [](const auto&... c) {
        const std::string indent(2 * (Depth + 1), ' ');
        std::array<std::string, sizeof...(c) + 1> made{(",\n" + indent + '"' + std::string(c.key) + "\": ")...,
                                                       "\n" + std::string(2 * Depth, ' ') + '}'};
        made.front().front() = '{';
        return made;
      },
      Columns<R>::list);
  return pieces;
}

// As print_json writes the value at that depth.
template <int Depth, class T>
void append_pretty(std::string& out, const T& value) {
  if constexpr (Listed<T>) {
    const auto& pieces = member_pieces<T, Depth>();
    std::size_t at = 0;
    std::apply([&](const auto&... c) { ((out += pieces[at++], append_pretty<Depth + 1>(out, value_of(c, value))), ...); },
               Columns<T>::list);
    out += pieces.back();
  } else if constexpr (kIsList<T>) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      out += i == 0 ? "\n" : ",\n";
      out.append(2 * (Depth + 1), ' ');
      append_pretty<Depth + 1>(out, value[i]);
    }
    out += '\n';
    out.append(2 * Depth, ' ');
    out += ']';
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::append_string(out, value);
  } else if constexpr (std::is_same_v<T, LocalTime>) {
    json::append_string(out, format_local_datetime(value.seconds));
  } else if constexpr (std::is_same_v<T, bool>) {
    json::append_boolean(out, value);
  } else if constexpr (std::is_signed_v<T>) {
    json::append_integer(out, value);
  } else {
    json::append_unsigned(out, value);
  }
}

std::vector<ListedRow> listed_rows(const std::vector<Envelope>& rows, const AccountNameOf& account_name) {
  std::vector<ListedRow> listed;
  listed.reserve(rows.size());
  for (const auto& row : rows) listed.push_back({row, account_name(row.account_id), {row.date}});
  return listed;
}

}  // namespace

JsonValue message_list_value(const std::vector<Envelope>& rows, const AccountNameOf& account_name) {
  return JsonValue{{"count", rows.size()}, {"messages", value_json(listed_rows(rows, account_name))}, {"ok", true}};
}

namespace {

// Rows at a time are handed to flush once the text holds this much, so a
// window of thousands never sits in memory as one text.
constexpr std::size_t kPieceSize = 16 * 1024;

bool write_list(std::string& out, const std::vector<Envelope>& rows, const AccountNameOf& account_name,
                const std::function<void(std::string&)>& flush) {
  const std::vector<ListedRow> listed = listed_rows(rows, account_name);
  if (!well_formed(listed)) return false;
  out += "{\n  \"count\": ";
  json::append_unsigned(out, rows.size());
  out += ",\n  \"messages\": ";
  if (rows.empty()) {
    out += "[]";
  } else {
    out += "[";
    for (std::size_t i = 0; i < listed.size(); ++i) {
      out += i == 0 ? "\n    " : ",\n    ";
      append_pretty<2>(out, listed[i]);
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
