#pragma once
// Bytes from the operating system's random source (getrandom(2)), for
// sealing nonces and keys, sign-in tokens and the desktop's invoke key.

#include <cstdint>
#include <span>

#include "common/result.hpp"

namespace tovra {

// Fills out completely. Error: "could not draw random bytes: {system's reason}".
Status fill_random(std::span<std::uint8_t> out);

}  // namespace tovra
