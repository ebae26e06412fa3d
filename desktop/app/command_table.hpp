#pragma once
// The commands the front end may call, as data: each name with where it runs
// and the arguments it reads, in reading order. The dispatcher reads the
// arguments from this table before any body runs.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/whole_range.hpp"

namespace tovra::desktop {

enum class Mode { sync, async };

enum class ArgType {
  text, optional_text,
  u32, optional_u32,
  i32, i64,
  size,
  boolean, optional_boolean,
  u32_list, text_list,
  record, optional_record,
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  std::string_view record = {};  // the record an object argument is read as
  // Narrower than the integer type (each element of a list): a UID is never
  // 0, an archive's year has four digits. Refused when reading, before the
  // body can ask a server or the cache.
  std::optional<WholeRange> range = {};
};

struct CommandSpec {
  std::string_view name;
  Mode mode;
  bool needs_state;  // the body gets the shared state as `state`
  std::vector<ArgSpec> args;
};

std::span<const CommandSpec> command_table();

// The row of exactly this name (case counts), or none.
const CommandSpec* find_command(std::string_view name);

// "text", "u32?", "list of u32", "record Draft": how a type is named.
std::string_view arg_type_name(ArgType type);

}  // namespace tovra::desktop
