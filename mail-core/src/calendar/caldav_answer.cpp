#include "calendar/caldav_answer.hpp"

#include <libxml/xmlversion.h>

#include <algorithm>
#include <cstring>

#include "calendar/xml_calls.hpp"
#include "net/http/system_client.hpp"

namespace tovra {
namespace {

constexpr std::string_view kDavNamespace = "DAV:";
constexpr std::string_view kCalDavNamespace = "urn:ietf:params:xml:ns:caldav";

bool is(const xmlChar* name, std::string_view expected) {
  return name != nullptr && std::string_view(reinterpret_cast<const char*>(name)) == expected;
}

// What the SAX callbacks collect while the answer streams past: no tree is
// built, so memory stays within the texts kept.
struct AnswerReader {
  const XmlCalls* xml = nullptr;
  xmlParserCtxtPtr context = nullptr;
  int depth = 0;             // elements open
  int calendar_data_at = 0;  // depth of the open calendar-data element, 0 outside one
  std::string text;          // of the open calendar-data element
  std::vector<std::string> calendars;
  std::string refusal;       // set by a callback that stopped the parser
  std::string first_error;   // libxml2's first error, for a malformed answer

  void stop(std::string why) {
    if (refusal.empty()) refusal = std::move(why);
    xml->stop_parser(context);
  }
};

AnswerReader& reader_of(void* data) { return *static_cast<AnswerReader*>(data); }

void on_start(void* data, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int,
              int, const xmlChar**) {
  AnswerReader& reader = reader_of(data);
  ++reader.depth;
  if (reader.depth == 1 && !(is(localname, "multistatus") && is(uri, kDavNamespace))) {
    reader.stop("the calendar server's answer is not a DAV multistatus");
    return;
  }
  if (reader.calendar_data_at == 0 && is(localname, "calendar-data") && is(uri, kCalDavNamespace)) {
    reader.calendar_data_at = reader.depth;
    reader.text.clear();
  }
}

void on_end(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
  AnswerReader& reader = reader_of(data);
  if (reader.calendar_data_at == reader.depth) {
    reader.calendar_data_at = 0;
    if (reader.text.find("BEGIN:VCALENDAR") != std::string::npos) reader.calendars.push_back(std::move(reader.text));
    reader.text.clear();
  }
  --reader.depth;
}

void on_text(void* data, const xmlChar* bytes, int length) {
  AnswerReader& reader = reader_of(data);
  if (reader.calendar_data_at != 0) reader.text.append(reinterpret_cast<const char*>(bytes), length);
}

// Entities a document declares for itself are the door to expansion bombs
// and outside files; no CalDAV server needs them, so the answer stops here,
// before the declarations are read.
void on_document_type(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
  reader_of(data).stop("the calendar server's answer declares a document type, which is not accepted");
}

// libxml2 2.12 made the reported error const.
#if LIBXML_VERSION >= 21200
using ReportedError = const xmlError*;
#else
using ReportedError = xmlError*;
#endif

void on_error(void* data, ReportedError error) {
  AnswerReader& reader = reader_of(data);
  if (error == nullptr || error->level < XML_ERR_ERROR || !reader.first_error.empty()) return;
  // The first line of libxml2's text, which may quote bytes of the answer:
  // anything but printable ASCII shows as '?'.
  std::string message;
  for (const char* c = error->message != nullptr ? error->message : ""; *c != '\0' && *c != '\n'; ++c) {
    message += *c >= 0x20 && *c < 0x7f ? *c : '?';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  if (message.empty()) message = "unknown error";
  reader.first_error = "line " + std::to_string(error->line) + ": " + message;
}

// Sends this thread's libxml2 errors to the reader for the life of the
// object, then restores the handler that was there.
class ErrorRoute {
 public:
  explicit ErrorRoute(AnswerReader* reader)
      : xml_(*reader->xml),
        saved_handler_(*xml_.structured_error()),
        saved_context_(*xml_.structured_error_context()) {
    xml_.set_structured_error_func(reader, on_error);
  }
  ~ErrorRoute() { xml_.set_structured_error_func(saved_context_, saved_handler_); }
  ErrorRoute(const ErrorRoute&) = delete;
  ErrorRoute& operator=(const ErrorRoute&) = delete;

 private:
  const XmlCalls& xml_;
  xmlStructuredErrorFunc saved_handler_;
  void* saved_context_;
};

xmlSAXHandler answer_handler() {
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = on_start;
  handler.endElementNs = on_end;
  handler.characters = on_text;
  handler.ignorableWhitespace = on_text;
  handler.cdataBlock = on_text;
  handler.internalSubset = on_document_type;
  handler.serror = on_error;
  return handler;
}

}  // namespace

Result<std::vector<std::string>> calendar_data_texts(std::string_view multistatus) {
  if (multistatus.size() > http::kCalendarReplyLimit) {
    return fail("the calendar server's answer is larger than " + std::to_string(http::kCalendarReplyLimit >> 20) +
                " MiB");
  }
  auto xml = xml_library();
  if (!xml) return fail_again(xml, xml.error());

  xmlSAXHandler handler = answer_handler();
  AnswerReader reader;
  reader.xml = xml.value();
  // Some faults (a declared encoding that fails to convert) are reported
  // past the parser's context, to this thread's handler, which would print
  // them: they come to the reader too while it runs.
  const ErrorRoute route(&reader);
  // The first bytes go in with the context so the encoding can be detected.
  const std::size_t head = std::min<std::size_t>(multistatus.size(), 4);
  reader.context = reader.xml->create_push_parser(&handler, &reader, multistatus.data(), static_cast<int>(head), nullptr);
  if (reader.context == nullptr) return fail("could not start reading the calendar server's answer");
  // No network, no outside document type, no entity substitution.
  reader.xml->use_options(reader.context, XML_PARSE_NONET | XML_PARSE_NOWARNING);
  const int code = reader.xml->parse_chunk(reader.context, multistatus.data() + head, static_cast<int>(multistatus.size() - head),
                                 1);
  const bool well_formed = reader.context->wellFormed != 0;
  reader.xml->free_parser(reader.context);

  if (!reader.refusal.empty()) return fail(reader.refusal);
  if (code != 0 || !well_formed) {
    return fail("the calendar server's answer is not well-formed XML (" +
                (reader.first_error.empty() ? std::string("no document") : reader.first_error) + ")");
  }
  return std::move(reader.calendars);
}

}  // namespace tovra
