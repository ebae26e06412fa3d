#pragma once
// Identifiers of accounts, outbox entries and contacts: a prefix, the system
// clock as whole nanoseconds since the Unix epoch, and four lower-case hex
// digits of a per-kind counter, so two identifiers made in one clock tick, on
// any threads of one process, still differ.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

inline constexpr std::string_view kAccountIdPrefix = "acct_";
inline constexpr std::string_view kOutboxIdPrefix = "out_";
inline constexpr std::string_view kContactIdPrefix = "con_";

enum class IdKind { account, outbox, contact };

// prefix + nanoseconds in decimal + the low 16 bits of counter as 4 hex digits.
std::string format_identifier(std::string_view prefix, std::uint64_t nanoseconds, std::uint32_t counter);

// A fresh identifier of kind; each kind advances its own atomic counter.
std::string new_identifier(IdKind kind);
std::string new_account_id();
std::string new_outbox_id();
std::string new_contact_id();

// True when id has the shape format_identifier gives for prefix: the prefix,
// at least one decimal digit, then exactly four lower-case hex digits. Such a
// text can name a file without leaving its folder.
bool has_identifier_shape(std::string_view prefix, std::string_view id);

}  // namespace tovra
