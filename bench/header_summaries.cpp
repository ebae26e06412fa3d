// Header summaries of a 10,000-message window, the way they were made before
// (every header block through the full MIME parser, on a few threads once the
// FETCH has ended) against the header reader fed while the FETCH streams, on
// a real Dovecot. The bare FETCH is the floor of both.
//
//   H1  the summary step alone on the fetched replies   (old vs new, in process)
//   H2  FETCH and summaries, each in its own process     (time and peak memory)
//   H3  every field of the 10,000 summaries, old vs new  (must be identical)
//
// Usage: bench-header-summaries [runs]   (default 5)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "common/text.hpp"
#include "engine/imap/connect.hpp"
#include "engine/imap/internal_date.hpp"
#include "engine/sync/header_summary.hpp"
#include "engine/sync/summary_stream.hpp"
#include "engine/sync/uid_set.hpp"
#include "message/mime/parsed_message.hpp"
#include "message/render/render.hpp"
#include "peers/dovecot.hpp"

namespace {

using namespace tovra;
using bench::Clock;
using bench::median;
using bench::die;
using bench::ms_since;

// Every child in in_child must count exactly this many replies, so main has to deliver this many
// messages to the Inbox and no others.
constexpr int kMessages = 10'000;
constexpr const char* kUser = "bench@example.test";
constexpr const char* kPassword = "benchpw";

// The synchronisation benchmark's messages, with what real headers add:
// encoded subjects and names, quoted names with commas, folded references.
std::string generated_message(int n) {
  static const char* kSenders[] = {"Ann Archer <ann@example.test>",
                                   "\"Baker, Bob\" <bob@example.test>",
                                   "=?utf-8?q?J=C3=B6rg_M=C3=BCller?= <news@lists.example.test>",
                                   "no-reply@shop.example.test",
                                   "=?iso-8859-1?b?Q2Fm6SBPd25lcg==?= <carl@example.test>"};
  static const char* kSubjects[] = {"Message {n} about the quarterly numbers",
                                    "=?utf-8?b?UmU6IEzDtnN1bmcgZsO8ciB7bn0=?=",
                                    "Re: [list] item {n} =?iso-8859-2?q?Z=B3oty?=",
                                    "Fwd: the report {n}, part two"};
  // The remainders keep each part in range: n = 100 gives day 1 + 16 = 17, hour 4, minute 40, and
  // no day goes past 28.
  int day = 1 + n % 28, hour = n % 24, minute = n % 60;
  char date[64];
  std::snprintf(date, sizeof date, "Date: Mon, %d Jan 2024 %02d:%02d:00 +0000\r\n", day, hour, minute);
  std::string subject = kSubjects[n % 4];
  // The Base64 subject holds no literal {n}, so find returns npos for it. Without the check,
  // replace would throw std::out_of_range.
  if (std::size_t at = subject.find("{n}"); at != std::string::npos) subject.replace(at, 3, std::to_string(n));
  std::string extra = n % 5 == 2 ? "List-Id: <news.lists.example.test>\r\n" : "";
  // n is at least 1 here, so n - 1 is never negative. For n = 10 the reply points to m9 and the
  // references are m1 and m9, the second on a folded line that starts with a space.
  if (n % 3 == 1) {
    extra += "In-Reply-To: <m" + std::to_string(n - 1) + "@example.test>\r\nReferences: <m" + std::to_string(n / 7) +
             "@example.test>\r\n <m" + std::to_string(n - 1) + "@example.test>\r\n";
  }
  return std::string("From: ") + kSenders[n % 5] + "\r\nTo: Bench <bench@example.test>, \"Team, All\" <all@example.test>" +
         "\r\nSubject: " + subject + "\r\n" + date + "Message-ID: <m" + std::to_string(n) + "@example.test>\r\n" +
         "Content-Type: " + (n % 4 == 3 ? "multipart/mixed; boundary=b" : "text/plain; charset=utf-8") + "\r\n" +
         extra + "\r\nHello,\r\nthis is message " + std::to_string(n) + ".\r\n";
}

Account bench_account(unsigned short port) {
  Account account;
  account.name = "Bench";
  account.email = kUser;
  account.incoming.host = "localhost";
  account.incoming.port = port;
  account.incoming.security = Security::none;
  account.incoming.username = kUser;
  return account;
}

// The summary of one reply as it was made before the header reader.
Envelope parser_summary(const imap::FetchData& data, const std::string& folder) {
  // A view into data, not a copy. It takes the first body section that has data and stays empty if
  // there is none.
  std::string_view headers;
  for (const imap::BodySection& section : data.bodies) {
    if (section.data) {
      headers = *section.data;
      break;
    }
  }
  // If the headers do not parse, the envelope keeps its defaults, and the fields taken from the
  // FETCH reply are still filled in below.
  Envelope envelope;
  if (std::optional<mime::ParsedMessage> parsed = mime::ParsedMessage::parse(headers)) {
    envelope = summarize_message(*parsed);
  }
  // Flags are compared without regard to case, and a reply that carries no flags counts as having
  // none set.
  auto has_flag = [&](std::string_view flag) {
    return data.flags && std::any_of(data.flags->begin(), data.flags->end(),
                                     [&](const std::string& f) { return ascii_lower(f) == ascii_lower(flag); });
  };
  envelope.uid = data.uid.value_or(0);
  envelope.folder = folder;
  // Sizes too large for 32 bits are capped at UINT32_MAX instead of wrapping round to a small
  // number; a missing size becomes 0.
  envelope.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(data.rfc822_size.value_or(0), UINT32_MAX));
  // A date of 0 counts as missing, so the server's internal date stands in. If that is absent or
  // unreadable too, the date stays 0.
  if (envelope.date == 0 && data.internal_date) envelope.date = imap::parse_internal_date(*data.internal_date).value_or(0);
  envelope.seen = has_flag("\\Seen");
  envelope.flagged = has_flag("\\Flagged");
  envelope.answered = has_flag("\\Answered");
  envelope.draft = has_flag("\\Draft");
  envelope.deleted = has_flag("\\Deleted");
  std::string lower = ascii_lower(headers);
  envelope.has_attachments =
      lower.find("multipart/mixed") != std::string::npos || lower.find("multipart/related") != std::string::npos;
  // Needs the sender's address, so it has to come after the parsed summary has been stored in
  // envelope.
  envelope.bulk = is_bulk_mail(lower, envelope.from.address);
  return envelope;
}

