/*
 * Opens libxml2 at run time, fills a table with its functions and hands out one shared copy of it.
 */
#include "calendar/xml_calls.hpp"

#include <string>

#include "common/shared_library.hpp"

namespace tovra {
namespace {

constexpr const char* kXmlSoname = "libxml2.so.2";
const std::string kWhat = "XML library";

Result<XmlCalls> load() {
  auto handle = open_shared_library(kXmlSoname, kWhat);
  if (!handle) return fail_again(handle, handle.error());
  XmlCalls calls{};
  // Needed only for the set-up below, so it stays out of XmlCalls.
  decltype(&xmlInitParser) init_parser = nullptr;
  SymbolLookup resolve(handle.value());
  resolve(init_parser, "xmlInitParser");
  resolve(calls.create_push_parser, "xmlCreatePushParserCtxt");
  resolve(calls.use_options, "xmlCtxtUseOptions");
  resolve(calls.parse_chunk, "xmlParseChunk");
  resolve(calls.stop_parser, "xmlStopParser");
  resolve(calls.free_parser, "xmlFreeParserCtxt");
  resolve(calls.set_structured_error_func, "xmlSetStructuredErrorFunc");
  resolve(calls.structured_error, "__xmlStructuredError");
  resolve(calls.structured_error_context, "__xmlStructuredErrorContext");
  // One check covers the lookups above, and it must come before init_parser is called through its
  // pointer.
  if (auto found = resolve.status(kXmlSoname, kWhat); !found) return fail_again(found, found.error());
  // The parser's global set-up is not safe to race; the caller's once-only
  // load keeps it to one thread.
  init_parser();
  return calls;
}

}  // namespace

Result<const XmlCalls*> xml_library() {
  // A function-local static is initialised by one thread while others wait. A failure is kept too:
  // later calls return the same error without trying again.
  static const Result<XmlCalls> loaded = load();
  if (!loaded) return fail_again(loaded, loaded.error());
  return &loaded.value();
}

}  // namespace tovra
