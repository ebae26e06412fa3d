#pragma once
// Errors as values: an operation gives either its value or one sentence that
// says what went wrong. The sentence is built where the failure is understood,
// and so is its kind, which the edges map (an exit code, a mark on an
// account) without reading the sentence.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tovra {

enum class FailureKind : std::uint8_t {
  other,
  stopped,    // the work was ended because its account changed
  refused,    // a sign-in or a permission was refused
  not_found,  // something named does not exist
  busy,       // the server is busy or has a temporary problem; trying again later may work
};

struct Error {
  std::string message;
  FailureKind kind = FailureKind::other;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }
inline Error fail(FailureKind kind, std::string message) { return Error{std::move(message), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  FailureKind kind() const { return std::get<1>(state_).kind; }
  const Error& failure() const { return std::get<1>(state_); }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  FailureKind kind() const { return error_.kind; }
  const Error& failure() const { return error_; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

// A failure told again in more words, keeping its kind:
// `return fail_again(listed, "could not list folders: " + listed.error());`
template <class T>
Error fail_again(const Result<T>& failed, std::string message) {
  return Error{std::move(message), failed.kind()};
}

}  // namespace tovra
