#pragma once
// Bounds on box shadows, which the page's paint threads draw layer by layer
// over each box: three boxes of 10,000 layers, or 300 boxes with 900px inset
// shadows, kept WebKitGTK's painters busy for minutes while the page itself
// answered. Newsletters use one to three layers (a key light, an ambient
// one) of a few pixels to a few tens of pixels of blur and spread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// Layers one `box-shadow` may draw; those after are dropped.
inline constexpr std::size_t kMaxShadowLayers = 4;
// The longest offset, blur or spread a layer may give, in CSS pixels (an em
// taken as 16): the deepest shadows newsletters copy from design systems blur
// about 40px; a longer one only covers the page.
inline constexpr double kMaxShadowLength = 100;
// Layers all of one message's shadows may draw together: a hundred cards of
// three layers each, with room to spare.
inline constexpr std::size_t kMaxMessageShadowLayers = 500;

// What is left of one message's shadow layers, taken in the order the page
// meets them.
class ShadowBudget {
 public:
  // Whether `layers` more still fit; if so, they are taken.
  bool take(std::size_t layers);
  std::size_t left() const { return left_; }

 private:
  std::size_t left_ = kMaxMessageShadowLayers;
};

// A `box-shadow` value within the bounds: its first kMaxShadowLayers layers,
// as written. Nothing (the declaration is dropped) when a kept layer holds a
// length past kMaxShadowLength, a length in units relative to the window or
// the box, or anything but lengths, colours and keywords (calc(), var() and
// the like could hide any length), or when `budget` has no room for it.
std::optional<std::string> bounded_box_shadow(std::string_view value, ShadowBudget* budget = nullptr);

}  // namespace tovra
