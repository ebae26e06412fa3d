/* The floor of a folder synchronisation: the IMAP commands the program sends
 * for a window of the newest messages, over one plain connection, each reply
 * read to its tagged line with literals taken whole, and every fetched
 * message's UID, flags, size, date and header block stored in a SQLite file
 * (write-ahead journal, one transaction). No header is decoded.
 *
 * Usage: floor-imap-window PORT USER PASSWORD FOLDER WINDOW CACHE */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int sock = -1;
static char* buf = NULL; /* received bytes not yet consumed: buf[start, end) */
static size_t start = 0, end = 0, cap = 0;
static int tag = 0;

static void die(const char* what) {
  fprintf(stderr, "floor-imap-window: %s\n", what);
  exit(1);
}

static void fill(void) {
  if (start > 0 && start == end) start = end = 0;
  if (end + 65536 > cap) {
    if (start > 0) {
      memmove(buf, buf + start, end - start);
      end -= start;
      start = 0;
    }
    if (end + 65536 > cap) {
      cap = (end + 65536) * 2;
      buf = realloc(buf, cap);
      if (!buf) die("out of memory");
    }
  }
  ssize_t got = recv(sock, buf + end, cap - end, 0);
  if (got <= 0) die("the server closed the connection");
  end += (size_t)got;
}

/* The next line without its CRLF, valid until the next read. */
static char* line(size_t* length) {
  for (;;) {
    char* nl = memchr(buf + start, '\n', end - start);
    if (nl) {
      char* text = buf + start;
      *length = (size_t)(nl - text);
      if (*length > 0 && text[*length - 1] == '\r') --*length;
      text[*length] = '\0';
      start = (size_t)(nl - buf) + 1;
      return text;
    }
    fill();
  }
}

/* n bytes of a literal, copied out. */
static char* take(size_t n) {
  while (end - start < n) fill();
  char* copy = malloc(n + 1);
  memcpy(copy, buf + start, n);
  copy[n] = '\0';
  start += n;
  return copy;
}

static void send_command(const char* format, ...) {
  char text[1 << 16];
  int head = snprintf(text, sizeof text, "a%d ", ++tag);
  va_list args;
  va_start(args, format);
  int body = vsnprintf(text + head, sizeof text - (size_t)head, format, args);
  va_end(args);
  size_t size = (size_t)head + (size_t)body;
  memcpy(text + size, "\r\n", 2);
  size += 2;
  for (size_t sent = 0; sent < size;) {
    ssize_t n = send(sock, text + sent, size - sent, 0);
    if (n <= 0) die("could not send");
    sent += (size_t)n;
  }
}

struct Row {
  long uid, size;
  char flags[128], date[64];
  char* header;
};
static struct Row* rows = NULL;
static size_t row_count = 0, row_cap = 0;
static long exists = 0;

static void copy_between(char* out, size_t cap_out, const char* from, char open, char close) {
  const char* a = strchr(from, open);
  const char* b = a ? strchr(a + 1, close) : NULL;
  size_t n = a && b ? (size_t)(b - a - 1) : 0;
  if (n >= cap_out) n = cap_out - 1;
  memcpy(out, a ? a + 1 : "", n);
  out[n] = '\0';
}

/* Reads replies to the tagged line of the last command; FETCH replies become
 * rows when keep is set. */
static void await_reply(int keep) {
  char expect[32];
  snprintf(expect, sizeof expect, "a%d ", tag);
  for (;;) {
    size_t length = 0;
    char* text = line(&length);
    if (strncmp(text, expect, strlen(expect)) == 0) {
      if (strncmp(text + strlen(expect), "OK", 2) != 0) die(text);
      return;
    }
    if (text[0] != '*') continue;
    const char* exists_at = strstr(text, " EXISTS");
    if (exists_at) exists = atol(text + 2);
    if (!strstr(text, " FETCH (")) continue;
    struct Row row = {0};
    const char* uid = strstr(text, "UID ");
    if (uid) row.uid = atol(uid + 4);
    const char* size = strstr(text, "RFC822.SIZE ");
    if (size) row.size = atol(size + 12);
    const char* flags = strstr(text, "FLAGS (");
    if (flags) copy_between(row.flags, sizeof row.flags, flags, '(', ')');
    const char* date = strstr(text, "INTERNALDATE \"");
    if (date) copy_between(row.date, sizeof row.date, date, '"', '"');
    if (length > 0 && text[length - 1] == '}') {
      char* open = strrchr(text, '{');
      size_t n = (size_t)atol(open + 1);
      row.header = take(n);
      (void)line(&length); /* the closing parenthesis */
    }
    if (!keep) {
      free(row.header);
      continue;
    }
    if (row_count == row_cap) {
      row_cap = row_cap ? row_cap * 2 : 256;
      rows = realloc(rows, row_cap * sizeof *rows);
    }
    rows[row_count++] = row;
  }
}

