/* The floor of a cached message list: the newest rows of one folder read
 * from the cache file with the SQLite C API and printed as a JSON array with
 * the same members the program prints, nothing else.
 *
 * Usage: floor-list-page CACHE ACCOUNT_ID FOLDER LIMIT */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put_text(const unsigned char* text, int size) {
  static const char hex[] = "0123456789abcdef";
  putchar('"');
  for (int i = 0; i < size; ++i) {
    unsigned char c = text[i];
    if (c == '"' || c == '\\') {
      putchar('\\');
      putchar(c);
    } else if (c < 0x20) {
      printf("\\u00%c%c", hex[c >> 4], hex[c & 15]);
    } else {
      putchar(c);
    }
  }
  putchar('"');
}

static void put_column(sqlite3_stmt* stmt, int column) {
  put_text(sqlite3_column_text(stmt, column), sqlite3_column_bytes(stmt, column));
}

static const char* flag(sqlite3_int64 flags, int bit) { return (flags >> bit) & 1 ? "true" : "false"; }

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s CACHE ACCOUNT_ID FOLDER LIMIT\n", argv[0]);
    return 2;
  }
  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) {
    fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = NULL;
  const char* sql =
      "SELECT uid, message_id, thread_id, subject, from_name, from_addr, to_json, date, size, flags, preview "
      "FROM envelopes WHERE account_id = ?1 AND folder = ?2 ORDER BY date DESC LIMIT ?3";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) != SQLITE_OK) {
    fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_bind_text(stmt, 1, argv[2], -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, argv[3], -1, SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 3, atoll(argv[4]));
  int rows = 0;
  putchar('[');
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    sqlite3_int64 flags = sqlite3_column_int64(stmt, 9);
    if (rows++ > 0) putchar(',');
    fputs("{\"account_id\":", stdout);
    put_text((const unsigned char*)argv[2], (int)strlen(argv[2]));
    fputs(",\"folder\":", stdout);
    put_text((const unsigned char*)argv[3], (int)strlen(argv[3]));
    printf(",\"uid\":%lld,\"message_id\":", (long long)sqlite3_column_int64(stmt, 0));
    put_column(stmt, 1);
    fputs(",\"subject\":", stdout);
    put_column(stmt, 3);
    fputs(",\"from\":{\"name\":", stdout);
    put_column(stmt, 4);
    fputs(",\"address\":", stdout);
    put_column(stmt, 5);
    fputs("},\"to\":", stdout); /* stored as JSON already */
    fwrite(sqlite3_column_text(stmt, 6), 1, (size_t)sqlite3_column_bytes(stmt, 6), stdout);
    printf(",\"date\":%lld,\"size\":%lld", (long long)sqlite3_column_int64(stmt, 7),
           (long long)sqlite3_column_int64(stmt, 8));
    printf(",\"seen\":%s,\"flagged\":%s,\"answered\":%s,\"draft\":%s,\"deleted\":%s,\"has_attachments\":%s",
           flag(flags, 0), flag(flags, 1), flag(flags, 2), flag(flags, 3), flag(flags, 4), flag(flags, 5));
    fputs(",\"preview\":", stdout);
    put_column(stmt, 10);
    fputs(",\"thread_id\":", stdout);
    put_column(stmt, 2);
    printf(",\"bulk\":%s}", flag(flags, 6));
  }
  puts("]");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows > 0 ? 0 : 1;
}
