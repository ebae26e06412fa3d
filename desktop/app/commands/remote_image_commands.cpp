// The page's remote images, once the user allows them: each address the
// shown message names is fetched here once, and the page is given its bytes
// with what it costs (pixels times frames) before it decodes any of it, or
// only that it is too large to show.

#include "commands/command_body.hpp"
#include "common/base64.hpp"
#include "message/images/remote_image.hpp"

namespace tovra::desktop {
namespace {

Result<json::Value> remote_image(CommandContext& call) {
  auto image = fetch_remote_image(call.args.text("url"));
  if (!image) return std::move(image).take_error();
  json::Value answer = json::Value::object();
  answer["width"] = image->size.width;
  answer["height"] = image->size.height;
  answer["frames"] = image->size.frames;
  answer["cost"] = image->size.cost();
  if (image->too_large) {
    answer["tooLarge"] = true;
    return answer;
  }
  answer["type"] = std::string(media_type(image->format));
  answer["data"] = base64_encode(image->bytes);
  return answer;
}

}  // namespace

void add_remote_image_commands(CommandBodies& bodies) { bodies.emplace("remote_image", remote_image); }

}  // namespace tovra::desktop
