#pragma once
// The content type an embedded front-end file is served with, chosen by the
// extension of its path.

#include <string_view>

namespace tovra::desktop {

// Text types carry "; charset=utf-8"; an unknown or missing extension gives
// "application/octet-stream", so the web view never sniffs a type of its own.
std::string_view mime_type_for(std::string_view path);

}  // namespace tovra::desktop
