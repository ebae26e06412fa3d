#include "message/mime/gmime.hpp"

namespace tovra::mime {

namespace {
std::string stream_contents(GMimeStream* stream) {
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}
}  // namespace

std::string decoded_bytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, stream.get());
  return stream_contents(stream.get());
}

std::string decoded_text(GMimeTextPart* part) {
  char* text = g_mime_text_part_get_text(part);
  if (!text) return {};
  std::string out(text);
  g_free(text);
  return out;
}

std::string written_bytes(GMimeObject* object) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(object, nullptr, stream.get());
  return stream_contents(stream.get());
}

}  // namespace tovra::mime
