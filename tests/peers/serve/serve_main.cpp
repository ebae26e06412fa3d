// tovra-test-peers: the real test servers for tests that are not C++ (the
// front end's browser tests). Starts Dovecot with users user0…userN-1
// (passwords pw0…), and on request the SMTP capture server with the same
// users and Radicale, all on 127.0.0.1; prints one JSON line with their
// ports, then takes one JSON request per line on standard input and answers
// each with one JSON line. Everything stops when standard input ends.
//
//   tovra-test-peers [--users N] [--smtp] [--radicale]
//
// Requests: {"op":"deliver","user","folder","raw","flags","arrived"},
// {"op":"create_folder","user","folder"}, {"op":"kick","user"},
// {"op":"stop_imap"} and {"op":"start_imap"} (Dovecot away and back, same ports),
// {"op":"smtp_messages"}, {"op":"smtp_refuse","step","code","text"},
// {"op":"smtp_clear"}, {"op":"calendar","user","name"},
// {"op":"event","user","calendar","file","ics"}.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "peers/dovecot.hpp"
#include "peers/radicale.hpp"
#include "peers/smtp_capture.hpp"

namespace {

using nlohmann::json;
using namespace tovra::peers;

// smtp and radicale stay null unless their option was given, so requests reach them through
// need(). dovecot is set before the first request is read.
struct Servers {
  std::unique_ptr<Dovecot> dovecot;
  std::unique_ptr<SmtpCapture> smtp;
  std::unique_ptr<Radicale> radicale;
};

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string user_name(int n) { return "user" + std::to_string(n) + "@example.test"; }
std::string password(int n) { return "pw" + std::to_string(n); }

// A delivered file gets the Maildir flags asked for ("S", "FS", …) and, when
// given, the arrival time the server reports as the message's internal date.
json deliver(Dovecot& dovecot, const json& request) {
  // Without flags the file keeps the name it was delivered under.
  const std::string flags = request.value("flags", "");
  std::filesystem::path file = dovecot.deliver(request.at("user").get<std::string>(), request.value("folder", ""),
                                               request.at("raw").get<std::string>(), !flags.empty());
  if (!flags.empty()) {
    const std::string name = file.filename().string();
    // Maildir keeps flags in the file name after ":2,". The part before the first colon stays:
    // "123.host:2," with "FS" becomes "123.host:2,FS". In a name without a colon, find gives npos
    // and substr keeps it whole.
    std::filesystem::path flagged = file.parent_path() / (name.substr(0, name.find(':')) + ":2," + flags);
    std::filesystem::rename(file, flagged);
    file = flagged;
  }
  if (request.contains("arrived")) {
    // Seconds since the epoch, set as both access and modification time. This uses the path after
    // the rename, as the earlier name no longer exists.
    const std::time_t arrived = request.at("arrived").get<std::int64_t>();
    const timespec times[2] = {{arrived, 0}, {arrived, 0}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the arrival time");
  }
  return {{"ok", true}, {"path", file.string()}};
}

json captured(const SmtpCapture& smtp) {
  json list = json::array();
  for (const CapturedMessage& message : smtp.messages()) {
    list.push_back({{"mail_from", message.mail_from}, {"rcpt_to", message.rcpt_to}, {"user", message.user},
                    {"secure", message.secure}, {"data", message.data}});
  }
  return {{"ok", true}, {"messages", list}};
}

// Turns a server that was not started into an exception, which main answers as an error such as
// "started without --smtp", where using the null pointer would crash the program.
template <class T>
T& need(const std::unique_ptr<T>& server, const char* option) {
  if (!server) throw std::runtime_error(std::string("started without ") + option);
  return *server;
}

// Carries out one request and returns its reply. Failures leave as exceptions: at() throws for a
// missing field and get() for one of the wrong type, and main makes the error reply from them. An
// operation is therefore free to return just its success.
json answer(Servers& servers, const json& request) {
  const std::string op = request.at("op").get<std::string>();
  if (op == "deliver") return deliver(*servers.dovecot, request);
  if (op == "create_folder") {
    servers.dovecot->create_folder(request.at("user").get<std::string>(), request.at("folder").get<std::string>());
    return {{"ok", true}};
  }
  if (op == "kick") {
    servers.dovecot->kick(request.at("user").get<std::string>());
    return {{"ok", true}};
  }
  if (op == "stop_imap") {
    servers.dovecot->stop_serving();
    return {{"ok", true}};
  }
  if (op == "start_imap") {
    servers.dovecot->start_serving();
    return {{"ok", true}};
  }
  if (op == "smtp_messages") return captured(need(servers.smtp, "--smtp"));
  if (op == "smtp_refuse") {
    need(servers.smtp, "--smtp").refuse(request.at("step").get<std::string>(), request.at("code").get<int>(),
                                        request.at("text").get<std::string>());
    return {{"ok", true}};
  }
  if (op == "smtp_clear") {
    need(servers.smtp, "--smtp").clear_refusals();
    return {{"ok", true}};
  }
  if (op == "calendar") {
    return {{"ok", true},
            {"url", need(servers.radicale, "--radicale")
                        .create_calendar(request.at("user").get<std::string>(), request.at("name").get<std::string>())}};
  }
  if (op == "event") {
    need(servers.radicale, "--radicale")
        .put_event(request.at("user").get<std::string>(), request.at("calendar").get<std::string>(),
                   request.at("file").get<std::string>(), request.at("ics").get<std::string>());
    return {{"ok", true}};
  }
  throw std::runtime_error("unknown request " + op);
}

}  // namespace

// Ends with 2 for wrong arguments, 1 when the servers cannot be set up, and 0 once standard input
// has ended.
int main(int argc, char** argv) {
  int users = 8;
  bool with_smtp = false, with_radicale = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // "--users" as the last argument has no number after it and falls through to the usage
    // message. atoi turns text that is no number into 0, which starts the servers without users.
    if (arg == "--users" && i + 1 < argc) {
      users = std::atoi(argv[++i]);
    } else if (arg == "--smtp") {
      with_smtp = true;
    } else if (arg == "--radicale") {
      with_radicale = true;
    } else {
      std::cerr << "usage: tovra-test-peers [--users N] [--smtp] [--radicale]\n";
      return 2;
    }
  }
  try {
    // Declared inside the try block, so the servers are destroyed, and Radicale's process stopped,
    // both when input ends and when a later step throws.
    Servers servers;
    Dovecot::Options mail;
    mail.users.clear();
    SmtpCapture::Options smtp;
    smtp.users.clear();
    Radicale::Options calendar;
    // Radicale's options come with a user of their own, which would otherwise exist beside the
    // generated ones.
    calendar.users.clear();
    json listed = json::array();
    for (int n = 0; n < users; ++n) {
      mail.users.push_back({user_name(n), password(n)});
      smtp.users[user_name(n)] = password(n);
      calendar.users.push_back({"user" + std::to_string(n), password(n)});
      listed.push_back({{"name", user_name(n)}, {"password", password(n)}});
    }
    servers.dovecot = std::make_unique<Dovecot>(mail);
    json ready = {{"imap_port", servers.dovecot->imap_port()}, {"imaps_port", servers.dovecot->imaps_port()},
                  {"pop3_port", servers.dovecot->pop3_port()}, {"pop3s_port", servers.dovecot->pop3s_port()},
                  {"users", listed}};
    if (with_smtp) {
      servers.smtp = std::make_unique<SmtpCapture>(smtp);
      ready["smtp_port"] = servers.smtp->plain_port();
      ready["smtps_port"] = servers.smtp->tls_port();
    }
    if (with_radicale) {
      servers.radicale = std::make_unique<Radicale>(calendar);
      ready["radicale_url"] = servers.radicale->base_url();
    }
    // One bundle that trusts every server started, for the program under test.
    std::string bundle = read_file(servers.dovecot->ca_file());
    // PEM certificates can simply follow one another in a file. Radicale adds none because it is
    // served over plain HTTP.
    if (servers.smtp) bundle += read_file(servers.smtp->ca_file());
    const std::filesystem::path trust = servers.dovecot->dir() / "trust.pem";
    // The temporary stream is closed at the end of this statement, so the file is written out
    // before the line below tells anyone its name.
    std::ofstream(trust, std::ios::binary) << bundle;
    ready["trust_file"] = trust.string();
    // Printed after the servers are up, so a reader may connect as soon as it has this line. endl
    // flushes; on a pipe the line could otherwise stay in the buffer while the reader waits for
    // it.
    std::cout << ready.dump() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
      // An empty line gets no reply. Other lines get one each, in order, which is how a caller
      // matches replies to requests, as they carry no number.
      if (line.empty()) continue;
      json reply;
      // Keeps a bad request, malformed JSON included, from ending the program: it gets ok false
      // with the error's text, and the servers stay up for the next line.
      try {
        reply = answer(servers, json::parse(line));
      } catch (const std::exception& error) {
        reply = {{"ok", false}, {"error", error.what()}};
      }
      std::cout << reply.dump() << std::endl;
    }
  } catch (const std::exception& error) {
    std::cerr << "tovra-test-peers: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