static void exec(sqlite3* db, const char* sql) {
  char* error = NULL;
  if (sqlite3_exec(db, sql, NULL, NULL, &error) != SQLITE_OK) die(error ? error : sql);
}

static void store(const char* path) {
  sqlite3* db = NULL;
  if (sqlite3_open(path, &db) != SQLITE_OK) die(sqlite3_errmsg(db));
  sqlite3_busy_timeout(db, 5000);
  exec(db, "PRAGMA journal_mode = WAL");
  exec(db, "PRAGMA synchronous = NORMAL");
  exec(db,
       "CREATE TABLE IF NOT EXISTS messages (folder TEXT NOT NULL, uid INTEGER NOT NULL, flags TEXT NOT NULL, "
       "size INTEGER NOT NULL, date TEXT NOT NULL, header TEXT NOT NULL, PRIMARY KEY (folder, uid))");
  exec(db, "BEGIN");
  sqlite3_stmt* insert = NULL;
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO messages VALUES ('INBOX', ?1, ?2, ?3, ?4, ?5)", -1, &insert,
                         NULL) != SQLITE_OK) {
    die(sqlite3_errmsg(db));
  }
  for (size_t i = 0; i < row_count; ++i) {
    sqlite3_bind_int64(insert, 1, rows[i].uid);
    sqlite3_bind_text(insert, 2, rows[i].flags, -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, rows[i].size);
    sqlite3_bind_text(insert, 4, rows[i].date, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, rows[i].header ? rows[i].header : "", -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: %s PORT USER PASSWORD FOLDER WINDOW CACHE\n", argv[0]);
    return 2;
  }
  long window = atol(argv[5]);
  sock = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)atoi(argv[1]));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, (struct sockaddr*)&address, sizeof address) != 0) die("could not connect");
  int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  size_t length = 0;
  (void)line(&length); /* greeting */

  send_command("CAPABILITY");
  await_reply(0);
  send_command("LOGIN \"%s\" \"%s\"", argv[2], argv[3]);
  await_reply(0);
  send_command("LIST \"\" \"*\"");
  await_reply(0);
  send_command("SELECT \"%s\"", argv[4]);
  await_reply(0);
  long first = window >= exists ? 1 : exists - window + 1;
  send_command("FETCH %ld:%ld (UID)", first, exists);
  await_reply(1);
  /* The UID set of the window, as ranges. */
  size_t set_cap = 64 + row_count * 12;
  char* set = malloc(set_cap);
  size_t used = 0;
  for (size_t i = 0; i < row_count;) {
    size_t j = i;
    while (j + 1 < row_count && rows[j + 1].uid == rows[j].uid + 1) ++j;
    used += (size_t)(j > i ? snprintf(set + used, set_cap - used, "%s%ld:%ld", used ? "," : "", rows[i].uid,
                                      rows[j].uid)
                           : snprintf(set + used, set_cap - used, "%s%ld", used ? "," : "", rows[i].uid));
    i = j + 1;
  }
  row_count = 0;
  send_command(
      "UID FETCH %s (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO CC DATE "
      "MESSAGE-ID IN-REPLY-TO REFERENCES CONTENT-TYPE AUTO-SUBMITTED PRECEDENCE LIST-ID LIST-UNSUBSCRIBE "
      "RETURN-PATH LIST-POST X-AUTO-RESPONSE-SUPPRESS X-AUTOREPLY X-AUTORESPOND)])",
      set);
  await_reply(1);
  free(set);
  send_command("LOGOUT");
  await_reply(0);
  close(sock);
  store(argv[6]);
  printf("%zu\n", row_count);
  return row_count > 0 ? 0 : 1;
}
