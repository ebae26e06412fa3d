#pragma once
// Reading a call's arguments by the command table: every key in table order,
// each checked against its type (and the narrower range the table may give,
// such as a UID above 0) before the body runs. A missing required key, a
// null one or a value of the wrong type or range ends the reading with
// "invalid args `{key}` for command `{name}`: {reason}", the reason either
// "command {name} missing required key {key}" or the JSON reader's
// description of what it found. An optional key that
// is missing or null reads as absent; keys the command does not read are
// ignored. A record argument is checked to be an object here; its body reads
// it as its record, since what the front end may leave out of a record is
// each body's rule.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace tovra::desktop {

// The arguments of one call after reading: only values that passed their
// type, so the accessors below cannot fail for a key of the command's row.
class Arguments {
 public:
  const json::Value* find(std::string_view key) const;

  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::optional<std::uint32_t> optional_u32(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;  // i32, i64, size
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_boolean(std::string_view key) const;
  std::vector<std::uint32_t> u32_list(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  const json::Value& record(std::string_view key) const;

 private:
  friend Result<Arguments> read_arguments(const CommandSpec&, const std::optional<json::Value>&);
  std::map<std::string, json::Value, std::less<>> values_;
};

// "invalid args `{key}` for command `{command}`: {reason}", for a body that
// reads a record argument and finds it wrong.
Error invalid_argument(std::string_view command, std::string_view key, const std::string& reason);

// payload: the call's JSON value; none when the call carried raw bytes.
Result<Arguments> read_arguments(const CommandSpec& command, const std::optional<json::Value>& payload);

}  // namespace tovra::desktop
