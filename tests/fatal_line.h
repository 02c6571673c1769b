// The fatal line, "YYYY/MM/DD HH:MM:SS <text>\n", as tests look for it.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "pattern.h"

// The dated start of the line, as an ECMAScript regular expression.
inline constexpr const char* kFatalDate = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Matches a death test's standard error when it is exactly the fatal line with a text that
// matches `text` (a regular expression). A matcher, since GoogleTest's own regular expressions
// on Windows have no character classes or counts.
inline testing::Matcher<const std::string&> IsFatalLine(const std::string& text) {
  class Matcher : public testing::MatcherInterface<const std::string&> {
   public:
    explicit Matcher(const std::string& text) : pattern_(std::string(kFatalDate) + text + "\n") {}
    bool MatchAndExplain(const std::string& err, testing::MatchResultListener*) const override {
      return pattern_.Matches(err);
    }
    void DescribeTo(std::ostream* os) const override { *os << "matches " << pattern_.expression(); }

   private:
    Pattern pattern_;
  };
  return testing::MakeMatcher(new Matcher(text));
}
