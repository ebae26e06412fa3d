// archive_year's memory: a year of 10,000 messages on a real Dovecot archived
// through the desktop command, against a year of 1,000 in the same run.
//
// Each archive is made by the real dispatcher over the fake shell in a fresh
// process (this program again, with --child), so its peak resident memory is
// its own: the child reports its resident memory once set up and its peak
// (ru_maxrss) when the command has answered; the growth is the difference.
// The command archives a year as the dialog does, so of the 10,000 it takes
// the newest 5,000 (each year's search is capped there); the reference takes
// all of its 1,000. Every message carries an attachment that does not
// compress, so the message bytes dominate the archive.
//
// A command that kept the year's messages in memory would grow with the
// archive: five times as much for the large year. One that streams them grows
// only with the year's index (a few hundred bytes a message), so its growth
// stays a small part of the archive. Runs alternate; medians are compared.
//
// Usage: bench-archive-year-memory [runs]   (default 3)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "application.hpp"
#include "bench_support.hpp"
#include "desktop_setup.hpp"
#include "common/base64.hpp"
#include "dispatcher.hpp"
#include "generated_mail.hpp"
#include "peers/dovecot.hpp"
#include "peers/process.hpp"
#include "store/account_store.hpp"
#include "testing/fake_shell.hpp"

namespace {

using namespace tovra;
using namespace tovra::desktop;
using bench::Clock;
using bench::die;
using bench::median;
using bench::ms_since;
namespace fs = std::filesystem;

constexpr int kLargeYear = 10'000;
constexpr int kSmallYear = 1'000;
constexpr std::int32_t kYear = 2023;
constexpr std::int64_t kYearStart = 1672531200;  // 2023-01-01T00:00:00Z
constexpr std::size_t kAttachmentBytes = 16 * 1024;

double mib(double kib) { return kib / 1024.0; }

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + std::string_view(field).size());
  }
  return 0;
}

// Bytes deflate cannot shrink, as a photo or a PDF would be.
std::string noise(int n, std::size_t size) {
  std::string bytes;
  std::uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(n + 1);
  while (bytes.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    bytes.append(reinterpret_cast<const char*>(&state), sizeof state);
  }
  bytes.resize(size);
  return bytes;
}

// Base64 in lines of 76, as mailers write an attachment.
std::string base64_lines(std::string_view bytes) {
  const std::string encoded = base64_encode(bytes);
  std::string out;
  for (std::size_t at = 0; at < encoded.size(); at += 76) out += encoded.substr(at, 76) + "\r\n";
  return out;
}

// A plain message of the shared generator with a scan attached.
std::string message_with_attachment(int n) {
  std::string plain = bench::generated_message(n);
  plain.replace(plain.find(" Jan 2024 "), 10, " Jan 2023 ");  // the year being archived
  const std::size_t split = plain.find("Content-Type:");
  const std::size_t body = plain.find("\r\n\r\n");
  return plain.substr(0, split) + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n" +
         plain.substr(split, body + 4 - split) + plain.substr(body + 4) +
         "--b\r\nContent-Type: application/pdf; name=\"scan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"scan.pdf\"\r\n\r\n" +
         base64_lines(noise(n, kAttachmentBytes)) + "--b--\r\n";
}

// count messages into the user's Inbox, their arrival spread over the year.
void fill_year(peers::Dovecot& server, const std::string& user, int count) {
  for (int n = 0; n < count; ++n) {
    const fs::path file = server.deliver(user, "INBOX", message_with_attachment(n), n % 2 == 0);
    const std::time_t arrived = kYearStart + static_cast<std::int64_t>(n) * (364LL * 86400 / count) + 3600;
    const timespec times[2] = {{arrived, 0}, {arrived, 0}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) die("could not date " + file.string());
  }
}

// ---- the child: one archive_year through the dispatcher ---------------------------

int run_child(const fs::path& config_dir, const std::string& account_id, const fs::path& archive) {
  desktop::testing::FakeShell shell;
  Application app(shell);
  bench::set_up_desktop(app, config_dir);
  Dispatcher dispatcher(app);
  if (Answer listed = bench::call(dispatcher, "list_accounts", json::Value::object()); !listed.ok) die(listed.value.dump());

  const long rss_before = status_kib("VmRSS:");
  const auto start = Clock::now();
  Answer answer = bench::call(dispatcher, "archive_year", {{"accountId", account_id},
                                                    {"folder", "INBOX"},
                                                    {"year", kYear},
                                                    {"path", archive.string()},
                                                    {"deleteAfter", false}});
  const double ms = ms_since(start);
  if (!answer.ok) die("archive_year: " + answer.value.dump());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("archived %ld %ld %llu %llu %.0f\n", rss_before, usage.ru_maxrss,
              answer.value["archived"].get<unsigned long long>(),
              static_cast<unsigned long long>(fs::file_size(archive)), ms);
  return 0;
}

// ---- the parent --------------------------------------------------------------------

struct Workspace {
  fs::path config_dir;
  std::string account_id;
};

Workspace workspace(const fs::path& root, const std::string& user, const std::string& password, unsigned short port) {
  Workspace w{root / user, {}};
  auto saved = upsert_account(w.config_dir, bench::imap_account(port, user), PasswordSecrets{password, ""});
  if (!saved) die(saved.error());
  w.account_id = saved->id;
  return w;
}

