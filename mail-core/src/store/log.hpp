#pragma once
// The activity log shared by both programs, and log-settings.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

inline constexpr const char* kLogFileName = "tovra-email.log";
inline constexpr const char* kLogSettingsFileName = "log-settings.json";

// The user's choice read from log-settings.json: none when the file is missing
// or unreadable, or when log_path is missing or null.
struct LogSettings {
  std::optional<std::string> log_path;
};

// Reads LogSettings text strictly; none when it is unreadable.
std::optional<LogSettings> parse_log_settings(std::string_view text);

// The pretty form that is stored: {, a line "  \"log_path\": <value>", }.
std::string serialize_log_settings(const LogSettings& settings);

// The log file in use: the stored log_path when it is not blank after trimming
// (used untrimmed), else <config dir>/tovra-email.log. Resolved on every call.
std::filesystem::path resolve_log_path(const std::filesystem::path& config_dir);

// Appends "<local %Y-%m-%d %H:%M:%S> <text>\n". Never fails: a line that cannot
// be written (no regular file there, one of the program's other files) is
// lost and the caller carries on.
void append_log(const std::filesystem::path& config_dir, std::string_view text);
void append_log_owned(const std::filesystem::path& config_dir, std::string text);

// Stores the user's log file in log-settings.json (written in place): the
// path trimmed, or null (the default file) when it is blank. The old log is
// left where it is. A path that is not absolute is refused (require_full_path),
// and so is one where a folder or another non-regular file is, or one of the
// program's other files: "{path} cannot be the log: {reason}". Other errors:
// the system's text.
Status save_log_path(const std::filesystem::path& config_dir, std::string_view path);

// A log kept where the user chose (or set by hand in log-settings.json) must
// be a full path and none of the program's other files; read_log_text,
// clear_log_file and log_file_to_open refuse it otherwise, with the sentences
// of save_log_path, and append_log loses its line.

// The whole log as text; the empty text when there is no log file yet.
// Errors: "could not read {path}: {reason}", text that is not UTF-8 and a
// log that is not a regular file included.
Result<std::string> read_log_text(const std::filesystem::path& config_dir);

// Empties the log file through the descriptor it was checked with, creating
// it (and, as far as possible, its folders) when missing. Errors: "could not
// write {path}: {reason}".
Status clear_log_file(const std::filesystem::path& config_dir);

// The log file for the opener, created empty when nothing is at its place
// (its folders are not made; a failure is left to the opener).
Result<std::filesystem::path> log_file_to_open(const std::filesystem::path& config_dir);

// The time stamp that starts a log line, for a given Unix time in local time.
std::string log_time_stamp(std::int64_t unix_seconds);

}  // namespace tovra
