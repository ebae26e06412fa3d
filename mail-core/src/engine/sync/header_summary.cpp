#include "engine/sync/header_summary.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <thread>

#include "common/text.hpp"
#include "message/mime/header_block.hpp"
#include "message/mime/parsed_message.hpp"
#include "message/render/render.hpp"

namespace tovra {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Characters of a UTF-8 text: bytes that do not continue a sequence.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool read_number(std::string_view& text, std::size_t min_digits, std::size_t max_digits, int& out) {
  std::size_t n = 0;
  out = 0;
  while (n < text.size() && n < max_digits && text[n] >= '0' && text[n] <= '9') out = out * 10 + (text[n++] - '0');
  if (n < min_digits) return false;
  text.remove_prefix(n);
  return true;
}

bool read_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

const std::string* header_block(const imap::FetchData& data) {
  for (const imap::BodySection& section : data.bodies) {
    if (section.data) return &*section.data;
  }
  return nullptr;
}

// Below this many replies the summaries are made on the calling thread.
constexpr std::size_t kParallelSummaries = 512;
constexpr unsigned kMaxSummaryThreads = 4;

bool has_flag(const imap::FetchData& data, std::string_view flag) {
  if (!data.flags) return false;
  return std::any_of(data.flags->begin(), data.flags->end(),
                     [&](const std::string& f) { return ascii_lower(f) == ascii_lower(flag); });
}

}  // namespace

std::optional<std::int64_t> parse_internal_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  if (!read_number(text, 1, 2, day) || !read_char(text, '-') || text.size() < 3) return std::nullopt;
  std::string month_text = ascii_lower(text.substr(0, 3));
  auto month = std::find(kMonths.begin(), kMonths.end(), month_text);
  if (month == kMonths.end()) return std::nullopt;
  text.remove_prefix(3);
  if (!read_char(text, '-') || !read_number(text, 4, 4, year) || !read_char(text, ' ') ||
      !read_number(text, 2, 2, hour) || !read_char(text, ':') || !read_number(text, 2, 2, minute) ||
      !read_char(text, ':') || !read_number(text, 2, 2, second) || !read_char(text, ' ') || text.empty()) {
    return std::nullopt;
  }
  char sign = text.front();
  if (sign != '+' && sign != '-') return std::nullopt;
  text.remove_prefix(1);
  if (!read_number(text, 4, 4, zone) || !text.empty()) return std::nullopt;
  int zone_hours = zone / 100, zone_minutes = zone % 100;
  if (zone_hours >= 24 || zone_minutes >= 60) return std::nullopt;
  unsigned m = static_cast<unsigned>(month - kMonths.begin()) + 1;
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day < 1 || day > kDays[m - 1] || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (m == 2 && day == 29 && !leap) return std::nullopt;
  std::int64_t offset = (zone_hours * 3600 + zone_minutes * 60) * (sign == '-' ? -1 : 1);
  return days_from_civil(year, m, static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

bool is_bulk_mail(std::string_view lower_headers, std::string_view from_address) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = lower_headers.find('\n', start);
    lines.push_back(lower_headers.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto first_line = [&](std::string_view prefix) -> const std::string_view* {
    for (const std::string_view& line : lines) {
      if (starts_with(line, prefix)) return &line;
    }
    return nullptr;
  };
  auto any_line = [&](auto&& test) { return std::any_of(lines.begin(), lines.end(), test); };

  if (const std::string_view* line = first_line("auto-submitted:"); line && !contains(*line, "no")) return true;
  for (std::string_view prefix : {"list-id:", "list-unsubscribe:", "list-post:"}) {
    if (first_line(prefix)) return true;
  }
  if (const std::string_view* line = first_line("precedence:");
      line && (contains(*line, "bulk") || contains(*line, "list") || contains(*line, "junk"))) {
    return true;
  }
  if (any_line([](std::string_view l) { return starts_with(l, "return-path:") && contains(l, "<>"); })) return true;
  if (any_line([](std::string_view l) {
        return starts_with(l, "x-auto-response-suppress:") && character_count(l) >= 25;
      })) {
    return true;
  }
  if (contains(lower_headers, "x-autoreply:") || contains(lower_headers, "x-autorespond:")) return true;

  std::string local = ascii_lower(from_address.substr(0, from_address.find('@')));
  local.erase(std::remove_if(local.begin(), local.end(), [](char c) { return c == '-' || c == '_' || c == '.'; }),
              local.end());
  for (std::string_view sender : {"noreply", "donotreply", "nore", "mailerdaemon", "postmaster", "bounce", "bounces"}) {
    if (contains(local, sender)) return true;
  }
  return false;
}

Envelope summarize_header_block(std::string_view headers) {
  if (std::optional<mime::HeaderBlock> block = mime::HeaderBlock::read(headers)) {
    return summarize_headers({[&](std::string_view name) { return block->raw(name); },
                              [&](std::string_view name) { return block->text(name); }});
  }
  if (std::optional<mime::ParsedMessage> parsed = mime::ParsedMessage::parse(headers)) {
    return summarize_message(*parsed);
  }
  return {};
}

Envelope summary_from_fetch(const imap::FetchData& data, const std::string& folder) {
  const std::string* block = header_block(data);
  std::string_view headers = block ? std::string_view(*block) : std::string_view();
  Envelope envelope = summarize_header_block(headers);
  envelope.uid = data.uid.value_or(0);
  envelope.folder = folder;
  envelope.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(data.rfc822_size.value_or(0), UINT32_MAX));
  if (envelope.date == 0 && data.internal_date) envelope.date = parse_internal_date(*data.internal_date).value_or(0);
  envelope.seen = has_flag(data, "\\Seen");
  envelope.flagged = has_flag(data, "\\Flagged");
  envelope.answered = has_flag(data, "\\Answered");
  envelope.draft = has_flag(data, "\\Draft");
  envelope.deleted = has_flag(data, "\\Deleted");
  std::string lower = ascii_lower(headers);
  envelope.has_attachments = contains(lower, "multipart/mixed") || contains(lower, "multipart/related");
  envelope.bulk = is_bulk_mail(lower, envelope.from.address);
  return envelope;
}

std::vector<Envelope> summaries_from_fetch(const std::vector<imap::FetchData>& fetched, const std::string& folder) {
  std::vector<const imap::FetchData*> replies;
  replies.reserve(fetched.size());
  for (const imap::FetchData& data : fetched) {
    if (data.uid) replies.push_back(&data);
  }
  // Header parsing dominates a large window and every reply stands alone:
  // big windows are summarised on a few threads, each filling its own slice.
  std::vector<Envelope> envelopes(replies.size());
  auto summarise = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) envelopes[i] = summary_from_fetch(*replies[i], folder);
  };
  unsigned threads = std::min(kMaxSummaryThreads, std::max(1u, std::thread::hardware_concurrency()));
  if (replies.size() < kParallelSummaries || threads == 1) {
    summarise(0, replies.size());
    return envelopes;
  }
  std::size_t slice = (replies.size() + threads - 1) / threads;
  std::vector<std::future<void>> running;
  for (std::size_t begin = slice; begin < replies.size(); begin += slice) {
    running.push_back(std::async(std::launch::async, summarise, begin, std::min(begin + slice, replies.size())));
  }
  summarise(0, std::min(slice, replies.size()));
  for (std::future<void>& done : running) done.get();
  return envelopes;
}

}  // namespace tovra
