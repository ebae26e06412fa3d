// Peak memory of both programs opening a message whose HTML body is 100 MB,
// each as a whole process (ru_maxrss from wait4), against the body's size and
// against opening a message of a few kilobytes in the same run (what the
// program needs whatever it opens): `tovramail --json read --html`, and the
// desktop program's open_message with its answer made into the page's string
// (bench-desktop-open). The messages lie on a local Dovecot, the large one
// twice, one copy for each program: the first opening fetches it and keeps it
// in the cache, the second reads it from the cache.
//
// Usage: bench-read-memory [megabytes]   (default 100)

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "child_run.hpp"
#include "generated_mail.hpp"
#include "peers/dovecot.hpp"
#include "store/account_store.hpp"

namespace {

using namespace tovra;
using bench::die;
namespace fs = std::filesystem;

constexpr const char* kUser = "bench@example.test";
constexpr const char* kPassword = "benchpw";

struct Sample : bench::Sample {
  std::uintmax_t output_bytes = 0;
};

Sample run_once(const std::vector<std::string>& command, const fs::path& out_file) {
  Sample sample{bench::run_child(command, out_file)};
  sample.output_bytes = fs::file_size(out_file);
  return sample;
}

// Paragraphs of text with the markup of an ordinary long letter: bold and
// italic words, links, a styled span; lines of about 300 bytes.
std::string html_body(std::size_t bytes) {
  std::string html = "<html><head><style>p{margin:0 0 8px}</style></head><body>\n";
  for (int n = 0; html.size() < bytes; ++n) {
    const std::string id = std::to_string(n);
    html += "<p>Paragraph " + id + ": the quarterly figures are <b>in</b>, and the <i>plan</i> for the next "
            "quarter is on <a href=\"https://intranet.example.test/plans/" + id + "\">the intranet</a>. "
            "<span style=\"color:#555\">Grüße &amp; thanks — Ann</span></p>\n";
  }
  return html + "</body></html>\n";
}

std::string message(const std::string& html) {
  return "From: Ann <ann@example.test>\r\nTo: " + std::string(kUser) +
         "\r\nSubject: Long letter\r\nDate: Tue, 10 Mar 2026 12:00:00 +0000\r\nMessage-ID: <" +
         std::to_string(html.size()) + "@example.test>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + html;
}

// The messages are made and delivered by a child of its own: a spawned
// program's ru_maxrss starts from the peak of the process that spawns it, so
// the benchmark itself must never hold the large body. Gives the body's size.
std::size_t deliver_messages(peers::Dovecot& server, const std::string& small, std::size_t megabytes) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) die("could not open a pipe");
  const pid_t pid = ::fork();
  if (pid < 0) die("could not fork");
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const std::string large = html_body(megabytes * 1000 * 1000);
    server.deliver(kUser, "INBOX", message(small));
    server.deliver(kUser, "INBOX", message(large));
    server.deliver(kUser, "INBOX", message(large));
    const std::size_t size = large.size();
    const bool told = ::write(pipe_fds[1], &size, sizeof size) == sizeof size;
    ::_exit(told ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::size_t size = 0;
  const bool read_all = ::read(pipe_fds[0], &size, sizeof size) == sizeof size;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("could not deliver the messages");
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const std::string tovramail = TOVRAMAIL_PATH;

  peers::Dovecot::Options options;
  options.users = {{kUser, kPassword}};
  peers::Dovecot server(options);
  setenv("XDG_DATA_HOME", (server.dir() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (server.dir() / "xdg-config").c_str(), 1);

  const std::string small = html_body(4 * 1024);
  const std::size_t large_size = deliver_messages(server, small, megabytes);

  const fs::path config = server.dir() / "bench";
  auto saved = upsert_account(config, bench::imap_account(server.imap_port(), kUser),
                              Secrets{PasswordSecrets{kPassword, ""}});
  if (!saved) die(saved.error());
  const fs::path out = server.dir() / "out.json";
  const auto read = [&](int uid) {
    return run_once({tovramail, "--config-dir", config.string(), "--json", "read", "--account", kUser, "--uid",
                     std::to_string(uid), "--html"},
                    out);
  };
  // The child prints the length of the page's string, in characters.
  const auto open = [&](int uid) {
    Sample sample = run_once({DESKTOP_OPEN_PATH, config.string(), saved->id, "INBOX", std::to_string(uid)}, out);
    std::ifstream printed(out);
    double characters = 0;
    printed >> characters;
    sample.output_bytes = static_cast<std::uintmax_t>(characters);
    return sample;
  };

  // message() writes the body's size into the Message-ID: one digit for "".
  const std::size_t message_size = message("").size() - 1 + std::to_string(large_size).size() + large_size;
  std::printf("HTML body: %zu bytes (a message of %zu bytes); reference: %zu bytes\n", large_size, message_size,
              small.size());
  const double body_mb = large_size / 1e6;
  const auto report = [&](const char* program, const char* out_what, const Sample& reference, const Sample& fetched,
                          const Sample& cached) {
    std::printf("%s\n", program);
    const auto row = [&](const char* what, const Sample& s) {
      std::printf("  %-40s %8.2f s %9.1f MB peak %9.1f %-7s  peak / body %5.2f, above the reference %5.2f\n",
                  what, s.ms / 1000, s.max_rss_kb / 1024.0, s.output_bytes / 1e6, out_what,
                  s.max_rss_kb * 1024.0 / 1e6 / body_mb, (s.max_rss_kb - reference.max_rss_kb) * 1024.0 / 1e6 / body_mb);
    };
    row("reference (small message)", reference);
    row("the large body, fetched from the server", fetched);
    row("the large body, from the cache", cached);
  };
  // tovramail acts by UID only on what it listed.
  run_once({tovramail, "--config-dir", config.string(), "--json", "list", "--account", kUser, "--folder", "INBOX"}, out);
  {
    const Sample reference = read(1);
    const Sample fetched = read(2);
    const Sample cached = read(2);
    report("tovramail --json read --html", "MB out", reference, fetched, cached);
  }
  {
    const Sample reference = open(1);
    const Sample fetched = open(3);
    const Sample cached = open(3);
    report("desktop open_message, its answer made into the page's string", "M chars", reference, fetched, cached);
  }
  return 0;
}
