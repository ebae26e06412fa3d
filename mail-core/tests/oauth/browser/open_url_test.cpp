// The GIO opener reports an address no program handles as an error sentence.

#include <gtest/gtest.h>

#include "oauth/browser/open_url.hpp"

namespace tovra {
namespace {

TEST(OpenUrl, AnAddressWithoutHandlerIsAnError) {
  auto opened = open_url("tovra-test-no-such-scheme:secret-state");
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().starts_with("could not open the address: ")) << opened.error();
  EXPECT_EQ(opened.error().find("secret-state"), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace tovra
