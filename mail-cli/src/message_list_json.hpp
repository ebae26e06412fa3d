#pragma once
// The JSON of list and search written straight into text: a window of
// thousands of rows would otherwise be built as a tree of values first and
// then printed, which costs more than reading the rows. The text, the value
// and the UTF-8 check all come from one table of a row's members.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "message/envelope.hpp"
#include "output.hpp"

namespace tovra::cli {

using AccountNameOf = std::function<std::string(const std::string&)>;

// {"count", "messages", "ok"} as a value, for print_json.
JsonValue message_list_value(const std::vector<Envelope>& rows, const AccountNameOf& account_name);

// The same text, exactly as print_json prints the same value
// (two blanks of indentation, keys in byte order, line break at the end).
// False, with nothing written, when a text is not well-formed UTF-8: that
// output is the compact fall-back print_json makes, left to it.
bool write_message_list_json(std::string& out, const std::vector<Envelope>& rows, const AccountNameOf& account_name);
// The same text written to a stream piece by piece.
bool write_message_list_json(std::ostream& out, const std::vector<Envelope>& rows, const AccountNameOf& account_name);

}  // namespace tovra::cli
