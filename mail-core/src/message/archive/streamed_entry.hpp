#pragma once
// A zip entry whose bytes exist only while libzip writes it. libzip reads an
// entry's data when the archive is finished, entry after entry; this source
// loads the bytes when libzip first asks for the entry and lets them go when
// libzip closes it, so an archive of many large entries holds one entry's
// bytes at a time. The size and CRC-32 of the loaded bytes are kept for the
// read-back check.
//
// The entry hands libzip its bytes already deflated, through one deflate
// state that all entries of an archive share: libzip's own compression sets
// up a fresh state of some hundred KiB for every entry, which for a year of
// small messages costs more than the compressing itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <zip.h>

#include "common/result.hpp"

namespace tovra {

struct EntryDigest {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;  // CRC-32 as zip records it

  bool operator==(const EntryDigest&) const = default;
};

// Sums up bytes that may arrive in pieces.
class DigestBuilder {
 public:
  void add(std::string_view piece);
  EntryDigest finish() const { return {size_, crc_}; }

 private:
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
};

EntryDigest digest_of(std::string_view bytes);

// The deflate state the entries of one archive take turns with (at the best
// compression). It must outlive the entries' sources.
class EntryDeflater {
 public:
  EntryDeflater();
  ~EntryDeflater();
  EntryDeflater(const EntryDeflater&) = delete;
  EntryDeflater& operator=(const EntryDeflater&) = delete;

 private:
  friend class StreamedEntry;
  struct State;
  std::unique_ptr<State> state_;
};

// Gives the entry's whole content, or one sentence saying why it cannot.
using EntryLoader = std::function<Result<std::string>()>;

class StreamedEntry {
 public:
  StreamedEntry(EntryLoader load, EntryDeflater& deflater) : load_(std::move(load)), deflater_(deflater) {}
  ~StreamedEntry() { zip_error_fini(&error_); }
  StreamedEntry(const StreamedEntry&) = delete;
  StreamedEntry& operator=(const StreamedEntry&) = delete;

  // A new libzip source giving this entry deflated, for zip_file_add on an
  // entry whose compression is set to deflate; this object must outlive it
  // (the archive's zip_close or zip_discard). nullptr with the archive's
  // error set when libzip refuses.
  zip_source_t* make_source(zip_t* archive);

  // The size and CRC-32 of the loaded bytes, once they have been loaded.
  const std::optional<EntryDigest>& digest() const { return digest_; }
  // Whether libzip has taken the whole entry.
  bool written() const { return written_; }
  // Whether the loaded bytes are held now.
  bool holds_bytes() const { return loaded_; }
  // The loader's sentence when loading failed; empty otherwise.
  const std::string& load_error() const { return load_error_; }

 private:
  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
  bool load();
  bool open();
  zip_int64_t read(void* data, zip_uint64_t length);
  void close();
  void release();

  EntryLoader load_;
  EntryDeflater& deflater_;
  std::string bytes_;
  bool loaded_ = false;
  bool opened_ = false;
  bool finished_ = false;  // the deflate stream has ended
  bool written_ = false;
  std::optional<EntryDigest> digest_;
  std::string load_error_;
  zip_error_t error_{};
};

}  // namespace tovra
