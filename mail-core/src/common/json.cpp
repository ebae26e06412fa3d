/*
 * Builds a JSON value from text under strict rules and reads typed data back out of it.
 * parse_strict feeds the parser's events to StrictBuilder and returns either the finished tree or
 * one sentence saying what was refused. The read functions and ObjectReader then walk that tree,
 * checking types and extending a path such as `a[0].b` as they descend. They report faults by
 * throwing ReadError through throw_at, so a caller of theirs has to catch it, whereas parsing
 * reports through its Result.
 */
#include "common/json.hpp"

#include <string>
#include <unordered_set>

namespace tovra::json {
namespace {

// Builds the document value from the parser's events, refusing a key that an
// object already holds (the stock parser would let the last one win) and
// nesting deeper than kMaxDepth. Work stays linear in the input: each open
// object keeps a hash set of its keys, values are appended without the
// ordered map's linear search, and the path of a repeated key is only put
// together when that error is reported.
class StrictBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  // Every callback's return value tells the parser whether to go on; false ends the parse at once.
  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Value(v)); }
  // The parser hands over its own buffer, so the text can be moved out instead of copied.
  bool string(string_t& v) { return put(Value(std::move(v))); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // The set gets a copy of the key before the original is moved away. One pending slot is enough
  // even for nested objects, because the value that follows takes the key before an inner object
  // can announce its own.
  bool key(string_t& k) {
    if (!stack_.back().keys.insert(k).second) {
      error_ = "duplicate field `" + k + "`";
      if (std::string where = open_path(); !where.empty()) error_ += " at " + where;
      return false;
    }
    pending_key_ = std::move(k);
    return true;
  }

  // Also receives errors other than syntax, such as a number too large to represent, which is why
  // the prefix test stops at "[json.exception" and does not name one kind.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix; the rest
    // names the problem with its line and column.
    if (auto end = what.find("] "); what.starts_with("[json.exception") && end != std::string::npos) {
      what.erase(0, end + 2);
    }
    error_ = what;
    return false;
  }

  // Empties the builder, so it is for one call after a parse that succeeded.
  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Open {
    // Points into the tree under root_. It stays valid because a parent gains no further element
    // while one of its children is open, so the storage holding that child is not reallocated.
    Value* value;
    std::unordered_set<std::string> keys;  // objects only
  };

  // Places v where the parser is now; returns the stored value.
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // key() has already refused a repeat, so the map's own search is not needed.
    auto& members = parent.get_ref<Value::object_t&>();
    // Calls the underlying vector's emplace_back directly, since the ordered map's own emplace
    // would compare the key with every member.
    members.Container::emplace_back(std::move(pending_key_), std::move(v));
    return &members.back().second;
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value container) {
    // Tested before anything is stored: with 64 containers open, the 65th is refused.
    if (stack_.size() >= kMaxDepth) {
      error_ = "the JSON nests lists and objects more than " + std::to_string(kMaxDepth) + " levels deep";
      return false;
    }
    // Stored first and pushed second, because place() takes the top of the stack as the parent.
    Value* stored = place(std::move(container));
    stack_.push_back({stored, {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // The path of the innermost open value: each level's last element or key.
  std::string open_path() const {
    std::string path;
    // Starts at 1 because each step asks a parent for its newest child, and the root has none. For
    // `{"a":[{"b":1,"b":2}]}` the stack holds root, list and inner object: the root's last key
    // gives `a`, the list's size of 1 gives `a[0]`, and the repeated key is reported there.
    for (std::size_t i = 1; i < stack_.size(); ++i) {
      const Value& parent = *stack_[i - 1].value;
      if (parent.is_array()) {
        path = index_path(path, parent.size() - 1);
      } else {
        path = join_path(path, parent.get_ref<const Value::object_t&>().back().first);
      }
    }
    return path;
  }

  Value root_;
  // Innermost container last; empty before the root is opened and again once it is closed.
  std::vector<Open> stack_;
  std::string pending_key_;
  std::string error_;
};

// Quotes a text for an error message, keeping at most its first 40 bytes.
std::string shown_text(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "…";
  return "\"" + shown + "\"";
}

}  // namespace

Result<Value> parse_strict(std::string_view text) {
  StrictBuilder builder;
  bool ok = false;
  try {
    // The final true makes anything but white space after the document an error. Refusals come
    // back as false with the builder's sentence, while the catch below handles what is thrown
    // during the parse.
    ok = Value::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!ok) return fail(builder.error().empty() ? "unreadable JSON" : builder.error());
  return builder.take();
}

// Text that is not UTF-8 (a subject a broken mailer wrote) is written with
// replacement characters rather than failing the whole document.
std::string compact(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string pretty(const Value& value) { return value.dump(2, ' ', false, Value::error_handler_t::replace); }

// Gives the phrase that follows "invalid type: ". Scalars show their content, while lists and
// objects are only named, so a large one cannot flood the message.
std::string describe_type(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Value::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Value::value_t::string: return "string " + shown_text(value.get_ref<const std::string&>());
    case Value::value_t::array: return "a list";
    case Value::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

// A key at the root gets no leading dot: "" and `a` give `a`, while `a[0]` and `b` give `a[0].b`.
std::string join_path(const std::string& parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  std::string out = parent;
  out += '.';
  out += key;
  return out;
}

std::string index_path(const std::string& parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

// An empty path means the root itself, and the message then names no place.
void throw_at(const std::string& path, std::string problem) {
  if (!path.empty()) problem += " at " + path;
  throw ReadError{std::move(problem)};
}

namespace {
[[noreturn]] void wrong_type(const Value& value, const std::string& path, std::string_view expected) {
  throw_at(path, "invalid type: " + describe_type(value) + ", expected " + std::string(expected));
}
}  // namespace

std::string read_text(const Value& value, const std::string& path) {
  if (!value.is_string()) wrong_type(value, path, "a string");
  return value.get<std::string>();
}

bool read_boolean(const Value& value, const std::string& path) {
  if (!value.is_boolean()) wrong_type(value, path, "a boolean");
  return value.get<bool>();
}

std::int64_t read_signed(const Value& value, const std::string& path, std::int64_t min,
                         std::int64_t max, std::string_view type_name) {
  if (value.type() == Value::value_t::number_unsigned) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(max)) {
      throw_at(path, "invalid value: integer `" + value.dump() + "`, expected " + std::string(type_name));
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.type() == Value::value_t::number_integer) {
    auto v = value.get<std::int64_t>();
    if (v < min || v > max) {
      throw_at(path, "invalid value: integer `" + value.dump() + "`, expected " + std::string(type_name));
    }
    return v;
  }
  // A number with a fraction part ends here even if it is whole, so `2.0` is refused as a floating
  // point value. So does an integer too large for 64 bits, which the parser stores as floating
  // point.
  wrong_type(value, path, type_name);
}

std::uint64_t read_unsigned(const Value& value, const std::string& path, std::uint64_t max,
                            std::string_view type_name) {
  // The parser stores integers without a minus sign as unsigned, but a value built in code may
  // hold a non-negative number in the signed kind, so both are accepted.
  bool negative = value.type() == Value::value_t::number_integer && value.get<std::int64_t>() < 0;
  if (value.type() == Value::value_t::number_unsigned ||
      (value.type() == Value::value_t::number_integer && !negative)) {
    auto v = value.get<std::uint64_t>();
    if (v <= max) return v;
  } else if (!negative) {
    wrong_type(value, path, type_name);
  }
  // Reached by integers of the wrong size only: -1 skips both branches above, and 70000 with a max
  // of 65535 fails the comparison. Other types have already left through wrong_type.
  throw_at(path, "invalid value: integer `" + value.dump() + "`, expected " + std::string(type_name));
}

std::int64_t read_whole(const Value& value, const std::string& path, const WholeRange& range) {
  return read_signed(value, path, range.min, range.max, whole_number_text(range));
}

// Returns the position in names, which read_enum casts to the enumerator, so the order of the
// spellings must follow the enumerators' values. The comparison is exact, including case.
std::size_t read_spelling(const Value& value, const std::string& path, const std::string_view* names,
                          std::size_t count) {
  if (!value.is_string()) wrong_type(value, path, "a string");
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == text) return i;
  }
  std::string expected;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) expected += ", ";
    expected += "`" + std::string(names[i]) + "`";
  }
  throw_at(path, "unknown variant `" + text + "`, expected one of " + expected);
}

