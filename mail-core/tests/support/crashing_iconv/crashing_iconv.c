/* A C library whose ISO-2022-CN decoder ends the program the way GLib's
 * "failed to allocate" once did (SIGTRAP), loaded before the real one with
 * LD_PRELOAD: for the tests that a message that ended a program once is not
 * read again at its next start. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <iconv.h>
#include <signal.h>
#include <stdatomic.h>
#include <strings.h>

enum { kKept = 64 };
static _Atomic(iconv_t) crashing[kKept];
static atomic_int kept;

iconv_t iconv_open(const char* to, const char* from) {
  iconv_t (*next)(const char*, const char*) = (iconv_t(*)(const char*, const char*))dlsym(RTLD_NEXT, "iconv_open");
  iconv_t cd = next(to, from);
  if (cd != (iconv_t)-1 && strcasecmp(from, "ISO-2022-CN") == 0) {
    const int at = atomic_fetch_add(&kept, 1);
    if (at < kKept) atomic_store(&crashing[at], cd);
  }
  return cd;
}

size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left) {
  if (in && *in && in_left && *in_left > 0) {
    const int count = atomic_load(&kept) < kKept ? atomic_load(&kept) : kKept;
    for (int i = 0; i < count; ++i) {
      if (atomic_load(&crashing[i]) == cd) {
        /* Where the program was, for a test that finds it did not stay. */
        void* frames[32];
        backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
        raise(SIGTRAP);
      }
    }
  }
  size_t (*next)(iconv_t, char**, size_t*, char**, size_t*) =
      (size_t(*)(iconv_t, char**, size_t*, char**, size_t*))dlsym(RTLD_NEXT, "iconv");
  return next(cd, in, in_left, out, out_left);
}
