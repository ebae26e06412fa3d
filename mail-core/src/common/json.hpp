#pragma once
// The strict JSON layer every stored record is read through.
//
// Reading rules shared by all records: keys match exactly and unknown keys are
// skipped; a repeated key, a null, a value of the wrong type, an integer out of
// its type's range, a fraction where an integer belongs and an enumeration text
// outside its spellings make the whole document unreadable. Writers build an
// ordered value so every key comes out in the record's order.

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "common/whole_range.hpp"

namespace tovra::json {

using Value = nlohmann::ordered_json;

// Thrown inside record readers; read_document turns it into an Error.
struct ReadError {
  std::string message;
};

// No record nests more than a handful of levels; a deeper document is refused
// before it can cost memory or time.
inline constexpr std::size_t kMaxDepth = 64;

// Parses one JSON document: UTF-8 only, nothing but white space after it, no
// key twice in one object, at most kMaxDepth levels of lists and objects. The
// error names the problem and where it is. Time and memory grow linearly
// with the text.
Result<Value> parse_strict(std::string_view text);

// Compact text: no spaces, no line breaks, keys in insertion order.
std::string compact(const Value& value);
// Two-space indentation, ": " after each key, no line break at the end.
std::string pretty(const Value& value);

// Spellings of an enumeration, indexed by the enumerator's value.
template <class E>
struct Spellings;  // specialise: static constexpr std::array<std::string_view, N> names

template <class E>
std::string_view spelling(E value) {
  return Spellings<E>::names.at(static_cast<std::size_t>(value));
}

std::string describe_type(const Value& value);
std::string join_path(const std::string& parent, std::string_view key);
std::string index_path(const std::string& parent, std::size_t index);
[[noreturn]] void throw_at(const std::string& path, std::string problem);

std::string read_text(const Value& value, const std::string& path);
bool read_boolean(const Value& value, const std::string& path);
std::int64_t read_signed(const Value& value, const std::string& path, std::int64_t min,
                         std::int64_t max, std::string_view type_name);
std::uint64_t read_unsigned(const Value& value, const std::string& path, std::uint64_t max,
                            std::string_view type_name);
// An integer inside `range`; anything else is refused naming the range:
// "invalid value: integer `0`, expected a whole number from 1 to 4294967295".
std::int64_t read_whole(const Value& value, const std::string& path, const WholeRange& range);
std::size_t read_spelling(const Value& value, const std::string& path,
                          const std::string_view* names, std::size_t count);
// As read_spelling, and also the tagged form of a value without content: an
// object whose only key is one of the words and whose value is null.
std::size_t read_tagged_spelling(const Value& value, const std::string& path,
                                 const std::string_view* names, std::size_t count);

template <std::integral T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 8) return "a signed 64-bit integer";
    else if constexpr (sizeof(T) == 4) return "a signed 32-bit integer";
    else return "a signed integer";
  } else {
    if constexpr (sizeof(T) == 8) return "an unsigned 64-bit integer";
    else if constexpr (sizeof(T) == 4) return "an unsigned 32-bit integer";
    else if constexpr (sizeof(T) == 2) return "an unsigned 16-bit integer";
    else return "an unsigned integer";
  }
}

template <std::integral T>
T read_integer(const Value& value, const std::string& path) {
  if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(read_signed(value, path, std::numeric_limits<T>::min(),
                                      std::numeric_limits<T>::max(), integer_type_name<T>()));
  } else {
    return static_cast<T>(
        read_unsigned(value, path, std::numeric_limits<T>::max(), integer_type_name<T>()));
  }
}

template <class E>
E read_enum(const Value& value, const std::string& path) {
  const auto& names = Spellings<E>::names;
  return static_cast<E>(read_spelling(value, path, names.data(), names.size()));
}

template <class E>
E read_tagged_enum(const Value& value, const std::string& path) {
  const auto& names = Spellings<E>::names;
  return static_cast<E>(read_tagged_spelling(value, path, names.data(), names.size()));
}

// Reads the keys of one JSON object by name, with defaults for missing keys.
class ObjectReader {
 public:
  ObjectReader(const Value& value, std::string path);

  const Value* find(std::string_view key) const;
  const Value& require(std::string_view key) const;
  std::string path_of(std::string_view key) const { return join_path(path_, key); }
  const std::string& path() const { return path_; }

  std::string text(std::string_view key, std::string fallback) const;
  std::string required_text(std::string_view key) const;
  bool boolean(std::string_view key, bool fallback) const;

  template <std::integral T>
  T integer(std::string_view key, T fallback) const {
    const Value* found = find(key);
    return found ? read_integer<T>(*found, path_of(key)) : fallback;
  }
  template <std::integral T>
  T required_integer(std::string_view key) const {
    return read_integer<T>(require(key), path_of(key));
  }
  template <class E>
  E enumeration(std::string_view key, E fallback) const {
    const Value* found = find(key);
    return found ? read_enum<E>(*found, path_of(key)) : fallback;
  }
  // The word, or an object {"word": null}.
  template <class E>
  E tagged_enumeration(std::string_view key, E fallback) const {
    const Value* found = find(key);
    return found ? read_tagged_enum<E>(*found, path_of(key)) : fallback;
  }
  template <class E>
  E required_enumeration(std::string_view key) const {
    return read_enum<E>(require(key), path_of(key));
  }

  std::optional<ObjectReader> object(std::string_view key) const;
  ObjectReader required_object(std::string_view key) const;

  // Reads a list whose elements are given to read_element(value, path).
  template <class F>
  auto list(std::string_view key, F read_element) const {
    using Element = std::invoke_result_t<F, const Value&, const std::string&>;
    std::vector<Element> out;
    const Value* found = find(key);
    if (!found) return out;
    const std::string base = path_of(key);
    if (!found->is_array()) throw_at(base, "invalid type: " + describe_type(*found) + ", expected a list");
    out.reserve(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) out.push_back(read_element((*found)[i], index_path(base, i)));
    return out;
  }
  std::vector<std::string> text_list(std::string_view key) const;

 private:
  const Value& value_;
  std::string path_;
};

// Parses text strictly and hands the root to read_root; a ReadError becomes the
// result's sentence.
template <class T, class F>
Result<T> read_document(std::string_view text, F read_root) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  try {
    return read_root(parsed.value());
  } catch (const ReadError& e) {
    return fail(e.message);
  }
}

}  // namespace tovra::json
