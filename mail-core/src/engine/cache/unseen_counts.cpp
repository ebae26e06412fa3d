#include "engine/cache/unseen_counts.hpp"

#include "engine/cache/row.hpp"
#include "message/envelope.hpp"

namespace tovra {
namespace {

// 1 is envelope_flag::seen, 16 envelope_flag::deleted.
constexpr std::string_view kCountUnseen =
    "SELECT folder, COUNT(*) FROM envelopes WHERE account_id = ?1 AND (flags & 1) = 0 AND (flags & 16) = 0 "
    "GROUP BY folder";
static_assert(envelope_flag::seen == 1 && envelope_flag::deleted == 16);

}  // namespace

Result<std::map<std::string, std::uint32_t>> cached_unseen_counts(CacheConnection& conn,
                                                                   std::string_view account_id) {
  auto s = conn.prepare(kCountUnseen);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id);
  std::map<std::string, std::uint32_t> counts;
  for (;;) {
    auto row = s->step();
    if (!row) return std::move(row).take_error();
    if (!row.value()) return counts;
    cache_detail::Row r(*s);
    std::string folder = r.text(0);
    const std::uint32_t unseen = r.unsigned32(1);
    if (!r.ok()) return r.error();
    counts[std::move(folder)] = unseen;
  }
}

}  // namespace tovra
