#include "common/json.hpp"
#include "common/json_text.hpp"
#include "common/text.hpp"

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

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string nested_lists(std::size_t depth) { return repeated("[", depth) + repeated("]", depth); }

std::string wide_object(std::size_t keys, std::string_view last_key) {
  std::string out = "{";
  for (std::size_t i = 0; i < keys; ++i) out += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  out += "\"" + std::string(last_key) + "\":0}";
  return out;
}

// Hostile shapes: deep ones are refused with a sentence before they cost
// anything; large flat ones are read whole. A reader that keeps a path per
// open level or searches an object's keys on every insert takes minutes on
// these sizes (quadratic), so the test's time-out catches it.
TEST(StrictJson, DepthIsBoundedAndWidthIsLinear) {
  const std::string too_deep = "the JSON nests lists and objects more than 64 levels deep";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: readable
  };
  const Case cases[] = {
      {"lists at the limit", nested_lists(kMaxDepth), ""},
      {"lists one level past the limit", nested_lists(kMaxDepth + 1), too_deep},
      {"100 KB of opening brackets", repeated("[", 100'000), too_deep},
      {"100 KB of nested lists, closed", nested_lists(50'000), too_deep},
      {"objects one level past the limit", repeated("{\"a\":", kMaxDepth) + "{}" + repeated("}", kMaxDepth),
       too_deep},
      {"2 MB of nested objects", repeated("{\"a\":", 400'000), too_deep},
      {"deep list after a long flat one", "[" + repeated("0,", 200'000) + nested_lists(kMaxDepth) + "]",
       too_deep},
      {"half a million list elements", "[" + repeated("1,", 500'000) + "1]", ""},
      {"repeated key after 100,000 others", wide_object(100'000, "k7"), "duplicate field `k7`"},
      {"100,000 objects in a list", "[" + repeated("{\"a\":1,\"b\":[2]},", 100'000) + "{}]", ""},
      {"repeated key deep down is placed exactly",
       R"({"x":[0,{"y":[[)" + repeated("{\"z\":", 50) + R"({"k":1,"k":2})" + repeated("}", 50) + "]]}]}",
       "duplicate field `k` at x[1].y[0][0]" + repeated(".z", 50)},
  };
  for (const auto& c : cases) {
    auto parsed = parse_strict(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.ok()) << c.name << ": " << (parsed.ok() ? "" : parsed.error());
    } else {
      ASSERT_FALSE(parsed.ok()) << c.name;
      EXPECT_EQ(parsed.error(), c.error) << c.name;
    }
  }

  // 100,000 keys in one object are read whole and in order.
  auto object = parse_strict(wide_object(100'000, "end"));
  ASSERT_TRUE(object.ok()) << object.error();
  const auto& members = object->get_ref<const Value::object_t&>();
  ASSERT_EQ(members.size(), 100'001u);
  EXPECT_EQ(members.front().first, "k0");
  const auto& middle = *(members.begin() + 99'999);
  EXPECT_EQ(middle.first, "k99999");
  EXPECT_EQ(middle.second, 99'999);
  EXPECT_EQ(members.back().first, "end");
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

// A reply wraps a value's text without copying it again: the text is made in
// one string of exactly its length, byte for byte what compact writes, or
// with ascii what the stock writer's ASCII form is, also when the value is
// let go as it is written; its sizes are counted ahead.
TEST(StrictJson, CompactBetweenIsTheCompactTextInOneStringOfItsLength) {
  Value message = Value::object();
  message["html"] = "<p>" + std::string(100'000, 'x') + "</p>\n\"\xff\xfe";  // a broken sequence too
  message["text"] = "Grüße — Ann 😀 \x01";
  const std::vector<Value> values = {message, Value(nullptr), Value::array({1, "two"}), Value(""), Value("日本")};
  for (const Value& value : values) {
    const std::string plain = compact(value);
    const std::string ascii = value.dump(-1, ' ', true, Value::error_handler_t::replace);
    EXPECT_EQ(compact_between(R"({"ok":true,"value":)", value, "}"), R"({"ok":true,"value":)" + plain + "}");
    EXPECT_EQ(compact_between("[", value, "]", true), "[" + ascii + "]");
    const CompactSize size = compact_size(value);
    for (const bool as_ascii : {false, true}) {
      Value taken = value;
      EXPECT_EQ(compact_between_taking("[", std::move(taken), "]", as_ascii, size), "[" + (as_ascii ? ascii : plain) + "]");
      EXPECT_TRUE(taken.is_null()) << "the value is let go as it is written";
    }
    EXPECT_EQ(size.bytes, plain.size()) << plain.substr(0, 40);
    EXPECT_EQ(size.characters, utf8_length(plain)) << plain.substr(0, 40);
    EXPECT_EQ(size.ascii_bytes, ascii.size()) << plain.substr(0, 40);
  }
  // A short string may keep the room it had to begin with; a long one has none.
  EXPECT_EQ(compact_between("[", message, "]").capacity(), compact(message).size() + 2);
  EXPECT_EQ(compact_between("[", message, "]", true).capacity(), compact_size(message).ascii_bytes + 2);
}

}  // namespace
}  // namespace tovra::json
