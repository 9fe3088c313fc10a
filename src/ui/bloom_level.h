#pragma once

// The level of a hover bloom: each tick moves it one step, up toward its
// maximum while the pointer is over the control and down toward rest (0)
// otherwise. Every lit control counts its bloom with one (the seek bar with
// two, for the bar and for the slider).

#include <cstdint>

namespace moxvale::ui {

class BloomLevel {
 public:
  explicit constexpr BloomLevel(std::uint32_t maxLevel) : max_(maxLevel) {}

  constexpr std::uint32_t value() const { return level_; }
  constexpr bool atRest() const { return level_ == 0; }

  constexpr void Step(bool rising) {
    if (rising) {
      level_ += level_ < max_ ? 1 : 0;
    } else {
      level_ -= level_ > 0 ? 1 : 0;
    }
  }

 private:
  std::uint32_t max_;
  std::uint32_t level_ = 0;
};

}  // namespace moxvale::ui
