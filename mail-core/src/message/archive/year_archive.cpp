#include "message/archive/year_archive.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>

#include "message/archive/archive_index_json.hpp"
#include "message/archive/archive_reader.hpp"
#include "common/civil_time.hpp"
#include "store/durable_file.hpp"
#include "common/utf8.hpp"
#include "message/archive/streamed_entry.hpp"
#include "message/subject_name.hpp"
#include "store/replace_file.hpp"
#include "store/work_record.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNothingDeleted = " \u2014 nothing was deleted";

// 1980-01-01 00:00:00, the earliest time a zip entry can carry, as MS-DOS
// date and time fields: every entry gets it, so archives of the same mail
// differ only in their index.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
// A regular file with mode 0644, in the high half of the external attributes.
constexpr zip_uint32_t kRegularFile0644 = (S_IFREG | 0644u) << 16;

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipWriter = std::unique_ptr<zip_t, ZipDiscard>;

// Removes the temporary file, and any libzip made beside it, unless the
// archive reached its final name.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) remove_with_temporaries(path_);
  }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// A year of mail is for the user's eyes only, whatever the umask.
constexpr mode_t kArchiveMode = 0600;

// Creates or truncates the temporary file ourselves: libzip only touches the
// disk when the archive is finished, and a folder we cannot write must fail
// here, naming the temporary path. libzip gives the file it writes the mode
// of this one.
Status create_temporary(const fs::path& temporary) {
  // A link at the temporary name is refused rather than followed and truncated.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kArchiveMode);
  if (fd < 0) return fail("could not create " + temporary.string() + ": " + system_error_text(errno));
  const bool private_file = ::fchmod(fd, kArchiveMode) == 0;
  const int saved = errno;
  ::close(fd);
  if (!private_file) return fail("could not create " + temporary.string() + ": " + system_error_text(saved));
  return {};
}

// The file libzip put at the temporary name, made private should it have
// set a mode of its own.
Status make_private(const fs::path& temporary) {
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const bool made = fd >= 0 && ::fchmod(fd, kArchiveMode) == 0;
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  if (!made) return archive_finish_error(system_error_text(saved));
  return {};
}

// Adds one entry whose bytes `entry` loads and deflates when the archive is
// finished, dated 1980-01-01 and marked as a 0644 regular file. The name is
// UTF-8; libzip sets the UTF-8 flag only for names outside ASCII.
Status add_entry(zip_t* archive, const std::string& name, StreamedEntry& entry) {
  zip_source_t* source = entry.make_source(archive);
  if (!source) return fail(zip_strerror(archive));
  zip_int64_t added = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (added < 0) {
    zip_source_free(source);
    return fail(zip_strerror(archive));
  }
  auto index = static_cast<zip_uint64_t>(added);
  if (zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(archive, index, kDosTime, kDosDate, 0) != 0 ||
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0) {
    return fail(zip_strerror(archive));
  }
  return {};
}

std::uint32_t clamp_to_u32(std::size_t value) {
  return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(value);
}

// The index record of a message; `size` stays 0 when the envelope does not
// know it, until the message's bytes have been written.
ArchiveEntry entry_for(const Envelope& envelope, std::string file) {
  ArchiveEntry entry;
  entry.file = std::move(file);
  entry.message_id = to_valid_utf8(envelope.message_id);
  entry.subject = to_valid_utf8(envelope.subject);
  entry.from = {to_valid_utf8(envelope.from.name), to_valid_utf8(envelope.from.address)};
  entry.to.reserve(envelope.to.size());
  for (const auto& contact : envelope.to) entry.to.push_back({to_valid_utf8(contact.name), to_valid_utf8(contact.address)});
  entry.date = envelope.date;
  entry.date_iso = archive_iso_time(envelope.date);
  entry.size = envelope.size;
  entry.has_attachments = envelope.has_attachments;
  entry.original_uid = envelope.uid;
  return entry;
}

// What was handed to libzip, entry by entry, for the read-back to compare.
struct WrittenDigests {
  EntryDigest index;
  std::vector<EntryDigest> messages;
};

// The size and CRC-32 of one entry's content, read through a fixed buffer.
Result<EntryDigest> entry_digest(const ZipArchive& archive, const std::string& file) {
  DigestBuilder digest;
  auto found = archive.read_entry_in_pieces(file, [&](std::string_view piece) { digest.add(piece); });
  if (!found) return std::move(found).take_error();
  if (!*found) return fail(file + " is not in this archive");
  return digest.finish();
}

