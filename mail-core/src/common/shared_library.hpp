#pragma once
// System libraries opened on first use rather than when the program starts.
// Loading a library and its dependencies costs milliseconds at every start;
// most runs of a command-line program never touch the library in question.

#include <dlfcn.h>

#include <string>

#include "common/result.hpp"

namespace tovra {

// Opens `soname` for the life of the process. Errors:
// "could not load the {what}: {loader's reason}".
Result<void*> open_shared_library(const char* soname, const std::string& what);

// For a library whose callers cannot return an error: writes the sentence to
// standard error and ends the process with status 127, as the loader would
// have at start-up had the library been linked.
[[noreturn]] void exit_for_missing_library(const std::string& sentence);

// Looks functions up by name with the types of their declarations; the first
// name the library lacks is kept so one sentence can name it.
class SymbolLookup {
 public:
  explicit SymbolLookup(void* handle) : handle_(handle) {}

  template <typename Function>
  void operator()(Function& out, const char* name) {
    out = reinterpret_cast<Function>(dlsym(handle_, name));
    if (out == nullptr && missing_.empty()) missing_ = name;
  }

  // "could not load the {what}: {soname} has no {name}" when a name was missing.
  Status status(const char* soname, const std::string& what) const;

 private:
  void* handle_;
  std::string missing_;
};

}  // namespace tovra
