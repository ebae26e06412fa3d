/* The floor of a cached message list: the newest rows of one folder read
 * from the cache file with the SQLite C API and printed as a JSON array with
 * the same members the program prints, nothing else.
 *
 * Usage: floor-list-page CACHE ACCOUNT_ID FOLDER LIMIT
 *
 * Built a second time with FLOOR_UNSEAL (floor-list-page-unsealed), it first
 * does what the program must do before it can name an account: read the
 * sealing key and accounts.json and open its AES-256-GCM envelope with
 * GNU Nettle, as the program does.
 *
 * Usage: floor-list-page-unsealed CACHE ACCOUNT_ID FOLDER LIMIT KEY ACCOUNTS */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef FLOOR_UNSEAL
#include <nettle/base64.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>

static int read_all(const char* path, unsigned char* out, size_t room, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  *size = fread(out, 1, room, file);
  int whole = *size < room && !ferror(file);
  fclose(file);
  return whole;
}

/* The "enc" text of the envelope: Base64 of nonce (12), ciphertext, tag (16). */
static int unseal_accounts(const char* key_path, const char* accounts_path) {
  static unsigned char key[33], text[1 << 20], raw[1 << 20], plain[1 << 20];
  size_t key_size = 0, size = 0;
  if (!read_all(key_path, key, sizeof key, &key_size) || key_size != 32) return 0;
  if (!read_all(accounts_path, text, sizeof text - 1, &size)) return 0;
  text[size] = 0;
  char* enc = strstr((char*)text, "\"enc\": \"");
  if (!enc) return 0;
  enc += 8;
  char* end = strchr(enc, '"');
  if (!end) return 0;
  struct base64_decode_ctx decoder;
  size_t length = sizeof raw;
  base64_decode_init(&decoder);
  if (!base64_decode_update(&decoder, &length, raw, (size_t)(end - enc), enc) || !base64_decode_final(&decoder)) {
    return 0;
  }
  if (length < 28) return 0;
  struct gcm_aes256_ctx ctx;
  unsigned char tag[16];
  gcm_aes256_set_key(&ctx, key);
  gcm_aes256_set_iv(&ctx, 12, raw);
  gcm_aes256_decrypt(&ctx, length - 28, plain, raw + 12);
  gcm_aes256_digest(&ctx, 16, tag);
  return memeql_sec(tag, raw + length - 16, 16);
}
#endif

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
#ifdef FLOOR_UNSEAL
  if (argc != 7) {
    fprintf(stderr, "usage: %s CACHE ACCOUNT_ID FOLDER LIMIT KEY ACCOUNTS\n", argv[0]);
    return 2;
  }
  if (!unseal_accounts(argv[5], argv[6])) {
    fprintf(stderr, "could not open %s\n", argv[6]);
    return 1;
  }
#else
  if (argc != 5) {
    fprintf(stderr, "usage: %s CACHE ACCOUNT_ID FOLDER LIMIT\n", argv[0]);
    return 2;
  }
#endif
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
