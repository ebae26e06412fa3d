#pragma once
// Successful output of the commands, on standard output: pretty JSON with
// keys in byte order, one-line results, the message list as a text table or
// JSON. Text output goes through terminal_safe (terminal.hpp).

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/sync/unified_inbox.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"
#include "message/render/message_view.hpp"
#include "errors.hpp"

namespace tovra::cli {

// Every object this program prints keeps its members in byte order of their
// keys, whatever order they were added in: nlohmann::json's std::map does so.
using JsonValue = nlohmann::json;

// Two blanks of indentation, non-ASCII as UTF-8, and a line break.
void print_json(const JsonValue& value, std::ostream& out);
void print_json(const JsonValue& value);

// {"message": text, "ok": true} with json, else the text and a line break.
CliStatus print_result(bool json, std::string_view text, std::ostream& out);
CliStatus print_result(bool json, std::string_view text);

// A line of text mode output: made terminal-safe, then a line break.
void print_line(std::string_view text, std::ostream& out);
void print_line(std::string_view text);

// The rows of list and search, each named by its account among accounts,
// and the accounts that could not be read. With json: {count, messages, ok},
// and `problems` ([{account, error}]) only when there are any. In text: one
// table line per row, or "Nothing here." and a failure of kind 5 with an
// empty message when there are none; each problem is a line "{account}:
// {error}" on `err`. now is the time the date column is relative to.
CliStatus print_message_list(const std::vector<Account>& accounts, bool json, std::vector<Envelope> rows,
                             const std::vector<AccountProblem>& problems, std::int64_t now, std::ostream& out,
                             std::ostream& err);
CliStatus print_message_list(const std::vector<Account>& accounts, bool json, std::vector<Envelope> rows,
                             const std::vector<AccountProblem>& problems = {});

// "name (size)" for every attachment that is not shown inside the body, in
// the message's order: the attachment line of a message printed as text.
std::vector<std::string> attachment_labels(const std::vector<AttachmentInfo>& attachments);

// One table line (without its line break) of the text message list.
std::string message_list_line(const Envelope& row, std::string_view account_name, std::int64_t now);

}  // namespace tovra::cli
