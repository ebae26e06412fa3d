#pragma once
// The passes' tests: the synchronisation tests' Dovecot and mailbox users, an
// SMTP capture server that knows the same users, a clock the test sets, and
// the events the passes emit.

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/passes/pass_options.hpp"
#include "engine/state/event_sink.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "peers/smtp_capture.hpp"
#include "common/base64.hpp"
#include "store/outbox.hpp"

namespace tovra::pass_testing {

using sync_testing::dovecot;
using sync_testing::user_name;

// 2027-01-01 00:00:00 UTC: the tests' clock starts here.
inline constexpr std::int64_t kStart = 1798761600;

inline peers::SmtpCapture& smtp_capture() {
  static std::unique_ptr<peers::SmtpCapture> server = [] {
    peers::SmtpCapture::Options options;
    options.users.clear();
    for (int n = 0; n < sync_testing::kUsers; ++n) options.users[user_name(n)] = "pw" + std::to_string(n);
    return std::make_unique<peers::SmtpCapture>(options);
  }();
  return *server;
}

// An RFC 5322 date for Unix seconds, in UTC.
inline std::string mail_date(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

// The log as written. Some lines hold line feeds of their own (a Graph
// failure and the SMTP failure that followed it), so it is searched as text.
inline std::string log_text(const std::filesystem::path& config_dir) {
  std::error_code missing;
  if (!std::filesystem::exists(config_dir / "tovra-email.log", missing)) return {};
  return tovra::testing::read_file(config_dir / "tovra-email.log");
}

// A whole log line (after its time stamp).
inline bool log_has(const std::filesystem::path& config_dir, const std::string& line) {
  return log_text(config_dir).find(" " + line + "\n") != std::string::npos;
}

inline int log_count_starting(const std::filesystem::path& config_dir, const std::string& start) {
  const std::string text = log_text(config_dir);
  int count = 0;
  for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) ++count;
  return count;
}

// An outbox entry as stored, with its message decoded.
struct StoredEntry {
  Queued meta;
  std::string raw;
};

inline std::vector<StoredEntry> stored_outbox(const std::filesystem::path& config_dir) {
  std::vector<StoredEntry> entries;
  for (const Queued& meta : load_outbox(config_dir)) {
    auto path = outbox_entry_path(config_dir, meta.id);
    std::optional<Entry> entry = path ? read_outbox_entry(*path) : std::nullopt;
    if (!entry) continue;
    Result<std::string> raw = base64_decode(entry->raw);
    entries.push_back({entry->meta, raw ? *raw : std::string()});
  }
  return entries;
}

// A Dovecot mailbox user whose account also sends through the capture server,
// a clock at kStart, and a sink collecting events.
class PassTest : public sync_testing::DovecotTest {
 protected:
  PassTest() : smtp_(smtp_capture()) {
    smtp_.clear_refusals();
    account_.outgoing.host = "localhost";
    account_.outgoing.port = smtp_.plain_port();
    account_.outgoing.security = Security::starttls;
    account_ = sync_testing::save_account(config_dir(), account_, password_);
    options_.smtp.ca_file = smtp_.ca_file().string();
    options_.clock = [this] { return now_.load(); };
  }

  // The messages the capture server accepted for this test's user.
  std::vector<peers::CapturedMessage> captured() const {
    std::vector<peers::CapturedMessage> mine;
    for (peers::CapturedMessage& message : smtp_.messages()) {
      if (message.mail_from == user_) mine.push_back(std::move(message));
    }
    return mine;
  }

  Queued queue(const std::string& subject, std::vector<std::string> to = {"friend@example.test"},
               const std::string& extra_headers = "") {
    std::string raw = "From: <" + user_ + ">\r\nTo: " + to.front() + "\r\n" + extra_headers + "Subject: " + subject +
                      "\r\nMessage-ID: <" + subject + "@example.test>\r\n\r\nBody of " + subject + "\r\n";
    return queue_raw(subject, std::move(to), raw);
  }

  Queued queue_raw(const std::string& subject, std::vector<std::string> to, const std::string& raw) {
    auto queued = queue_message(config_dir(), account_.id, account_.name, subject, to, raw, false, now_.load());
    if (!queued) throw std::runtime_error("could not queue: " + queued.error());
    return *queued;
  }

  std::vector<CollectingEventSink::Emitted> events_named(std::string_view name) const {
    std::vector<CollectingEventSink::Emitted> named;
    for (auto& event : events_.events()) {
      if (event.name == name) named.push_back(event);
    }
    return named;
  }

  peers::SmtpCapture& smtp_;
  std::atomic<std::int64_t> now_{kStart};
  PassOptions options_;
  CollectingEventSink events_;
};

}  // namespace tovra::pass_testing
