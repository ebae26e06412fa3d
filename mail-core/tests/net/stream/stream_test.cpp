// The byte stream: line reading with its bound, exact reads, a peer that goes
// away, and TLS with the test CA against a real Dovecot.

#include "net/stream/stream.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "peers/dovecot.hpp"
#include "peers/scripted_server.hpp"

namespace tovra::net {
namespace {

Stream connect_to(peers::ScriptedServer& server, StreamOptions options = {}) {
  server.start();
  Result<Stream> stream = Stream::connect("127.0.0.1", server.port(), Transport::plain, options);
  EXPECT_TRUE(stream.ok()) << (stream.ok() ? "" : stream.error());
  return std::move(stream).value();
}

TEST(StreamLines, SplitsAtCrlfOrLfAndKeepsTheRestBuffered) {
  peers::ScriptedServer server;
  server.send("+OK first\r\nsecond\nthird part").send(" and the rest\r\n0123456789").close();
  Stream stream = connect_to(server);
  EXPECT_EQ(stream.read_line().value(), "+OK first");
  EXPECT_EQ(stream.read_line().value(), "second");
  EXPECT_EQ(stream.read_line().value(), "third part and the rest");
  EXPECT_EQ(stream.read_exact(4).value(), "0123");
  EXPECT_EQ(stream.read_some().value(), "456789");
  Result<std::string> after_end = stream.read_line();
  ASSERT_FALSE(after_end.ok());
  EXPECT_EQ(after_end.error(), "connection closed by the server");
  EXPECT_EQ(server.finish(), "");
}

TEST(StreamLines, LineLongerThanTheBoundIsRefused) {
  peers::ScriptedServer server;
  server.send(std::string(100, 'x') + "\r\n").hold();
  StreamOptions options;
  options.max_line = 64;
  Stream stream = connect_to(server, options);
  Result<std::string> line = stream.read_line();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), "the server sent a line longer than 64 bytes");
  stream.close();
  EXPECT_EQ(server.finish(), "");
}

TEST(StreamLines, LineOfExactlyTheBoundIsAccepted) {
  peers::ScriptedServer server;
  server.send(std::string(62, 'y') + "\r\n").close();
  StreamOptions options;
  options.max_line = 64;
  Stream stream = connect_to(server, options);
  EXPECT_EQ(stream.read_line().value(), std::string(62, 'y'));
  EXPECT_EQ(server.finish(), "");
}

TEST(StreamWrites, ReachTheServerByteForByte) {
  peers::ScriptedServer server;
  server.expect("USER alice\r\n").send("+OK\r\n").close();
  Stream stream = connect_to(server);
  ASSERT_TRUE(stream.write_all("USER alice\r\n").ok());
  EXPECT_EQ(stream.read_line().value(), "+OK");
  EXPECT_EQ(server.finish(), "");
}

TEST(StreamConnect, RefusedAndUnresolvableHostsSayWhy) {
  unsigned short port;
  {
    peers::ScriptedServer gone;  // its port is closed once it is destroyed
    port = gone.port();
    gone.next_connection();
  }
  Result<Stream> refused = Stream::connect("127.0.0.1", port, Transport::plain);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Connection refused");
  Result<Stream> unknown = Stream::connect("no-such-host.invalid", 143, Transport::plain);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().rfind("could not resolve no-such-host.invalid: ", 0), 0u) << unknown.error();
}

TEST(StreamTimeouts, ServerThatNeverAcceptsOrReads) {
  // A listener whose queue is full: the kernel drops further connection
  // requests, so connecting waits until the time-out.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  StreamOptions options;
  options.connect_timeout = std::chrono::milliseconds(300);
  options.write_timeout = std::chrono::milliseconds(300);
  std::vector<Stream> queued;
  std::string last_error;
  for (int attempt = 0; attempt < 8 && last_error.empty(); ++attempt) {
    Result<Stream> stream = Stream::connect("127.0.0.1", ntohs(address.sin_port), Transport::plain, options);
    if (stream) queued.push_back(std::move(stream).value());
    else last_error = stream.error();
  }
  EXPECT_EQ(last_error, "timed out connecting");

  // The first connection sits in the queue, never read: writing to it stops
  // once the buffers are full, and then times out.
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(queued.front().write_all(std::string(64u * 1024 * 1024, 'x')).error(), "timed out sending to the server");
  ::close(listener);
}

TEST(StreamTls, TalksToDovecotWithTheTestCaAndSurvivesItsHangUp) {
  peers::Dovecot server;
  StreamOptions options;
  options.ca_file = server.ca_file().string();
  Result<Stream> stream = Stream::connect("localhost", server.imaps_port(), Transport::tls, options);
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_TRUE(stream->is_tls());
  EXPECT_EQ(stream->read_line()->rfind("* OK ", 0), 0u);
  ASSERT_TRUE(stream->write_all("a1 LOGOUT\r\n").ok());
  for (;;) {
    Result<std::string> line = stream->read_line();
    if (!line) break;
  }
  // Writing after the server has gone fails with a sentence; it does not
  // raise SIGPIPE and end the program.
  std::string big(256 * 1024, 'z');
  Status first = stream->write_all(big);
  Status second = stream->write_all(big);
  EXPECT_FALSE(first.ok() && second.ok());

  Result<Stream> untrusted = Stream::connect("localhost", server.imaps_port(), Transport::tls,
                                             StreamOptions{.ca_file = "/etc/ssl/certs/ca-certificates.crt"});
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().rfind("certificate verify failed: ", 0), 0u) << untrusted.error();
}

TEST(StreamTls, StartTlsRefusesBytesAlreadyBuffered) {
  peers::ScriptedServer server;
  server.send("220 ready\r\nsmuggled\r\n").hold();
  Stream stream = connect_to(server);
  EXPECT_EQ(stream.read_line().value(), "220 ready");
  EXPECT_EQ(stream.start_tls("localhost").error(), "the server sent data before the TLS handshake");
  stream.close();
  EXPECT_EQ(server.finish(), "");
}

}  // namespace
}  // namespace tovra::net
