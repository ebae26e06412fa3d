#include "common/iconv_guard.hpp"

#include <dlfcn.h>
#include <iconv.h>

#include <cerrno>
#include <cstdlib>

namespace tovra {

// Room for any single step of any converter: a character and the combining
// marks some sets write with it, or an escape sequence and a character.
constexpr std::size_t kRoomForOneStep = 32;

IconvAnswer guarded_iconv_answer(bool failed, int error, std::size_t consumed, std::size_t input_left,
                                 std::size_t produced, std::size_t output_left, bool again) {
  if (!failed) return IconvAnswer::as_given;
  // glibc's decoders for ISO-2022-CN-EXT (a lone shift byte) and CP949 (an
  // unassigned pair) step past the bad bytes and still fail; a caller that
  // then skips "the bad byte" walks off the end of its input.
  if ((error == EILSEQ || error == EINVAL) && input_left == 0) return IconvAnswer::converted;
  // EUC-JISX0213's decoder, holding a character back and given a cut
  // sequence, writes the held character again and answers "output full" at
  // every call without taking a byte: a caller that makes room and tries
  // again loops for ever. Output full with room for a whole step, or twice
  // alike without a byte taken, means the byte cannot be converted.
  if (error == E2BIG && consumed == 0 && input_left > 0 &&
      (again || (produced == 0 && output_left >= kRoomForOneStep))) {
    return IconvAnswer::refused_byte;
  }
  return IconvAnswer::as_given;
}

namespace {

using IconvFunction = std::size_t (*)(iconv_t, char**, std::size_t*, char**, std::size_t*);

IconvFunction next_iconv() {
  static const IconvFunction found = [] {
    auto* next = reinterpret_cast<IconvFunction>(dlsym(RTLD_NEXT, "iconv"));
    if (!next) std::abort();  // no C library's iconv after ours: nothing could ever convert
    return next;
  }();
  return found;
}

}  // namespace

std::size_t library_iconv(iconv_t cd, char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
  return next_iconv()(cd, in, in_left, out, out_left);
}

}  // namespace tovra

namespace {

// The last call of this thread that ended "output full" without taking a
// byte.
struct UnmovedCall {
  iconv_t cd = nullptr;
  const char* input = nullptr;
  std::size_t input_left = 0;
  bool operator==(const UnmovedCall&) const = default;
};
thread_local UnmovedCall t_unmoved;

}  // namespace

extern "C" std::size_t iconv(iconv_t cd, char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
  // A flush or reset (no input) has no input to misread.
  if (!in || !*in || !in_left) return tovra::library_iconv(cd, in, in_left, out, out_left);
  const UnmovedCall call{cd, *in, *in_left};
  const std::size_t input_before = *in_left;
  const std::size_t output_before = out_left ? *out_left : 0;
  const std::size_t result = tovra::library_iconv(cd, in, in_left, out, out_left);
  const int error = errno;
  const bool failed = result == static_cast<std::size_t>(-1);
  const std::size_t output_after = out_left ? *out_left : 0;
  const std::size_t consumed = input_before - *in_left;
  const bool again = t_unmoved == call;
  t_unmoved = failed && error == E2BIG && consumed == 0 ? call : UnmovedCall{};
  switch (tovra::guarded_iconv_answer(failed, error, consumed, *in_left, output_before - output_after, output_after,
                                      again)) {
    case tovra::IconvAnswer::converted: return 0;
    case tovra::IconvAnswer::refused_byte:
      t_unmoved = {};
      errno = EILSEQ;
      return result;
    case tovra::IconvAnswer::as_given: errno = error; return result;
  }
  return result;
}
