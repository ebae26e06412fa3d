#pragma once
// The remote images a message names while remote images are not allowed,
// each address once: once allowed, the page has each address fetched once,
// however often the message names it, so the banner counts addresses.

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace tovra {

class BlockedImages {
 public:
  void add(std::string_view address) { addresses_.emplace(address); }
  unsigned count() const { return static_cast<unsigned>(addresses_.size()); }

 private:
  std::set<std::string, std::less<>> addresses_;
};

}  // namespace tovra
