#include "common/icu_calls.hpp"

#include <string>

#include "common/shared_library.hpp"

// ICU's entry points carry its major version (u_strToLower_72); the headers
// rename the plain names, so the looked-up name is the expanded one.
#define TOVRA_ICU_NAME_TEXT(name) #name
#define TOVRA_ICU_NAME(name) TOVRA_ICU_NAME_TEXT(name)

namespace tovra {
namespace {

constexpr const char* kIcuSoname = "libicuuc.so." TOVRA_ICU_NAME(U_ICU_VERSION_MAJOR_NUM);
const std::string kWhat = "Unicode library";

IcuCalls load() {
  auto handle = open_shared_library(kIcuSoname, kWhat);
  if (!handle) exit_for_missing_library(handle.error());
  IcuCalls calls{};
  SymbolLookup resolve(handle.value());
  resolve(calls.str_from_utf8, TOVRA_ICU_NAME(u_strFromUTF8));
  resolve(calls.str_to_utf8, TOVRA_ICU_NAME(u_strToUTF8));
  resolve(calls.str_to_lower, TOVRA_ICU_NAME(u_strToLower));
  resolve(calls.has_binary_property, TOVRA_ICU_NAME(u_hasBinaryProperty));
  resolve(calls.char_type, TOVRA_ICU_NAME(u_charType));
  resolve(calls.int_property_value, TOVRA_ICU_NAME(u_getIntPropertyValue));
  if (auto found = resolve.status(kIcuSoname, kWhat); !found) exit_for_missing_library(found.error());
  return calls;
}

}  // namespace

const IcuCalls& icu_calls() {
  static const IcuCalls calls = load();
  return calls;
}

}  // namespace tovra