// Reads the archive back whole from one open handle and returns its index.
// When `written` is given, the index and every message must come back as the
// bytes that were handed to libzip; a mismatch means the file on disk is not
// what we meant to write. Messages are read through a fixed buffer, so the
// index is the only thing of any size held.
Result<Index> read_back(const fs::path& path, std::uint64_t expected, const WrittenDigests* written) {
  auto archive = ZipArchive::open(path);
  if (!archive) return std::move(archive).take_error();
  auto index = read_archive_index(*archive, path);
  if (!index) return std::move(index).take_error();
  std::uint64_t listed = index->messages.size();
  if (listed == expected && index->count != expected) listed = index->count;
  if (listed != expected) {
    return fail("the archive came back with " + std::to_string(listed) + " of " + std::to_string(expected) +
                " messages" + kNothingDeleted);
  }
  if (written) {
    auto digest = entry_digest(*archive, kIndexEntryName);
    if (!digest) return std::move(digest).take_error();
    if (*digest != written->index) {
      return fail(std::string("the archive index came back different from the one written") + kNothingDeleted);
    }
  }
  for (std::size_t i = 0; i < index->messages.size(); ++i) {
    const std::string& file = index->messages[i].file;
    auto digest = entry_digest(*archive, file);
    if (!digest) return std::move(digest).take_error();
    if (digest->size == 0) return fail(file + " is empty in the archive" + kNothingDeleted);
    if (written && *digest != written->messages[i]) {
      return fail(file + " came back different from the message written" + kNothingDeleted);
    }
  }
  return index;
}

std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string message_slug(std::string_view subject) { return subject_name_part(subject, '_'); }

std::string message_entry_name(std::uint64_t number, std::int64_t date, std::string_view subject) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05llu", static_cast<unsigned long long>(number));
  std::string name = "messages/";
  name += digits;
  name += '-';
  name += archive_name_date(date);
  if (std::string slug = message_slug(subject); !slug.empty()) {
    name += '-';
    name += slug;
  }
  name += ".eml";
  return name;
}

fs::path archive_temporary_path(const fs::path& path) {
  fs::path temporary = path;
  temporary.replace_extension("zip.part");
  return temporary;
}

std::string format_readme(const Index& index) {
  std::string text;
  text += "Tovra Email archive\n";
  text += "===================\n";
  text += "\n";
  text += std::to_string(index.count) + " message(s) from " + index.folder + " (" + index.account_email + "), " +
          std::to_string(index.year) + ".\n";
  text += "Archived " + index.created_iso + ".\n";
  text += "\n";
  text += "messages/   one file per message, in standard .eml format. Any mail\n";
  text += "            program can open these, and so can a text editor.\n";
  text += "index.json  a list of every message with sender, subject and date, so\n";
  text += "            you can find something without opening them all.\n";
  text += "\n";
  text += "Nothing here is encrypted or specific to Tovra Email. That is deliberate:\n";
  text += "an archive should outlive the program that made it.\n";
  return text;
}

Status verify_archive(const fs::path& path, std::uint64_t expected) {
  auto index = read_back(path, expected, nullptr);
  if (!index) return std::move(index).take_error();
  return {};
}

Error archive_finish_error(std::string_view error) { return fail("could not finish the archive: " + std::string(error)); }

Error archive_save_error(const fs::path& path, std::string_view error) {
  return fail("could not save " + path.string() + ": " + std::string(error));
}

