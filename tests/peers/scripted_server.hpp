#pragma once
// A fake server that follows a script: it sends canned replies and checks that
// the client writes exactly the expected bytes, for the error paths a real
// server will not produce (refusals with given texts, silence, a connection
// closed in the middle of a reply, a reply without end, a byte now and then,
// a slow but steady line).
// Plain TCP on 127.0.0.1 and a free port.
//
//   ScriptedServer server;
//   server.send("* OK ready\r\n").expect("a1 NOOP\r\n").send("a1 OK done\r\n");
//   server.start();
//   … client talks to 127.0.0.1:server.port() …
//   EXPECT_EQ(server.finish(), "");

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovra::peers {

class ScriptedServer {
 public:
  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  unsigned short port() const { return port_; }

  // Script steps for the current connection.
  ScriptedServer& send(std::string bytes);
  ScriptedServer& expect(std::string bytes);
  // Closes the connection at this point (the rest of the script is the next
  // connection's, if next_connection is used).
  ScriptedServer& close();
  // Stays silent until the client closes the connection.
  ScriptedServer& hold();
  // Sends `unit` again and again, as fast as the client reads, until the
  // client hangs up: a reply without end. Ends the connection's script.
  ScriptedServer& flood(std::string unit);
  // Sends `unit` over and over, one byte every `interval`, until the client
  // hangs up: never silent long enough for a read time-out, never done. Ends
  // the connection's script.
  ScriptedServer& trickle(std::string unit, std::chrono::milliseconds interval);
  // Sends `bytes` in pieces of `piece` bytes, waiting `interval` before each:
  // a slow line, but a steady one (one piece is a pause, then the reply).
  ScriptedServer& send_slowly(std::string bytes, std::size_t piece, std::chrono::milliseconds interval);
  // The steps after this serve the next accepted connection.
  ScriptedServer& next_connection();

  // Starts serving the script in a background thread.
  void start();
  // Waits for the script to end and returns what went wrong ("" when the
  // client wrote exactly what was expected).
  std::string finish();
  // Everything the clients wrote, all connections together.
  std::string received() const { return received_; }
  // Connections accepted so far; may be asked while the script runs.
  std::size_t accepted() const { return accepted_.load(); }
  // After finish: connections the clients opened beyond the script's (a
  // retry the script did not expect). They are closed unanswered.
  std::size_t extra_connections();

 private:
  struct Step {
    enum class Kind { send, expect, close, hold, flood, trickle, send_slowly } kind;
    std::string bytes;
    std::chrono::milliseconds interval{0};
    std::size_t piece = 0;
  };
  int listener_ = -1;
  unsigned short port_ = 0;
  std::vector<std::vector<Step>> connections_{1};
  std::thread thread_;
  std::string failures_;
  std::string received_;
  std::atomic<std::size_t> accepted_{0};

  void serve();
  void serve_connection(int fd, const std::vector<Step>& steps);
  void flood(int fd, const std::string& unit);
  void trickle(int fd, const std::string& unit, std::chrono::milliseconds interval);
  // False once the client has hung up.
  bool send_slowly(int fd, const Step& step);
  // Takes what the client wrote; false once it has hung up.
  bool take_input(int fd);
};

// Our IMAP client's sign-in on a plain connection: the greeting, LOGIN as
// `user` with the password "pw", and the delimiter probe that follows it.
ScriptedServer& imap_signed_in(ScriptedServer& server, std::string_view user);

// GNU Mailutils imap4d where our client meets its ways: no UIDPLUS, MOVE,
// SPECIAL-USE or LIST-STATUS (so UID EXPUNGE and UID MOVE get a BAD), and
// STATUS names sent unquoted, spaces and all. Its sign-in announces no
// capabilities, so the client asks when it needs them; this is the answer.
inline constexpr std::string_view kImap4dCapabilities =
    "* CAPABILITY IMAP4rev1 NAMESPACE ID IDLE LITERAL+ UNSELECT\r\n";

// imap4d's greeting, LOGIN as `user` with `password`, and the delimiter probe
// that follows it (tags a1 and a2).
ScriptedServer& imap4d_signed_in(ScriptedServer& server, std::string_view user, std::string_view password);

// One FETCH reply of a message's summary (UID, flags, date, size, and the
// headers Subject, From and Date), as a server answers our client's fetch
// of summaries; `flags` as IMAP text, e.g. "\\Seen \\Deleted".
std::string imap_summary_reply(int sequence, int uid, std::string_view flags, std::string_view subject);

}  // namespace tovra::peers
