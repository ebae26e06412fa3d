#pragma once
// A parameter of a Content-Type or Content-Disposition value as the sender
// wrote it, for the encoded words many programs put in file names, which
// GMime decodes as it does other headers: adjacent words joined first, so a
// long name is cut at the first padding.

#include <optional>
#include <string>
#include <string_view>

namespace tovra::mime {

// The value of the parameter (name ASCII case-insensitive) in an unfolded
// header value: quotes removed, escapes resolved, RFC 2231 continuations
// ("name*0", "name*1") joined in order. None when absent, or when given in
// the percent-encoded form ("name*" or "name*0*"), which holds no encoded
// words.
std::optional<std::string> written_parameter(std::string_view value, std::string_view name);

// A parameter given in RFC 2231's percent-encoded form ("name*=set'lang'%E4…",
// or pieces "name*0*=", "name*1=" joined in order): its set's label and its
// bytes, for the one label table to read. None when not given so.
struct EncodedParameter {
  std::string charset;
  std::string bytes;
};
std::optional<EncodedParameter> encoded_parameter(std::string_view value, std::string_view name);

}  // namespace tovra::mime
