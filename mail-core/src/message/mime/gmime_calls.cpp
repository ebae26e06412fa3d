#include <gmime/gmime.h>

#include "common/shared_library.hpp"
#include "message/mime/gmime_calls.hpp"

namespace tovra::mime {
namespace {

constexpr const char* kGMimeSoname = "libgmime-3.0.so.0";
const std::string kWhat = "MIME library";

GMimeCalls load() {
  auto handle = open_shared_library(kGMimeSoname, kWhat);
  if (!handle) exit_for_missing_library(handle.error());
  GMimeCalls calls{};
  // GLib and GObject come with GMime; a lookup through its handle finds them.
  SymbolLookup resolve(handle.value());
#define TOVRA_GMIME_RESOLVE(name) resolve(calls.name, #name);
  TOVRA_GMIME_FUNCTIONS(TOVRA_GMIME_RESOLVE)
#undef TOVRA_GMIME_RESOLVE
  if (auto found = resolve.status(kGMimeSoname, kWhat); !found) exit_for_missing_library(found.error());
  calls.g_mime_init();
  return calls;
}

}  // namespace

const GMimeCalls& gmime_calls() {
  // A function-local static is initialised once, thread-safely.
  static const GMimeCalls calls = load();
  return calls;
}

}  // namespace tovra::mime
