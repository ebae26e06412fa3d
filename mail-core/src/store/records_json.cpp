#include "store/records_json.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

std::string default_account_color() { return "#0ea5e9"; }
std::string default_theme() { return "system"; }
std::string default_microsoft_tenant() { return "common"; }
std::string default_preview_position() { return "right"; }
std::string default_grouping() { return "none"; }
std::string default_calendar_mode() { return "week"; }
Settings default_settings() { return Settings{}; }

namespace {
template <class E>
Value word(E value) {
  return Value(std::string(json::spelling(value)));
}
}  // namespace

// ---- writers ---------------------------------------------------------------

Value serialize_settings(const Settings& s) {
  Value v = Value::object();
  v["start_unified"] = s.start_unified;
  v["load_remote_images"] = s.load_remote_images;
  v["force_readable_colors"] = s.force_readable_colors;
  v["attachment_reminder"] = s.attachment_reminder;
  v["theme"] = s.theme;
  v["google_client_id"] = s.google_client_id;
  v["microsoft_client_id"] = s.microsoft_client_id;
  v["microsoft_tenant"] = s.microsoft_tenant;
  v["calendar_sync"] = word(s.calendar_sync);
  v["contacts_path"] = s.contacts_path;
  v["preview_position"] = s.preview_position;
  v["grouping"] = s.grouping;
  v["calendar_mode"] = s.calendar_mode;
  v["sidebar_width"] = s.sidebar_width;
  v["list_width"] = s.list_width;
  v["list_height"] = s.list_height;
  v["contacts_width"] = s.contacts_width;
  v["sidebar_collapsed"] = s.sidebar_collapsed;
  v["send_interval_mins"] = s.send_interval_mins;
  v["receive_interval_mins"] = s.receive_interval_mins;
  return v;
}

Value serialize_incoming(const Incoming& in) {
  Value v = Value::object();
  v["kind"] = word(in.kind);
  v["host"] = in.host;
  v["port"] = in.port;
  v["security"] = word(in.security);
  v["username"] = in.username;
  v["leave_on_server"] = in.leave_on_server;
  return v;
}

Value serialize_outgoing(const Outgoing& out) {
  Value v = Value::object();
  v["host"] = out.host;
  v["port"] = out.port;
  v["security"] = word(out.security);
  v["username"] = out.username;
  return v;
}

Value serialize_signature(const Signature& s) {
  Value v = Value::object();
  v["html"] = s.html;
  v["text"] = s.text;
  v["on_new"] = s.on_new;
  v["on_reply"] = s.on_reply;
  v["above_quote"] = s.above_quote;
  return v;
}

Value serialize_calendar_cfg(const CalendarCfg& c) {
  Value v = Value::object();
  v["kind"] = word(c.kind);
  v["url"] = c.url;
  return v;
}

Value serialize_auto_reply(const AutoReply& r) {
  Value v = Value::object();
  v["enabled"] = r.enabled;
  v["subject"] = r.subject;
  v["body_text"] = r.body_text;
  v["body_html"] = r.body_html;
  v["once_per_sender"] = r.once_per_sender;
  v["starts_at"] = r.starts_at;
  v["ends_at"] = r.ends_at;
  return v;
}

Value serialize_ai_guidance(const AiGuidance& g) {
  Value v = Value::object();
  v["html"] = g.html;
  v["text"] = g.text;
  Value situations = Value::array();
  for (const Situation& s : g.situations) {
    Value item = Value::object();
    item["id"] = s.id;
    item["title"] = s.title;
    item["html"] = s.html;
    item["text"] = s.text;
    situations.push_back(std::move(item));
  }
  v["situations"] = std::move(situations);
  return v;
}

Value serialize_sync_cfg(const SyncCfg& s) {
  Value v = Value::object();
  v["interval_secs"] = s.interval_secs;
  v["window"] = s.window;
  return v;
}

Value serialize_secrets(const Secrets& secrets) {
  Value v = Value::object();
  if (const auto* password = std::get_if<PasswordSecrets>(&secrets)) {
    v["kind"] = "password";
    v["incoming"] = password->incoming;
    v["outgoing"] = password->outgoing;
  } else {
    const auto& oauth = std::get<OAuthSecrets>(secrets);
    v["kind"] = "oauth";
    v["refresh_token"] = oauth.refresh_token;
    v["access_token"] = oauth.access_token;
    v["expires_at"] = oauth.expires_at;
    v["client_id"] = oauth.client_id;
    v["tenant"] = oauth.tenant;
  }
  return v;
}

