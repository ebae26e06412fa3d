/*
 * Compares the table compiled into the program with the source files it was built from, and tests
 * lookup, unpacking and content types. Most tests go the way a request does: find_asset picks an
 * entry by path and decompress_asset turns it into bytes. Expected pages are sealed again here
 * from the plain files, using digests of the embedded scripts. Lookup and unpacking are also given
 * bad input, which must yield a null pointer or an error.
 */
#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>

#include "assets/build_date.hpp"
#include "assets/mime_type.hpp"
#include "assets/page_scripts.hpp"
#include "assets/script_digest.hpp"
#include "dist_files.hpp"

namespace tovra::desktop {
namespace {

// Failures come back as text in angle brackets, so a comparison that fails shows the reason in its
// message.
std::string unpacked(std::string_view path) {
  const auto* asset = find_asset(path);
  if (asset == nullptr) return "<not embedded>";
  auto bytes = decompress_asset(*asset);
  return bytes ? *bytes : "<" + bytes.error() + ">";
}

// Pages are embedded with their script tags sealed; every other file as it is.
TEST(EmbeddedAssets, EveryDistFileIsEmbeddedAndUnpacksToItsBytes) {
  std::map<std::string, std::string, std::less<>> integrity;
  for (const auto& asset : embedded_assets()) {
    // The digests come from the embedded scripts rather than from dist_files(), which leaves out
    // build-info.js; a page that loads that script could not be sealed without it.
    if (asset.path.ends_with(".js")) integrity[std::string(asset.path)] = integrity_value(unpacked(asset.path));
  }
  const auto files = testing::dist_files();
  ASSERT_FALSE(files.empty());
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    if (path.ends_with(".html")) {
      auto sealed = seal_page_scripts(path, bytes, integrity);
      ASSERT_TRUE(sealed.ok()) << sealed.error();
      EXPECT_EQ(unpacked(path), *sealed);
    } else {
      EXPECT_EQ(unpacked(path), bytes);
    }
    EXPECT_EQ(find_asset(path)->mime_type, mime_type_for(path));
  }
  // Nothing else is embedded but the build's own build-info.js.
  EXPECT_EQ(embedded_assets().size(), files.size() + 1);
}

TEST(EmbeddedAssets, BuildInfoIsTheBuildsOwnLine) {
  // The version is written out, so this line has to change along with it.
  EXPECT_EQ(build_version(), "0.1.0");
  // Taking the date from build_date() keeps the test independent of the day the build ran.
  EXPECT_EQ(unpacked("/build-info.js"), build_info_script(build_version(), build_date()));
  const auto* asset = find_asset("/build-info.js");
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->mime_type, "text/javascript; charset=utf-8");
}

TEST(EmbeddedAssets, SplashAndAboutPagesAreThere) {
  // The placeholder for a missing file contains none of these strings, so an absent page fails
  // here too.
  EXPECT_NE(unpacked("/splashscreen.html").find("<title>Tovra Email</title>"), std::string::npos);
  EXPECT_NE(unpacked("/about.html").find("<title>About Tovra Email</title>"), std::string::npos);
  EXPECT_NE(unpacked("/icon.svg").find("aria-label=\"Tovra Email\""), std::string::npos);
}

TEST(EmbeddedAssets, LookupIgnoresQueryAndFindsOnlyExactPaths) {
  struct Case {
    std::string_view request;
    std::string_view found;  // empty: not found
  };
  // The request is cut at a '?' or '#', and what is left must equal a path exactly. Case, a
  // doubled or trailing slash, ".." and %00 are not normalised or decoded, and "?x=/about.html"
  // leaves an empty path.
  const Case cases[] = {
      {"/about.html", "/about.html"},
      {"/about.html?window=compose-1", "/about.html"},
      {"/splashscreen.html#top", "/splashscreen.html"},
      {"/icon.svg?", "/icon.svg"},
      {"/build-info.js?v=2#x", "/build-info.js"},
      {"", ""},
      {"/", ""},
      {"?x=/about.html", ""},
      {"about.html", ""},
      {"/ABOUT.HTML", ""},
      {"/about.html/", ""},
      {"//about.html", ""},
      {"/../dist/about.html", ""},
      {"/dist/about.html", ""},
      {"/about.htm", ""},
      {"/about.html%00", ""},
      {"/zzz", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const auto* asset = find_asset(c.request);
    if (c.found.empty()) {
      EXPECT_EQ(asset, nullptr);
    } else {
      ASSERT_NE(asset, nullptr);
      EXPECT_EQ(asset->path, c.found);
    }
  }
}

TEST(EmbeddedAssets, TableIsOrderedSoLookupsFindEveryEntry) {
  const auto assets = embedded_assets();
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (i > 0) {
      // Strictly less, so the same path twice fails as well.
      EXPECT_LT(assets[i - 1].path, assets[i].path);
    }
    // Compares addresses: the lookup must return the table's own entry, not an equal copy.
    EXPECT_EQ(find_asset(assets[i].path), &assets[i]);
  }
}

TEST(EmbeddedAssets, DamagedStreamIsAnErrorNamingThePath) {
  static const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  const EmbeddedAsset damaged{"/x.js", "text/javascript; charset=utf-8", garbage, 10};
  auto bytes = decompress_asset(damaged);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "The embedded file /x.js could not be decompressed.");

  // A whole stream whose size the table gets wrong is damaged too.
  const auto* real = find_asset("/icon.svg");
  ASSERT_NE(real, nullptr);
  // One byte too few and one too many, so both a file longer than its stated size and a shorter
  // one must be refused.
  for (const std::size_t wrong : {real->size - 1, real->size + 1}) {
    // Works on a copy that keeps the real compressed bytes, so the size is the only thing wrong.
    EmbeddedAsset resized = *real;
    resized.size = wrong;
    EXPECT_FALSE(decompress_asset(resized).ok()) << wrong;
  }
}

TEST(MimeType, ByExtension) {
  // Only the last extension counts, so .tar.gz is looked up as .gz and .html.bak as .bak. A dot in
  // a folder name is ignored, while a file named just .html still counts as HTML.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/styles.css", "text/css; charset=utf-8"},
      {"/icon.svg", "image/svg+xml"},
      {"/icons/32x32.png", "image/png"},
      {"/data.json", "application/json"},
      {"/font.woff2", "font/woff2"},
      {"/README", "application/octet-stream"},
      {"/v1.2/README", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/page.html.bak", "application/octet-stream"},
      {"/.html", "text/html; charset=utf-8"},
      {"", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace tovra::desktop
