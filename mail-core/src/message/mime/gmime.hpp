#pragma once
// GMime behind small owning handles. Only .cpp files include this header.

#include <memory>
#include <string>
#include <string_view>

#include <gmime/gmime.h>

#include "message/mime/gmime_redirect.hpp"

namespace tovra::mime {

// Loads and initialises the library once per process, from any thread.
inline void ensure_gmime() { (void)gmime_calls(); }

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// The decoded bytes of a leaf part (transfer encoding removed, no charset work).
std::string decoded_bytes(GMimePart* part);

// The decoded text of a text part (or a leaf part read as text), converted
// to UTF-8 from its charset.
std::string decoded_text(GMimePart* part);

// The bytes of any object as it would be written (used for attached messages).
std::string written_bytes(GMimeObject* object);

}  // namespace tovra::mime
