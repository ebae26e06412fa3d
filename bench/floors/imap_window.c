/* The floor of a folder synchronisation: the IMAP commands the program sends
 * for a window of the newest messages, over one plain connection, each reply
 * read to its tagged line with literals taken whole, and every fetched
 * message stored in a SQLite file (write-ahead journal, one transaction) as
 * the row a message list needs. Each header block is decoded as the program
 * must decode it: fields unfolded, encoded words (RFC 2047, B and Q, any
 * charset through iconv) made UTF-8, the sender split into name and address,
 * the recipients as a JSON list, the Date header in Unix seconds, the
 * message and thread ids, the flags, attachments and bulk-mail marks.
 *
 * Usage: floor-imap-window PORT USER PASSWORD FOLDER WINDOW CACHE */
#define _GNU_SOURCE /* strcasestr */
#include <arpa/inet.h>
#include <errno.h>
#include <iconv.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

/* Sends a fixed series of IMAP commands to a loopback port, one at a time, gathers the FETCH
   replies as rows in memory, then decodes and stores them after the connection is closed. Each
   command is written by send_command() and must be followed by await_reply(), which matches the
   current tag and reads through line() and take() from one shared receive buffer. SELECT sets the
   message count from which main() works out the window; a first FETCH finds its UIDs and a second
   brings the flags, sizes and headers. store() then runs summarize() on each header block and
   inserts the result. Any failed read, refused command or SQLite error ends the program at once
   through die(). */
static int sock = -1;
static char* buf = NULL; /* received bytes not yet consumed: buf[buf_start, buf_end) */
static size_t buf_start = 0, buf_end = 0, cap = 0;
static int tag = 0;

static void die(const char* what) {
  fprintf(stderr, "floor-imap-window: %s\n", what);
  exit(1);
}

/* Makes room for at least 64 KiB, then does one recv(). It may move or reallocate buf, so a
   pointer into the buffer is stale after it. It returns only when bytes have arrived: a closed
   connection ends the program, which is why the callers can loop on it without a failure check. */
static void fill(void) {
  if (buf_start > 0 && buf_start == buf_end) buf_start = buf_end = 0;
  /* Unread bytes are first moved to the front, and the buffer grows only if that does not free
     enough. On the first call cap is 0, so the allocation is 65536 * 2 = 131072 bytes. */
  if (buf_end + 65536 > cap) {
    if (buf_start > 0) {
      memmove(buf, buf + buf_start, buf_end - buf_start);
      buf_end -= buf_start;
      buf_start = 0;
    }
    if (buf_end + 65536 > cap) {
      cap = (buf_end + 65536) * 2;
      buf = realloc(buf, cap);
      if (!buf) die("out of memory");
    }
  }
  ssize_t got = recv(sock, buf + buf_end, cap - buf_end, 0);
  if (got <= 0) die("the server closed the connection");
  buf_end += (size_t)got;
}

/* The next line without its CRLF, valid until the next read. */
static char* line(size_t* length) {
  for (;;) {
    char* nl = memchr(buf + buf_start, '\n', buf_end - buf_start);
    if (nl) {
      char* text = buf + buf_start;
      *length = (size_t)(nl - text);
      /* The terminating NUL goes over the CR, or over the LF when no CR came before it. Both lie
         in front of the new buf_start, so no unread byte is lost. */
      if (*length > 0 && text[*length - 1] == '\r') --*length;
      text[*length] = '\0';
      buf_start = (size_t)(nl - buf) + 1;
      return text;
    }
    fill();
  }
}

/* n bytes of a literal, copied out. */
static char* take(size_t n) {
  while (buf_end - buf_start < n) fill();
  /* The copy belongs to the caller and outlives later reads, unlike what line() returns. The extra
     byte holds a NUL, so the header functions can treat the block as a C string. */
  char* copy = malloc(n + 1);
  memcpy(copy, buf + buf_start, n);
  copy[n] = '\0';
  buf_start += n;
  return copy;
}

