/*
 * Opens shared libraries at run time and turns loader failures into sentences, for callers that
 * return errors and for those that must exit.
 */
#include "common/shared_library.hpp"

#include <cstdio>
#include <cstdlib>

namespace tovra {

Result<void*> open_shared_library(const char* soname, const std::string& what) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) return handle;
  // dlerror may return null; the library's name then stands in for the reason.
  const char* why = dlerror();
  return fail("could not load the " + what + ": " + (why != nullptr ? why : soname));
}

void exit_for_missing_library(const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  std::exit(127);
}

Status SymbolLookup::status(const char* soname, const std::string& what) const {
  if (missing_.empty()) return {};
  return fail("could not load the " + what + ": " + soname + " has no " + missing_);
}

}  // namespace tovra
