/*
 * Splits the policy text into directives and compares their sources with what the embedded files
 * and fixed lists call for. Script sources are worked out again from the unpacked scripts, so a
 * script changed without its digest fails here. The other directives are compared word for word,
 * and their number is checked too.
 */
#include "assets/content_policy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "assets/embedded_assets.hpp"
#include "assets/script_digest.hpp"

namespace tovra::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// Directive name to its sources, in order; a directive given twice fails.
std::map<std::string, std::vector<std::string>> directives(std::string_view policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream parts{std::string(policy)};
  std::string part;
  while (std::getline(parts, part, ';')) {
    // Reading by words drops the space that follows each ';'.
    std::istringstream words(part);
    std::string name;
    words >> name;
    // This does not stop the parsing: the sources of a repeated directive are added to those of
    // the first.
    EXPECT_FALSE(out.contains(name)) << name << " twice";
    auto& sources = out[name];
    for (std::string word; words >> word;) sources.push_back(word);
  }
  return out;
}

TEST(ContentPolicy, ScriptsRunOnlyByTheDigestsOfTheEmbeddedScripts) {
  std::vector<std::string> expected;
  for (const auto& asset : embedded_assets()) {
    if (!asset.path.ends_with(".js")) continue;
    auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes.ok());
    // The digest is taken over the unpacked bytes, not the compressed ones in the table.
    expected.push_back(script_source(*bytes));
  }
  ASSERT_GE(expected.size(), 2u);  // build-info.js and the About page's script at least

  const auto policy = directives(content_security_policy());
  ASSERT_TRUE(policy.contains("script-src"));
  // Order is free, but a missing, extra or repeated digest fails.
  EXPECT_THAT(policy.at("script-src"), UnorderedElementsAreArray(expected));
  EXPECT_THAT(std::vector<std::string>(script_digests().begin(), script_digests().end()),
              UnorderedElementsAreArray(expected));
}

TEST(ContentPolicy, FixedDirectives) {
  const auto policy = directives(content_security_policy());
  for (const char* closed : {"default-src", "object-src", "frame-src", "base-uri", "form-action", "connect-src"}) {
    ASSERT_TRUE(policy.contains(closed)) << closed;
    EXPECT_THAT(policy.at(closed), ElementsAre("'none'")) << closed;
  }
  EXPECT_THAT(policy.at("img-src"), ElementsAre("'self'", "tovra:", "data:", "blob:", "http:", "https:"));
  EXPECT_THAT(policy.at("style-src"), ElementsAre("'self'", "tovra:", "'unsafe-inline'"));
  EXPECT_THAT(policy.at("font-src"), ElementsAre("'self'", "tovra:", "data:"));
  // The six closed directives, the three above and script-src make ten, so an added directive
  // fails until it is listed here.
  EXPECT_EQ(policy.size(), 10u) << content_security_policy();
}

TEST(ContentPolicy, WithoutScriptsNothingRuns) {
  const auto policy = directives(content_security_policy({}));
  // With no digests the directive must still be there and say 'none'.
  EXPECT_THAT(policy.at("script-src"), ElementsAre("'none'"));
}

// The tests above use script_source for the expected side as well; these fixed strings catch a
// fault in the hashing or encoding itself.
TEST(ScriptDigest, KnownValues) {
  EXPECT_EQ(integrity_value(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(script_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}  // namespace
}  // namespace tovra::desktop
