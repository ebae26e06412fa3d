#pragma once
// What the parser found, by argument id, with every value already converted
// to its kind; and the conversion of that into the Cli record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "common/result.hpp"

namespace tovra::cli {

using MatchValue = std::variant<bool, std::string, std::uint32_t, std::int64_t, std::vector<std::string>,
                                std::vector<std::uint32_t>>;

// The values of one command (the root or a subcommand). An id that is absent
// was neither given nor defaulted.
class ArgMatches {
 public:
  void set(std::string_view id, MatchValue value);
  const MatchValue* find(std::string_view id) const;

 private:
  std::map<std::string, MatchValue, std::less<>> values_;
};

struct Matches {
  ArgMatches root;
  std::optional<std::string> subcommand;
  ArgMatches command;  // the subcommand's own values
};

// "the following required argument was not provided: {id}"
Error missing_argument(std::string_view id);

// Reads the fields of every record in their declared order. It is total for
// what the parser produces; the checks keep it so for anything else: a
// missing value, a missing or unknown subcommand is a usage error.
Result<Cli> cli_from_matches(const Matches& matches);

// Typed readers over one command's values, used by cli_from_matches and by
// body_args_from_matches.
class FieldReader {
 public:
  explicit FieldReader(const ArgMatches& matches) : matches_(matches) {}

  // A field that must have a value: a text, number or flag.
  Result<std::string> text(std::string_view id) const { return required<std::string>(id); }
  Result<std::uint32_t> u32(std::string_view id) const { return required<std::uint32_t>(id); }
  Result<std::int64_t> i64(std::string_view id) const { return required<std::int64_t>(id); }
  Result<bool> flag(std::string_view id) const { return required<bool>(id); }

  std::optional<std::string> optional_text(std::string_view id) const;
  std::vector<std::string> text_list(std::string_view id) const;
  std::vector<std::uint32_t> u32_list(std::string_view id) const;

 private:
  template <class T>
  Result<T> required(std::string_view id) const {
    const MatchValue* value = matches_.find(id);
    if (value == nullptr || !std::holds_alternative<T>(*value)) return missing_argument(id);
    return std::get<T>(*value);
  }

  const ArgMatches& matches_;
};

}  // namespace tovra::cli
