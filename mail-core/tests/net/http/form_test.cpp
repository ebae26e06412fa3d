#include "net/http/form.hpp"

#include <gtest/gtest.h>

namespace tovra::http {
namespace {

TEST(FormUrlencoded, EscapesKeysAndValuesInOrder) {
  EXPECT_EQ(form_urlencoded({}), "");
  EXPECT_EQ(form_urlencoded({{"client_id", "abc-123_x.y*"},
                             {"scope", "https://graph.microsoft.com/Calendars.Read offline_access"},
                             {"refresh_token", "a+b/c=d&e"},
                             {"name", "Zoë ~"}}),
            "client_id=abc-123_x.y*"
            "&scope=https%3A%2F%2Fgraph.microsoft.com%2FCalendars.Read+offline_access"
            "&refresh_token=a%2Bb%2Fc%3Dd%26e"
            "&name=Zo%C3%AB+%7E");
  EXPECT_EQ(form_urlencoded({{"", ""}, {"a b", ""}}), "=&a+b=");
}

}  // namespace
}  // namespace tovra::http