static void send_command(const char* format, ...) {
  char text[1 << 16];
  /* The tag is counted up before use, so the first command is "a1" and `tag` afterwards still
     names the command await_reply() has to wait for. Sending a second command before that wait
     would make it look for the later tag only. */
  int head = snprintf(text, sizeof text, "a%d ", ++tag);
  va_list args;
  va_start(args, format);
  int body = vsnprintf(text + head, sizeof text - (size_t)head, format, args);
  va_end(args);
  size_t size = (size_t)head + (size_t)body;
  memcpy(text + size, "\r\n", 2);
  size += 2;
  /* send() may take only part of the bytes, so the rest is offered again until the whole command
     is out. */
  for (size_t sent = 0; sent < size;) {
    ssize_t n = send(sock, text + sent, size - sent, 0);
    if (n <= 0) die("could not send");
    sent += (size_t)n;
  }
}

/* What one FETCH reply gave. `header` is a heap block from take() and stays NULL when the reply
   carried no literal, as in the first, UID-only fetch. */
struct Row {
  long uid, size;
  char flags[128], date[64];
  char* header;
};

/* ---- header decoding ---------------------------------------------------- */

/* A growing text. */
struct Text {
  char* data;
  size_t size, cap;
};

/* Keeps the text NUL-terminated after every append; the terminator is not counted in `size`.
   Capacity is set to twice what is needed, so appending byte by byte does not reallocate each
   time. */
static void put(struct Text* t, const char* bytes, size_t n) {
  if (t->size + n + 1 > t->cap) {
    t->cap = (t->size + n + 1) * 2;
    t->data = realloc(t->data, t->cap);
    if (!t->data) die("out of memory");
  }
  memcpy(t->data + t->size, bytes, n);
  t->size += n;
  t->data[t->size] = '\0';
}

static void put_char(struct Text* t, char c) { put(t, &c, 1); }

/* Hands the buffer to the caller, who frees it, and leaves the Text empty for reuse. A text that
   never received a byte still yields an allocated "", not NULL. */
static char* take_text(struct Text* t) {
  if (!t->data) put(t, "", 0);
  char* out = t->data;
  t->data = NULL;
  t->size = t->cap = 0;
  return out;
}

