/*
 * Runs a mail server script under Node.js as a child process and exchanges data with it through
 * files in one temporary folder. Settings go out in config.json, while results come back in
 * server.log and the messages folder. Each setter changes a member and then rewrites the whole
 * config from the members, so the file is just a copy of them. The readers go back to disk on
 * every call and cache nothing.
 */
#include "peers/smtp_capture.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "peers/process.hpp"

namespace tovra::peers {
namespace fs = std::filesystem;
namespace {

// A file that can't be opened gives an empty string, not an error, so log() can be polled before
// server.log exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes beside the target and renames over it, so a reader finds either the old text or the new,
// never half of one.
void write_text_atomic(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings a failed write to light before the rename can replace a good file.
    if (!out.flush()) throw std::runtime_error("could not write " + temp.string());
  }
  fs::rename(temp, path);
}

// The script sits beside this file in the source tree.
fs::path script_path() { return fs::path(TOVRA_PEERS_SOURCE_DIR) / "smtp-capture.js"; }

}  // namespace

SmtpCapture::SmtpCapture() : SmtpCapture(Options{}) {}

SmtpCapture::SmtpCapture(Options options) : options_(std::move(options)) {
  // mkdtemp fills in the XXXXXX in place, so this must be a writable string, and it holds the real
  // folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "tovra-smtp-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not make a folder for the SMTP server");
  dir_ = pattern;
  fs::create_directories(dir_ / "messages");
  certificate_ = make_test_certificate(dir_);
  start_on_free_ports(
      [this] {
        plain_port_ = free_port();
        // Both ports must differ: if plain_port_ is 40001 and 40001 comes up again, another is
        // drawn.
        do {
          tls_port_ = free_port();
        } while (tls_port_ == plain_port_);
        write_config();
      },
      [this] { start(); });
}

SmtpCapture::~SmtpCapture() {
  // The server goes first because it writes into the folder; the error_code overload then keeps a
  // failed removal from throwing out of the destructor.
  stop_program(pid_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void SmtpCapture::write_config() const {
  nlohmann::json config = {
      {"dir", (dir_ / "messages").string()},
      {"plain_port", plain_port_},
      {"tls_port", tls_port_},
      {"key", certificate_.key_file.string()},
      {"cert", certificate_.cert_file.string()},
      {"users", options_.users},
      {"tokens", tokens_},
      {"auth_methods", options_.auth_methods},
      {"auth_optional", options_.auth_optional},
      {"hide_starttls", options_.hide_starttls},
      {"hide_8bitmime", options_.hide_8bitmime},
      {"hide_smtputf8", options_.hide_smtputf8},
      {"refuse", nlohmann::json::object()},
      {"hold_quit", hold_quit_},
  };
  // refuse("rcpt", 550, "no") becomes {"rcpt": {"code": 550, "text": "no"}}; with no refusals the
  // object stays empty.
  for (const auto& [step, reply] : refusals_) config["refuse"][step] = {{"code", reply.first}, {"text", reply.second}};
  write_text_atomic(dir_ / "config.json", config.dump(2));
}

void SmtpCapture::start() {
  pid_ = start_program({"node", script_path().string(), (dir_ / "config.json").string()}, dir_ / "server.log");
  wait_until_ready(
      pid_, "the SMTP capture server (run npm ci in tests/peers?)",
      [this] { return log().find("ready") != std::string::npos; }, [this] { return log(); });
}

std::string SmtpCapture::issue_token(const std::string& user) {
  // Tokens are never removed, so the count keeps each one distinct: the third in process 812 is
  // token-3-812.
  std::string token = "token-" + std::to_string(tokens_.size() + 1) + "-" + std::to_string(::getpid());
  tokens_[token] = user;
  write_config();
  return token;
}

void SmtpCapture::refuse(const std::string& step, int code, const std::string& text) {
  refusals_[step] = {code, text};
  write_config();
}

void SmtpCapture::clear_refusals() {
  refusals_.clear();
  write_config();
}

void SmtpCapture::hold_quit(bool held) {
  hold_quit_ = held;
  write_config();
}

std::size_t SmtpCapture::quits_held() const {
  const std::string text = log();
  std::size_t held = 0;
  for (std::size_t at = text.find("QUIT held"); at != std::string::npos; at = text.find("QUIT held", at + 1)) ++held;
  return held;
}

std::vector<CapturedMessage> SmtpCapture::messages() const {
  std::vector<CapturedMessage> out;
  // Numbers start at 1 and the first missing .json ends the list, so a gap would hide later
  // messages.
  for (int n = 1;; ++n) {
    fs::path base = dir_ / "messages" / ("message-" + std::to_string(n));
    fs::path envelope_file = base;
    envelope_file += ".json";
    if (!fs::exists(envelope_file)) break;
    nlohmann::json envelope = nlohmann::json::parse(read_text(envelope_file));
    CapturedMessage message;
    message.mail_from = envelope.at("mail_from").get<std::string>();
    message.rcpt_to = envelope.at("rcpt_to").get<std::vector<std::string>>();
    for (const auto& [key, value] : envelope.at("mail_from_args").items()) {
      // dump() would put quotes around a string, so strings are taken as they are; a JSON true
      // becomes "true".
      message.mail_from_args[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    message.user = envelope.at("user").get<std::string>();
    message.auth_method = envelope.at("auth_method").get<std::string>();
    message.secure = envelope.at("secure").get<bool>();
    fs::path data_file = base;
    data_file += ".eml";
    message.data = read_text(data_file);
    out.push_back(std::move(message));
  }
  return out;
}

std::string SmtpCapture::log() const { return read_text(dir_ / "server.log"); }

}  // namespace tovra::peers
