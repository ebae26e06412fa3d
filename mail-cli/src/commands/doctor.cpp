// doctor: where the files are and what they hold, how each account signs in,
// and how many calendars are set up. Every fact goes into one report object
// first; the text form is read back from it, so both forms agree.

#include <algorithm>
#include <iostream>

#include "common/text.hpp"
#include "text_format.hpp"
#include "commands/commands.hpp"
#include "diagnostics/doctor_report.hpp"
#include "output.hpp"
#include "store/account_store.hpp"
#include "store/records_json.hpp"
#include "store/sealing_key.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

// The sealed files open only with the installation's key file, which lives
// outside the configuration directory: the report names it and says whether
// it is there, so "encrypted" says where the protection comes from. A key
// that is missing while sealed files exist means those files cannot be read.
void add_sealing_key(JsonValue& report, const std::filesystem::path& config_dir) {
  auto path = sealing_key_path();
  std::error_code ignored;
  const bool found = path && std::filesystem::is_regular_file(path.value(), ignored);
  report["sealing_key_file"] = path ? path->string() : std::string();
  report["sealing_key_state"] = found ? "present" : holds_sealed_files(config_dir) ? "missing" : "not_created";
}

std::string key_state_note(const JsonValue& state) {
  if (state == "missing") return "  (missing: the sealed files cannot be opened without it)";
  if (state == "not_created") return "  (not created yet: nothing is sealed so far)";
  return "";
}

JsonValue full_report(const std::filesystem::path& config_dir) {
  JsonValue report(doctor_report(config_dir));
  add_sealing_key(report, config_dir);
  // Zero accounts from a file that cannot be read is not "no accounts".
  if (std::optional<Error> problem = config_problem(config_dir)) report["accounts_problem"] = problem->message;
  return report;
}

std::string text_of(const JsonValue& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string names_line(const JsonValue& names) {
  std::string line;
  for (const auto& name : names) {
    if (!line.empty()) line += ", ";
    line += name.get<std::string>();
  }
  return line;
}

std::string sign_in_line(const JsonValue& entry) {
  std::string line = "  " + pad_right(entry["name"].get<std::string>(), 22) + " " +
                     entry["provider"].get<std::string>() + " · " + entry["auth"].get<std::string>();
  if (!entry["usable"].get<bool>()) line += "   << cannot work: this provider has retired password sign-in";
  return line;
}

std::string built_in_word(const JsonValue& flag) { return flag.get<bool>() ? "ready" : "no client id in this build"; }

void print_doctor_text(const JsonValue& report, std::ostream& out) {
  print_line("Config:    " + text_of(report["accounts_file"]) + "  (encrypted)", out);
  print_line("Key:       " + text_of(report["sealing_key_file"]) + key_state_note(report["sealing_key_state"]), out);
  if (report.contains("accounts_problem")) print_line("Problem:   " + text_of(report["accounts_problem"]), out);
  print_line("Cache:     " + text_of(report["cache_file"]), out);
  if (report.contains("cache_problem")) print_line("Problem:   " + text_of(report["cache_problem"]), out);
  if (report.contains("html_helper_problem")) {
    print_line("Problem:   " + text_of(report["html_helper_problem"]) + "; messages are shown as their text", out);
  }
  print_line("Log:       " + text_of(report["log_file"]), out);
  print_line("Accounts:  " + text_of(report["accounts"]), out);
  if (!report["names"].empty()) print_line("           " + names_line(report["names"]), out);
  print_line("Contacts:  " + text_of(report["contacts"]) + "  (" + text_of(report["contacts_file"]) + ")", out);
  print_line("Signatures: " + text_of(report["signatures_set"]), out);
  print_line("Outbox:    " + text_of(report["outbox"]), out);
  for (const auto& entry : report["sign_in"]) print_line(sign_in_line(entry), out);
  const JsonValue& built_in = report["oauth_built_in"];
  print_line("Sign-in:   Google " + built_in_word(built_in["google"]) + ", Microsoft " +
                 built_in_word(built_in["microsoft"]),
             out);
  print_line("Calendars:  " + text_of(report["calendars"]) + "  (cross-account busy: " +
                 text_of(report["calendar_sync"]) + ")",
             out);
}

}  // namespace

CliStatus run(const CommandContext& context, const DoctorCommand&) {
  // A cache that cannot be opened (a full disk, say) is what the user needs
  // explained: everything else is still read from the files and reported. A
  // configuration folder that is not one leaves nothing to read.
  auto workspace = open_workspace(context.config_dir, context.connections, context.account_patience);
  const std::filesystem::path config_dir =
      workspace ? workspace.value()->config_dir : resolve_config_dir(context.config_dir);
  std::error_code ec;
  if (!workspace && !std::filesystem::is_directory(config_dir, ec)) return std::move(workspace).take_error();
  JsonValue report = full_report(config_dir);
  if (!workspace) report["cache_problem"] = workspace.error().message;
  if (context.json) {
    report["ok"] = workspace.ok();
    print_json(report);
  } else {
    print_doctor_text(report, std::cout);
  }
  if (!workspace) return CliError{workspace.error().message, workspace.error().kind, /*reported=*/true};
  return {};
}

}  // namespace tovra::cli
