// Remote images fetched for the page from a real local HTTP server: what
// each costs is read from its own bytes, every frame of an animation
// counted, and only raster images within their bounds are handed over.

#include "message/images/remote_image.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "peers/https_server.hpp"
#include "support/image_bytes.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using peers::HttpReply;
using peers::HttpRequest;
using peers::HttpsServer;
using namespace test_images;

// The reason phrase knows just two outcomes: 200 gives "OK" and any other status gives "Not
// Found", so 404 is the one other status it describes correctly.
HttpReply served(std::string type, std::string body, int status = 200) {
  HttpReply reply;
  reply.status = status;
  reply.reason = status == 200 ? "OK" : "Not Found";
  reply.headers = {{"Content-Type", std::move(type)}};
  reply.body = std::move(body);
  return reply;
}

// The redirect also sets a cookie for the whole site, so a client that kept cookies would send it
// with the very next request.
HttpReply moved_to(std::string location) {
  HttpReply reply;
  reply.status = 302;
  reply.reason = "Found";
  reply.headers = {{"Location", std::move(location)}, {"Set-Cookie", "seen=1; Path=/"}};
  return reply;
}

// A GIF of 1,000 x 1,000 whose `count` frames each cover the screen.
std::string screen_gif(int count) {
  return gif(1000, 1000, std::vector<GifFrame>(static_cast<std::size_t>(count), GifFrame{0, 0, 1000, 1000}));
}

// Member order matters here: the server is built from the directory's path, and its handler reads
// the reply map. Being declared last, the server is built after both and destroyed before them.
class RemoteImages : public ::testing::Test {
 protected:
  RemoteImages()
      : server_(dir_.path(), [this](const HttpRequest& request) {
          // Replies are looked up when a request arrives, so a test can add or replace them after
          // the server has been built. A path with no entry gets a 404, which the "/gone.png" case
          // relies on.
          const auto found = replies_.find(request.target);
          return found == replies_.end() ? served("text/plain", "missing", 404) : found->second;
        }, HttpsServer::Mode::plain) {}

  std::string at(const std::string& path) const { return server_.base_url() + path; }

  testing::TempDir dir_;
  std::map<std::string, HttpReply> replies_;
  HttpsServer server_;
};

// Cost is width times height times frames. Fifty frames of 1000 x 1000 make 50,000,000 pixels and
// pass, while a fifty-first makes 51,000,000 and fails. The 6000 x 6000 PNG costs only 36,000,000,
// so its refusal shows a separate bound on a single frame.
TEST_F(RemoteImages, AnImageCostsItsPixelsTimesItsFramesAndOnlyThoseThatFitAreHandedOver) {
  const struct {
    const char* name;
    std::string bytes;
    ImageSize size;
    bool too_large;
  } cases[] = {
      {"a still PNG", png(640, 480), {640, 480, 1}, false},
      {"a GIF of one frame", screen_gif(1), {1000, 1000, 1}, false},
      // Each frame fits alone; the fifty-one the page would keep do not.
      {"a GIF of 51 frames", screen_gif(51), {1000, 1000, 51}, true},
      {"a GIF of 50 frames, all the message may take", screen_gif(50), {1000, 1000, 50}, false},
      {"an animated PNG of 1,000 frames", apng(500, 500, 1000), {500, 500, 1000}, true},
      {"an animated WebP of 300 frames", webp_animated(400, 500, 300), {400, 500, 300}, true},
      {"a frame larger than any image shown", png(6000, 6000), {6000, 6000, 1}, true},
  };
  for (const auto& c : cases) {
    // Served as a type that says nothing: the bytes decide, as for a browser.
    replies_["/image"] = served("application/octet-stream", c.bytes);
    auto image = fetch_remote_image(at("/image"));
    // An image over the bounds is still a successful fetch: it comes back with its measured size
    // and the too_large mark, but with empty bytes.
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->size, c.size) << c.name;
    EXPECT_EQ(image->too_large, c.too_large) << c.name;
    EXPECT_EQ(image->bytes, c.too_large ? "" : c.bytes) << c.name;
  }
  // The path still serves the last case, the 6000 x 6000 PNG, so the format is known even for an
  // image whose bytes are withheld, and despite the octet-stream type.
  EXPECT_EQ(media_type(fetch_remote_image(at("/image"))->format), "image/png");
}

TEST_F(RemoteImages, WhatIsNoImageTooLongOrElsewhereIsRefusedWithItsSentence) {
  replies_["/page"] = served("text/html", "<html><body>hello</body></html>");
  replies_["/drawing"] = served("image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>");
  // The body starts with a real PNG and runs past the limit by that PNG's length, so it is the
  // size that gets it refused, not its format.
  replies_["/huge"] = served("image/png", png(100, 100) + std::string(kMaxRemoteImageBytes, '\0'));
  replies_["/to-ftp"] = moved_to("ftp://127.0.0.1:" + std::to_string(server_.port()) + "/image.png");
  replies_["/to-file"] = moved_to("file:///etc/passwd");
  const struct {
    const char* name;
    std::string address;
    std::string sentence;  // how it begins
  } cases[] = {
      {"a web page", at("/page"), at("/page") + " is not an image the page can show"},
      {"an SVG drawing", at("/drawing"), at("/drawing") + " is not an image the page can show"},
      {"no such image", at("/gone.png"), "the image at " + at("/gone.png") + " answered 404"},
      {"a body past the bound", at("/huge"), at("/huge") + " sent more than 16 MB"},
      {"a redirect to FTP", at("/to-ftp"), "could not fetch the image at " + at("/to-ftp") + ": "},
      {"a redirect to a file", at("/to-file"), "could not fetch the image at " + at("/to-file") + ": "},
      {"an FTP address", "ftp://127.0.0.1/image.png", "could not fetch the image at ftp://127.0.0.1/image.png: "},
      {"a file", "file:///etc/passwd", "could not fetch the image at file:///etc/passwd: "},
  };
  for (const auto& c : cases) {
    // The server's request list grows across the cases, so each case is measured against the count
    // taken just before it.
    const std::size_t before = server_.requests().size();
    auto image = fetch_remote_image(c.address);
    ASSERT_FALSE(image) << c.name;
    // Only the beginning is compared, because the failed fetches go on after the colon with a
    // cause this test does not fix.
    EXPECT_TRUE(image.error().starts_with(c.sentence)) << c.name << ": " << image.error();
    // One request at most: a redirect elsewhere is never followed.
    EXPECT_LE(server_.requests().size(), before + 1) << c.name;
  }
}

TEST_F(RemoteImages, ARedirectOnTheWebIsFollowedWithoutCookies) {
  replies_["/moved.png"] = moved_to(at("/photo.png"));
  replies_["/photo.png"] = served("image/png", png(32, 16));
  auto image = fetch_remote_image(at("/moved.png"));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->size, (ImageSize{32, 16, 1}));
  const std::vector<HttpRequest> seen = server_.requests();
  // Asserted rather than expected, since the lines below index both requests and would read past
  // the end of a shorter list.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/photo.png");
  EXPECT_FALSE(seen[1].header("cookie")) << "a cookie the server set went back to it";
  EXPECT_EQ(seen[0].header("user-agent"), "TovraEmail/0.1");
}

}  // namespace
}  // namespace tovra