// The old step: four threads over the whole list once it has arrived.
std::vector<Envelope> parser_summaries(const std::vector<imap::FetchData>& replies) {
  std::vector<Envelope> out(replies.size());
  constexpr std::size_t kThreads = 4;
  // Rounds up so that no more than four slices cover the list: 10,000 replies give 2,500 each,
  // 10,001 give three of 2,501 and one of 2,498. For an empty list slice is 0, but the loop then
  // never runs.
  std::size_t slice = (replies.size() + kThreads - 1) / kThreads;
  std::vector<std::future<void>> running;
  for (std::size_t begin = 0; begin < replies.size(); begin += slice) {
    // begin is captured by value because the loop changes it while the tasks run. The tasks share
    // out without a lock, since each writes only the indices of its own slice and the vector is
    // never resized.
    running.push_back(std::async(std::launch::async, [&, begin] {
      for (std::size_t i = begin; i < std::min(begin + slice, replies.size()); ++i) {
        out[i] = parser_summary(replies[i], "INBOX");
      }
    }));
  }
  // Waits for every slice before out is returned, and rethrows an exception thrown in a task.
  for (auto& done : running) done.get();
  return out;
}

// Each reply is copied because add takes it as an rvalue and main uses the same list again in the
// next run. The time measured for this way therefore includes those copies.
std::vector<Envelope> streamed_summaries(const std::vector<imap::FetchData>& replies) {
  SummaryStream stream("acct", "INBOX");
  for (const imap::FetchData& reply : replies) stream.add(imap::FetchData(reply));
  return stream.finish();
}