/* The value of the last field `name` in the block, unfolded; NULL if none. */
static char* field(const char* block, const char* name) {
  size_t name_size = strlen(name);
  const char* found = NULL;
  for (const char* at = block; *at;) {
    /* Names are compared only at the start of a line and must be followed directly by the colon,
       so "To" does not match "Total:". The scan goes on after a hit, which makes the last field
       win. */
    if (strncasecmp(at, name, name_size) == 0 && at[name_size] == ':') found = at + name_size + 1;
    const char* nl = strchr(at, '\n');
    if (!nl) break;
    at = nl + 1;
  }
  if (!found) return NULL;
  struct Text out = {0};
  for (const char* at = found; *at;) {
    const char* nl = strchr(at, '\n');
    const char* end = nl ? nl : at + strlen(at);
    const char* stop = end > at && end[-1] == '\r' ? end - 1 : end;
    put(&out, at, (size_t)(stop - at));
    /* A next line that begins with a space or tab continues the field. Only the line break is
       dropped and that white space stays, so "a\r\n b" becomes "a b". */
    if (!nl || (nl[1] != ' ' && nl[1] != '\t')) break;
    at = nl + 1;
  }
  char* text = take_text(&out);
  char* start = text;
  while (*start == ' ' || *start == '\t') ++start;
  /* The value is shifted down instead of returning `start`, because the caller has to free the
     pointer that was allocated. */
  memmove(text, start, strlen(start) + 1);
  return text;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

/* The bytes of one encoded word's text, B or Q. */
static void decode_payload(struct Text* out, char encoding, const char* text, size_t n) {
  if (encoding == 'B' || encoding == 'b') {
    /* Six bits come in per character and a byte goes out as soon as eight are waiting. For "SGk=",
       S (18) and G (6) make 12 bits, giving 72 'H' with 4 left; k (36) makes 10, giving 105 'i'
       with 2 left. Padding and line breaks have no value and are skipped. */
    unsigned bits = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
      int v = base64_value(text[i]);
      if (v < 0) continue;
      bits = (bits << 6) | (unsigned)v;
      count += 6;
      if (count >= 8) {
        count -= 8;
        put_char(out, (char)((bits >> count) & 0xff));
      }
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '_') {
      /* In Q encoding an underscore stands for a space. An equals sign without two hex digits
         after it falls through to the last branch and is kept as a plain character. */
      put_char(out, ' ');
    } else if (text[i] == '=' && i + 2 < n && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      put_char(out, (char)(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      put_char(out, text[i]);
    }
  }
}

/* Bytes in a charset appended as UTF-8; the last converter is kept. */
static void put_converted(struct Text* out, const char* charset, const char* bytes, size_t n) {
  static char open_charset[64] = "";
  static iconv_t converter = (iconv_t)-1;
  if (strcasecmp(charset, "utf-8") == 0 || strcasecmp(charset, "us-ascii") == 0) {
    put(out, bytes, n);
    return;
  }
  if (strcasecmp(open_charset, charset) != 0) {
    if (converter != (iconv_t)-1) iconv_close(converter);
    /* A failed open is remembered together with the charset name, so an unknown charset is not
       tried again for each word in a row that uses it; its bytes are passed on unconverted. */
    converter = iconv_open("UTF-8", charset);
    snprintf(open_charset, sizeof open_charset, "%s", charset);
  }
  if (converter == (iconv_t)-1) {
    put(out, bytes, n);
    return;
  }
  char buffer[1024];
  char* in = (char*)bytes;
  size_t left = n;
  /* Puts the kept converter back into its initial state, since an earlier word in a stateful
     charset may have left it shifted. */
  iconv(converter, NULL, NULL, NULL, NULL);
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    size_t done = iconv(converter, &in, &left, &to, &room);
    put(out, buffer, (size_t)(to - buffer));
    /* E2BIG only says that the 1024-byte buffer is full: it has just been emptied into `out`, and
       the loop goes on where `in` stopped. Any other error skips one input byte, so the loop
       always moves forward. */
    if (done == (size_t)-1 && errno != E2BIG) {
      put(out, "\xef\xbf\xbd", 3); /* U+FFFD for what cannot be converted */
      ++in;
      --left;
    }
  }
}

/* A value with its encoded words decoded; white space between two encoded
 * words goes. */
static char* decode_words(const char* value) {
  struct Text out = {0};
  struct Text raw = {0};
  const char* at = value;
  int last_was_word = 0;
  while (*at) {
    const char* start = strstr(at, "=?");
    const char* q1 = start ? strchr(start + 2, '?') : NULL;
    /* The encoding must be exactly one character between two question marks. The search for the
       closing "?=" starts after q2, because in "?Q?=C3" the second question mark and the first
       escape would otherwise look like the end. */
    const char* q2 = q1 && q1[1] && q1[2] == '?' ? q1 + 2 : NULL;
    const char* end = q2 ? strstr(q2 + 1, "?=") : NULL;
    /* Without a complete encoded word ahead, the rest of the value is copied as it stands and the
       loop ends. */
    if (!end) {
      put(&out, at, strlen(at));
      break;
    }
    /* The text before the word: kept unless it is only white space between words. */
    int blank = 1;
    /* An empty gap counts as blank too. "=?utf-8?Q?a?= =?utf-8?Q?b?=" therefore gives "ab", while
       white space before the first word or next to ordinary text is kept. */
    for (const char* c = at; c < start; ++c) blank = blank && (*c == ' ' || *c == '\t');
    if (!(blank && last_was_word)) put(&out, at, (size_t)(start - at));
    char charset[64];
    size_t charset_size = (size_t)(q1 - start - 2);
    if (charset_size >= sizeof charset) charset_size = sizeof charset - 1;
    memcpy(charset, start + 2, charset_size);
    charset[charset_size] = '\0';
    char* star = strchr(charset, '*'); /* RFC 2231 language */
    if (star) *star = '\0';
    raw.size = 0;
    decode_payload(&raw, q1[1], q2 + 1, (size_t)(end - q2 - 1));
    put_converted(&out, charset, raw.data ? raw.data : "", raw.size);
    last_was_word = 1;
    at = end + 2;
  }
  free(raw.data);
  return take_text(&out);
}

static void put_json_string(struct Text* out, const char* text) {
  static const char hex[] = "0123456789abcdef";
  put_char(out, '"');
  for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
    if (*c == '"' || *c == '\\') {
      put_char(out, '\\');
      put_char(out, (char)*c);
    } else if (*c < 0x20) {
      char escaped[6] = {'\\', 'u', '0', '0', hex[*c >> 4], hex[*c & 15]};
      put(out, escaped, 6);
    } else {
      put_char(out, (char)*c);
    }
  }
  put_char(out, '"');
}

