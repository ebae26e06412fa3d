#pragma once
// Reading the calendars out of a CalDAV server's multistatus answer to a
// calendar-query REPORT. A pure reader: bytes in, calendar texts out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tovra {

// The text of every CalDAV calendar-data element of the answer that holds a
// calendar, in order. The answer is read as XML with its namespaces, so any
// prefix (or none) works; entities, character references and CDATA sections
// are decoded as XML says. Nothing is loaded from outside the answer: an
// answer with a document type declaration is refused, as is one that is
// not well-formed, not a DAV multistatus or larger than the
// calendar client takes (http::kCalendarReplyLimit), before it is parsed. A multistatus without calendars gives no texts.
Result<std::vector<std::string>> calendar_data_texts(std::string_view multistatus);

}  // namespace tovra
