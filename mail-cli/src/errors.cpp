/*
 * Maps the failure kinds of the engine to those that set the exit code, moving the message over
 * unchanged.
 */
#include "errors.hpp"

namespace tovra::cli {

CliError failed(Error error) {
  switch (error.kind) {
    case FailureKind::refused:
      return CliError{std::move(error.message), ErrorKind::sign_in};
    case FailureKind::not_found:
      return CliError{std::move(error.message), ErrorKind::not_found};
    case FailureKind::other:
    case FailureKind::stopped:
    case FailureKind::busy:
      break;
  }
  // The kinds that break out of the switch end here.
  return CliError{std::move(error.message), ErrorKind::failure};
}

}  // namespace tovra::cli
