/*
 * Reads and raises the per-account counter that lets work notice an account changed under it.
 * Loading gives a snapshot of all the versions, account_version reads one for comparison, and
 * bump_account_version moves it on. None opens a transaction, so a caller that needs check and
 * write to be atomic must hold one.
 */
#include "engine/cache/account_versions.hpp"

#include "engine/cache/row.hpp"

namespace tovra {
namespace {

constexpr std::string_view kLoadAll = "SELECT account_id, version FROM account_versions";
constexpr std::string_view kLoadOne = "SELECT version FROM account_versions WHERE account_id = ?1";
// A first bump stores 1, not 0, since a missing row already reads as 0 and the change would go
// unnoticed.
constexpr std::string_view kBump =
    "INSERT INTO account_versions (account_id, version) VALUES (?1, 1) "
    "ON CONFLICT (account_id) DO UPDATE SET version = version + 1";

}  // namespace

Result<AccountVersions> load_account_versions(CacheConnection& conn) {
  auto s = conn.prepare(kLoadAll);
  if (!s) return std::move(s).take_error();
  AccountVersions versions;
  for (;;) {
    auto row = s->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return versions;
    cache_detail::Row r(*s);
    std::string id = r.text(0);
    std::int64_t version = r.integer(1);
    // Checked before the emplace, so a badly read row fails the load and never enters the map.
    if (!r.ok()) return r.error();
    versions.emplace(std::move(id), version);
  }
}

Result<std::int64_t> account_version(CacheConnection& conn, std::string_view account_id) {
  auto s = conn.prepare(kLoadOne);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id);
  auto row = s->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::int64_t{0};
  cache_detail::Row r(*s);
  std::int64_t version = r.integer(0);
  if (!r.ok()) return r.error();
  return version;
}

Status bump_account_version(CacheConnection& conn, std::string_view account_id) {
  return cache_detail::run_for_account(conn, kBump, account_id);
}

}  // namespace tovra
