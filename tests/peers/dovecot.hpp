#pragma once
// A real Dovecot (IMAP and POP3) for tests, started in the foreground on free
// 127.0.0.1 ports with its own temporary folder: plain and implicit-TLS
// listeners for both protocols (STARTTLS and STLS on the plain ones),
// passwd-file users, Maildir with the special-use folders, a test CA and a
// localhost certificate made at start, and XOAUTH2 sign-in checked against a
// small token-info server of the harness.
//
// The test CA is trusted only where a test asks for it: trust_in_process()
// points SSL_CERT_FILE at it for the test program.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tovra::peers {

class TokenInfoServer;

struct MailUser {
  std::string name;  // also the e-mail address
  std::string password;
};

class Dovecot {
 public:
  struct Options {
    std::vector<MailUser> users{{"alice@example.test", "alicepw"}, {"bob@example.test", "bobpw"}};
  };

  Dovecot();
  explicit Dovecot(Options options);
  ~Dovecot();
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  unsigned short imap_port() const { return imap_port_; }
  unsigned short imaps_port() const { return imaps_port_; }
  unsigned short pop3_port() const { return pop3_port_; }
  unsigned short pop3s_port() const { return pop3s_port_; }

  // The test CA's certificate (PEM).
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  // Sets SSL_CERT_FILE to the test CA for this process.
  void trust_in_process() const;

  // An OAuth access token that the token-info server accepts for the user.
  std::string issue_token(const std::string& user);
  // Makes a token unknown again (a revoked permission).
  void revoke_token(const std::string& token);

  // Writes a message into the user's folder ("" or "INBOX" for the Inbox,
  // else a folder name such as "Sent") as a Maildir file; `seen` files it
  // under cur/ with the S flag. Returns the file's path.
  std::filesystem::path deliver(const std::string& user, const std::string& folder, const std::string& raw,
                                bool seen = false);
  // Creates an empty folder (Maildir++ ".Name").
  void create_folder(const std::string& user, const std::string& folder);

  // Another program's move of the message with that UID from one folder of
  // the user to another ("INBOX", "Junk", …; doveadm move).
  void move(const std::string& user, std::uint32_t uid, const std::string& from, const std::string& to);
  // Gives the user's folder another UIDVALIDITY (doveadm mailbox update).
  void set_uid_validity(const std::string& user, const std::string& folder, std::uint32_t validity);
  // Drops every IMAP and POP3 session of the user (doveadm kick).
  void kick(const std::string& user);
  // Ends every session, stops Dovecot and starts it again on the same ports.
  void restart();
  // The two halves of restart(), for a test that needs the server away for a
  // while: every session ended and the ports closed; then serving again on
  // the same ports. Each does nothing when already done.
  void stop_serving();
  void start_serving();

  std::string log() const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  Options options_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  unsigned short imap_port_ = 0, imaps_port_ = 0, pop3_port_ = 0, pop3s_port_ = 0;
  std::unique_ptr<TokenInfoServer> tokens_;
  int next_file_ = 0;

  void make_certificates();
  void write_config();
  void start();
  void stop();
  std::filesystem::path maildir(const std::string& user, const std::string& folder);
};

}  // namespace tovra::peers
