#pragma once
// Every iconv call in the process passes one function of ours before the C
// library's: GMime and GLib convert the character sets of headers and
// parameters with loops that trust iconv's answers, and glibc gives answers
// those loops misread on a few bytes a stranger can send (an error after the
// last byte was consumed, an output-full answer that never moves). The
// guard turns exactly those answers into ones every caller reads safely;
// every other answer passes unchanged.
//
// Every program linking the core exports the symbol (the link options are in
// common/CMakeLists.txt), so a library opened later binds to it too.

#include <iconv.h>

#include <cstddef>

namespace tovra {

// The C library's own iconv, unguarded: for the one conversion that reads
// every answer itself (charset.hpp).
std::size_t library_iconv(iconv_t cd, char** in, std::size_t* in_left, char** out, std::size_t* out_left);

// What the guard makes of one iconv answer. `consumed` and `produced` are
// the bytes the call took and wrote, `input_left` and `output_left` what
// remained after it; `again` says the call before it on the same thread was
// the same (converter, input and its length) and also ended "output full"
// without taking a byte. Pure, for the tests.
enum class IconvAnswer { as_given, converted, refused_byte };
IconvAnswer guarded_iconv_answer(bool failed, int error, std::size_t consumed, std::size_t input_left,
                                 std::size_t produced, std::size_t output_left, bool again);

}  // namespace tovra