void serialize_account(const Account& a, Value& v) {
  v["id"] = a.id;
  v["name"] = a.name;
  v["email"] = a.email;
  v["display_name"] = a.display_name;
  v["provider"] = word(a.provider);
  v["color"] = a.color;
  v["incoming"] = serialize_incoming(a.incoming);
  v["outgoing"] = serialize_outgoing(a.outgoing);
  v["auth_kind"] = word(a.auth_kind);
  v["signature"] = serialize_signature(a.signature);
  v["calendar"] = serialize_calendar_cfg(a.calendar);
  v["auto_reply"] = serialize_auto_reply(a.auto_reply);
  v["ai"] = serialize_ai_guidance(a.ai);
  v["attachments_dir"] = a.attachments_dir;
  v["sync"] = serialize_sync_cfg(a.sync);
  v["in_unified"] = a.in_unified;
  v["paused"] = a.paused;
  v["order"] = a.order;
}

Value serialize_account(const Account& account) {
  Value v = Value::object();
  serialize_account(account, v);
  return v;
}

Value serialize_stored_account(const StoredAccount& stored) {
  Value v = serialize_account(stored.account);
  v["enc"] = stored.enc;
  return v;
}

Value serialize_config_file(const ConfigFile& config) {
  Value v = Value::object();
  v["version"] = config.version;
  v["settings"] = serialize_settings(config.settings);
  Value accounts = Value::array();
  for (const StoredAccount& stored : config.accounts) accounts.push_back(serialize_stored_account(stored));
  v["accounts"] = std::move(accounts);
  return v;
}

// ---- readers ---------------------------------------------------------------

Settings read_settings(const ObjectReader& r) {
  Settings d;
  Settings s;
  s.start_unified = r.boolean("start_unified", d.start_unified);
  s.load_remote_images = r.boolean("load_remote_images", d.load_remote_images);
  s.force_readable_colors = r.boolean("force_readable_colors", d.force_readable_colors);
  s.attachment_reminder = r.boolean("attachment_reminder", d.attachment_reminder);
  s.theme = r.text("theme", d.theme);
  s.google_client_id = r.text("google_client_id", d.google_client_id);
  s.microsoft_client_id = r.text("microsoft_client_id", d.microsoft_client_id);
  s.microsoft_tenant = r.text("microsoft_tenant", d.microsoft_tenant);
  s.calendar_sync = r.tagged_enumeration("calendar_sync", d.calendar_sync);
  s.contacts_path = r.text("contacts_path", d.contacts_path);
  s.preview_position = r.text("preview_position", d.preview_position);
  s.grouping = r.text("grouping", d.grouping);
  s.calendar_mode = r.text("calendar_mode", d.calendar_mode);
  s.sidebar_width = r.integer("sidebar_width", d.sidebar_width);
  s.list_width = r.integer("list_width", d.list_width);
  s.list_height = r.integer("list_height", d.list_height);
  s.contacts_width = r.integer("contacts_width", d.contacts_width);
  s.sidebar_collapsed = r.boolean("sidebar_collapsed", d.sidebar_collapsed);
  s.send_interval_mins = r.integer("send_interval_mins", d.send_interval_mins);
  s.receive_interval_mins = r.integer("receive_interval_mins", d.receive_interval_mins);
  return s;
}

namespace {

Incoming read_incoming(const ObjectReader& r) {
  Incoming in;
  in.kind = r.enumeration("kind", in.kind);
  in.host = r.required_text("host");
  in.port = r.required_integer<std::uint16_t>("port");
  in.security = r.enumeration("security", in.security);
  in.username = r.text("username", "");
  in.leave_on_server = r.boolean("leave_on_server", in.leave_on_server);
  return in;
}

Outgoing read_outgoing(const ObjectReader& r) {
  Outgoing out;
  out.host = r.required_text("host");
  out.port = r.required_integer<std::uint16_t>("port");
  out.security = r.enumeration("security", out.security);
  out.username = r.text("username", "");
  return out;
}

CalendarCfg read_calendar_cfg(const ObjectReader& r) {
  CalendarCfg c;
  c.kind = r.enumeration("kind", c.kind);
  c.url = r.text("url", "");
  return c;
}

AutoReply read_auto_reply(const ObjectReader& r) {
  AutoReply a;
  a.enabled = r.boolean("enabled", false);
  a.subject = r.text("subject", "");
  a.body_text = r.text("body_text", "");
  a.body_html = r.text("body_html", "");
  a.once_per_sender = r.boolean("once_per_sender", true);
  a.starts_at = r.integer<std::int64_t>("starts_at", 0);
  a.ends_at = r.integer<std::int64_t>("ends_at", 0);
  return a;
}

Situation read_situation(const Value& value, const std::string& path) {
  ObjectReader r(value, path);
  Situation s;
  s.id = r.text("id", "");
  s.title = r.required_text("title");
  s.html = r.text("html", "");
  s.text = r.text("text", "");
  return s;
}

AiGuidance read_ai_guidance(const ObjectReader& r) {
  AiGuidance g;
  g.html = r.text("html", "");
  g.text = r.text("text", "");
  g.situations = r.list("situations", read_situation);
  return g;
}

SyncCfg read_sync_cfg(const ObjectReader& r) {
  SyncCfg s;
  s.interval_secs = r.integer("interval_secs", s.interval_secs);
  s.window = r.integer("window", s.window);
  return s;
}

StoredAccount read_stored_account_value(const Value& value, const std::string& path) {
  return read_stored_account(ObjectReader(value, path));
}

}  // namespace

