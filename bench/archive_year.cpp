// Writing a year archive against Info-ZIP's zip, on 10,000 generated messages.
//
// The messages are written as .eml files into a temporary folder. Each run
// then, in turn:
//   ours  a forked child builds the 10,000 envelopes (the way the archiving
//         command lists a year before writing it) and times the streaming
//         write_year_archive alone, its message source reading each .eml file
//         from disk when the writer asks for it: reading, deflate, index,
//         read-back check, rename;
//   zip   a forked child runs `zip -r -q` over the same files, at zip's default
//         deflate level.
// Times are medians over the runs, interleaved. Peak memory is each child's
// ru_maxrss as wait4 reports it; our child also reports its peak with the
// envelopes built and before writing, so what the writer itself adds is the
// difference. The writer is meant to stream: it holds one message at a time
// and the index, never the year nor the compressed archive. A control run
// writes the same 10,000 envelopes (the same index) over messages cut to 256
// bytes; what the full run adds beyond the control is what the writer keeps
// of the message bytes.
//
// Usage: bench-archive [runs]   (default 3)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "message/archive/archive_index_json.hpp"
#include "message/archive/year_archive.hpp"

namespace {

using namespace tovra;
using bench::median;
using bench::die;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a year of synthetic mail on disk, then measures how long two archivers take over it and
// how much memory they use. A message number is the root of all the data: spec_for turns it into a
// MessageSpec, raw_message turns that into bytes, and eml_path names the file. main writes the
// files once, then alternates run_ours and run_zip, which fork a child and collect it through
// wait_for. Our child rebuilds the specs from the numbers instead of receiving them, and sends its
// figures back as one OursReport over a pipe. The peak-memory counter never falls, so each reading
// must be taken before the next step allocates.
constexpr int kMessages = 10'000;
constexpr std::int32_t kYear = 2023;
// Dates are computed as offsets from this value, so it has to move together with kYear, which is
// what the writer is told.
constexpr std::int64_t kYearStart = 1672531200;  // 2023-01-01T00:00:00Z

// Uses the steady clock, so an adjustment of the system time during a run cannot distort a
// duration.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

// ---- generated mail ----------------------------------------------------------

// A small deterministic generator, so every run and every child sees the same year.
struct Random {
  // This is the SplitMix64 step: a counter advanced by a fixed odd constant, then mixed. Any seed
  // works, zero included, and the unsigned arithmetic wraps by definition.
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns 0 to n - 1. n must be positive: zero would divide by zero. The modulo bias is
  // negligible for the small ranges used here.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

constexpr const char* kWords[] = {
    "the", "report", "meeting", "quarter", "budget", "please", "review", "attached", "numbers", "team", "project",
    "schedule", "deadline", "customer", "invoice", "payment", "thanks", "regards", "update", "draft", "final",
    "question", "answer", "tomorrow", "morning", "afternoon", "office", "travel", "hotel", "flight", "contract",
    "signed", "changes", "version", "release", "server", "backup", "account", "password", "holiday", "weekend",
    "agenda", "minutes", "slides", "figures", "sales", "growth", "cost", "estimate", "proposal", "design",
    "and", "of", "to", "in", "for", "with", "on", "we", "you", "it", "is", "that", "this", "will", "be", "can",
    "could", "would", "should", "about", "from", "after", "before", "next", "last", "week", "month", "year",
    "short", "long", "note", "call", "phone", "email", "list", "order", "delivery", "warehouse", "stock",
};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// Holds bare pointers to string literals, so copies are cheap and nothing is owned. An empty name
// means the sender is known by address alone.
struct Person {
  const char* name;
  const char* address;
};
constexpr Person kPeople[] = {
    {"Ann Archer", "ann@example.test"},       {"Bob Baker", "bob@example.test"},
    {"Carla Cruz", "carla@partner.example"},  {"Dmitri Volkov", "dmitri@example.test"},
    {"Eve Ng", "eve.ng@supplier.example"},    {"Frank Ó Briain", "frank@example.test"},
    {"", "no-reply@shop.example"},            {"Weekly News", "news@lists.example"},
    {"Grace Hopper", "grace@example.test"},   {"Héloïse Martin", "heloise@partner.example"},
};
constexpr int kPeopleCount = sizeof kPeople / sizeof kPeople[0];
constexpr Person kMe = {"Bench User", "me@example.test"};

// Decides the MIME layout and the size of a message: a single text part, text with HTML, text with
// an incompressible or a compressible attachment, or text with a much longer HTML part.
enum class Shape { plain, alternative, document, spreadsheet, newsletter };

// What the folder listing knows of a message; the raw bytes follow from it.
struct MessageSpec {
  // Counts from 1 and names the file on disk; the writer's own index counts from 0.
  int number = 0;
  Shape shape = Shape::plain;
  std::string subject;  // as decoded, UTF-8
  Person from;
  std::vector<Person> to;
  std::int64_t date = 0;
  // Starts a separate generator in raw_message, so the body does not depend on how many draws the
  // listing fields took.
  std::uint64_t seed = 0;
};

// A pure function of the number. The parent calls it to write the files and the child calls it
// again to build envelopes, so both see the same subject, people and date. Adding or moving a draw
// changes everything drawn after it.
MessageSpec spec_for(int number) {
  Random random{static_cast<std::uint64_t>(number) * 7919u};
  MessageSpec spec;
  spec.number = number;
  spec.seed = random.next();
  int roll = random.below(100);
  // The roll is 0 to 99, giving 55% plain, 25% alternative, 10% document, 5% spreadsheet and 5%
  // newsletter. A roll of 82, for instance, fails the first two tests and gives a document.
  spec.shape = roll < 55   ? Shape::plain
               : roll < 80 ? Shape::alternative
               : roll < 90 ? Shape::document
               : roll < 95 ? Shape::spreadsheet
                           : Shape::newsletter;
  spec.from = kPeople[random.below(kPeopleCount)];
  spec.to.push_back(kMe);
  // Adds zero to two more recipients. They are drawn independently, so the same person can appear
  // twice.
  for (int extra = random.below(3); extra > 0; --extra) spec.to.push_back(kPeople[random.below(kPeopleCount)]);
  // Spread over the year in order, as a folder lists them.
  spec.date = kYearStart + static_cast<std::int64_t>(number) * (365LL * 86400 / (kMessages + 1)) + random.below(3000);

  static const char* kPrefixes[] = {"", "", "", "Re: ", "Fwd: ", "RE: AW: "};
  static const char* kForeign[] = {"Счёт за март", "会議の議事録", "Überprüfung der Zahlen", "Ναι, συμφωνώ",
                                   "تقرير الربع الثالث"};
  // Three of the six prefixes are empty, so about half the subjects get none. The two reply
  // prefixes also make raw_message add quoted text.
  spec.subject = kPrefixes[random.below(6)];
  // About one subject in twelve is not ASCII, which sends raw_message down its encoded-word path.
  if (random.below(12) == 0) {
    spec.subject += kForeign[random.below(5)];
  } else {
    // Three to eight words; the test on w keeps a space from trailing the last one.
    for (int w = 3 + random.below(6); w > 0; --w) {
      spec.subject += kWords[random.below(kWordCount)];
      if (w > 1) spec.subject += ' ';
    }
    if (random.below(4) == 0) spec.subject += " (Q" + std::to_string(1 + random.below(4)) + ")";
  }
  // About one subject in forty ends up empty, whatever was built above. The draw comes last, so it
  // disturbs no other field.
  if (random.below(40) == 0) spec.subject.clear();
  return spec;
}

// With wrap set, the output is cut into CRLF-ended lines of 76 characters for a message body;
// without it the result is one unbroken run, as headers need here.
std::string base64(std::string_view bytes, bool wrap) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
  std::size_t line = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The casts to unsigned char stop bytes of 0x80 and above from being sign-extended over the
    // rest of the chunk.
    std::uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    // Missing input bytes become padding. The single byte 'M' (0x4D) makes the chunk 0x4D0000,
    // whose first two groups are 19 and 16, so the result is "TQ==".
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    // The counter only moves when wrapping, because && stops early. Nineteen groups of four
    // characters fill a line.
    if (wrap && (line += 4) == 76) {
      out += "\r\n";
      line = 0;
    }
  }
  // Ends a partial last line. After an exactly full line the counter is 0, so no blank line is
  // added; either way a boundary that follows starts on a line of its own.
  if (wrap && line) out += "\r\n";
  return out;
}

