#pragma once
// GMime (with GLib and GObject) is opened on first use rather than when the
// program starts: a dozen shared libraries that commands reading only the
// cache never need. Every GMime, GLib and GObject function the project calls
// is listed here once; the names are redirected to the loaded functions, so
// callers write plain GMime. A function used but not listed fails to link,
// because the library itself is not linked.
//
// Included after <gmime/gmime.h>; gmime_redirect.hpp then points the names
// at the loaded functions.

#define TOVRA_GMIME_FUNCTIONS(X) \
  X(g_date_time_to_unix) \
  X(g_date_time_unref) \
  X(g_error_free) \
  X(g_free) \
  X(g_mime_content_disposition_get_disposition) \
  X(g_mime_content_disposition_get_parameters) \
  X(g_mime_content_disposition_new) \
  X(g_mime_content_disposition_set_disposition) \
  X(g_mime_content_disposition_set_parameter) \
  X(g_mime_content_type_get_media_subtype) \
  X(g_mime_content_type_get_media_type) \
  X(g_mime_content_type_parse) \
  X(g_mime_data_wrapper_new_with_stream) \
  X(g_mime_data_wrapper_write_to_stream) \
  X(g_mime_format_options_clone) \
  X(g_mime_format_options_free) \
  X(g_mime_format_options_set_newline_format) \
  X(g_mime_format_options_set_param_encoding_method) \
  X(g_mime_header_get_name) \
  X(g_mime_header_get_raw_value) \
  X(g_mime_header_get_value) \
  X(g_mime_header_list_append) \
  X(g_mime_header_list_get_count) \
  X(g_mime_header_list_get_header_at) \
  X(g_mime_header_set_raw_value) \
  X(g_mime_init) \
  X(g_mime_message_get_addresses) \
  X(g_mime_message_get_from) \
  X(g_mime_message_get_mime_part) \
  X(g_mime_message_new) \
  X(g_mime_message_part_get_message) \
  X(g_mime_message_part_get_type) \
  X(g_mime_message_set_mime_part) \
  X(g_mime_message_set_subject) \
  X(g_mime_multipart_add) \
  X(g_mime_multipart_get_count) \
  X(g_mime_multipart_get_part) \
  X(g_mime_multipart_get_type) \
  X(g_mime_multipart_new_with_subtype) \
  X(g_mime_multipart_set_boundary) \
  X(g_mime_object_append_header) \
  X(g_mime_object_get_content_disposition) \
  X(g_mime_object_get_content_disposition_parameter) \
  X(g_mime_object_get_content_type) \
  X(g_mime_object_get_content_type_parameter) \
  X(g_mime_object_get_header) \
  X(g_mime_object_get_header_list) \
  X(g_mime_object_get_type) \
  X(g_mime_object_set_content_disposition) \
  X(g_mime_object_set_content_type) \
  X(g_mime_object_set_content_type_parameter) \
  X(g_mime_object_write_to_stream) \
  X(g_mime_param_list_get_parameter) \
  X(g_mime_param_set_charset) \
  X(g_mime_param_set_encoding_method) \
  X(g_mime_parser_construct_message) \
  X(g_mime_parser_new_with_stream) \
  X(g_mime_parser_set_format) \
  X(g_mime_part_get_best_content_encoding) \
  X(g_mime_part_get_content) \
  X(g_mime_part_get_content_encoding) \
  X(g_mime_part_get_filename) \
  X(g_mime_part_get_type) \
  X(g_mime_part_new) \
  X(g_mime_part_set_content) \
  X(g_mime_part_set_content_encoding) \
  X(g_mime_stream_mem_get_byte_array) \
  X(g_mime_stream_mem_get_type) \
  X(g_mime_stream_mem_new) \
  X(g_mime_stream_mem_new_with_buffer) \
  X(g_mime_text_part_get_text) \
  X(g_mime_text_part_get_type) \
  X(g_mime_text_part_new_with_subtype) \
  X(g_mime_utils_decode_8bit) \
  X(g_mime_utils_header_decode_date) \
  X(g_mime_utils_header_decode_text) \
  X(g_mime_utils_header_encode_text) \
  X(g_mime_utils_header_unfold) \
  X(g_object_unref) \
  X(g_type_check_instance_cast) \
  X(g_type_check_instance_is_a) \
  X(internet_address_get_name) \
  X(internet_address_group_get_members) \
  X(internet_address_group_get_type) \
  X(internet_address_list_add) \
  X(internet_address_list_get_address) \
  X(internet_address_list_length) \
  X(internet_address_list_parse) \
  X(internet_address_mailbox_get_addr) \
  X(internet_address_mailbox_get_type) \
  X(internet_address_mailbox_new) \
  X(internet_address_set_charset) \
  /* end */

namespace tovra::mime {

struct GMimeCalls {
#define TOVRA_GMIME_MEMBER(name) decltype(&::name) name;
  TOVRA_GMIME_FUNCTIONS(TOVRA_GMIME_MEMBER)
#undef TOVRA_GMIME_MEMBER
};

// The loaded library, set up once (g_mime_init) from any thread. A missing
// or broken library ends the process with one sentence and status 127, as
// the loader would have at start-up.
const GMimeCalls& gmime_calls();

}  // namespace tovra::mime
