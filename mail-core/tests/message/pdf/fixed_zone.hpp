#pragma once
// Sets the process's local time zone for the life of the object.

#include <cstdlib>
#include <ctime>
#include <string>

namespace tovra::testing {

class FixedZone {
 public:
  explicit FixedZone(const char* zone) {
    if (const char* current = std::getenv("TZ")) {
      had_ = true;
      saved_ = current;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~FixedZone() {
    if (had_) ::setenv("TZ", saved_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  FixedZone(const FixedZone&) = delete;
  FixedZone& operator=(const FixedZone&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace tovra::testing
