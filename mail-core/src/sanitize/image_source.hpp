#pragma once
// Whether an image carried in a data: address (written in the message, or
// made from one of its parts) is given to the page: only raster images of
// the common formats, and only those whose header asks for a canvas the page
// can hold.

#include <cstdint>
#include <string_view>

namespace tovra {

// Pixels an image's header may declare: a decoder holds four bytes for each,
// so 25 million (a 5000 x 5000 photo, more than any camera sends in mail)
// is 100 MB, while a 20,000 x 20,000 PNG of a few hundred bytes asked the
// page for gigabytes.
inline constexpr std::uint64_t kMaxShownImagePixels = 25'000'000;

// Pixels all the images of one message may declare together, an animation
// counted once for each of its frames: two hundred photos of the largest size
// allowed, each fine alone, took a page past 6 GB.
inline constexpr std::uint64_t kMaxMessageImagePixels = 50'000'000;

// Shown in place of an image whose header declares more pixels than that,
// or more than its message has left.
inline constexpr std::string_view kImageTooLargeText = "[Image too large to show]";

enum class ImageVerdict {
  shown,
  // Not a raster image of an allowed type, or its header cannot be read:
  // removed as any image that cannot be shown is. SVG is never shown: its
  // drawing (shapes used again and again) has no bound.
  not_shown,
  too_large,
};

// What is left of one message's pixels, taken by its images in the order the
// page meets them; once it is spent, the images after it are too large.
class ImageBudget {
 public:
  // Whether an image costing `pixels` still fits; if so, it is taken.
  bool take(std::uint64_t pixels);
  std::uint64_t left() const { return left_; }

 private:
  std::uint64_t left_ = kMaxMessageImagePixels;
};

// Reads the address as a browser does (blanks around it and line breaks in
// it ignored, the type before the first "," and ";", percent escapes, base64
// when the type ends in ";base64") and judges the bytes it holds. An image
// shown takes its pixels times its frames from `budget`, when one is given.
ImageVerdict judge_image_data_url(std::string_view address, ImageBudget* budget = nullptr);

}  // namespace tovra
