// remote_image through the dispatcher against a real local web server: the
// page is given a remote image's bytes with what it costs, only that it is
// too large when its frames together pass a message's pixels, or the
// sentence for what is no image.

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "desktop_fixture.hpp"
#include "peers/https_server.hpp"
#include "support/image_bytes.hpp"

namespace tovra::desktop::test {
namespace {

using namespace tovra::test_images;

class RemoteImageCommands : public DesktopTest {
 protected:
  RemoteImageCommands()
      : server_(home_.root(), [](const peers::HttpRequest& request) {
          peers::HttpReply reply;
          reply.headers = {{"Content-Type", "image/png"}};
          if (request.target == "/still.png") reply.body = png(200, 100);
          if (request.target == "/dancing.png") reply.body = apng(200, 100, 2501);
          if (request.target == "/page") reply.body = "<html>hello</html>";
          return reply;
        }, peers::HttpsServer::Mode::plain) {}

  Answer fetch(const std::string& path) { return call("remote_image", {{"url", server_.base_url() + path}}); }

  peers::HttpsServer server_;
};

TEST_F(RemoteImageCommands, ThePageIsGivenTheBytesWithTheirCostOrOnlyThatTheyAreTooLarge) {
  json::Value still = json::Value::object();
  still["width"] = 200;
  still["height"] = 100;
  still["frames"] = 1;
  still["cost"] = 20000;
  still["type"] = "image/png";
  still["data"] = base64_encode(png(200, 100));
  EXPECT_EQ(fetch("/still.png"), ok(still));

  // 20,000 pixels 2,501 times: past the 50 million a message's images may take.
  json::Value dancing = json::Value::object();
  dancing["width"] = 200;
  dancing["height"] = 100;
  dancing["frames"] = 2501;
  dancing["cost"] = 50020000;
  dancing["tooLarge"] = true;
  EXPECT_EQ(fetch("/dancing.png"), ok(dancing));

  EXPECT_EQ(fetch("/page"), error(server_.base_url() + "/page is not an image the page can show"));
}

}  // namespace
}  // namespace tovra::desktop::test