/* One address of a list (text between commas outside quotes and angle
 * brackets): its decoded display name and its address. */
static void split_address(const char* part, size_t n, char** name, char** address) {
  char* copy = strndup(part, n);
  char* open = strrchr(copy, '<');
  char* close = open ? strchr(open, '>') : NULL;
  if (open && close) {
    *close = '\0';
    *address = strdup(open + 1);
    *open = '\0';
  } else {
    *address = strdup(copy);
    copy[0] = '\0';
  }
  char* text = copy;
  while (*text == ' ' || *text == '\t') ++text;
  size_t size = strlen(text);
  while (size > 0 && (text[size - 1] == ' ' || text[size - 1] == '\t')) text[--size] = '\0';
  if (size >= 2 && text[0] == '"' && text[size - 1] == '"') {
    text[size - 1] = '\0';
    ++text;
  }
  *name = decode_words(text);
  char* a = *address;
  while (*a == ' ' || *a == '\t') ++a;
  size_t a_size = strlen(a);
  while (a_size > 0 && (a[a_size - 1] == ' ' || a[a_size - 1] == '\t')) a[--a_size] = '\0';
  memmove(*address, a, a_size + 1);
  free(copy);
}

/* Calls each(name, address) for every address of a list. */
static void each_address(const char* list, void (*each)(void*, const char*, const char*), void* context) {
  if (!list) return;
  int quoted = 0, angle = 0;
  const char* start = list;
  for (const char* c = list;; ++c) {
    if (*c == '"') quoted = !quoted;
    if (!quoted && *c == '<') angle = 1;
    if (!quoted && *c == '>') angle = 0;
    if (*c == '\0' || (*c == ',' && !quoted && !angle)) {
      if (c > start) {
        char *name = NULL, *address = NULL;
        split_address(start, (size_t)(c - start), &name, &address);
        if (*address) each(context, name, address);
        free(name);
        free(address);
      }
      if (*c == '\0') break;
      start = c + 1;
    }
  }
}

static void first_address(void* context, const char* name, const char* address) {
  char** pair = context;
  /* The address slot doubles as the mark that an address was already taken; later ones are
     ignored. */
  if (pair[1]) return;
  pair[0] = strdup(name);
  pair[1] = strdup(address);
}

static void json_address(void* context, const char* name, const char* address) {
  struct Text* out = context;
  /* The list already holds its opening bracket, so a size above 1 means that an earlier entry
     needs a comma after it. */
  if (out->size > 1) put_char(out, ',');
  put(out, "{\"name\":", 8);
  put_json_string(out, name);
  put(out, ",\"address\":", 11);
  put_json_string(out, address);
  put_char(out, '}');
}

