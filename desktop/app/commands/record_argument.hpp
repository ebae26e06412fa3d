#pragma once
// Reading a record argument with its record reader: a value the reader
// refuses ends the call with the dispatcher's sentence for a bad argument,
// for example "invalid args `account` for command `save_account`: missing
// field `id`". Keys the record does not know are ignored.

#include <string_view>

#include "arguments.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace tovra::desktop {

template <class Reader>
auto read_record_argument(std::string_view command, std::string_view key, const json::Value& value, Reader reader)
    -> Result<decltype(reader(json::ObjectReader(value, "")))> {
  try {
    return reader(json::ObjectReader(value, ""));
  } catch (const json::ReadError& e) {
    return invalid_argument(command, key, e.message);
  }
}

}  // namespace tovra::desktop