std::size_t read_tagged_spelling(const Value& value, const std::string& path, const std::string_view* names,
                                 std::size_t count) {
  if (!value.is_object()) return read_spelling(value, path, names, count);
  if (value.size() != 1) {
    throw_at(path, "invalid value: an object with " + std::to_string(value.size()) +
                       " keys, expected one key naming the variant");
  }
  const auto only = value.begin();
  // The key is wrapped as a string value so that an unknown word gives the same message as in the
  // plain form.
  const std::size_t index = read_spelling(Value(only.key()), path, names, count);
  if (!only.value().is_null()) wrong_type(only.value(), join_path(path, only.key()), "null");
  return index;
}

// Keeps a reference to value, so the value must outlive the reader and any nested reader made from
// it. The check uses path_ because path has been moved from by then.
ObjectReader::ObjectReader(const Value& value, std::string path) : value_(value), path_(std::move(path)) {
  if (!value_.is_object()) wrong_type(value_, path_, "an object");
}

// nullptr means the key is absent. A key holding null is found, and the typed readers then refuse
// it.
const Value* ObjectReader::find(std::string_view key) const {
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

const Value& ObjectReader::require(std::string_view key) const {
  const Value* found = find(key);
  // Reported at the object's own path, since a missing key has no place of its own.
  if (!found) throw_at(path_, "missing field `" + std::string(key) + "`");
  return *found;
}

// The fallback stands in for a missing key only; a present value of the wrong type still throws.
std::string ObjectReader::text(std::string_view key, std::string fallback) const {
  const Value* found = find(key);
  return found ? read_text(*found, path_of(key)) : std::move(fallback);
}

std::string ObjectReader::required_text(std::string_view key) const {
  return read_text(require(key), path_of(key));
}

bool ObjectReader::boolean(std::string_view key, bool fallback) const {
  const Value* found = find(key);
  return found ? read_boolean(*found, path_of(key)) : fallback;
}

// nullopt means missing only; null or any other non-object throws from the nested reader's
// constructor.
std::optional<ObjectReader> ObjectReader::object(std::string_view key) const {
  const Value* found = find(key);
  if (!found) return std::nullopt;
  return ObjectReader(*found, path_of(key));
}

ObjectReader ObjectReader::required_object(std::string_view key) const {
  return ObjectReader(require(key), path_of(key));
}

// A missing key and an empty list both give an empty vector.
std::vector<std::string> ObjectReader::text_list(std::string_view key) const {
  return list(key, [](const Value& v, const std::string& p) { return read_text(v, p); });
}

}  // namespace tovra::json