struct Connection {
  imap::PooledSession session;
  std::string uid_set;
};

// Connects, selects the Inbox and lists its UIDs, so that callers can start their clock just
// before the FETCH they measure. Any failure ends the process.
Connection open_inbox(unsigned short port) {
  auto connected = imap::connect_imap(bench_account(port), kPassword);
  if (!connected) die(connected.error());
  if (!connected->session.select("INBOX")) die("could not select the Inbox");
  auto uids = connected->session.fetch("1:*", "(UID)");
  if (!uids) die(uids.error());
  std::vector<std::uint32_t> list;
  for (const auto& d : *uids) list.push_back(*d.uid);
  return {std::move(*connected), format_uid_set(list)};
}

// bare only fetches and counts the replies, before collects them all and then runs
// parser_summaries, now feeds a SummaryStream from the FETCH callback.
enum class Way { bare, before, now };

// One window in a process of its own, so that its peak memory is its own.
struct Measured {
  double ms = 0;
  double peak_mb = 0;
};

// Forks a child that opens its own connection, runs one window and sends its time back through a
// pipe. The parent takes the peak memory from the child's exit record.
Measured in_child(Way way, unsigned short port) {
  int fds[2];
  if (pipe(fds) != 0) die("no pipe");
  pid_t child = fork();
  if (child < 0) die("no fork");
  if (child == 0) {
    close(fds[0]);
    Connection c = open_inbox(port);
    auto start = Clock::now();
    std::size_t count = 0;
    if (way == Way::now) {
      SummaryStream stream("acct", "INBOX");
      Status fetched = c.session.session.uid_fetch_each(c.uid_set, kEnvelopeFetchItems,
                                                        [&](imap::FetchData&& reply) { stream.add(std::move(reply)); });
      if (!fetched) die(fetched.error());
      // finish is called before the clock is read, so work left until the end of the stream is
      // counted as well.
      count = stream.finish().size();
    } else {
      auto replies = c.session.session.uid_fetch(c.uid_set, kEnvelopeFetchItems);
      if (!replies) die(replies.error());
      // The replies are still held while parser_summaries builds its rows, so both add to the peak
      // memory of this way.
      count = way == Way::before ? parser_summaries(*replies).size() : replies->size();
    }
    double ms = ms_since(start);
    if (count != static_cast<std::size_t>(kMessages)) die("the window came back short");
    if (write(fds[1], &ms, sizeof ms) != sizeof ms) _exit(1);
    // _exit skips destructors and exit handlers, so the child does not tear down its copy of the
    // parent's Dovecot object. It also leaves stdio unflushed, so text the parent had buffered
    // before the fork is not printed twice.
    _exit(0);
  }
  // The parent must drop its own write end. Otherwise, if the child died without writing, read
  // would wait forever instead of returning 0 and reaching die.
  close(fds[1]);
  Measured m;
  if (read(fds[0], &m.ms, sizeof m.ms) != sizeof m.ms) die("a measuring process failed");
  close(fds[0]);
  int status = 0;
  rusage usage{};
  // Reaps the child and reports the usage of that one process, whereas RUSAGE_CHILDREN would give
  // the largest peak among all children so far.
  wait4(child, &status, 0, &usage);
  // Linux gives ru_maxrss in kilobytes, so 51,200 becomes 50.0 MB.
  m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
}

// Names the first field that differs, in the order tested. The last line is reached by
// elimination, so it holds only for pairs already known to be unequal, as in main.
std::string differing_field(const Envelope& a, const Envelope& b) {
  if (a.message_id != b.message_id) return "message_id";
  if (a.subject != b.subject) return "subject";
  if (a.from != b.from) return "from";
  if (a.to != b.to) return "to";
  if (a.date != b.date) return "date";
  if (a.thread_id != b.thread_id) return "thread_id";
  if (a.bulk != b.bulk || a.has_attachments != b.has_attachments) return "bulk or attachments";
  return "flags, size or uid";
}

}  // namespace

