// The byte stream: line reading with its bound, exact reads, a peer that goes
// away, the low-speed limit, and TLS with the test CA against a real Dovecot.

#include "net/stream/stream.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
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

// What a pooled session asks before it is used again: has the server said
// something nobody read, or closed the connection? Never waits.
TEST(StreamUnreadInput, BufferedBytesAndTheServersEndShowQuietDoesNot) {
  peers::ScriptedServer server;
  server.send("+OK ready\r\n+OK more\r\n").expect("QUIT\r\n").close();
  Stream stream = connect_to(server);
  EXPECT_EQ(stream.read_line().value(), "+OK ready");
  EXPECT_TRUE(stream.has_unread_input()) << "a line still buffered, or on its way";
  EXPECT_EQ(stream.read_line().value(), "+OK more");
  EXPECT_FALSE(stream.has_unread_input()) << "the server waits for us";
  ASSERT_TRUE(stream.write_all("QUIT\r\n").ok());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stream.has_unread_input() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(stream.has_unread_input()) << "the server closed the connection";
  EXPECT_EQ(stream.read_some().error(), "connection closed by the server");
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

// 1 KiB a second, where a real limit asks that much a minute; the deadline is
// only a watchdog here.
StreamOptions low_speed_limit(std::chrono::milliseconds window = std::chrono::seconds(1)) {
  StreamOptions options;
  options.low_speed_bytes = 1024;
  options.low_speed_time = window;
  options.operation_limit = std::chrono::seconds(60);
  return options;
}

TEST(StreamLowSpeed, AServerSendingNextToNothingFailsAtTheLimit) {
  // 50 bytes a second, never silent long enough for the read time-out.
  peers::ScriptedServer server;
  server.trickle("* OK still working\r\n", std::chrono::milliseconds(20));
  Stream stream = connect_to(server, low_speed_limit());
  int lines = 0;
  Result<std::string> line = stream.read_line();
  for (; line.ok() && lines < 1000; line = stream.read_line()) ++lines;
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), "less than 1 KiB arrived in 1 second");
  EXPECT_TRUE(stream.timed_out());
  EXPECT_GT(lines, 0) << "the lines that did come were read";
  stream.close();
  EXPECT_EQ(server.finish(), "");
}

// A stop signal pulled from another thread ends a read the server keeps
// waiting at once, and no later connection of its work gets past the start.
TEST(StreamStop, APulledSignalEndsTheWaitAndRefusesNewConnections) {
  peers::ScriptedServer server;
  server.hold();
  StreamOptions options;
  options.stop = std::make_shared<StopSignal>();
  Stream stream = connect_to(server, options);
  std::thread puller([stop = options.stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop->pull();
  });
  const auto started = std::chrono::steady_clock::now();
  Result<std::string> line = stream.read_line();
  const auto waited = std::chrono::steady_clock::now() - started;
  puller.join();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), kStopped);
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the read waited for its time-out";
  stream.close();
  EXPECT_EQ(server.finish(), "");

  peers::ScriptedServer later;
  Result<Stream> refused = Stream::connect("127.0.0.1", later.port(), Transport::plain, options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kStopped);
  EXPECT_EQ(later.extra_connections(), 0u);
}

TEST(StreamLowSpeed, ASlowButSteadyDownloadPassesIt) {
  // 20 KiB a second, twenty times the limit, for over three seconds: long
  // past the limit's window, never under its rate.
  const std::string message(64 * 1024, 'm');
  peers::ScriptedServer server;
  server.send_slowly(message, 1024, std::chrono::milliseconds(50)).close();
  Stream stream = connect_to(server, low_speed_limit());
  Result<std::string> read = stream.read_exact(message.size());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, message);
  EXPECT_FALSE(stream.timed_out());
  EXPECT_EQ(server.finish(), "");
}

TEST(StreamLowSpeed, AServerThatThinksBeforeEachAnswerIsNotSlow) {
  // Two short answers, each after a pause of more than half the window: the
  // count starts again with each request, so together they pass.
  peers::ScriptedServer server;
  const auto pause = std::chrono::milliseconds(1200);
  server.expect("A\r\n").send_slowly("+OK a\r\n", 64, pause).expect("B\r\n").send_slowly("+OK b\r\n", 64, pause)
      .close();
  Stream stream = connect_to(server, low_speed_limit(std::chrono::seconds(2)));
  ASSERT_TRUE(stream.write_all("A\r\n").ok());
  EXPECT_EQ(stream.read_line().value(), "+OK a");
  ASSERT_TRUE(stream.write_all("B\r\n").ok());
  Result<std::string> second = stream.read_line();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, "+OK b");
  EXPECT_EQ(server.finish(), "");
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
  // raise SIGPIPE and end the program. A busy server may close its end a
  // little after its last line, so the buffers can take a few writes first.
  const std::string big(256 * 1024, 'z');
  Status written;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (written.ok() && std::chrono::steady_clock::now() < give_up) written = stream->write_all(big);
  ASSERT_FALSE(written.ok());
  EXPECT_FALSE(written.error().empty());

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
