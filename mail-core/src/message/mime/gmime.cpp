#include "message/mime/gmime.hpp"

#include "common/charset.hpp"
#include "common/utf8.hpp"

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

std::string decoded_text(GMimePart* part) {
  const std::string bytes = decoded_bytes(part);
  // Read by the one label table every header also goes through, not by
  // GMime's own, which reads iso-8859-1 as Latin-1 and knows few of the
  // names Python's email package writes. Without a label, UTF-8 where it is
  // UTF-8, else the US-ASCII MIME assumes, read as browsers read it.
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  const bool labelled = charset && *charset;
  std::string text = !labelled && check_utf8(bytes)
                         ? bytes
                         : charset_to_utf8(labelled ? charset : "us-ascii", bytes).value_or(to_valid_utf8(bytes));
  // The text ends at a NUL, as it always has here.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

std::string written_bytes(GMimeObject* object) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(object, nullptr, stream.get());
  return stream_contents(stream.get());
}

}  // namespace tovra::mime
