/*
 * Compiles an expression once, at construction, and runs it against whole texts or parts of them,
 * with std::regex kept behind a pointer.
 */
#include "pattern.h"

#include <regex>

struct Pattern::Compiled {
  std::regex regex;
};

namespace {

std::vector<std::string> Groups(const std::smatch& match) {
  std::vector<std::string> groups;
  for (const auto& group : match) groups.push_back(group.str());
  return groups;
}

}  // namespace

Pattern::Pattern(const std::string& expression)
    : expression_(expression), compiled_(new Compiled{std::regex(expression)}) {}
// Defaulted here and not in the header, since unique_ptr needs Compiled complete to delete it.
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

bool Pattern::Matches(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch match;
  if (!std::regex_match(text, match, compiled_->regex)) return false;
  if (groups) *groups = Groups(match);
  return true;
}

bool Pattern::Found(const std::string& text) const {
  return std::regex_search(text, compiled_->regex);
}
