#pragma once
// The SMTP capture server for tests (tests/peers/smtp-capture.js on the
// machine's Node.js): STARTTLS on a plain port and TLS from the first byte on
// another, both on 127.0.0.1 and free ports, sign-in with PLAIN, LOGIN or
// XOAUTH2, and every accepted message with its envelope written to files in
// its own temporary folder. It can be told to refuse a step with a given
// reply. Started by the constructor, stopped by the destructor.
//
// Needs `npm ci` in tests/peers (scripts/test.sh runs it).

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "peers/https_server.hpp"

namespace tovra::peers {

struct CapturedMessage {
  std::string mail_from;
  std::vector<std::string> rcpt_to;
  std::map<std::string, std::string> mail_from_args;  // BODY=8BITMIME, SMTPUTF8, …
  std::string user;         // who signed in, empty when nobody did
  std::string auth_method;  // "PLAIN", "LOGIN", "XOAUTH2" or empty
  bool secure = false;      // the session ran over TLS
  std::string data;         // the message as received, dot-stuffing undone
};

class SmtpCapture {
 public:
  struct Options {
    std::map<std::string, std::string> users{{"alice@example.test", "alicepw"}};
    std::vector<std::string> auth_methods{"PLAIN", "LOGIN", "XOAUTH2"};
    bool auth_optional = false;
    bool hide_starttls = false;
    bool hide_8bitmime = false;
    bool hide_smtputf8 = false;
  };

  SmtpCapture();
  explicit SmtpCapture(Options options);
  ~SmtpCapture();
  SmtpCapture(const SmtpCapture&) = delete;
  SmtpCapture& operator=(const SmtpCapture&) = delete;

  unsigned short plain_port() const { return plain_port_; }
  unsigned short tls_port() const { return tls_port_; }
  const std::filesystem::path& ca_file() const { return certificate_.ca_file; }

  // An XOAUTH2 access token the server accepts for the user.
  std::string issue_token(const std::string& user);
  // From now on the step ("auth", "mail", "rcpt" or "data") is answered with
  // code and text.
  void refuse(const std::string& step, int code, const std::string& text);
  void clear_refusals();
  // While held, QUIT is never answered: a server that finishes late, for as
  // long as the client waits.
  void hold_quit(bool held);
  // How many QUITs were held so far.
  std::size_t quits_held() const;

  // Every message accepted so far, in order of arrival.
  std::vector<CapturedMessage> messages() const;
  std::string log() const;

 private:
  Options options_;
  std::filesystem::path dir_;
  TestCertificate certificate_;
  unsigned short plain_port_ = 0, tls_port_ = 0;
  pid_t pid_ = -1;
  std::map<std::string, std::string> tokens_;
  std::map<std::string, std::pair<int, std::string>> refusals_;
  bool hold_quit_ = false;

  void write_config() const;
  void start();
};

}  // namespace tovra::peers
