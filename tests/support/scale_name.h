#pragma once

// The name of a test run at a display scale: "1x", "2x", ...

#include <gtest/gtest.h>

#include <string>

namespace moxvale::test_support {

inline std::string ScaleName(const ::testing::TestParamInfo<int>& scale) {
  return std::to_string(scale.param) + "x";
}

}  // namespace moxvale::test_support
