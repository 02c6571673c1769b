// Tests of every part of a list (keccak/kernels.txt, search/parts.txt), one a part, by its name.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// A part's name as a test's: letters, digits and _ only, so neon-sha3 makes neon_sha3.
inline std::string PartTestName(const testing::TestParamInfo<std::string_view>& info) {
  std::string name(info.param);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}
