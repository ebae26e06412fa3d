#include "engine/pop3/summary.hpp"

#include "message/render/render.hpp"

namespace tovra {

Envelope summarize_pop3_message(std::string_view raw) {
  RenderOptions options;
  options.load_remote_images = false;
  options.force_readable_colors = true;
  return render_message(raw, options).envelope;
}

}  // namespace tovra
