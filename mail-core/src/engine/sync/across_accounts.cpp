/*
 * Words the sentence for an account given up on after the others had answered.
 */
#include "engine/sync/across_accounts.hpp"

#include "common/amount_text.hpp"

namespace tovra {

std::string left_waiting(std::chrono::milliseconds patience) {
  return "no answer from the server " + describe_duration(patience) + " after the other accounts had answered";
}

}  // namespace tovra
