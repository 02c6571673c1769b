/*
 * Parses captured output two lines at a time, recomputing each check value from the digest above
 * it, then derives the final result from the last such digest.
 */
#include "tries.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "pattern.h"

int CheckTries(const std::string& out, int difficulty) {
  EXPECT_TRUE(out.starts_with("0000000000")) << out.substr(0, 40);
  const size_t digits = 2 * static_cast<size_t>(difficulty);
  const Pattern progress("\x1b\\[2K\r([0-9a-f]{128})");
  const Pattern check("Checking if all zero: ([0-9a-f]{" + std::to_string(digits) + "})");
  // Keeps the text's leading `digits` hex digits: difficulty 2 shifts by 16, giving 0x3078. The
  // shift requires difficulty to be at most 4.
  const unsigned long target = 0x30783030ul >> (32 - 4 * digits);  // the text "0x00"'s first bytes
  std::string rest = out.substr(std::min<size_t>(out.size(), 10));
  // With no newline, rfind gives npos, npos + 1 wraps to 0, and everything is erased: zero tries.
  rest.erase(rest.rfind('\n') + 1);  // the last line may be cut short
  int tries = 0;
  for (size_t at = 0; at < rest.size();) {
    const size_t first_end = rest.find('\n', at);
    // first_end is always found, since rest ends in a newline; only a progress line still lacking
    // its check line stops the loop here.
    const size_t second_end = rest.find('\n', first_end + 1);
    if (second_end == std::string::npos) break;
    const std::string first = rest.substr(at, first_end - at);
    const std::string second = rest.substr(first_end + 1, second_end - first_end - 1);
    std::vector<std::string> digest, head;
    if (!progress.Matches(first, &digest) || !check.Matches(second, &head)) {
      ADD_FAILURE() << "try " << tries << ": " << first << "\n" << second;
      return tries;
    }
    const unsigned long shown = std::stoul(digest[1].substr(0, digits), nullptr, 16);
    EXPECT_EQ(std::stoul(head[1], nullptr, 16), shown ^ target) << "try " << tries;
    ++tries;
    at = second_end + 1;
  }
  return tries;
}

void CheckFinishedRun(const std::string& out, int difficulty) {
  const size_t found = out.rfind("Hash found:\n\n");
  ASSERT_NE(found, std::string::npos) << out.substr(out.size() - std::min<size_t>(out.size(), 400));
  EXPECT_GT(CheckTries(out.substr(0, found), difficulty), 0);
  const size_t last = out.rfind("\x1b[2K\r", found);
  ASSERT_NE(last, std::string::npos);
  const size_t zeros = 2 * static_cast<size_t>(difficulty);
  // Skips the 13-character marker and 5-character line reset; difficulty 4 expects eight zeros,
  // then the digest's remaining 120 digits.
  EXPECT_EQ(out.substr(found + 13),
            std::string(zeros, '0') + out.substr(last + 5 + zeros, 128 - zeros) + "\n\n");
}
