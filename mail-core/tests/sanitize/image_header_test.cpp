// The size an image's header declares, and which images carried in data:
// addresses the page is given.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "sanitize/image_header.hpp"
#include "sanitize/image_source.hpp"
#include "support/image_bytes.hpp"

namespace tovra {
namespace {

using namespace test_images;

// Each row holds built file bytes and the size raster_image_size must read from them. That size
// can lie deeper than the first pair of numbers: the GIF with a 10 x 10 screen has a frame 5000
// wide starting at column 60000, so it counts as 65000 x 60000, and an icon entry of 16 x 16 gives
// way to the 30000 x 30000 PNG inside it. A BMP height of -200 reads as 200, and an icon side of 0
// as 256.
TEST(ImageHeader, EachFormatGivesTheSizeItsHeaderDeclares) {
  const struct {
    const char* name;
    std::string bytes;
    // Empty when no size can be read: bytes cut short, chunks out of order, a zero JPEG height or
    // BMP width, or a format that is not a raster image.
    std::optional<ImageSize> size;
  } cases[] = {
      {"PNG", png(640, 480), ImageSize{640, 480}},
      {"PNG of 20,000 x 20,000", png(20000, 20000), ImageSize{20000, 20000}},
      {"PNG without its IHDR first", std::string(png(1, 1)).replace(12, 4, "IDAT"), std::nullopt},
      {"PNG cut inside its header", png(640, 480).substr(0, 20), std::nullopt},
      {"JPEG after an APP0 segment", jpeg(1024, 768), ImageSize{1024, 768}},
      {"progressive JPEG", jpeg(300, 200, 0xC2), ImageSize{300, 200}},
      {"JPEG with fill bytes before its frame", jpeg(300, 200, 0xC0, "\xFF\xFF"), ImageSize{300, 200}},
      {"JPEG whose scan comes before any frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + jpeg(10, 10).substr(2),
       std::nullopt},
      {"JPEG cut before its frame", jpeg(300, 200).substr(0, 12), std::nullopt},
      {"JPEG with no lines given in its frame", jpeg(300, 0), std::nullopt},
      {"GIF", gif(100, 50, {}), ImageSize{100, 50}},
      {"GIF with a frame placed past its screen", gif(10, 10, {{60000, 0, 5000, 60000}}), ImageSize{65000, 60000}},
      {"GIF with a frame after a colour table and an extension",
       gif(10, 10, {{0, 0, 20, 30}}, true), ImageSize{20, 30}},
      {"WebP, lossy", webp_lossy(16383, 2), ImageSize{16383, 2}},
      {"WebP, lossless", webp_lossless(16384, 16384), ImageSize{16384, 16384}},
      {"WebP, extended", webp_extended(1 << 24, 1 << 24), ImageSize{1 << 24, 1 << 24}},
      {"BMP", bmp(40, 300, -200), ImageSize{300, 200}},
      {"BMP of the oldest kind", bmp(12, 30, 20), ImageSize{30, 20}},
      {"BMP with no width", bmp(40, 0, 20), std::nullopt},
      {"icon", icon(32, 32, ""), ImageSize{32, 32}},
      {"icon of 256 pixels", icon(0, 0, ""), ImageSize{256, 256}},
      {"icon holding a larger PNG than it says", icon(16, 16, png(30000, 30000)), ImageSize{30000, 30000}},
      {"icon holding a larger bitmap than it says", icon(16, 16, bmp(40, 9000, 9000).substr(14)),
       ImageSize{9000, 9000}},
      {"an icon of no images", std::string("\0\0\1\0\0\0", 6), std::nullopt},
      {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(raster_image_size(c.bytes), c.size) << c.name;
}

// The frame count multiplies the pixels of the whole canvas, not of the area a frame paints: three
// 1 x 1 frames on a 1000 x 1000 GIF screen cost 3,000,000. A GIF without frames still counts as
// one.
TEST(ImageHeader, AnAnimationCostsEachOfItsFrames) {
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t frames;
  } cases[] = {
      {"a still PNG", png(100, 100), 1},
      {"an animated PNG", apng(100, 100, 40), 40},
      {"a GIF of no frames", gif(100, 100, {}), 1},
      {"a GIF of one frame", gif(100, 100, {{0, 0, 100, 100}}), 1},
      {"a GIF of three small frames on a large screen", gif(1000, 1000, {{0, 0, 1, 1}, {5, 5, 1, 1}, {9, 9, 1, 1}}), 3},
      {"a still extended WebP", webp_extended(100, 100), 1},
      {"an animated WebP", webp_animated(100, 100, 7), 7},
  };
  for (const auto& c : cases) {
    const std::optional<ImageSize> size = raster_image_size(c.bytes);
    // The size is dereferenced on the next lines, so an empty one has to end the test here.
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(size->frames, c.frames) << c.name;
    EXPECT_EQ(size->cost(), size->pixels() * c.frames) << c.name;
  }
  // The product of three such 32-bit values needs about 96 bits; wrapped to 64 it could come out
  // small enough to slip under a budget.
  EXPECT_EQ((ImageSize{UINT32_MAX, UINT32_MAX, UINT32_MAX}).cost(), UINT64_MAX) << "the cost saturates";
}

// The type goes into the address as given and is not compared with the bytes, so a row can declare
// one thing and carry another.
std::string data_url(std::string_view type, std::string_view bytes) {
  return "data:" + std::string(type) + ";base64," + base64_encode(bytes);
}

// Declared type and bytes must both be raster images: an SVG called PNG and a PNG called SVG are
// both refused. The size limit is 25,000,000 pixels inclusive: 5000 x 5000 passes, while 5000 x
// 5001 makes 25,005,000 and is too large. Addresses that cannot be read as an image at all give
// not_shown.
TEST(ImageHeader, ADataImageIsShownOnlyAsARasterImageTheSizeOfAPhoto) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><use href=\"#a\"/></svg>";
  const struct {
    const char* name;
    std::string address;
    ImageVerdict verdict;
  } cases[] = {
      {"a PNG", data_url("image/png", png(640, 480)), ImageVerdict::shown},
      {"a JPEG named as mail programs name it", data_url("image/jpg", jpeg(640, 480)), ImageVerdict::shown},
      {"a type in capitals with a parameter", data_url("IMAGE/GIF;name=a.gif", gif(5, 5, {})), ImageVerdict::shown},
      {"as many pixels as allowed", data_url("image/png", png(5000, 5000)), ImageVerdict::shown},
      {"one row more", data_url("image/png", png(5000, 5001)), ImageVerdict::too_large},
      {"a PNG of 20,000 x 20,000", data_url("image/png", png(20000, 20000)), ImageVerdict::too_large},
      {"an icon holding a huge PNG", data_url("image/x-icon", icon(16, 16, png(30000, 30000))),
       ImageVerdict::too_large},
      {"base64 with blanks and line breaks", "data:image/png ; base64 ,\n" + base64_encode(png(2, 2)).insert(8, " \n"),
       ImageVerdict::shown},
      {"percent-escaped bytes", "data:image/png," + percent_bytes(png(2, 2)), ImageVerdict::shown},
      {"SVG", "data:image/svg+xml," + svg, ImageVerdict::not_shown},
      {"SVG in base64", data_url("image/svg+xml", svg), ImageVerdict::not_shown},
      {"SVG with a line break in its type", "data:image/sv\ng+xml;base64," + base64_encode(svg),
       ImageVerdict::not_shown},
      {"SVG declared as a PNG", data_url("image/png", svg), ImageVerdict::not_shown},
      {"a PNG declared as SVG", data_url("image/svg+xml", png(2, 2)), ImageVerdict::not_shown},
      {"a type that is no image", data_url("text/html", png(2, 2)), ImageVerdict::not_shown},
      {"a header that cannot be read", data_url("image/jpeg", "\xFF\xD8\xFF\xE0"), ImageVerdict::not_shown},
      {"base64 that is not", "data:image/png;base64,iVBO*w0K", ImageVerdict::not_shown},
      {"no comma", "data:image/png;base64", ImageVerdict::not_shown},
      {"no data: address", "https://a.test/a.png", ImageVerdict::not_shown},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_image_data_url(c.address), c.verdict) << c.name;
}

// The budget comes to 50,000,000 pixels times frames, twice the largest single image. A refused
// image takes nothing from it: after the 40,000,000 of the animated PNG, a photo of 16,000,000 is
// too large, yet one of 9,000,000 still fits. The limit for a single image counts the pixels of
// one frame, which is why that animation passes although it costs more than 25,000,000.
TEST(ImageHeader, TheImagesOfOneMessageShareOneBudgetOfPixelsTimesFrames) {
  const struct {
    const char* name;
    std::vector<std::string> images;  // in the order the page meets them
    // One verdict for each image, matched by index, so a row's two lists must have the same
    // length.
    std::vector<ImageVerdict> verdicts;
  } cases[] = {
      {"two photos of the largest size fill it", {png(5000, 5000), png(5000, 5000), png(1, 1)},
       {ImageVerdict::shown, ImageVerdict::shown, ImageVerdict::too_large}},
      {"photos of just under the size, one after another",
       {png(4999, 4999), jpeg(4999, 4999), png(4999, 4999), png(4999, 4999)},
       {ImageVerdict::shown, ImageVerdict::shown, ImageVerdict::too_large, ImageVerdict::too_large}},
      {"a small image after a large one still fits what is left", {png(5000, 8000), png(3000, 4000), png(100, 100)},
       {ImageVerdict::too_large, ImageVerdict::shown, ImageVerdict::shown}},
      {"an animated GIF of 60 frames of a million pixels", {gif(1000, 1000, std::vector<GifFrame>(60, {0, 0, 10, 10}))},
       {ImageVerdict::too_large}},
      {"an animated PNG of 40 frames, then a photo", {apng(1000, 1000, 40), png(4000, 4000), png(3000, 3000)},
       {ImageVerdict::shown, ImageVerdict::too_large, ImageVerdict::shown}},
      {"an animated WebP of 51 frames", {webp_animated(1000, 1000, 51)}, {ImageVerdict::too_large}},
      {"an image not shown takes nothing", {data_url("image/svg+xml", "<svg/>"), png(5000, 5000), png(5000, 5000)},
       {ImageVerdict::not_shown, ImageVerdict::shown, ImageVerdict::shown}},
  };
  for (const auto& c : cases) {
    // A new budget for each row; within the row every image draws on the same one.
    ImageBudget budget;
    for (std::size_t i = 0; i < c.images.size(); ++i) {
      // Bare bytes are wrapped as image/png whatever their format, so the JPEG rows also show that
      // the declared type need not name the format the bytes have.
      const std::string address = c.images[i].starts_with("data:") ? c.images[i] : data_url("image/png", c.images[i]);
      EXPECT_EQ(judge_image_data_url(address, &budget), c.verdicts[i]) << c.name << ", image " << i;
    }
  }
}

}  // namespace
}  // namespace tovra
