/*
 * Runs Radicale as a child process in a temporary folder and speaks plain HTTP to it over raw
 * sockets. Construction makes the folder, then picks a port, writes the configuration and starts
 * the process, repeating those last three when the server does not come up. Making calendars and
 * storing events both go through one request method, which finds the user's password, sends a
 * single message on a fresh connection and picks the status code out of the reply. The port chosen
 * at start is shared by the configuration, the readiness check and the requests.
 */
#include "peers/radicale.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "peers/process.hpp"

namespace fs = std::filesystem;

namespace tovra::peers {
namespace {

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, plus a closing NUL that
  // its return value does not count. For the 13 bytes of "alice:alicepw" that is 4 * 5 + 1 = 21
  // places; n is 20, and the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Sends the whole request on a new connection and reads until the server
// closes it.
std::string http_exchange(unsigned short port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("could not connect to radicale");
  }
  // send may take only part of the request, so the loop goes on from where it stopped.
  // MSG_NOSIGNAL turns a server that hung up into an error return; otherwise SIGPIPE would end the
  // test program.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("could not send to radicale");
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buffer[4096];
  // The end of the reply is the end of the connection, not a Content-Length. This works because
  // request() asks for "Connection: close"; on a connection kept open the loop would go on
  // waiting.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

}  // namespace

Radicale::Radicale() : Radicale(Options{}) {}

Radicale::Radicale(Options options) : options_(std::move(options)) {
  std::string pattern = (fs::temp_directory_path() / "tovra-radicale-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer, and
  // pattern holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  fs::create_directories(dir_ / "collections");
  // The port is part of the configuration file, so each attempt picks and writes before it starts.
  // The folder and its collections stay the same between attempts.
  start_on_free_ports(
      [this] {
        port_ = free_port();
        write_config();
      },
      [this] { start(); });
}

// The process has to end before its folder goes, since it may still be writing there. The
// error_code form of remove_all reports a failed removal without throwing from the destructor.
Radicale::~Radicale() {
  stop_program(pid_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string Radicale::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Radicale::write_config() const {
  std::string users;
  // One name:password line for each user, in clear to match "htpasswd_encryption = plain" below. A
  // colon ends the name, so a name cannot contain one.
  for (const CalendarUser& u : options_.users) users += u.name + ":" + u.password + "\n";
  write_text(dir_ / "users", users);
  write_text(dir_ / "config",
             "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) +
                 "\n"
                 "[auth]\ntype = htpasswd\nhtpasswd_filename = " +
                 (dir_ / "users").string() +
                 "\nhtpasswd_encryption = plain\ndelay = 0\n"
                 "[rights]\ntype = owner_only\n"
                 "[storage]\nfilesystem_folder = " +
                 (dir_ / "collections").string() +
                 "\n"
                 "[web]\ntype = none\n"
                 "[logging]\nlevel = warning\n");
}

void Radicale::start() {
  pid_ = start_program({"/usr/bin/python3", "-m", "radicale", "--config", (dir_ / "config").string()},
                       dir_ / "radicale.out");
  // Ready means that the port accepts a connection. On failure pid_ is set back to -1 and the
  // error carries the server's own output.
  wait_until_ready(pid_, "radicale", [this] { return port_accepts(port_); }, [this] { return log(); });
}

std::string Radicale::log() const {
  std::ifstream in(dir_ / "radicale.out", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The reference points into options_, so it lasts as long as this object. Names are compared
// exactly.
const CalendarUser& Radicale::user(const std::string& name) const {
  for (const CalendarUser& u : options_.users) {
    if (u.name == name) return u;
  }
  throw std::runtime_error("no radicale user " + name);
}

// The path goes into the request line as it stands, so it must hold no spaces and be
// percent-encoded already where that is needed.
int Radicale::request(const std::string& method, const std::string& path, const std::string& user_name,
                      const std::string& content_type, const std::string& body) const {
  const CalendarUser& u = user(user_name);
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nAuthorization: Basic " + base64(u.name + ":" + u.password) +
                        "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
  request += "\r\n" + body;
  const std::string reply = http_exchange(port_, request);
  // "HTTP/1.1 201 Created"
  const std::size_t blank = reply.find(' ');
  // The first blank is at 8 in the example, so the reply needs at least 12 characters and the code
  // is the three from position 9, "201".
  if (blank == std::string::npos || reply.size() < blank + 4) throw std::runtime_error("no answer from radicale");
  return std::stoi(reply.substr(blank + 1, 3));
}

// The name is used unchanged both as a path segment and as XML text, so it has to be plain in
// both: no slash, space, "&" or "<".
std::string Radicale::create_calendar(const std::string& user_name, const std::string& name) {
  const std::string path = "/" + user_name + "/" + name + "/";
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
      "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">\n"
      "  <D:set><D:prop><D:displayname>" + name + "</D:displayname></D:prop></D:set>\n"
      "</C:mkcalendar>";
  const int status = request("MKCALENDAR", path, user_name, "application/xml; charset=utf-8", body);
  if (status != 201) throw std::runtime_error("MKCALENDAR answered " + std::to_string(status) + ": " + log());
  return base_url() + path;
}

void Radicale::put_event(const std::string& user_name, const std::string& calendar, const std::string& file,
                         const std::string& ics) {
  const std::string path = "/" + user_name + "/" + calendar + "/" + file;
  const int status = request("PUT", path, user_name, "text/calendar; charset=utf-8", ics);
  // 201 answers a new event, 204 one that replaced an event already stored under the same file
  // name.
  if (status != 201 && status != 204) throw std::runtime_error("PUT answered " + std::to_string(status) + ": " + log());
}

}  // namespace tovra::peers
