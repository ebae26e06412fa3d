// The health report and the shared log: where it is, moving it, reading,
// emptying and opening it.

#include "commands/command_body.hpp"
#include "common/utf8.hpp"
#include "diagnostics/doctor_report.hpp"
#include "store/log.hpp"

namespace tovra::desktop {
namespace {

Result<json::Value> doctor(CommandContext& call) { return doctor_report(call.state->config_dir); }

Result<json::Value> log_file_path(CommandContext& call) {
  return json::Value(to_valid_utf8(resolve_log_path(call.state->config_dir).string()));
}

Result<json::Value> set_log_file_path(CommandContext& call) {
  if (auto saved = save_log_path(call.state->config_dir, call.args.text("path")); !saved) {
    return std::move(saved).take_error();
  }
  return json::Value(nullptr);
}

Result<json::Value> read_log(CommandContext& call) {
  auto text = read_log_text(call.state->config_dir);
  if (!text) return std::move(text).take_error();
  return json::Value(std::move(text).value());
}

Result<json::Value> clear_log(CommandContext& call) {
  if (auto cleared = clear_log_file(call.state->config_dir); !cleared) return std::move(cleared).take_error();
  return json::Value(nullptr);
}

// A missing log is made empty first so there is something to open; its
// folders are not made, and then the opener's failure is the answer.
Result<json::Value> open_log(CommandContext& call) {
  auto path = log_file_to_open(call.state->config_dir);
  if (!path) return std::move(path).take_error();
  if (auto opened = call.app.shell.open_path(path->string()); !opened) return std::move(opened).take_error();
  return json::Value(nullptr);
}

}  // namespace

void add_diagnostics_commands(CommandBodies& bodies) {
  bodies.emplace("doctor", doctor);
  bodies.emplace("log_file_path", log_file_path);
  bodies.emplace("set_log_file_path", set_log_file_path);
  bodies.emplace("read_log", read_log);
  bodies.emplace("clear_log", clear_log);
  bodies.emplace("open_log", open_log);
}

}  // namespace tovra::desktop