// Gives the bare address for an empty name, a quoted name for ASCII, and a UTF-8 encoded word
// otherwise. Quotes and backslashes are not escaped, so names added to kPeople must not contain
// them.
std::string header_address(const Person& person) {
  if (!*person.name) return person.address;
  std::string_view name = person.name;
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string shown = ascii ? "\"" + std::string(name) + "\"" : "=?UTF-8?B?" + base64(name, false) + "?=";
  return shown + " <" + person.address + ">";
}

std::string rfc5322_date(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // UTC is required because the format below writes a fixed +0000. For kYearStart the result is
  // "Sun, 01 Jan 2023 00:00:00 +0000".
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

// Takes the generator by reference, so each call advances the caller's sequence. With a positive
// count the text ends in CRLF, which the quoting loop in raw_message relies on to find the end of
// each line.
std::string paragraphs(Random& random, int count) {
  std::string text;
  for (int p = 0; p < count; ++p) {
    int column = 0;
    for (int w = 20 + random.below(60); w > 0; --w) {
      std::string_view word = kWords[random.below(kWordCount)];
      // The joining space is not counted in this test, so a line can reach 73 characters. At
      // column 0 no space is written, so a wrapped line starts with its word.
      if (column + static_cast<int>(word.size()) > 72) {
        text += "\r\n";
        column = 0;
      } else if (column > 0) {
        text += ' ';
        ++column;
      }
      text += word;
      column += static_cast<int>(word.size());
    }
    text += ".\r\n\r\n";
  }
  return text;
}

std::string html_of(std::string_view text) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>p{font-family:Arial,sans-serif;"
                     "font-size:14px;color:#222}</style></head><body>\r\n<p>";
  for (char c : text) {
    // Carriage returns are dropped and written again after each <br>, so a CRLF in the text
    // becomes one HTML line break and not two.
    if (c == '\r') continue;
    html += c == '\n' ? std::string("<br>\r\n") : std::string(1, c);
  }
  return html + "</p>\r\n</body></html>\r\n";
}

// Bytes that do not compress, as a PDF or a photo would be.
std::string binary_document(Random& random, std::size_t size) {
  // Starts with a PDF signature; the rest is generator output. A size below these nine bytes would
  // cut the signature itself, but the callers ask for 180 or at least 6000.
  std::string bytes = "%PDF-1.7\n";
  while (bytes.size() < size) {
    std::uint64_t v = random.next();
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // The loop appends eight bytes at a time and can overshoot by up to seven, so the excess is
  // trimmed here.
  bytes.resize(size);
  return bytes;
}

std::string spreadsheet(Random& random) {
  std::string csv = "date,item,quantity,price\r\n";
  for (int row = 40 + random.below(300); row > 0; --row) {
    // C++ does not fix the order in which the operands of + are evaluated, so which draw fills
    // which column can differ between compilers. One binary still repeats itself, and the children
    // read the files from disk and do not generate rows.
    csv += "2023-" + std::to_string(1 + random.below(12)) + "-" + std::to_string(1 + random.below(28)) + "," +
           kWords[random.below(kWordCount)] + "," + std::to_string(random.below(500)) + "," +
           std::to_string(random.below(100000) / 100.0) + "\r\n";
  }
  return csv;
}

// Only the parent runs this, while writing the files. Each branch of the switch supplies its own
// Content-Type and the blank line that ends the headers, so further headers have to be added
// before it.
std::string raw_message(const MessageSpec& spec) {
  Random random{spec.seed};
  std::string m;
  for (int hop = 2 + random.below(3); hop > 0; --hop) {
    m += "Received: from mx" + std::to_string(random.below(9)) + ".example.net (mx.example.net [192.0.2." +
         std::to_string(random.below(250)) + "])\r\n\tby mail.example.test with ESMTPS id " +
         base64(std::to_string(random.next()), false).substr(0, 12) + "\r\n\tfor <me@example.test>; " +
         rfc5322_date(spec.date) + "\r\n";
  }
  // The 180 bytes encode to exactly 240 characters with no padding. They give the headers a
  // stretch that deflate can hardly shrink, as a real signature would.
  m += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.test; s=mail;\r\n\tb=" +
       base64(binary_document(random, 180), false) + "\r\n";
  // archive_with_ours composes the same id for the envelope without reading the file, so the two
  // formulas must stay in step.
  m += "Message-ID: <" + std::to_string(spec.number) + "." + std::to_string(spec.seed % 100000) + "@example.test>\r\n";
  m += "Date: " + rfc5322_date(spec.date) + "\r\n";
  m += "From: " + header_address(spec.from) + "\r\n";
  m += "To: ";
  for (std::size_t i = 0; i < spec.to.size(); ++i) m += (i ? ", " : "") + header_address(spec.to[i]);
  // An empty subject passes the ASCII test, since all_of is true for an empty range, so the header
  // is still written with nothing after it.
  m += "\r\nSubject: " + (std::all_of(spec.subject.begin(), spec.subject.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x80; })
                              ? spec.subject
                              : "=?UTF-8?B?" + base64(spec.subject, false) + "?=");
  m += "\r\nMIME-Version: 1.0\r\nX-Mailer: Generated for a benchmark\r\n";

  std::string text = "Hello,\r\n\r\n" + paragraphs(random, 2 + random.below(6));
  // The generated words are lower case, so only the "Re: " and "RE: AW: " prefixes match here; a
  // forwarded subject gets no quoted text.
  if (spec.subject.starts_with("Re") || spec.subject.starts_with("RE")) {
    text += "On an earlier day someone wrote:\r\n";
    std::string quoted = paragraphs(random, 1 + random.below(4));
    std::size_t at = 0;
    while (at < quoted.size()) {
      // The search always succeeds because paragraphs ends its text in CRLF; without that, end
      // would be npos and the loop would go wrong. Empty lines are quoted too, as "> ".
      std::size_t end = quoted.find("\r\n", at);
      text += "> " + quoted.substr(at, end - at) + "\r\n";
      at = end + 2;
    }
  }
  text += "Regards,\r\n" + std::string(*spec.from.name ? spec.from.name : spec.from.address) + "\r\n";

  // The underscore is not in the base64 alphabet, so an encoded attachment can never contain the
  // boundary. The equals sign is why the header has to quote it.
  const std::string boundary = "=_bench_" + std::to_string(spec.seed % 1000000);
  switch (spec.shape) {
    case Shape::plain:
      // Declared as 8bit because the closing line can carry a sender's name in raw UTF-8.
      m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text;
      break;
    case Shape::alternative:
    case Shape::newsletter: {
      std::string html = html_of(text);
      if (spec.shape == Shape::newsletter) {
        // Adds 10 to 29 table blocks, each with its own generated paragraph, which makes
        // newsletters far larger than ordinary alternative messages.
        for (int block = 10 + random.below(20); block > 0; --block) {
          html += "<table width=\"100%\" cellpadding=\"8\"><tr><td><img src=\"https://cdn.lists.example/" +
                  std::to_string(random.below(99999)) + ".png\" width=\"120\"></td><td><h2>" +
                  kWords[random.below(kWordCount)] + "</h2>" + html_of(paragraphs(random, 1)) + "</td></tr></table>\r\n";
        }
      }
      m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
      // Text and HTML both end in CRLF, so each delimiter begins a new line, as multipart parsing
      // requires.
      m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text;
      m += "--" + boundary + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html;
      m += "--" + boundary + "--\r\n";
      break;
    }
    case Shape::document:
    case Shape::spreadsheet: {
      const bool pdf = spec.shape == Shape::document;
      // A document is 6000 to 39999 bytes of noise, while a spreadsheet is repetitive text that
      // deflates well, so the archive holds both extremes.
      std::string attachment = pdf ? binary_document(random, 6000 + random.below(34000)) : spreadsheet(random);
      m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
      m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text;
      m += "--" + boundary + "\r\nContent-Type: " + (pdf ? "application/pdf" : "text/csv") +
           "; name=\"attachment-" + std::to_string(spec.number) + (pdf ? ".pdf" : ".csv") +
           "\"\r\nContent-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64(attachment, true);
      m += "--" + boundary + "--\r\n";
      break;
    }
  }
  return m;
}

fs::path eml_path(const fs::path& folder, int number) {
  char name[32];
  // Padding to five digits keeps names in numeric order when sorted, up to number 99999.
  std::snprintf(name, sizeof name, "%05d.eml", number);
  return folder / name;
}

std::uint64_t generate_year(const fs::path& folder) {
  fs::create_directories(folder);
  std::uint64_t total = 0;
  for (int n = 1; n <= kMessages; ++n) {
    const std::string raw = raw_message(spec_for(n));
    // Binary mode matters because the messages carry their own CRLF line ends and must reach the
    // disk unchanged.
    std::ofstream out(eml_path(folder, n), std::ios::binary);
    out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    if (!out) die("could not write " + eml_path(folder, n).string());
    // The sum counts raw bytes and not disk blocks; main uses it as the base for the compression
    // percentages.
    total += raw.size();
  }
  return total;
}

// ---- the two children ----------------------------------------------------------

std::optional<std::string> program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // When no colon is left, substr above has already taken the whole remainder, so rest becomes
    // empty and the loop ends after this entry.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // POSIX reads an empty PATH entry as the current directory; it is skipped here.
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Six is the length of "VmRSS:". atol skips the blanks that follow and stops before the unit.
    // Without such a line the function returns 0.
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

long max_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports this in KiB. It is a high-water mark, so memory freed earlier still counts.
  return usage.ru_maxrss;
}

