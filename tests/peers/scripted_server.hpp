#pragma once
// A fake server that follows a script: it sends canned replies and checks that
// the client writes exactly the expected bytes, for the error paths a real
// server will not produce (refusals with given texts, silence, a connection
// closed in the middle of a reply, a reply without end, a byte now and then).
// Plain TCP on 127.0.0.1 and a free port.
//
//   ScriptedServer server;
//   server.send("* OK ready\r\n").expect("a1 NOOP\r\n").send("a1 OK done\r\n");
//   server.start();
//   … client talks to 127.0.0.1:server.port() …
//   EXPECT_EQ(server.finish(), "");

#include <chrono>
#include <string>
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
  // The steps after this serve the next accepted connection.
  ScriptedServer& next_connection();

  // Starts serving the script in a background thread.
  void start();
  // Waits for the script to end and returns what went wrong ("" when the
  // client wrote exactly what was expected).
  std::string finish();
  // Everything the clients wrote, all connections together.
  std::string received() const { return received_; }

 private:
  struct Step {
    enum class Kind { send, expect, close, hold, flood, trickle } kind;
    std::string bytes;
    std::chrono::milliseconds interval{0};
  };
  int listener_ = -1;
  unsigned short port_ = 0;
  std::vector<std::vector<Step>> connections_{1};
  std::thread thread_;
  std::string failures_;
  std::string received_;

  void serve();
  void serve_connection(int fd, const std::vector<Step>& steps);
  void flood(int fd, const std::string& unit);
  void trickle(int fd, const std::string& unit, std::chrono::milliseconds interval);
  // Takes what the client wrote; false once it has hung up.
  bool take_input(int fd);
};

}  // namespace tovra::peers
