#pragma once
// Envelope: one message summary, the unit of every message list.

#include <cstdint>
#include <string>
#include <vector>

#include "common/whole_range.hpp"
#include "message/contact.hpp"

namespace tovra {

// The UIDs a message can have: IMAP never gives 0, and POP3 messages are
// numbered from 1 in the cache too.
inline constexpr WholeRange kMessageUids{1, 4294967295};

struct Envelope {
  std::string account_id;
  std::string folder;
  std::uint32_t uid = 0;
  std::string message_id;  // without angle brackets
  std::string subject;
  MessageContact from;  // first sender; empty name and address when there is none
  std::vector<MessageContact> to;
  // Recipients of To past those `to` carries: a list shown is cut short
  // (message/render/shown_envelope.hpp), never the message's own count.
  std::uint32_t to_more = 0;
  std::int64_t date = 0;  // Unix seconds; 0 when unknown
  std::uint32_t size = 0;
  bool seen = false;
  bool flagged = false;
  bool answered = false;
  bool draft = false;
  bool deleted = false;
  bool has_attachments = false;
  std::string preview;
  std::string thread_id;
  bool bulk = false;
  // The folder's UIDVALIDITY the row was listed under (0: none known); it
  // travels with the UID to the page, never into the cache or the JSON of rows.
  std::uint32_t listed_validity = 0;

  bool operator==(const Envelope&) const = default;
};

// Bits of the cache's `flags` column.
namespace envelope_flag {
inline constexpr std::uint32_t seen = 1;
inline constexpr std::uint32_t flagged = 2;
inline constexpr std::uint32_t answered = 4;
inline constexpr std::uint32_t draft = 8;
inline constexpr std::uint32_t deleted = 16;
inline constexpr std::uint32_t has_attachments = 32;
inline constexpr std::uint32_t bulk = 64;
}  // namespace envelope_flag

std::uint32_t pack_flags(const Envelope& envelope);
// Sets the seven booleans from their bits; other bits are ignored.
void unpack_flags(std::uint32_t flags, Envelope& envelope);

}  // namespace tovra
