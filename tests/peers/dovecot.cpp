/*
 * Runs a private Dovecot for tests: it fills a temporary folder with certificates, users, mail
 * folders and a config, starts the server on loopback ports, and removes everything at the end.
 * The token server must be listening before the config is written, because the config names its
 * port. Test mail is written straight into Maildir files, while moves, UIDVALIDITY changes and
 * kicks go through doveadm with the same config. Tokens live in memory here, and Dovecot looks
 * them up over HTTP when a client logs in with one.
 */
#include "peers/dovecot.hpp"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "peers/process.hpp"

namespace tovra::peers {
namespace fs = std::filesystem;

// Answers Dovecot's token-info look-ups: GET <path>?access_token=<token>
// gives {"email": …, "active": true} for a token it issued, 401 otherwise.
class TokenInfoServer {
 public:
  // The socket listens before the thread starts, so port() is valid as soon as the constructor
  // returns, and early connections wait in the queue.
  TokenInfoServer() {
    listener_ = listen_on_loopback(16, &port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~TokenInfoServer() {
    // The order matters: the flag is set first, so that when shutdown wakes accept4, serve sees it
    // and returns. The socket is closed only after the join, so its number cannot be reused while
    // the thread still accepts on it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  unsigned short port() const { return port_; }

  void add(const std::string& token, const std::string& user) {
    // Tests add and remove tokens on their own thread while the server thread reads the map in
    // answer.
    std::lock_guard lock(mutex_);
    tokens_[token] = user;
  }
  void remove(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.erase(token);
  }

 private:
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> tokens_;

  void serve() {
    while (!stopping_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      // Connections are served one at a time, so a client that sends nothing for ten seconds is
      // given up on; otherwise it would block the later ones and the destructor's join.
      timeval patience{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      std::string request;
      char chunk[2048];
      // A request counts as complete at the blank line after its headers; the size limit stops one
      // that never gets there.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        // A closed, failed or timed-out connection still gets an answer from what has arrived,
        // which is 401 when that holds no known token.
        if (got <= 0) break;
        request.append(chunk, static_cast<std::size_t>(got));
      }
      std::string reply = answer(request);
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }

  std::string answer(const std::string& request) {
    std::string token;
    std::size_t at = request.find("access_token=");
    if (at != std::string::npos) {
      std::size_t end = request.find_first_of(" &\r\n", at);
      // 13 is the length of "access_token=". From "GET /tokeninfo?access_token=tok12 HTTP/1.1"
      // this takes "tok12"; when no delimiter follows, substr stops at the end of the request.
      // Nothing is percent-decoded, so tokens must be plain text, as those of issue_token are.
      token = request.substr(at + 13, end - at - 13);
    }
    std::string user;
    {
      std::lock_guard lock(mutex_);
      auto found = tokens_.find(token);
      if (found != tokens_.end()) user = found->second;
    }
    std::string body = user.empty() ? R"({"error":"invalid_token","active":false})"
                                    : R"({"email":")" + user + R"(","active":true})";
    std::string status = user.empty() ? "401 Unauthorized" : "200 OK";
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
};

namespace {

// Mail processes run as nobody: the mail folders must belong to it.
void give_to_nobody(const fs::path& path) {
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  // Where the system lacks either name, ownership stays as it is and nothing is reported.
  if (!nobody || !nogroup) return;
  if (::chown(path.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0) {
    throw std::runtime_error("cannot hand " + path.string() + " to nobody");
  }
}

// `leaf` must lie under `root`. For root mail and leaf mail/ann/Maildir/new, the loop hands over
// new, Maildir and ann, and the last line mail itself.
void make_owned_dirs(const fs::path& root, const fs::path& leaf) {
  fs::create_directories(leaf);
  for (fs::path at = leaf; at != root && at.has_parent_path(); at = at.parent_path()) give_to_nobody(at);
  give_to_nobody(root);
}

void must_run(const std::vector<std::string>& argv) {
  std::string output;
  if (run_program(argv, &output) != 0) throw std::runtime_error(argv.at(0) + " failed: " + output);
}

}  // namespace

Dovecot::Dovecot() : Dovecot(Options{}) {}

Dovecot::Dovecot(Options options) : options_(std::move(options)) {
  std::string pattern = (fs::temp_directory_path() / "tovra-dovecot-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // mkdtemp gives the folder to its owner alone; mail processes running as nobody must be able to
  // pass through it to reach the mail.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  tokens_ = std::make_unique<TokenInfoServer>();
  make_certificates();
  make_owned_dirs(dir_, dir_ / "mail");
  for (const MailUser& user : options_.users) make_owned_dirs(dir_ / "mail", maildir(user.name, "") / "new");
  // Another process can take a port between finding it free and Dovecot binding it. Choosing the
  // ports and writing the config are therefore one step, so the config always names the ports just
  // chosen.
  start_on_free_ports(
      [this] {
        imap_port_ = free_port();
        imaps_port_ = free_port();
        pop3_port_ = free_port();
        pop3s_port_ = free_port();
        write_config();
      },
      [this] { start(); });
}

Dovecot::~Dovecot() {
  // The server goes first, so that it is not writing into the folder while it is removed.
  stop();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void Dovecot::make_certificates() {
  const std::string d = dir_.string();
  write_text(dir_ / "san.cnf",
             "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  must_run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Tovra Test CA"});
  must_run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            d + "/key.pem", "-out", d + "/cert.csr", "-subj", "/CN=localhost"});
  must_run({"openssl", "x509", "-req", "-in", d + "/cert.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
            "-CAcreateserial", "-out", d + "/cert.pem", "-days", "2", "-extfile", d + "/san.cnf"});
}

void Dovecot::write_config() {
  const std::string d = dir_.string();
  std::string users;
  for (const MailUser& user : options_.users) users += user.name + ":{PLAIN}" + user.password + "\n";
  write_text(dir_ / "users", users);
  // The URL ends in "access_token=" because Dovecot appends the token to it; the attribute names
  // and the value match the JSON that TokenInfoServer::answer writes.
  write_text(dir_ / "oauth2.conf.ext", "tokeninfo_url = http://127.0.0.1:" + std::to_string(tokens_->port()) +
                                           "/tokeninfo?access_token=\n"
                                           "username_attribute = email\n"
                                           "active_attribute = active\n"
                                           "active_value = true\n");
  std::string special;
  for (const char* name : {"Sent", "Drafts", "Trash", "Junk", "Archive"}) {
    special += std::string("  mailbox ") + name + " {\n    special_use = \\" + name + "\n    auto = subscribe\n  }\n";
  }
  // Together with the process id this gives each server an instance name of its own, so several
  // can run side by side.
  static std::atomic<int> instances{0};
  // Passwords are allowed without TLS, and failed logins are answered without delay to keep tests
  // quick. The passwd-file serves the password mechanisms and the second passdb the two token
  // ones. POP3 ids are the UID and then the UIDVALIDITY, each as eight hex digits, so UID 5 starts
  // with 00000005.
  std::string config =
      "base_dir = " + d + "/run\n"
      "state_dir = " + d + "/state\n"
      "instance_name = tovra-test-" + std::to_string(::getpid()) + "-" + std::to_string(instances++) + "\n"
      "log_path = " + d + "/dovecot.log\n"
      "protocols = imap pop3\n"
      "listen = 127.0.0.1\n"
      "ssl = yes\n"
      "ssl_cert = <" + d + "/cert.pem\n"
      "ssl_key = <" + d + "/key.pem\n"
      "disable_plaintext_auth = no\n"
      "auth_mechanisms = plain login xoauth2 oauthbearer\n"
      "auth_verbose = yes\n"
      "auth_failure_delay = 0\n"
      "login_trusted_networks = 127.0.0.0/8\n"
      "mail_location = maildir:" + d + "/mail/%u/Maildir\n"
      "mail_uid = nobody\n"
      "mail_gid = nogroup\n"
      "first_valid_uid = 1\n"
      "pop3_uidl_format = %08Xu%08Xv\n"
      "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + d + "/users\n}\n"
      "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " + d + "/oauth2.conf.ext\n}\n"
      "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + d + "/mail/%u\n}\n"
      "namespace inbox {\n  inbox = yes\n  separator = /\n" + special + "}\n"
      "service imap-login {\n"
      "  inet_listener imap {\n    port = " + std::to_string(imap_port_) + "\n  }\n"
      "  inet_listener imaps {\n    port = " + std::to_string(imaps_port_) + "\n    ssl = yes\n  }\n}\n"
      "service pop3-login {\n"
      "  inet_listener pop3 {\n    port = " + std::to_string(pop3_port_) + "\n  }\n"
      "  inet_listener pop3s {\n    port = " + std::to_string(pop3s_port_) + "\n    ssl = yes\n  }\n}\n"
      "service stats {\n  unix_listener stats-writer {\n    mode = 0666\n  }\n}\n";
  write_text(dir_ / "dovecot.conf", config);
}

void Dovecot::start() {
  // -F keeps Dovecot in the foreground, so pid_ stays the process to stop later.
  pid_ = start_program({"dovecot", "-F", "-c", (dir_ / "dovecot.conf").string()}, dir_ / "dovecot.out");
  wait_until_ready(
      pid_, "dovecot",
      [this] {
        // All four ports must answer, since the login services open them separately.
        return port_accepts(imap_port_) && port_accepts(imaps_port_) && port_accepts(pop3_port_) &&
               port_accepts(pop3s_port_);
      },
      [this] { return log(); });
}

void Dovecot::stop() {
  stop_program(pid_);
  // Marks the server as stopped for stop_serving and start_serving. The destructor may call stop
  // again after that, and then passes -1 to stop_program.
  pid_ = -1;
}

// Ports, config, tokens and mail all stay the same, so clients can reconnect with the settings
// they had.
void Dovecot::restart() {
  stop_serving();
  start_serving();
}

void Dovecot::stop_serving() {
  if (pid_ < 0) return;
  // The master's children may outlive it by a moment and keep serving an
  // open session; a stopped server in a test means every session is gone.
  for (const MailUser& user : options_.users) kick(user.name);
  // Comes after the kicks, because doveadm needs the running server to carry them out.
  stop();
  // The next start_serving binds the same ports, and a leftover process could still answer on
  // them.
  for (unsigned short port : {imap_port_, imaps_port_, pop3_port_, pop3s_port_}) wait_until_server_hangs_up(port);
}

void Dovecot::start_serving() {
  if (pid_ < 0) start();
}

// OpenSSL reads this variable when it loads its default trust store, so call this before the
// client sets up TLS. It affects the whole process and is not undone here.
void Dovecot::trust_in_process() const { ::setenv("SSL_CERT_FILE", ca_file().c_str(), 1); }

std::string Dovecot::issue_token(const std::string& user) {
  // One generator serves every instance without a lock, so tokens must be issued from one thread
  // at a time.
  static std::mt19937_64 random{std::random_device{}()};
  std::ostringstream token;
  token << "tok" << std::hex << random() << random();
  tokens_->add(token.str(), user);
  return token.str();
}

// Later look-ups get 401; the call itself does not end sessions already logged in.
void Dovecot::revoke_token(const std::string& token) { tokens_->remove(token); }

// Follows the Maildir++ layout, where subfolders lie flat beside the inbox: "Work/2024" becomes
// ".Work.2024" in the user's Maildir. A dot in a name acts as a separator too, so "a.b" and "a/b"
// are the same folder.
fs::path Dovecot::maildir(const std::string& user, const std::string& folder) {
  fs::path root = dir_ / "mail" / user / "Maildir";
  if (folder.empty() || folder == "INBOX") return root;
  std::string name = folder;
  for (char& c : name) {
    if (c == '/') c = '.';
  }
  return root / ("." + name);
}

void Dovecot::create_folder(const std::string& user, const std::string& folder) {
  fs::path box = maildir(user, folder);
  for (const char* sub : {"new", "cur", "tmp"}) make_owned_dirs(dir_ / "mail", box / sub);
  // An empty file of this name marks the directory as a subfolder and not a mailbox root.
  write_text(box / "maildirfolder", "");
  give_to_nobody(box / "maildirfolder");
  // Dovecot lists folders from its subscriptions only when asked; a Maildir
  // folder on disk is listed as it is.
}

fs::path Dovecot::deliver(const std::string& user, const std::string& folder, const std::string& raw, bool seen) {
  fs::path box = maildir(user, folder);
  // Makes the folder when it is missing, so create_folder need not come first.
  for (const char* sub : {"new", "cur", "tmp"}) make_owned_dirs(dir_ / "mail", box / sub);
  // The counter keeps names unique and their times rising: with next_file_ at 3 and process id 42
  // the name is "1700000003.M3P42.tovra-test".
  std::string unique = std::to_string(1700000000 + next_file_) + ".M" + std::to_string(next_file_) + "P" +
                       std::to_string(::getpid()) + ".tovra-test";
  ++next_file_;
  // Maildir keeps flags in the file name: ":2,S" in cur means seen, while a file in new has no
  // flags yet.
  fs::path file = seen ? box / "cur" / (unique + ":2,S") : box / "new" / unique;
  write_text(file, raw);
  give_to_nobody(file);
  return file;
}

void Dovecot::move(const std::string& user, std::uint32_t uid, const std::string& from, const std::string& to) {
  std::string output;
  // doveadm takes the destination first; what follows it is the search that picks the message.
  int status = run_program({"doveadm", "-c", (dir_ / "dovecot.conf").string(), "move", "-u", user, to, "mailbox",
                            from, "uid", std::to_string(uid)},
                           &output);
  if (status != 0) throw std::runtime_error("doveadm move failed: " + output);
}

// A new value tells IMAP clients that the UIDs they remember for this folder no longer hold.
void Dovecot::set_uid_validity(const std::string& user, const std::string& folder, std::uint32_t validity) {
  std::string output;
  int status = run_program({"doveadm", "-c", (dir_ / "dovecot.conf").string(), "mailbox", "update", "-u", user,
                            "--uid-validity", std::to_string(validity), folder},
                           &output);
  if (status != 0) throw std::runtime_error("doveadm mailbox update failed: " + output);
}

void Dovecot::kick(const std::string& user) {
  std::string output;
  // doveadm kick exits 68 when there was nobody to kick.
  run_program({"doveadm", "-c", (dir_ / "dovecot.conf").string(), "kick", user}, &output);
}

std::string Dovecot::log() const {
  std::ifstream in(dir_ / "dovecot.log", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::ifstream out(dir_ / "dovecot.out", std::ios::binary);
  text << out.rdbuf();
  return text.str();
}

}  // namespace tovra::peers
