/*
 * Builds a message's list row by rendering it and keeping the envelope alone.
 */
#include "engine/pop3/summary.hpp"

#include "message/render/render.hpp"

namespace tovra {

Envelope summarize_pop3_message(const MessageKey& key, std::string_view raw) {
  if (ended_the_program(key)) {
    Envelope unread;
    unread.subject = kEndedTheProgramSubject;
    return unread;
  }
  // Named so that it lives until render_message has returned.
  const ReadingMessage reading(key);
  RenderOptions options;
  options.load_remote_images = false;
  options.force_readable_colors = true;
  return render_message(raw, options).envelope;
}

}  // namespace tovra
