// A reply to all of a message to 100,000 people, as both programs make it
// (the message rendered, then the draft built), against reading the same To
// header into contacts alone, the floor of any reply to it, in the same run.
// Opening the message (the render alone) is shown between the two.
//
// Usage: bench-reply-all [runs]   (default 5)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "message/drafts/reply_forward.hpp"
#include "message/mime/headers.hpp"
#include "message/render/render.hpp"
#include "message/render/shown_envelope.hpp"

namespace {

using namespace tovra;
using bench::Clock;
using bench::median;
using bench::ms_since;

constexpr std::size_t kRecipients = 100'000;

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
  return 0;
}
