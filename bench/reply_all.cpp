// A reply to all of a message to 100,000 people, as both programs make it
// (the message rendered, then the draft built), against reading the same To
// header into contacts alone, the floor of any reply to it, in the same run.
// Opening the message (the render alone) is shown between the two.
//
// Then as a user meets it, whole processes against a local Dovecot holding
// the message: `tovramail reply --all --dry-run` against `tovramail read` of
// the same message from the cache (what any answer to it must do first), in
// the same run.
//
// Usage: bench-reply-all [runs]   (default 5)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "child_run.hpp"
#include "generated_mail.hpp"
#include "message/drafts/reply_forward.hpp"
#include "message/mime/headers.hpp"
#include "message/render/render.hpp"
#include "message/render/shown_envelope.hpp"
#include "peers/dovecot.hpp"
#include "store/account_store.hpp"

namespace {

using namespace tovra;
using bench::Clock;
using bench::median;
using bench::ms_since;

constexpr std::size_t kRecipients = 100'000;
constexpr const char* kUser = "bench@example.test";
constexpr const char* kPassword = "benchpw";

std::string to_header() {
  std::string to;
  for (std::size_t i = 0; i < kRecipients; ++i) {
    to += (i == 0 ? "" : ",\r\n ") + std::string("Reader ") + std::to_string(i) + " <reader" + std::to_string(i) +
          "@example.test>";
  }
  return to;
}

template <class Step>
double median_ms(int runs, Step step) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    step();
    times.push_back(ms_since(start));
  }
  return median(times);
}

// Medians of tovramail reading the message (from the cache once the first
// read kept it) and replying to all of it without sending, as whole
// processes, interleaved. Returns {read, reply}.
std::pair<double, double> whole_processes(const std::string& raw, int runs) {
  peers::Dovecot::Options options;
  options.users = {{kUser, kPassword}};
  peers::Dovecot server(options);
  setenv("XDG_DATA_HOME", (server.dir() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (server.dir() / "xdg-config").c_str(), 1);
  server.deliver(kUser, "INBOX", raw);
  const std::filesystem::path config = server.dir() / "bench";
  auto saved = upsert_account(config, bench::imap_account(server.imap_port(), kUser),
                              Secrets{PasswordSecrets{kPassword, ""}});
  if (!saved) bench::die(saved.error());
  const std::filesystem::path out = server.dir() / "out.txt";
  const std::string tovramail = TOVRAMAIL_PATH;
  const auto command = [&](std::vector<std::string> words) {
    std::vector<std::string> whole = {tovramail, "--config-dir", config.string()};
    whole.insert(whole.end(), words.begin(), words.end());
    return whole;
  };
  const std::vector<std::string> read = command({"--json", "read", "--account", kUser, "--uid", "1"});
  const std::vector<std::string> reply =
      command({"reply", "--account", kUser, "--uid", "1", "--all", "--dry-run", "--body", "Thanks"});
  bench::run_child(command({"--json", "list", "--account", kUser, "--folder", "INBOX"}), out);
  bench::run_child(read, out);
  std::vector<double> read_ms, reply_ms;
  for (int run = 0; run < runs; ++run) {
    read_ms.push_back(bench::run_child(read, out).ms);
    reply_ms.push_back(bench::run_child(reply, out).ms);
  }
  return {median(read_ms), median(reply_ms)};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string to = to_header();
  const std::string raw = "From: Ann <ann@example.test>\r\nTo: " + to +
                          "\r\nSubject: All\r\nMessage-ID: <all@example.test>\r\n\r\nHello\r\n";
  Account account;
  account.id = "bench";
  account.email = "me@example.test";

  std::size_t contacts = 0;
  const double floor_ms = median_ms(runs, [&] { contacts = mime::address_list(to).size(); });
  if (contacts != kRecipients) bench::die("the To header read as " + std::to_string(contacts) + " contacts");
  const double open_ms = median_ms(runs, [&] { (void)render_message(raw, {}); });
  std::size_t addressed = 0, left_out = 0;
  const double reply_ms = median_ms(runs, [&] {
    const ReplyDraft reply = build_reply(render_message(raw, {}), account, true);
    addressed = reply.draft.to.size() + reply.draft.cc.size();
    left_out = reply.recipients_left_out;
  });
  if (addressed != kMaxMessageRecipients || addressed + left_out != kRecipients + 1) {
    bench::die("the reply addressed " + std::to_string(addressed) + " and left out " + std::to_string(left_out));
  }

  std::printf("reply to all of %zu recipients, median of %d runs\n", kRecipients, runs);
  std::printf("  To read into contacts (floor)   %9.1f ms  1.00x\n", floor_ms);
  std::printf("  message opened (render)         %9.1f ms  %.2fx\n", open_ms, open_ms / floor_ms);
  std::printf("  reply to all (render + draft)   %9.1f ms  %.2fx   %zu addressed, %zu left out\n", reply_ms,
              reply_ms / floor_ms, addressed, left_out);
  std::printf("  reply to all under 2 s: %s\n", reply_ms < 2000 ? "yes" : "NO");

  const auto [read_process_ms, reply_process_ms] = whole_processes(raw, runs);
  std::printf("tovramail as whole processes against a local Dovecot, median of %d runs\n", runs);
  std::printf("  tovramail --json read (cached)  %9.1f ms  1.00x\n", read_process_ms);
  std::printf("  tovramail reply --all --dry-run %9.1f ms  %.2fx\n", reply_process_ms, reply_process_ms / read_process_ms);
  std::printf("  tovramail reply --all under 2 s: %s\n", reply_process_ms < 2000 ? "yes" : "NO");
  return 0;
}
