#include "net/http/status.hpp"

#include <gtest/gtest.h>

namespace tovra::http {
namespace {

TEST(StatusText, NamesStandardCodesAndMarksOthers) {
  struct Case {
    int status;
    const char* expected;
  };
  const Case cases[] = {
      {200, "200 OK"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {405, "405 Method Not Allowed"},
      {501, "501 Not Implemented"},
      {511, "511 Network Authentication Required"},
      {100, "100 Continue"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const Case& c : cases) EXPECT_EQ(status_text(c.status), c.expected) << c.status;
}

}  // namespace
}  // namespace tovra::http
