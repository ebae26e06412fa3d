#pragma once
// The records of a year archive's "index.json": what the archive holds, and
// one entry per archived message in entry order.

#include <cstdint>
#include <string>
#include <vector>

#include "message/contact.hpp"

namespace tovra {

inline constexpr const char* kArchiveApp = "tovra-email-archive";
inline constexpr std::uint32_t kArchiveFormat = 1;
inline constexpr const char* kIndexEntryName = "index.json";
inline constexpr const char* kReadmeEntryName = "README.txt";

struct ArchiveEntry {
  std::string file;  // the message's entry name inside the zip
  std::string message_id;
  std::string subject;
  MessageContact from;
  std::vector<MessageContact> to;
  std::int64_t date = 0;  // Unix seconds
  std::string date_iso;   // UTC; empty when the date is outside the datable span
  std::uint32_t size = 0;
  bool has_attachments = false;
  std::uint32_t original_uid = 0;  // the message's UID in its folder on the server

  bool operator==(const ArchiveEntry&) const = default;
};

struct Index {
  std::string app;
  std::uint32_t format = 0;
  std::int64_t created_at = 0;  // Unix seconds
  std::string created_iso;
  std::string account;
  std::string account_email;
  std::string folder;
  std::int32_t year = 0;
  std::uint64_t count = 0;
  std::uint64_t total_bytes = 0;
  std::vector<ArchiveEntry> messages;

  bool operator==(const Index&) const = default;
};

}  // namespace tovra
