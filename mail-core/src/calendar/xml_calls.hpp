#pragma once
// libxml2, opened when the first calendar answer is read rather than when the
// program starts (it brings ICU, zlib and liblzma with it).

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "common/result.hpp"

namespace tovra {

struct XmlCalls {
  decltype(&xmlCreatePushParserCtxt) create_push_parser;
  decltype(&xmlCtxtUseOptions) use_options;
  decltype(&xmlParseChunk) parse_chunk;
  decltype(&xmlStopParser) stop_parser;
  decltype(&xmlFreeParserCtxt) free_parser;
  decltype(&xmlSetStructuredErrorFunc) set_structured_error_func;
  // This thread's handler and its context (xmlStructuredError and
  // xmlStructuredErrorContext are these, dereferenced).
  decltype(&__xmlStructuredError) structured_error;
  decltype(&__xmlStructuredErrorContext) structured_error_context;
};

// Loaded and initialised once, from any thread.
// Errors: "could not load the XML library: …".
Result<const XmlCalls*> xml_library();

}  // namespace tovra