// What our child tells the parent through a pipe.
struct OursReport {
  // Set to 1 only after both the write and the extra verification have succeeded; in the other
  // cases error says why.
  int ok = 0;
  double envelopes_seconds = 0;
  double write_seconds = 0;
  double verify_seconds = 0;  // verify_archive on the result, once more, afterwards
  long listed_rss_kib = 0;    // VmRSS with the envelopes built, before writing
  long listed_peak_kib = 0;   // ru_maxrss at that moment
  long written_peak_kib = 0;  // ru_maxrss right after write_year_archive
  std::uint64_t messages_read = 0;
  std::uint64_t index_bytes = 0;
  // A fixed array because the report crosses the pipe as raw bytes. A std::string member would
  // send a pointer that means nothing in the parent, so the struct has to stay trivially copyable.
  // snprintf truncates longer messages.
  char error[512] = {};
};

// Reads one .eml file whole; `cut`, when given, keeps only that many bytes.
Result<std::string> read_eml(const fs::path& file, std::optional<std::size_t> cut) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("could not open " + file.string() + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return fail("could not read " + file.string() + ": " + std::strerror(errno));
  }
  std::string raw(static_cast<std::size_t>(info.st_size), '\0');
  ssize_t got = ::read(fd, raw.data(), raw.size());
  ::close(fd);
  // One read is expected to return the whole file; an error (-1) and a partial read both end up
  // here.
  if (got != info.st_size) return fail("short read of " + file.string());
  // Cutting happens after the full read, so the control does the same disk work. resize lowers the
  // length of the string, not its buffer.
  if (cut && raw.size() > *cut) raw.resize(*cut);
  return raw;
}

