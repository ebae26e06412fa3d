/*
 * Turns the JSON payload of one call into checked values that a command's body can fetch by key.
 * read_arguments walks the command's specs in order, and check_value throws json::ReadError for a
 * value that does not fit, which becomes the returned Error. Values that pass are kept as JSON and
 * converted only when an accessor asks, so a body must use the accessor that matches the type in
 * its row.
 */
#include "arguments.hpp"

#include <limits>

namespace tovra::desktop {
namespace {

// An integer of the argument's type, or of its narrower range when it has
// one; the sentence then names that range.
void check_whole(const ArgSpec& spec, const json::Value& value, const std::string& path) {
  // A range takes the place of the type's own limits, whatever the integer type. The values read
  // are dropped because only the throw matters, and the last branch serves u32, optional_u32 and
  // the elements of u32_list.
  if (spec.range) {
    (void)json::read_whole(value, path, *spec.range);
  } else if (spec.type == ArgType::i32) {
    (void)json::read_integer<std::int32_t>(value, path);
  } else if (spec.type == ArgType::i64) {
    (void)json::read_integer<std::int64_t>(value, path);
  } else {
    (void)json::read_integer<std::uint32_t>(value, path);
  }
}

// Checks one present, non-null value against its type; the reason comes from
// the JSON reader ("invalid type: string \"x\", expected a boolean").
void check_value(const ArgSpec& spec, const json::Value& value) {
  // Returning means the value passed. Optional types share the case of their required form, since
  // read_arguments has already skipped null. There is no default, so a new ArgType without a case
  // here would be accepted unchecked.
  switch (spec.type) {
    case ArgType::text:
    case ArgType::optional_text: (void)json::read_text(value, ""); return;
    case ArgType::u32:
    case ArgType::optional_u32:
    case ArgType::i32:
    case ArgType::i64: check_whole(spec, value, ""); return;
    // Capped at the int64_t maximum because Arguments::integer hands the value out as int64_t.
    case ArgType::size:
      (void)json::read_unsigned(value, "", std::numeric_limits<std::int64_t>::max(), "a non-negative integer");
      return;
    case ArgType::boolean:
    case ArgType::optional_boolean: (void)json::read_boolean(value, ""); return;
    case ArgType::u32_list:
    case ArgType::text_list:
      if (!value.is_array()) json::throw_at("", "invalid type: " + json::describe_type(value) + ", expected a list");
      // An empty list passes. The first bad element ends the check, and its index goes into the
      // path: with kUids, [5, 0] is refused at index 1.
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (spec.type == ArgType::u32_list) {
          check_whole(spec, value[i], json::index_path("", i));
        } else {
          (void)json::read_text(value[i], json::index_path("", i));
        }
      }
      return;
    case ArgType::record:
    case ArgType::optional_record:
      if (!value.is_object()) {
        json::throw_at("", "invalid type: " + json::describe_type(value) + ", expected an object " +
                               std::string(spec.record));
      }
      return;
  }
}

// Types listed here may be missing or null; a new optional type left out would be refused as a
// missing key.
bool optional(ArgType type) {
  return type == ArgType::optional_text || type == ArgType::optional_u32 || type == ArgType::optional_boolean ||
         type == ArgType::optional_record;
}

Error invalid(const ArgSpec& spec, const CommandSpec& command, const std::string& reason) {
  return invalid_argument(command.name, spec.key, reason);
}

}  // namespace

Error invalid_argument(std::string_view command, std::string_view key, const std::string& reason) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
}

Result<Arguments> read_arguments(const CommandSpec& command, const std::optional<json::Value>& payload) {
  Arguments read;
  for (const ArgSpec& spec : command.args) {
    // Tested inside the loop, so a command without arguments accepts a bytes payload, while one
    // whose arguments are all optional still refuses it.
    if (!payload) {
      return invalid(spec, command, "command " + std::string(command.name) + " expected a value for key " +
                                        std::string(spec.key) + " but the IPC call used a bytes payload");
    }
    const json::Value* value = nullptr;
    // With a payload that is no object, value stays null for each key: optional ones read as
    // absent and the first required one is reported missing.
    if (payload->is_object()) {
      auto found = payload->find(std::string(spec.key));
      if (found != payload->end()) value = &*found;
    }
    if (optional(spec.type) && (!value || value->is_null())) continue;
    if (!value) {
      return invalid(spec, command, "command " + std::string(command.name) + " missing required key " +
                                        std::string(spec.key));
    }
    // A null required value is refused by its type check, as the reader words it.
    try {
      check_value(spec, *value);
    } catch (const json::ReadError& e) {
      return invalid(spec, command, e.message);
    }
    // Skipped optional keys never get here, which is why find gives null for them.
    read.values_.emplace(std::string(spec.key), *value);
  }
  return read;
}

const json::Value* Arguments::find(std::string_view key) const {
  auto found = values_.find(key);
  return found == values_.end() ? nullptr : &found->second;
}

std::string Arguments::text(std::string_view key) const { return record(key).get<std::string>(); }

// Also empty for a key the row does not have, so a misspelt key goes unnoticed here, while the
// required accessors throw.
std::optional<std::string> Arguments::optional_text(std::string_view key) const {
  const json::Value* value = find(key);
  return value ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

std::uint32_t Arguments::u32(std::string_view key) const { return record(key).get<std::uint32_t>(); }

std::optional<std::uint32_t> Arguments::optional_u32(std::string_view key) const {
  const json::Value* value = find(key);
  return value ? std::optional<std::uint32_t>(value->get<std::uint32_t>()) : std::nullopt;
}

std::int64_t Arguments::integer(std::string_view key) const { return record(key).get<std::int64_t>(); }

bool Arguments::boolean(std::string_view key) const { return record(key).get<bool>(); }

std::optional<bool> Arguments::optional_boolean(std::string_view key) const {
  const json::Value* value = find(key);
  return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
}

std::vector<std::uint32_t> Arguments::u32_list(std::string_view key) const {
  return record(key).get<std::vector<std::uint32_t>>();
}

std::vector<std::string> Arguments::text_list(std::string_view key) const {
  return record(key).get<std::vector<std::string>>();
}

// The required accessors all pass through here, so asking for a key that was not stored throws
// logic_error. The reference points into this object and must not outlive it.
const json::Value& Arguments::record(std::string_view key) const {
  const json::Value* value = find(key);
  if (!value) throw std::logic_error("argument not read: " + std::string(key));
  return *value;
}

}  // namespace tovra::desktop
