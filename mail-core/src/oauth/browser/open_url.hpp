#pragma once
// Opening an address with the desktop's default handler (the user's browser
// for a web address), through GIO: the address goes to the handler as one
// argument, never through a shell command line.

#include <string>

#include "common/result.hpp"

namespace tovra {

// Returns once the handler was started. Errors: "could not open the address:
// {}" with GIO's text (the address is left out: it may carry a sign-in's state).
Status open_url(const std::string& url);

}  // namespace tovra
