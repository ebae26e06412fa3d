#pragma once
// The floor of a cached message list, shared by the benchmarks that compare
// against it: the newest rows of one folder read with the bare SQLite C API
// and written as the Envelope JSON by hand, nothing else.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bench_support.hpp"
#include "message/envelope.hpp"

namespace tovra::bench {

// The cache layer's page query, word for word (engine/cache/envelopes.cpp).
inline constexpr const char* kSelectPage =
    "SELECT uid, message_id, thread_id, subject, from_name, from_addr, to_json, date, size, flags, preview "
    "FROM envelopes WHERE account_id = ?1 AND folder = ?2 ORDER BY date DESC LIMIT ?3";

inline void append_json_text(std::string& out, const unsigned char* text, int size) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (int i = 0; i < size; ++i) {
    const unsigned char c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

inline void append_text_column(std::string& out, sqlite3_stmt* stmt, int column) {
  append_json_text(out, sqlite3_column_text(stmt, column), sqlite3_column_bytes(stmt, column));
}

inline const char* boolean(std::int64_t flags, std::int64_t bit) { return (flags & bit) != 0 ? "true" : "false"; }

// The page of kSelectPage as JSON text; `rows` counts the rows read.
// `row_tail` ends each row, as the page's rows end in their listing's
// mailbox (",\"uid_validity\":…,\"account_version\":…").
inline std::string bare_list_page(sqlite3_stmt* stmt, const char* account, const char* folder, std::uint32_t limit,
                                  std::uint32_t& rows, std::string_view row_tail = {}) {
  sqlite3_bind_text(stmt, 1, account, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, folder, -1, SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 3, limit);
  std::string out = "[";
  rows = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const std::int64_t flags = sqlite3_column_int64(stmt, 9);
    if (rows++ > 0) out += ',';
    out += "{\"account_id\":\"";
    out += account;
    out += "\",\"folder\":\"";
    out += folder;
    out += "\",\"uid\":";
    out += std::to_string(sqlite3_column_int64(stmt, 0));
    out += ",\"message_id\":";
    append_text_column(out, stmt, 1);
    out += ",\"subject\":";
    append_text_column(out, stmt, 3);
    out += ",\"from\":{\"name\":";
    append_text_column(out, stmt, 4);
    out += ",\"address\":";
    append_text_column(out, stmt, 5);
    out += "},\"to\":";  // stored as JSON already, within the rows' bound of recipients
    out.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 6)),
               static_cast<std::size_t>(sqlite3_column_bytes(stmt, 6)));
    out += ",\"to_more\":0,\"date\":" + std::to_string(sqlite3_column_int64(stmt, 7));
    out += ",\"size\":" + std::to_string(sqlite3_column_int64(stmt, 8));
    out += ",\"seen\":";
    out += boolean(flags, envelope_flag::seen);
    out += ",\"flagged\":";
    out += boolean(flags, envelope_flag::flagged);
    out += ",\"answered\":";
    out += boolean(flags, envelope_flag::answered);
    out += ",\"draft\":";
    out += boolean(flags, envelope_flag::draft);
    out += ",\"deleted\":";
    out += boolean(flags, envelope_flag::deleted);
    out += ",\"has_attachments\":";
    out += boolean(flags, envelope_flag::has_attachments);
    out += ",\"preview\":";
    append_text_column(out, stmt, 10);
    out += ",\"thread_id\":";
    append_text_column(out, stmt, 2);
    out += ",\"bulk\":";
    out += boolean(flags, envelope_flag::bulk);
    out += row_tail;
    out += '}';
  }
  if (rc != SQLITE_DONE) die(sqlite3_errstr(rc));
  sqlite3_reset(stmt);
  out += ']';
  return out;
}

}  // namespace tovra::bench