Signature read_signature(const ObjectReader& r) {
  Signature s;
  s.html = r.text("html", "");
  s.text = r.text("text", "");
  s.on_new = r.boolean("on_new", true);
  s.on_reply = r.boolean("on_reply", true);
  s.above_quote = r.boolean("above_quote", true);
  return s;
}

Account read_account(const ObjectReader& r) {
  Account a;
  a.id = r.required_text("id");
  a.name = r.required_text("name");
  a.email = r.required_text("email");
  a.display_name = r.text("display_name", "");
  a.provider = r.enumeration("provider", a.provider);
  a.color = r.text("color", a.color);
  a.incoming = read_incoming(r.required_object("incoming"));
  a.outgoing = read_outgoing(r.required_object("outgoing"));
  a.auth_kind = r.enumeration("auth_kind", a.auth_kind);
  if (auto sig = r.object("signature")) a.signature = read_signature(*sig);
  if (auto cal = r.object("calendar")) a.calendar = read_calendar_cfg(*cal);
  if (auto reply = r.object("auto_reply")) a.auto_reply = read_auto_reply(*reply);
  if (auto ai = r.object("ai")) a.ai = read_ai_guidance(*ai);
  a.attachments_dir = r.text("attachments_dir", "");
  if (auto sync = r.object("sync")) a.sync = read_sync_cfg(*sync);
  a.in_unified = r.boolean("in_unified", a.in_unified);
  a.paused = r.boolean("paused", a.paused);
  a.order = r.integer("order", a.order);
  return a;
}

StoredAccount read_stored_account(const ObjectReader& r) {
  StoredAccount stored;
  stored.account = read_account(r);
  stored.enc = r.text("enc", "");
  return stored;
}

Secrets read_secrets(const ObjectReader& r) {
  std::string kind = r.required_text("kind");
  if (kind == "password") {
    return PasswordSecrets{r.text("incoming", ""), r.text("outgoing", "")};
  }
  if (kind == "oauth") {
    OAuthSecrets o;
    o.refresh_token = r.text("refresh_token", "");
    o.access_token = r.text("access_token", "");
    o.expires_at = r.integer<std::int64_t>("expires_at", 0);
    o.client_id = r.text("client_id", "");
    o.tenant = r.text("tenant", "");
    return o;
  }
  json::throw_at(r.path_of("kind"), "unknown variant `" + kind + "`, expected `password` or `oauth`");
}

ConfigFile read_config_file(const ObjectReader& r) {
  ConfigFile config;
  config.version = r.required_integer<std::uint32_t>("version");
  if (auto settings = r.object("settings")) config.settings = read_settings(*settings);
  config.accounts = r.list("accounts", read_stored_account_value);
  return config;
}

namespace {
template <class T, class ReadFn>
Result<T> read_root(std::string_view text, ReadFn read) {
  return json::read_document<T>(text, [&](const Value& root) { return read(ObjectReader(root, "")); });
}
}  // namespace

Result<ConfigFile> deserialize_config_file(std::string_view text) {
  return read_root<ConfigFile>(text, read_config_file);
}
Result<Settings> deserialize_settings(std::string_view text) { return read_root<Settings>(text, read_settings); }
Result<StoredAccount> deserialize_stored_account(std::string_view text) {
  return read_root<StoredAccount>(text, read_stored_account);
}
Result<Account> deserialize_account(std::string_view text) { return read_root<Account>(text, read_account); }
Result<Secrets> deserialize_secrets(std::string_view text) { return read_root<Secrets>(text, read_secrets); }

}  // namespace tovra
