/*
 * Supplies the passes' time, from a given clock or the system's, and fills in a missing SMTP
 * deadline.
 */
#include "engine/passes/pass_options.hpp"

#include "store/store_io.hpp"

namespace tovra {

std::int64_t PassOptions::now() const { return clock ? clock() : unix_now(); }

PassOptions sharing_deadline(PassOptions options, const net::StreamOptions& connections) {
  if (!options.smtp.deadline) options.smtp.deadline = connections.deadline;
  return options;
}

}  // namespace tovra
