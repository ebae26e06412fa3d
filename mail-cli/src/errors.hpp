#pragma once
// The failure value of every command and the exit code it becomes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/result.hpp"

namespace tovra::cli {

enum class ErrorKind : std::uint8_t {
  failure = 1,    // anything not covered below
  usage = 2,      // the command was asked for in a form it refuses to act on
  sign_in = 3,    // sign-in or permission
  not_found = 4,  // something named does not exist
  nothing = 5,    // a text listing found nothing and has already said so
};

struct CliError {
  std::string message;  // shown unchanged, possibly empty
  ErrorKind kind = ErrorKind::failure;
  // The command has already printed its whole report of the failure (for
  // example a JSON result that says it failed), so only the exit code is
  // left to give: nothing more is printed.
  bool reported = false;

  int exit_code() const { return static_cast<int>(kind); }
  bool operator==(const CliError&) const = default;
};

// A failure of the engine or the store, its exit code by the kind it was
// given where it was understood: a refused sign-in or permission 3, not
// found 4, anything else (a busy server, stopped work) 1. The message is kept
// exactly as given.
CliError failed(Error error);
template <class T>
CliError failed(const Result<T>& result) {
  return failed(result.failure());
}

// A command's outcome: the value, or the failure.
template <class T>
class [[nodiscard]] CliResult {
 public:
  CliResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  CliResult(CliError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const CliError& error() const { return std::get<1>(state_); }
  CliError take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, CliError> state_;
};

template <>
class [[nodiscard]] CliResult<void> {
 public:
  CliResult() = default;
  CliResult(CliError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const CliError& error() const { return *error_; }
  CliError take_error() && { return std::move(*error_); }

 private:
  std::optional<CliError> error_;
};

using CliStatus = CliResult<void>;

}  // namespace tovra::cli
