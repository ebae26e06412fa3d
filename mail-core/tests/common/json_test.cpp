#include "common/json.hpp"

#include <gtest/gtest.h>

namespace tovra::json {
namespace {

TEST(StrictJson, RefusesWhatALenientParserWouldLetThrough) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"repeated key in a nested list element", R"({"a":[{"k":1},{"k":1,"k":2}]})", "duplicate field `k` at a[1]"},
      {"repeated key at the top", R"({"k":1,"k":1})", "duplicate field `k`"},
      {"text after the document", R"({} {})",
       "parse error at line 1, column 4: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"error on a later line", "{\n  \"a\": tru\n}", "parse error at line 3, column 0: syntax error while parsing value - invalid literal; last read: '\"a\": tru<U+000A>'"},
      {"invalid UTF-8 in a string", "\"\xc3\x28\"", ""},
      {"empty input", "", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_strict(c.text);
    ASSERT_FALSE(parsed.ok()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(parsed.error(), c.error) << c.name;
    }
  }
  EXPECT_TRUE(parse_strict(R"({"a":{"k":1},"b":{"k":1}})").ok()) << "the same key in two objects is fine";
}

TEST(StrictJson, IntegersAreCheckedAgainstTheirType) {
  auto value = *parse_strict(R"({"big":18446744073709551615,"neg":-9223372036854775808,"huge":1e30,"zero":-0})");
  ObjectReader reader(value, "");
  EXPECT_EQ(reader.required_integer<std::uint64_t>("big"), 18446744073709551615u);
  EXPECT_EQ(reader.required_integer<std::int64_t>("neg"), INT64_MIN);
  EXPECT_EQ(reader.required_integer<std::uint32_t>("zero"), 0u);
  try {
    (void)reader.required_integer<std::int64_t>("big");
    FAIL() << "out of range";
  } catch (const ReadError& e) {
    EXPECT_EQ(e.message, "invalid value: integer `18446744073709551615`, expected a signed 64-bit integer at big");
  }
  EXPECT_THROW((void)reader.required_integer<std::uint64_t>("huge"), ReadError);
  EXPECT_THROW((void)reader.required_integer<std::uint64_t>("neg"), ReadError);
}

TEST(StrictJson, CompactWritingKeepsInsertionOrderAndUtf8) {
  Value v = Value::object();
  v["z"] = "ä \"q\"\n";
  v["a"] = Value::array({1, true});
  EXPECT_EQ(compact(v), "{\"z\":\"ä \\\"q\\\"\\n\",\"a\":[1,true]}");
}

}  // namespace
}  // namespace tovra::json
