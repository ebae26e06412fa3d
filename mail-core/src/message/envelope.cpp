/*
 * Packs an envelope's seven booleans into the bits of one integer and restores them from it.
 */
#include "message/envelope.hpp"

namespace tovra {

std::uint32_t pack_flags(const Envelope& e) {
  namespace f = envelope_flag;
  std::uint32_t flags = 0;
  if (e.seen) flags |= f::seen;
  if (e.flagged) flags |= f::flagged;
  if (e.answered) flags |= f::answered;
  if (e.draft) flags |= f::draft;
  if (e.deleted) flags |= f::deleted;
  if (e.has_attachments) flags |= f::has_attachments;
  if (e.bulk) flags |= f::bulk;
  return flags;
}

void unpack_flags(std::uint32_t flags, Envelope& e) {
  namespace f = envelope_flag;
  // Each field is assigned either way, so a clear bit resets an earlier true: 5 leaves only seen
  // and answered set.
  e.seen = flags & f::seen;
  e.flagged = flags & f::flagged;
  e.answered = flags & f::answered;
  e.draft = flags & f::draft;
  e.deleted = flags & f::deleted;
  e.has_attachments = flags & f::has_attachments;
  e.bulk = flags & f::bulk;
}

}  // namespace tovra
