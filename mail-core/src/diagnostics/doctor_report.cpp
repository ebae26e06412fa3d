/*
 * Gathers accounts, settings, contacts and outbox from one config directory into a single JSON
 * object. One pass over the accounts fills the name list, the sign-in list and two counters, so
 * both lists follow the order in which the accounts were loaded. Apart from the optional last key,
 * keys are assigned in the byte order that the header promises.
 */
#include "diagnostics/doctor_report.hpp"

#include <algorithm>

#include "message/compose/compose.hpp"
#include "oauth/vendor.hpp"
#include "sanitize/html_worker_pool.hpp"
#include "store/account_store.hpp"
#include "store/config_file.hpp"
#include "store/contacts.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/records_json.hpp"

namespace tovra {

// False only for a password on one of the three listed providers. The same provider with another
// kind of sign-in passes, and so does a password anywhere else; nothing is contacted to find out.
bool sign_in_usable(const Account& account) {
  const bool retired = account.provider == Provider::gmail || account.provider == Provider::office365 ||
                       account.provider == Provider::outlook;
  return !(retired && account.auth_kind == AuthKind::password);
}

namespace {

std::string spelled(auto value) { return std::string(json::spelling(value)); }

json::Value sign_in_entry(const Account& account) {
  json::Value entry = json::Value::object();
  entry["auth"] = spelled(account.auth_kind);
  entry["name"] = account.name;
  entry["provider"] = spelled(account.provider);
  entry["usable"] = sign_in_usable(account);
  return entry;
}

// What the program carries, not what the user configured: the id used when
// the settings name none.
bool carries_client(OAuthVendor vendor) { return !built_in_client_id(vendor).empty(); }

}  // namespace

json::Value doctor_report(const std::filesystem::path& config_dir) {
  const std::vector<Account> accounts = load_accounts(config_dir);
  const Settings settings = load_settings(config_dir);
  const std::filesystem::path contacts_file = resolve_contacts_path(config_dir);

  json::Value names = json::Value::array();
  json::Value sign_in = json::Value::array();
  std::size_t signatures = 0;
  std::size_t calendars = 0;
  for (const Account& account : accounts) {
    names.push_back(account.name);
    sign_in.push_back(sign_in_entry(account));
    if (!signature_is_empty(account.signature)) ++signatures;
    if (account.calendar.kind != CalendarKind::none) ++calendars;
  }
  json::Value built_in = json::Value::object();
  built_in["google"] = carries_client(OAuthVendor::google);
  built_in["microsoft"] = carries_client(OAuthVendor::microsoft);

  json::Value report = json::Value::object();
  report["accounts"] = accounts.size();
  report["accounts_file"] = (config_dir / kAccountsFileName).string();
  report["cache_file"] = (config_dir / "mail-cache.db").string();
  // In byte order the underscore sorts before the letter s, so calendar_sync precedes calendars. A
  // new key has to be placed by the same comparison.
  report["calendar_sync"] = spelled(settings.calendar_sync);
  report["calendars"] = calendars;
  report["config_dir"] = config_dir.string();
  report["contacts"] = load_contacts(contacts_file).size();
  report["contacts_file"] = contacts_file.string();
  report["encrypted"] = true;
  report["log_file"] = resolve_log_path(config_dir).string();
  report["names"] = std::move(names);
  report["oauth_built_in"] = std::move(built_in);
  report["outbox"] = load_outbox(config_dir).size();
  // A stored interval of 1 is reported as 5, while 30 stays 30.
  report["receive_every_mins"] = std::max(settings.receive_interval_mins, kShortestIntervalMins);
  report["send_every_mins"] = std::max(settings.send_interval_mins, kShortestIntervalMins);
  report["sign_in"] = std::move(sign_in);
  report["signatures_set"] = signatures;
  // The key exists only when the check returns a sentence, so readers must test for its presence.
  // It is added after the others, outside their byte order.
  if (std::optional<std::string> problem = check_html_worker()) report["html_helper_problem"] = *problem;
  return report;
}

}  // namespace tovra