namespace {

using EnvelopeAt = std::function<const Envelope&(std::size_t index)>;

// Every entry of one archive in order (the messages, the index, the note) and
// the index they fill in. libzip reads the entries when the archive is closed
// or discarded, so this outlives the zip handle.
struct ArchiveEntries {
  EntryDeflater deflater;
  std::deque<StreamedEntry> entries;  // a deque: libzip holds their addresses
  Index index;
};

Result<ZipWriter> open_zip(const fs::path& temporary) {
  int code = 0;
  ZipWriter archive(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (archive) return archive;
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return fail("could not create " + temporary.string() + ": " + text);
}

// The index's own keys, its list of messages still empty.
Index index_head(std::string_view account, std::string_view account_email, std::string_view folder,
                 std::int32_t year, std::size_t count) {
  Index index;
  index.app = kArchiveApp;
  index.format = kArchiveFormat;
  index.created_at = now_seconds();
  index.created_iso = archive_iso_time(index.created_at);
  index.account = to_valid_utf8(account);
  index.account_email = to_valid_utf8(account_email);
  index.folder = to_valid_utf8(folder);
  index.year = year;
  index.count = count;
  index.messages.reserve(count);
  return index;
}

// One entry per message, each read from `source` only when libzip writes it,
// and the message's record in the index.
Status add_messages(zip_t* archive, ArchiveEntries& build, std::size_t count, const EnvelopeAt& envelope_at,
                    const MessageSource& source) {
  for (std::size_t i = 0; i < count; ++i) {
    const Envelope& envelope = envelope_at(i);
    std::string name = message_entry_name(i + 1, envelope.date, envelope.subject);
    StreamedEntry& entry = build.entries.emplace_back(
        [&source, i]() -> Result<std::string> {
          auto raw = source(i);
          if (!raw) return fail_again(raw, "could not read message " + std::to_string(i + 1) + " for the archive: " + raw.error());
          return raw;
        },
        build.deflater);
    if (auto added = add_entry(archive, name, entry); !added) {
      return fail_again(added, "could not add a message to the archive: " + added.error());
    }
    build.index.messages.push_back(entry_for(envelope, std::move(name)));
  }
  return {};
}

// The index after the messages, then the note. libzip writes the entries in
// order, so the index is made once every message has gone by and its sizes
// are known.
Status add_index_and_note(zip_t* archive, ArchiveEntries& build) {
  StreamedEntry& index_entry = build.entries.emplace_back(
      [&build]() -> Result<std::string> {
        Index& index = build.index;
        index.total_bytes = 0;
        for (std::size_t i = 0; i < index.messages.size(); ++i) {
          if (!build.entries[i].written()) {
            return fail("could not write the archive index: a message before it was not written");
          }
          const std::uint64_t size = build.entries[i].digest()->size;
          index.total_bytes += size;
          if (index.messages[i].size == 0) index.messages[i].size = clamp_to_u32(size);
        }
        return index_to_pretty_json(index);
      },
      build.deflater);
  if (auto added = add_entry(archive, kIndexEntryName, index_entry); !added) {
    return fail_again(added, "could not write the archive index: " + added.error());
  }
  StreamedEntry& readme_entry = build.entries.emplace_back(
      [&build]() -> Result<std::string> { return format_readme(build.index); }, build.deflater);
  return add_entry(archive, kReadmeEntryName, readme_entry);
}

// Has libzip write every entry, then puts the file's bytes on the disk. A
// message that could not be read is named before libzip's own complaint.
Status close_zip(ZipWriter& archive, const ArchiveEntries& build, const fs::path& temporary) {
  if (zip_close(archive.get()) != 0) {
    for (const auto& entry : build.entries) {
      if (!entry.load_error().empty()) return fail(entry.load_error());
    }
    return archive_finish_error(zip_strerror(archive.get()));
  }
  archive.release();  // zip_close freed it
  if (auto made = make_private(temporary); !made) return std::move(made).take_error();
  if (auto synced = sync_file(temporary); !synced) return archive_finish_error(synced.error());
  return {};
}

// Only the digests are needed after closing: the read-back returns the index
// as stored, so the entries and the index built here go before that is read.
Result<WrittenDigests> keep_only_digests(ArchiveEntries& build) {
  for (const auto& entry : build.entries) {
    if (!entry.written()) return archive_finish_error("an entry was not written whole");
  }
  const std::size_t count = build.index.messages.size();
  WrittenDigests written;
  written.index = *build.entries[count].digest();
  written.messages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) written.messages.push_back(*build.entries[i].digest());
  build.entries.clear();
  build.index = Index();
  return written;
}

Status move_into_place(const fs::path& temporary, const fs::path& path) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) return archive_save_error(path, system_error_text(errno));
  // Complete on disk only once its name is: mail is removed after this.
  if (Status flushed = sync_folder(path.parent_path()); !flushed) return archive_save_error(path, flushed.error());
  return {};
}

Result<Index> write_archive(const fs::path& path, std::string_view account, std::string_view account_email,
                            std::string_view folder, std::int32_t year, std::size_t count,
                            const EnvelopeAt& envelope_at, const MessageSource& source) {
  if (auto made = create_parent_folders(path); !made) return std::move(made).take_error();
  const fs::path temporary = archive_temporary_path(path);
  if (auto created = create_temporary(temporary); !created) return std::move(created).take_error();
  TemporaryFile cleanup(temporary);

  ArchiveEntries build;  // before the zip handle, which refers to its entries until it goes
  auto archive = open_zip(temporary);
  if (!archive) return std::move(archive).take_error();
  build.index = index_head(account, account_email, folder, year, count);
  if (auto added = add_messages(archive->get(), build, count, envelope_at, source); !added) {
    return std::move(added).take_error();
  }
  if (auto added = add_index_and_note(archive->get(), build); !added) return std::move(added).take_error();
  if (auto closed = close_zip(*archive, build, temporary); !closed) return std::move(closed).take_error();
  auto written = keep_only_digests(build);
  if (!written) return std::move(written).take_error();

  auto stored = read_back(temporary, count, &*written);
  if (!stored) return std::move(stored).take_error();
  if (auto placed = move_into_place(temporary, path); !placed) return std::move(placed).take_error();
  cleanup.release();
  return stored;
}

}  // namespace

Result<Index> write_year_archive(const fs::path& path, std::string_view account, std::string_view account_email,
                                 std::string_view folder, std::int32_t year, std::span<const Envelope> envelopes,
                                 const MessageSource& source) {
  return write_archive(
      path, account, account_email, folder, year, envelopes.size(),
      [&](std::size_t i) -> const Envelope& { return envelopes[i]; }, source);
}

Result<Index> write_year_archive(const fs::path& path, std::string_view account, std::string_view account_email,
                                 std::string_view folder, std::int32_t year,
                                 std::span<const ArchiveMessage> messages) {
  return write_archive(
      path, account, account_email, folder, year, messages.size(),
      [&](std::size_t i) -> const Envelope& { return messages[i].envelope; },
      [&](std::size_t i) -> Result<std::string> { return messages[i].raw; });
}

}  // namespace tovra
