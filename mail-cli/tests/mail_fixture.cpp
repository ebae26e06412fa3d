/*
 * Backs tests that run tovramail as a child process against one Dovecot and one SMTP server,
 * shared by the whole test program. Both servers start on first use with the same 80 numbered
 * users, and a fixture takes the next unused one and saves an account for it in its own home.
 * Commands run in that home and trust a bundle of both servers' CA certificates, so building the
 * child's environment starts the servers as well. Mail goes straight into the Dovecot mailbox, and
 * results are read from the child's output or from the log.
 */
#include "mail_fixture.hpp"

#include <atomic>
#include <sstream>
#include <stdexcept>

#include "store/account_store.hpp"

namespace tovra::cli::testing {
namespace {

// Enough for every test of the program that needs a mailbox of its own.
constexpr int kUsers = 80;

std::string user_name(int n) { return "cli" + std::to_string(n) + "@example.test"; }
std::string user_password(int n) { return "clipw" + std::to_string(n); }

// Both test CAs in one file: the child trusts exactly these.
std::filesystem::path trust_bundle() {
  static tovra::testing::TempDir dir;
  static const std::filesystem::path bundle = [] {
    std::filesystem::path path = dir.path() / "test-cas.pem";
    // The added newline keeps the last line of the first certificate and the first line of the
    // second apart when the first file does not end with one.
    tovra::testing::write_file(path, tovra::testing::read_file(shared_dovecot().ca_file()) + "\n" +
                                         tovra::testing::read_file(shared_smtp().ca_file()));
    return path;
  }();
  return bundle;
}

}  // namespace

peers::Dovecot& shared_dovecot() {
  static std::unique_ptr<peers::Dovecot> server = [] {
    peers::Dovecot::Options options;
    // Drops whatever users the options start with, so that the list holds just the numbered ones.
    options.users.clear();
    for (int n = 0; n < kUsers; ++n) options.users.push_back({user_name(n), user_password(n)});
    return std::make_unique<peers::Dovecot>(options);
  }();
  return *server;
}

peers::SmtpCapture& shared_smtp() {
  static std::unique_ptr<peers::SmtpCapture> server = [] {
    peers::SmtpCapture::Options options;
    options.users.clear();
    for (int n = 0; n < kUsers; ++n) options.users[user_name(n)] = user_password(n);
    return std::make_unique<peers::SmtpCapture>(options);
  }();
  return *server;
}

MailUserPick next_mail_user() {
  // Numbers are handed out once and not given back, and the atomic counter keeps concurrent
  // callers apart. Calls 1 to 80 get users 0 to 79; call 81 throws, and kUsers must then grow.
  static std::atomic<int> next{0};
  int n = next++;
  if (n >= kUsers) throw std::runtime_error("the test Dovecot has no more users");
  return {user_name(n), user_password(n)};
}

Account imap_account(const std::string& name, const std::string& user) {
  Account account;
  account.name = name;
  account.email = user;
  account.incoming.host = "localhost";
  account.incoming.port = shared_dovecot().imap_port();
  account.incoming.security = Security::starttls;
  account.incoming.username = user;
  account.outgoing.host = "localhost";
  account.outgoing.port = shared_smtp().plain_port();
  account.outgoing.security = Security::starttls;
  account.outgoing.username = user;
  return account;
}

std::string mail(const std::string& subject, const std::string& date, const std::string& body) {
  return "From: Ann Example <ann@example.test>\r\nTo: Bob <bob@example.test>\r\nSubject: " + subject +
         "\r\nDate: " + date + "\r\nMessage-ID: <" + subject + "@example.test>\r\n\r\n" + body;
}

// home_ is declared before user_ and account_, so the configuration folder exists by the time
// save() writes to it.
MailCommands::MailCommands() : user_(next_mail_user()) {
  account_ = save(imap_account("Work", user_.name), user_.password);
}

Account MailCommands::save(Account account, const std::string& password) {
  auto saved = upsert_account(home_.config_dir(), std::move(account), Secrets{PasswordSecrets{password, ""}});
  // Throws because gtest's ASSERT macros cannot be used in a function that returns a value.
  if (!saved) throw std::runtime_error("could not save the account: " + saved.error());
  return *saved;
}

ProgramEnv MailCommands::program_env() const {
  ProgramEnv env = isolated_env(home_);
  env.changes["SSL_CERT_FILE"] = trust_bundle().string();
  env.changes["SSL_CERT_DIR"] = std::nullopt;
  return env;
}

ProgramRun MailCommands::run(const std::vector<std::string>& args) { return run_tovramail(args, program_env()); }

nlohmann::json MailCommands::run_json(const std::vector<std::string>& args) {
  std::vector<std::string> with_json = args;
  with_json.emplace_back("--json");
  ProgramRun result = run(with_json);
  // args[0] labels the failures, so the list must not be empty.
  EXPECT_EQ(result.exit_code, 0) << args[0] << "\nout: " << result.out << "\nerr: " << result.err;
  EXPECT_EQ(result.err, "") << args[0];
  try {
    return nlohmann::json::parse(result.out);
  } catch (const std::exception&) {
    ADD_FAILURE() << "not JSON: " << result.out;
    // After a parse failure the test goes on with an empty object: uids() then finds null under
    // "messages" and returns no rows instead of throwing.
    return nlohmann::json::object();
  }
}

std::vector<std::string> MailCommands::log_lines() const {
  std::vector<std::string> lines;
  const std::filesystem::path log = home_.config_dir() / "tovra-email.log";
  if (!std::filesystem::exists(log)) return lines;
  std::istringstream in(tovra::testing::read_file(log));
  for (std::string line; std::getline(in, line);) {
    // The time stamp takes the first 20 characters; a line no longer than that is kept whole.
    std::string text = line.size() > 20 ? line.substr(20) : line;
    // Every new server session is logged; the tests look at what commands did.
    if (text.rfind("Connected: ", 0) != 0) lines.push_back(text);
  }
  return lines;
}

std::vector<std::uint32_t> MailCommands::uids(const std::string& folder, bool refresh) {
  std::vector<std::string> args = {"list", "-a", "Work", "-f", folder, "-n", "100"};
  if (refresh) args.emplace_back("--refresh");
  nlohmann::json listed = run_json(args);
  std::vector<std::uint32_t> found;
  for (const auto& row : listed["messages"]) found.push_back(row["uid"].get<std::uint32_t>());
  return found;
}

void MailCommands::deliver(const std::string& folder, const std::string& raw, bool seen) {
  shared_dovecot().deliver(user_.name, folder, raw, seen);
}

}  // namespace tovra::cli::testing