struct ChildFigures {
  long rss_before_kib = 0;
  long peak_kib = 0;
  unsigned long long archived = 0;
  unsigned long long archive_bytes = 0;
  double ms = 0;
  double growth_kib() const { return static_cast<double>(peak_kib - rss_before_kib); }
};

ChildFigures archive_in_child(const std::string& self, const Workspace& w, const fs::path& archive) {
  std::string output;
  const int status = peers::run_program({self, "--child", w.config_dir.string(), w.account_id, archive.string()},
                                        &output);
  ChildFigures f;
  const std::size_t line = output.find("archived ");
  if (status != 0 || line == std::string::npos) die("the archiving child failed: " + output);
  std::istringstream in(output.substr(line + 9));
  in >> f.rss_before_kib >> f.peak_kib >> f.archived >> f.archive_bytes >> f.ms;
  fs::remove(archive);
  return f;
}

struct Series {
  std::vector<double> growth_kib, ms;
  ChildFigures last;
  void add(const ChildFigures& f) {
    growth_kib.push_back(f.growth_kib());
    ms.push_back(f.ms);
    last = f;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--child") return run_child(argv[2], argv[3], argv[4]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  peers::Dovecot::Options options;
  options.users = {{"large@example.test", "largepw"}, {"small@example.test", "smallpw"}};
  peers::Dovecot server(options);
  // The sealing key and the configuration stay inside the server's folder,
  // for this process and the children.
  setenv("XDG_DATA_HOME", (server.dir() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (server.dir() / "xdg-config").c_str(), 1);

  std::printf("generating a year of %d and one of %d messages (%zu KiB attachment each)...\n", kLargeYear, kSmallYear,
              kAttachmentBytes / 1024);
  fill_year(server, "large@example.test", kLargeYear);
  fill_year(server, "small@example.test", kSmallYear);
  const fs::path root = server.dir() / "bench";
  const Workspace large = workspace(root, "large@example.test", "largepw", server.imap_port());
  const Workspace small = workspace(root, "small@example.test", "smallpw", server.imap_port());
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  // Once each first, so Dovecot has indexed both folders before anything counts.
  (void)archive_in_child(self, large, root / "warm-large.zip");
  (void)archive_in_child(self, small, root / "warm-small.zip");

  Series big, reference;
  for (int r = 0; r < runs; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (r % 2 == 0)) {
        big.add(archive_in_child(self, large, root / "large.zip"));
      } else {
        reference.add(archive_in_child(self, small, root / "small.zip"));
      }
    }
    std::printf("  run %d: large +%.1f MiB in %.1f s, small +%.1f MiB in %.1f s\n", r + 1,
                mib(big.growth_kib.back()), big.ms.back() / 1000.0, mib(reference.growth_kib.back()),
                reference.ms.back() / 1000.0);
  }

  const double big_growth = median(big.growth_kib), small_growth = median(reference.growth_kib);
  const double big_archive = static_cast<double>(big.last.archive_bytes) / 1024.0;
  const double small_archive = static_cast<double>(reference.last.archive_bytes) / 1024.0;
  std::printf("\narchive_year through the desktop command, each in a fresh process; median of %d runs each\n", runs);
  std::printf("large year  %5d messages, %llu archived: archive %7.1f MiB, peak memory growth %7.1f MiB, %.1f s\n",
              kLargeYear, big.last.archived, mib(big_archive), mib(big_growth), median(big.ms) / 1000.0);
  std::printf("reference   %5d messages, %llu archived: archive %7.1f MiB, peak memory growth %7.1f MiB, %.1f s\n",
              kSmallYear, reference.last.archived, mib(small_archive), mib(small_growth),
              median(reference.ms) / 1000.0);
  std::printf("ratio large/reference: growth %.2fx against archive size %.2fx and messages %.2fx\n",
              big_growth / small_growth, big_archive / small_archive,
              static_cast<double>(big.last.archived) / static_cast<double>(reference.last.archived));
  std::printf("growth per archived message: large %.2f KiB, reference %.2f KiB (the messages average %.1f KiB)\n",
              big_growth / static_cast<double>(big.last.archived),
              small_growth / static_cast<double>(reference.last.archived),
              big_archive / static_cast<double>(big.last.archived));
  // What each message beyond the reference's adds: a command that held the
  // year would add about a message's size for each; one that streams adds its
  // index entry and envelope.
  const double extra_growth = (big_growth - small_growth) /
                              static_cast<double>(big.last.archived - reference.last.archived);
  const double average_message = big_archive / static_cast<double>(big.last.archived);
  std::printf("bounded: %s (each further message adds %.2f KiB of memory, messages average %.1f KiB)\n",
              extra_growth < 0.5 * average_message ? "yes, the messages are not held in memory"
                                                   : "NO: memory grows with the messages, as if the year were held",
              extra_growth, average_message);
#if defined(__SANITIZE_ADDRESS__)
  std::printf("note: built with AddressSanitizer, whose quarantine keeps freed memory: run the optimised build\n");
#endif
  return 0;
}