int main(int argc, char** argv) {
  // At least one run, even for 0 or text that atoi reads as 0, so the medians have a value to work
  // on.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  peers::Dovecot::Options options;
  options.users = {{kUser, kPassword}};
  peers::Dovecot server(options);
  std::printf("generating %d messages...\n", kMessages);
  for (int n = 0; n < kMessages; ++n) server.deliver(kUser, "INBOX", generated_message(n), n % 3 == 0);
  unsigned short port = server.imap_port();
  // The result is dropped, so the cost of the first indexing falls on none of the measured runs.
  in_child(Way::bare, port);  // Dovecot indexes the folder

  std::vector<double> bare_ms, before_ms, now_ms, bare_mb, before_mb, now_mb;
  for (int i = 0; i < runs; ++i) {
    // The three ways run one after another within each round, which spreads any drift of the
    // machine over all of them.
    Measured bare = in_child(Way::bare, port), before = in_child(Way::before, port), now = in_child(Way::now, port);
    bare_ms.push_back(bare.ms), before_ms.push_back(before.ms), now_ms.push_back(now.ms);
    bare_mb.push_back(bare.peak_mb), before_mb.push_back(before.peak_mb), now_mb.push_back(now.peak_mb);
  }

  // The parent fetches its own copy only after the last fork. Held earlier, these replies would be
  // part of the memory each child starts with and would raise its peak.
  Connection c = open_inbox(port);
  auto replies = c.session.session.uid_fetch(c.uid_set, kEnvelopeFetchItems);
  if (!replies) die(replies.error());
  std::vector<double> step_before, step_now;
  std::vector<Envelope> old_rows, new_rows;
  // Both ways work on the same replies in memory, so no network time is included. The rows of the
  // last run stay in old_rows and new_rows for the H3 comparison.
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    old_rows = parser_summaries(*replies);
    step_before.push_back(ms_since(start));
    start = Clock::now();
    new_rows = streamed_summaries(*replies);
    step_now.push_back(ms_since(start));
  }
  imap::imap_logout(c.session);

  std::printf("median of %d runs\n", runs);
  std::printf("H1 summary step of %d replies        before %7.1f ms   now %7.1f ms   (%.1fx faster)\n", kMessages,
              median(step_before), median(step_now), median(step_before) / median(step_now));
  // This ratio is now over bare, so 1.00x would mean the summaries add nothing to the FETCH; the
  // H1 ratio is before over now, where larger is better.
  std::printf("H2 FETCH + summaries, own process   before %7.1f ms   now %7.1f ms   bare FETCH %7.1f ms   "
              "now/bare %.2fx\n",
              median(before_ms), median(now_ms), median(bare_ms), median(now_ms) / median(bare_ms));
  std::printf("   peak memory                       before %7.1f MB   now %7.1f MB   bare FETCH %7.1f MB   "
              "(target < 50 MB)\n",
              median(before_mb), median(now_mb), median(bare_mb));
  std::size_t differing = 0;
  // Must come before the loop, which indexes both lists by the length of the old one.
  if (old_rows.size() != new_rows.size()) die("the two ways gave different numbers of summaries");
  for (std::size_t i = 0; i < old_rows.size(); ++i) {
    if (old_rows[i] == new_rows[i]) continue;
    // Prints only the first five differences but goes on counting the rest.
    if (differing++ < 5) std::printf("   uid %u differs in %s\n", old_rows[i].uid, differing_field(old_rows[i], new_rows[i]).c_str());
  }
  std::printf("H3 summaries identical in every field: %s (%zu of %zu differ)\n", differing == 0 ? "yes" : "NO",
              differing, old_rows.size());
  // Only H3 decides the exit status; the times and the memory target are printed but not checked.
  return differing == 0 ? 0 : 1;
}
