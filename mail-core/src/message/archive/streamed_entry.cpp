#include "message/archive/streamed_entry.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tovra {

void DigestBuilder::add(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t n = std::min<std::size_t>(piece.size(), UINT_MAX);  // zlib takes an unsigned int a call
    crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(n)));
    size_ += n;
    piece.remove_prefix(n);
  }
}

EntryDigest digest_of(std::string_view bytes) {
  DigestBuilder builder;
  builder.add(bytes);
  return builder.finish();
}

struct EntryDeflater::State {
  z_stream stream{};
  bool ready = false;
  const StreamedEntry* user = nullptr;  // the entry whose data the stream holds
  std::size_t fed = 0;                  // how much of that entry's bytes the stream was given
};

EntryDeflater::EntryDeflater() : state_(std::make_unique<State>()) {}

EntryDeflater::~EntryDeflater() {
  if (state_->ready) deflateEnd(&state_->stream);
}

zip_source_t* StreamedEntry::make_source(zip_t* archive) { return zip_source_function(archive, &callback, this); }

bool StreamedEntry::load() {
  auto loaded = load_();
  if (!loaded) {
    load_error_ = loaded.error();
    zip_error_set(&error_, ZIP_ER_READ, 0);
    return false;
  }
  bytes_ = std::move(*loaded);
  loaded_ = true;
  digest_ = digest_of(bytes_);
  return true;
}

void StreamedEntry::release() {
  std::string().swap(bytes_);  // give the memory back, not just the length
  loaded_ = false;
  EntryDeflater::State& state = *deflater_.state_;
  if (state.user == this) state.user = nullptr;
}

bool StreamedEntry::open() {
  if (!loaded_ && !load()) return false;
  EntryDeflater::State& state = *deflater_.state_;
  // libzip writes one entry at a time; two open at once would mix their data.
  if (state.user && state.user != this) {
    zip_error_set(&error_, ZIP_ER_INUSE, 0);
    return false;
  }
  // Raw deflate at the best compression, as the zip format wants it.
  int status = state.ready ? deflateReset(&state.stream)
                           : deflateInit2(&state.stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                          Z_DEFAULT_STRATEGY);
  if (status != Z_OK) {
    zip_error_set(&error_, ZIP_ER_ZLIB, status);
    return false;
  }
  state.ready = true;
  state.user = this;
  state.fed = 0;
  state.stream.avail_in = 0;
  finished_ = false;
  written_ = false;
  return true;
}

zip_int64_t StreamedEntry::read(void* data, zip_uint64_t length) {
  if (finished_ || length == 0) return 0;
  EntryDeflater::State& state = *deflater_.state_;
  z_stream& stream = state.stream;
  const auto room = static_cast<uInt>(std::min<zip_uint64_t>(length, UINT_MAX));
  stream.next_out = static_cast<Bytef*>(data);
  stream.avail_out = room;
  while (stream.avail_out > 0) {
    if (stream.avail_in == 0 && state.fed < bytes_.size()) {
      const std::size_t n = std::min<std::size_t>(bytes_.size() - state.fed, UINT_MAX);
      stream.next_in = reinterpret_cast<Bytef*>(bytes_.data() + state.fed);
      stream.avail_in = static_cast<uInt>(n);
      state.fed += n;
    }
    const int flush = state.fed == bytes_.size() ? Z_FINISH : Z_NO_FLUSH;
    const int status = deflate(&stream, flush);
    if (status == Z_STREAM_END) {
      finished_ = true;
      break;
    }
    if (status == Z_BUF_ERROR) break;  // no progress possible without more room
    if (status != Z_OK) {
      zip_error_set(&error_, ZIP_ER_ZLIB, status);
      return -1;
    }
  }
  return static_cast<zip_int64_t>(room - stream.avail_out);
}

void StreamedEntry::close() {
  written_ = finished_;
  release();
}

// libzip asks for the size (STAT) just before it opens the entry, and once
// more after closing it. Only a size not yet known loads the bytes: answering
// the later question by loading would bring every entry back into memory to
// stay there until the archive is freed.
zip_int64_t StreamedEntry::callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* self = static_cast<StreamedEntry*>(user);
  switch (command) {
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error_);
      if (!stat) return -1;
      if (!self->digest_ && !self->load()) return -1;
      stat->size = self->digest_->size;
      stat->crc = self->digest_->crc;
      stat->comp_method = ZIP_CM_DEFLATE;  // already deflated: libzip copies the data as it comes
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      return 0;
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &self->error_);
      if (!attributes) return -1;
      // Bits 1 and 2 of the general purpose flags name the deflate level: maximum.
      attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      attributes->general_purpose_bit_flags = 1 << 1;
      attributes->general_purpose_bit_mask = 3 << 1;
      return 0;
    }
    case ZIP_SOURCE_OPEN:
      return self->open() ? 0 : -1;
    case ZIP_SOURCE_READ:
      return self->read(data, length);
    case ZIP_SOURCE_CLOSE:
      self->close();
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&self->error_, data, length);
    case ZIP_SOURCE_FREE:
      self->release();
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace tovra
