// Regular expressions (ECMAScript) for the tests. Only pattern.cpp includes <regex>: it is the
// slowest of the suites' headers to build, and each file that used it paid for it again.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Pattern {
 public:
  explicit Pattern(const std::string& expression);
  Pattern(Pattern&&) noexcept;
  ~Pattern();

  // Whether the whole of `text` matches. Where it does, `groups` (if given) gets the whole match
  // and then each group's text.
  bool Matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;
  // Whether some part of `text` matches.
  bool Found(const std::string& text) const;

  const std::string& expression() const { return expression_; }

 private:
  struct Compiled;
  std::string expression_;
  std::unique_ptr<const Compiled> compiled_;
};
