#include "engine/passes/pass_options.hpp"

#include "store/store_io.hpp"

namespace tovra {

std::int64_t PassOptions::now() const { return clock ? clock() : unix_now(); }

}  // namespace tovra
