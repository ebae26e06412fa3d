// The settings commands: the whole Settings record read and replaced, the
// configuration folder shown, and the configuration exported and imported.

#include <system_error>

#include "commands/chosen_path.hpp"
#include "commands/command_body.hpp"
#include "commands/record_argument.hpp"
#include "common/utf8.hpp"
#include "message/richtext/rich_texts.hpp"
#include "store/account_store.hpp"
#include "store/records_json.hpp"
#include "store/settings_transfer.hpp"
#include "store/store_io.hpp"

namespace tovra::desktop {
namespace {

inline constexpr std::string_view kSettingsChanged = "settings-changed";
constexpr std::string_view kSettingsFile = "the settings file";

Result<json::Value> get_settings(CommandContext& call) {
  return serialize_settings(load_settings(call.state->config_dir));
}

// Saved first; only then the menu follows the new check marks and every
// window re-reads the settings. An accounts.json that cannot be read is
// refused, never replaced. A missing key takes its default, not the stored
// value: the front end sends the whole record.
Result<json::Value> set_settings(CommandContext& call) {
  auto settings = read_record_argument("set_settings", "settings", call.args.record("settings"), read_settings);
  if (!settings) return std::move(settings).take_error();
  const auto& config_dir = call.state->config_dir;
  if (auto saved = save_settings_over_readable(config_dir, *settings); !saved) return std::move(saved).take_error();
  (void)build_app_menu(call.app.shell, config_dir);
  (void)call.app.shell.emit_to_all(kSettingsChanged, json::Value(nullptr));
  return json::Value(nullptr);
}

// A folder that cannot be made is not reported by itself: the opener then
// fails on it.
Result<json::Value> reveal_config(CommandContext& call) {
  const auto& config_dir = call.state->config_dir;
  (void)create_folder(config_dir);
  if (auto opened = call.app.shell.open_path(config_dir.string()); !opened) return std::move(opened).take_error();
  return json::Value(nullptr);
}

Result<json::Value> export_to(CommandContext& call) {
  auto path = chosen_path(call, "path", kSettingsFile);
  if (!path) return std::move(path).take_error();
  auto target = export_settings(call.state->config_dir, *path);
  if (!target) return std::move(target).take_error();
  return json::Value(to_valid_utf8(target->string()));
}

Result<json::Value> import_from(CommandContext& call) {
  auto path = chosen_path(call, "path", kSettingsFile);
  if (!path) return std::move(path).take_error();
  auto report = import_settings(call.state->config_dir, *path,
                                call.args.optional_boolean("replaceSettings").value_or(false),
                                clean_rich_texts_to_save);
  if (!report) return std::move(report).take_error();
  return import_report_json(*report);
}

}  // namespace

void add_settings_commands(CommandBodies& bodies) {
  bodies.emplace("get_settings", get_settings);
  bodies.emplace("set_settings", set_settings);
  bodies.emplace("reveal_config", reveal_config);
  bodies.emplace("export_settings", export_to);
  bodies.emplace("import_settings", import_from);
}

}  // namespace tovra::desktop