// Runs in the forked child: the envelopes of the year as the folder listing
// gives them, then one streaming write_year_archive reading each message from
// disk when it is asked for. `cut`, when given, keeps only that many bytes of
// each message: the same index over a much smaller archive.
OursReport archive_with_ours(const fs::path& folder, const fs::path& archive, std::optional<std::size_t> cut) {
  OursReport report;
  auto envelopes_start = Clock::now();
  // Sized in full up front, so the vector never reallocates and adds no growth of its own to the
  // memory readings.
  std::vector<Envelope> envelopes(kMessages);
  for (int n = 1; n <= kMessages; ++n) {
    const MessageSpec spec = spec_for(n);
    struct stat info {};
    if (::stat(eml_path(folder, n).c_str(), &info) != 0) {
      std::snprintf(report.error, sizeof report.error, "could not stat %s", eml_path(folder, n).c_str());
      return report;
    }
    Envelope& e = envelopes[n - 1];
    e.uid = static_cast<std::uint32_t>(n);
    e.message_id = std::to_string(n) + "." + std::to_string(spec.seed % 100000) + "@example.test";
    e.subject = spec.subject;
    e.from = {spec.from.name, spec.from.address};
    for (const Person& p : spec.to) e.to.push_back({p.name, p.address});
    e.date = spec.date;
    // The full file size, even in the control run, so cutting the messages leaves the envelopes
    // identical.
    e.size = static_cast<std::uint32_t>(info.st_size);  // the server's size, as listed
    e.has_attachments = spec.shape == Shape::document || spec.shape == Shape::spreadsheet;
  }
  report.envelopes_seconds = seconds_since(envelopes_start);
  report.listed_rss_kib = current_rss_kib();
  // Both readings are taken before the write timer starts, so reading /proc is not charged to the
  // writer.
  report.listed_peak_kib = max_rss_kib();

  auto write_start = Clock::now();
  auto index = write_year_archive(archive, "Bench", kMe.address, "INBOX", kYear, envelopes,
                                  [&](std::size_t i) -> Result<std::string> {
                                    ++report.messages_read;
                                    // The writer asks by position from 0 while files are numbered
                                    // from 1, so position 0 reads 00001.eml. This matches
                                    // envelopes[n - 1] above; shifting one without the other would
                                    // pair envelopes with the wrong messages.
                                    return read_eml(eml_path(folder, static_cast<int>(i) + 1), cut);
                                  });
  report.write_seconds = seconds_since(write_start);
  // Has to come before the JSON text and the second verification below, since either could raise
  // the peak and be counted as the writer's memory.
  report.written_peak_kib = max_rss_kib();
  if (!index) {
    std::snprintf(report.error, sizeof report.error, "%s", index.error().c_str());
    return report;
  }
  report.index_bytes = index_to_pretty_json(*index).size();

  auto verify_start = Clock::now();
  auto verified = verify_archive(archive, kMessages);
  report.verify_seconds = seconds_since(verify_start);
  if (!verified) {
    std::snprintf(report.error, sizeof report.error, "%s", verified.error().c_str());
    return report;
  }
  report.ok = 1;
  return report;
}