/* Days from 1970-01-01 to a civil date. */
static long days_from_civil(long y, long m, long d) {
  /* The year is counted from March, which puts the leap day at its end. For 1 Jan 2024: y = 2023,
     era 5, yoe 23, doy 306, doe 8395 + 5 - 0 + 306 = 8706, and 730485 + 8706 - 719468 = 19723
     days. */
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

/* "[Mon, ]1 Jan 2024 09:30[:00] +0100" in Unix seconds; 0 when unreadable. */
static long long header_date(const char* value) {
  static const char* months = "janfebmaraprmayjunjulaugsepoctnovdec";
  if (!value) return 0;
  const char* at = strchr(value, ',');
  at = at ? at + 1 : value;
  long day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = "";
  char zone[8] = "";
  int got = sscanf(at, " %ld %3s %ld %ld:%ld:%ld %7s", &day, month, &year, &hour, &minute, &second, zone);
  /* Fewer than six values means that the time had no seconds, so the text is read again in the
     shorter form. There five values are enough, as the zone may be absent. */
  if (got < 6) {
    second = 0;
    got = sscanf(at, " %ld %3s %ld %ld:%ld %7s", &day, month, &year, &hour, &minute, zone);
    if (got < 5) return 0;
  }
  for (char* c = month; *c; ++c) *c = (char)(*c | 0x20);
  const char* m = strstr(months, month);
  if (!m || strlen(month) != 3) return 0;
  /* Short years are widened: 24 becomes 2024, 99 becomes 1999 and 124 becomes 2024. */
  if (year < 50) year += 2000;
  else if (year < 1000) year += 1900;
  long long seconds = (long long)days_from_civil(year, (m - months) / 3 + 1, day) * 86400 + hour * 3600 +
                      minute * 60 + second;
  if ((zone[0] == '+' || zone[0] == '-') && strlen(zone) == 5) {
    /* The zone is taken off to reach UTC. "1 Jan 2024 09:30 +0100" is 19723 * 86400 + 34200 =
       1704101400 local, less 3600, so 1704097800. */
    long offset = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 + ((zone[3] - '0') * 10 + (zone[4] - '0')) * 60;
    seconds += zone[0] == '+' ? -offset : offset;
  }
  return seconds;
}

/* The first message id of a field, without its angle brackets. */
static char* message_id(const char* value) {
  if (!value) return strdup("");
  const char* open = strchr(value, '<');
  const char* close = open ? strchr(open, '>') : NULL;
  if (open && close) return strndup(open + 1, (size_t)(close - open - 1));
  while (*value == ' ') ++value;
  return strdup(value);
}

struct Summary {
  char *subject, *from_name, *from_address, *to_json, *message_id, *thread_id;
  long long date;
  int has_attachments, bulk;
};

static int has_field(const char* block, const char* name) {
  char* value = field(block, name);
  free(value);
  return value != NULL;
}

/* Each string in the result is a separate allocation, released by forget(). Absent fields become
   empty strings, not NULL, because the table's text columns are NOT NULL. */
static struct Summary summarize(const char* block) {
  struct Summary s = {0};
  char* subject = field(block, "Subject");
  s.subject = decode_words(subject ? subject : "");
  free(subject);
  char* from = field(block, "From");
  char* pair[2] = {NULL, NULL};
  each_address(from, first_address, pair);
  s.from_name = pair[0] ? pair[0] : strdup("");
  s.from_address = pair[1] ? pair[1] : strdup("");
  free(from);
  char* to = field(block, "To");
  struct Text list = {0};
  put_char(&list, '[');
  each_address(to, json_address, &list);
  put_char(&list, ']');
  s.to_json = take_text(&list);
  free(to);
  char* date = field(block, "Date");
  s.date = header_date(date);
  free(date);
  char* id = field(block, "Message-ID");
  s.message_id = message_id(id);
  free(id);
  char* references = field(block, "References");
  char* in_reply_to = references ? NULL : field(block, "In-Reply-To");
  /* The first id in References names the start of the conversation. In-Reply-To is looked at only
     when that field is absent, and a message with neither is its own thread, under a copy of its
     own id. */
  s.thread_id = references || in_reply_to ? message_id(references ? references : in_reply_to) : strdup(s.message_id);
  free(references);
  free(in_reply_to);
  s.has_attachments = strcasestr(block, "multipart/mixed") != NULL || strcasestr(block, "multipart/related") != NULL;
  s.bulk = has_field(block, "List-Id") || has_field(block, "List-Unsubscribe") || has_field(block, "List-Post") ||
           has_field(block, "Auto-Submitted") || has_field(block, "Precedence") ||
           strcasestr(s.from_address, "noreply") != NULL || strcasestr(s.from_address, "no-reply") != NULL;
  return s;
}

static void forget(struct Summary* s) {
  free(s->subject);
  free(s->from_name);
  free(s->from_address);
  free(s->to_json);
  free(s->message_id);
  free(s->thread_id);
}

/* The flags as the program keeps them: one bit each. */
static long flag_bits(const char* flags) {
  static const char* names[] = {"\\Seen", "\\Flagged", "\\Answered", "\\Draft", "\\Deleted"};
  long bits = 0;
  for (int i = 0; i < 5; ++i) {
    /* The position in `names` is the bit: Seen 1, Flagged 2, Answered 4, Draft 8, Deleted 16.
       Reordering the list would change the meaning of stored values. */
    if (strcasestr(flags, names[i])) bits |= 1L << i;
  }
  return bits;
}
static struct Row* rows = NULL;
static size_t row_count = 0, row_cap = 0;
static long exists = 0;

static void copy_between(char* out, size_t cap_out, const char* from, char open, char close) {
  const char* a = strchr(from, open);
  const char* b = a ? strchr(a + 1, close) : NULL;
  /* If either delimiter is absent the result is an empty string; a longer text is cut to fit with
     its NUL. */
  size_t n = a && b ? (size_t)(b - a - 1) : 0;
  if (n >= cap_out) n = cap_out - 1;
  memcpy(out, a ? a + 1 : "", n);
  out[n] = '\0';
}

/* Reads replies to the tagged line of the last command; FETCH replies become
 * rows when keep is set. */
static void await_reply(int keep) {
  char expect[32];
  /* The space after the number belongs to the match, so that "a1 " is not found in a reply tagged
     "a10". */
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
    /* The number stands right after "* ", as in "* 10000 EXISTS". The latest such line wins. */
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
    /* A line ending in "{n}" announces n raw bytes that follow at once. The other items are read
       from `text` before this point because take() can move the buffer under it; the line read
       after the literal is only its remainder. */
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
    /* The struct is copied, and with it the ownership of `header` passes to the array. */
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
       "CREATE TABLE IF NOT EXISTS messages (folder TEXT NOT NULL, uid INTEGER NOT NULL, message_id TEXT NOT NULL, "
       "thread_id TEXT NOT NULL, subject TEXT NOT NULL, from_name TEXT NOT NULL, from_addr TEXT NOT NULL, "
       "to_json TEXT NOT NULL, date INTEGER NOT NULL, size INTEGER NOT NULL, flags INTEGER NOT NULL, "
       "PRIMARY KEY (folder, uid))");
  /* One transaction around all the inserts spares a commit per row. Since die() exits before
     COMMIT, a failure leaves none of the rows in the table. */
  exec(db, "BEGIN");
  sqlite3_stmt* insert = NULL;
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO messages VALUES ('INBOX', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                         -1, &insert, NULL) != SQLITE_OK) {
    die(sqlite3_errmsg(db));
  }
  for (size_t i = 0; i < row_count; ++i) {
    struct Summary s = summarize(rows[i].header ? rows[i].header : "");
    /* Bits 5 and 6 follow the five IMAP flags. A seen and answered message with attachments gives
       1 + 4 + 32 = 37. */
    long flags = flag_bits(rows[i].flags) | (long)s.has_attachments << 5 | (long)s.bulk << 6;
    sqlite3_bind_int64(insert, 1, rows[i].uid);
    /* SQLITE_STATIC tells SQLite not to copy the text, so the strings must live until
       sqlite3_step() is done. That is why forget() comes last, and why each round binds all ten
       values anew. */
    sqlite3_bind_text(insert, 2, s.message_id, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, s.thread_id, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, s.subject, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, s.from_name, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, s.from_address, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 7, s.to_json, -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 8, s.date);
    sqlite3_bind_int64(insert, 9, rows[i].size);
    sqlite3_bind_int64(insert, 10, flags);
    if (sqlite3_step(insert) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_reset(insert);
    forget(&s);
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
  /* Sequence numbers run from 1 to `exists`, the newest last. With 10000 messages and a window of
     200 the range starts at 9801; a window as large as the folder starts at 1. */
  long first = window >= exists ? 1 : exists - window + 1;
  send_command("FETCH %ld:%ld (UID)", first, exists);
  await_reply(1);
  /* The UID set of the window, as ranges. */
  size_t set_cap = 64 + row_count * 12;
  /* Twelve bytes per row are enough: a UID has at most 10 digits, so a single one takes 11 with
     its comma, and a range takes 22 but covers at least two rows. */
  char* set = malloc(set_cap);
  size_t used = 0;
  /* Joins neighbouring UIDs into runs, so 1, 2, 3, 7 is sent as "1:3,7". It relies on the rows
     being in ascending UID order. */
  for (size_t i = 0; i < row_count;) {
    size_t j = i;
    while (j + 1 < row_count && rows[j + 1].uid == rows[j].uid + 1) ++j;
    used += (size_t)(j > i ? snprintf(set + used, set_cap - used, "%s%ld:%ld", used ? "," : "", rows[i].uid,
                                      rows[j].uid)
                           : snprintf(set + used, set_cap - used, "%s%ld", used ? "," : "", rows[i].uid));
    i = j + 1;
  }
  /* The UID-only rows have served their purpose and hold no header to free, so the second fetch
     writes over them in the same array. */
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
  /* Prints how many messages were fetched and stored; the exit status is 1 when there were none. */
  printf("%zu\n", row_count);
  return row_count > 0 ? 0 : 1;
}
