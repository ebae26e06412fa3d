#pragma once
// What one parse in the HTML helper may cost, known to both sides: the
// parent waits no longer than the time budget, the helper's own limit on CPU
// time ends it soon after even when the parent is not there to, and a reply
// larger than the request can make is refused before it is read.

#include <chrono>
#include <cstddef>

#include "sanitize/render_options.hpp"

// Whether this build runs under AddressSanitizer (GCC and clang say so
// differently): its shadow memory takes terabytes of address space.
#if defined(__SANITIZE_ADDRESS__)
#define TOVRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRA_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TOVRA_ADDRESS_SANITIZER
#define TOVRA_ADDRESS_SANITIZER 0
#endif

namespace tovra {

// The sanitiser takes well under a second for the largest real newsletters
// and about a second a megabyte for long bodies; a parse past this budget is
// one that would never end.
std::chrono::milliseconds parse_time_budget(std::size_t html_bytes);

// The CPU seconds the helper may spend on one parse: the budget, rounded up,
// and one more, so the parent's watch on the clock comes first.
unsigned parse_cpu_seconds(std::size_t html_bytes);

// The largest reply the parse of html_bytes of markup with these options can
// give: the sanitised markup or the body's text, each bounded by the size of
// the markup, and the message's own images.
std::size_t max_reply_bytes(std::size_t html_bytes, const RenderOptions& options);

}  // namespace tovra