struct ChildRun {
  double wall_seconds = 0;
  long peak_kib = 0;  // ru_maxrss of the child, from wait4
  // The exit code, or -1 when the child was ended by a signal.
  int status = -1;
};

// start is taken before fork, so the wall time covers process creation as well as the work.
ChildRun wait_for(pid_t pid, Clock::time_point start) {
  ChildRun run;
  rusage usage{};
  int status = 0;
  // A signal can interrupt the wait without the child having ended, so only other errors are
  // fatal.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4 failed");
  }
  run.wall_seconds = seconds_since(start);
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ChildRun run_ours(const fs::path& folder, const fs::path& archive, OursReport& report,
                  std::optional<std::size_t> cut = std::nullopt) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) die("pipe failed");
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    ::close(pipe_fds[0]);
    OursReport mine = archive_with_ours(folder, archive, cut);
    // The child leaves through _exit, which skips the stdio buffers inherited from the parent; a
    // normal exit could print the parent's pending output a second time.
    ssize_t written = ::write(pipe_fds[1], &mine, sizeof mine);
    ::_exit(written == static_cast<ssize_t>(sizeof mine) && mine.ok ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  report = OursReport{};
  std::size_t got = 0;
  // The parent has closed its own write end by now, so a child that dies early gives end of file
  // here and not an endless wait. A read can return part of the report, hence the loop.
  while (got < sizeof report) {
    ssize_t n = ::read(pipe_fds[0], reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipe_fds[0]);
  ChildRun run = wait_for(pid, start);
  // Checked only after wait_for, so the child has been collected before the benchmark gives up.
  if (got != sizeof report) die("the writer's child ended without a report");
  if (!report.ok) die(std::string("write_year_archive failed: ") + report.error);
  return run;
}

ChildRun run_zip(const std::string& zip_program, const fs::path& work, const fs::path& archive) {
  fs::remove(archive);  // zip would otherwise update the archive of the previous run
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    // Running from the work folder makes the entry names relative, such as messages/00001.eml. The
    // archive is passed by file name alone, so it has to belong in that same folder.
    if (::chdir(work.c_str()) != 0) ::_exit(126);
    const std::string name = archive.filename().string();
    const char* argv[] = {zip_program.c_str(), "-r", "-q", name.c_str(), "messages", nullptr};
    ::execv(zip_program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ChildRun run = wait_for(pid, start);
  if (run.status != 0) die("zip -r -q failed with status " + std::to_string(run.status));
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max turns that into a single run. The
  // statistics below need at least one.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::optional<std::string> zip_program = program_on_path("zip");
  if (!zip_program) die("the zip program is not on PATH; install Info-ZIP's zip (Debian package zip) to compare against it.");

  // mkdtemp replaces the X characters in place, so this must be a writable array, and the path is
  // copied from it only afterwards.
  char pattern[] = "/tmp/bench-archive-XXXXXX";
  if (!::mkdtemp(pattern)) die("could not make a temporary folder");
  const fs::path work = pattern;
  const fs::path folder = work / "messages";
  const fs::path ours_archive = work / "archive-2023.zip";
  const fs::path zip_archive = work / "zip-2023.zip";

  std::printf("generating %d messages in %s...\n", kMessages, folder.c_str());
  auto generate_start = Clock::now();
  const std::uint64_t raw_bytes = generate_year(folder);
  std::printf("  %.1f MiB of .eml files (%.1f KiB on average), %.1f s\n", mib(static_cast<double>(raw_bytes)),
              static_cast<double>(raw_bytes) / kMessages / 1024.0, seconds_since(generate_start));
  // Taken after generation, since the forked children start from the memory the parent holds at
  // that point.
  const long parent_rss = current_rss_kib();

  std::vector<double> ours_write, ours_envelopes, ours_verify, zip_wall;
  std::vector<ChildRun> ours_runs, zip_runs;
  // Each run's peak right after write_year_archive over its peak with the
  // envelopes built. The child's own peak (wait4) comes later, in the extra
  // verify_archive run while the returned index is still held.
  std::vector<long> ours_added_kib;
  OursReport last{};
  for (int r = 0; r < runs; ++r) {
    // Alternate which goes first, so neither always finds the page cache warmer.
    for (int turn = 0; turn < 2; ++turn) {
      // In run 0 turn 0 gives true == true, so ours goes first; in run 1 it gives true == false,
      // so zip does. Over the two turns each side runs exactly once.
      if ((turn == 0) == (r % 2 == 0)) {
        OursReport report;
        ours_runs.push_back(run_ours(folder, ours_archive, report));
        ours_added_kib.push_back(report.written_peak_kib - report.listed_peak_kib);
        ours_write.push_back(report.write_seconds);
        ours_envelopes.push_back(report.envelopes_seconds);
        ours_verify.push_back(report.verify_seconds);
        last = report;
      } else {
        zip_runs.push_back(run_zip(*zip_program, work, zip_archive));
        // This includes starting the process, while the time kept for ours is measured inside the
        // child around write_year_archive alone.
        zip_wall.push_back(zip_runs.back().wall_seconds);
      }
    }
    std::printf("  run %d: ours %.3f s, zip %.3f s\n", r + 1, ours_write.back(), zip_wall.back());
  }

  // The control: the same 10,000 envelopes, so the same index, over messages
  // cut to their first 256 bytes. A writer that streams adds the same memory
  // for both; one that holds the compressed year adds the difference in size.
  const fs::path control_archive = work / "control-2023.zip";
  OursReport control{};
  // Runs after the timed series and its wall time is dropped; only the memory and index figures in
  // the report are used.
  run_ours(folder, control_archive, control, 256);

  const double ours_s = median(ours_write), zip_s = median(zip_wall);
  const auto ours_size = static_cast<double>(fs::file_size(ours_archive));
  const auto zip_size = static_cast<double>(fs::file_size(zip_archive));
  long ours_peak = 0, zip_peak = 0;
  for (const auto& run : ours_runs) ours_peak = std::max(ours_peak, run.peak_kib);
  for (const auto& run : zip_runs) zip_peak = std::max(zip_peak, run.peak_kib);
  // The largest value over the runs and not the median, so a single run that held more memory
  // decides the verdict.
  const double added_mib = *std::max_element(ours_added_kib.begin(), ours_added_kib.end()) / 1024.0;
  const double control_added_mib = (control.written_peak_kib - control.listed_peak_kib) / 1024.0;
  const auto control_size = static_cast<double>(fs::file_size(control_archive));

  std::printf("\n%d messages, %.1f MiB raw; median of %d runs each, interleaved\n", kMessages,
              mib(static_cast<double>(raw_bytes)), runs);
  std::printf("time     ours (write_year_archive, streaming) %8.3f s   zip -r -q %8.3f s   ratio ours/zip %5.2fx\n",
              ours_s, zip_s, ours_s / zip_s);
  std::printf("         both read the .eml files as they go; building the envelopes first took %.3f s\n",
              median(ours_envelopes));
  std::printf("         verify_archive alone on the written archive:    %.3f s (the writer runs the same check)\n",
              median(ours_verify));
  std::printf("size     ours %8.2f MiB (%.1f%% of raw)   zip %8.2f MiB (%.1f%% of raw)   ratio %.3f\n", mib(ours_size),
              100.0 * ours_size / static_cast<double>(raw_bytes), mib(zip_size),
              100.0 * zip_size / static_cast<double>(raw_bytes), ours_size / zip_size);
  std::printf("memory   parent at fork %.1f MiB (the floor of both children)\n", parent_rss / 1024.0);
  std::printf("         ours: %.1f MiB with the envelopes built (peak %.1f MiB); peak %.1f MiB when write_year_archive "
              "returned, having read %llu messages from disk\n",
              last.listed_rss_kib / 1024.0, last.listed_peak_kib / 1024.0, last.written_peak_kib / 1024.0,
              static_cast<unsigned long long>(last.messages_read));
  std::printf("         ours, the child's peak (wait4 ru_maxrss) %.1f MiB: one more verify_archive with the returned "
              "index held\n",
              ours_peak / 1024.0);
  // Converts MiB to KiB a message: 5 MiB added over 10,000 messages would be 5 * 1024 / 10000,
  // about 0.5 KiB.
  std::printf("         the writer added %.1f MiB (%.1f KiB a message); index.json is %.1f MiB, the archive %.1f MiB\n",
              added_mib, added_mib * 1024.0 / kMessages, mib(static_cast<double>(last.index_bytes)), mib(ours_size));
  std::printf("         control, messages cut to 256 bytes: the writer added %.1f MiB; index.json %.1f MiB, "
              "the archive %.1f MiB\n",
              control_added_mib, mib(static_cast<double>(control.index_bytes)), mib(control_size));
  std::printf("         zip -r -q peak (wait4 ru_maxrss) %.1f MiB\n", zip_peak / 1024.0);
  // What the writer adds beyond the control is what it keeps of the message
  // bytes themselves; a writer that held the compressed year would show about
  // the difference in archive size there.
  const double message_share_mib = added_mib - control_added_mib;
  const double archive_difference_mib = mib(ours_size - control_size);
  // The limit is half the difference in archive size: with 40 MiB more archive, less than 20 MiB
  // of extra memory counts as streaming. The verdict is only printed; the exit status stays 0
  // either way.
  std::printf("streaming: %s (%.1f MiB added for %.1f MiB more archive)\n",
              message_share_mib < 0.5 * archive_difference_mib
                  ? "yes, entries are not held: the memory the writer adds follows the index"
                  : "NO: the memory the writer adds grows with the archive's size",
              message_share_mib, archive_difference_mib);

  // The error_code overload keeps a failed clean-up from throwing after the results have been
  // printed.
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
