// What a reader of standard input may be handed, and what must be left after the first line:
// the case table that each platform's FdSource test feeds through a pipe of its own kind.
#pragma once

#include <string>
#include <vector>

struct InputCase {
  const char* name;
  std::vector<std::string> pieces;  // written 50 ms apart, then the pipe closed
  std::string left;                 // after the line
};

// A terminal hands over Enter alone, and a line typed in raw mode a byte at a time: reads of a
// single byte are as much input as any.
inline const std::vector<InputCase> kInputCases = {
    {"a line in pieces, then more", {"ye", "s\nmo", "re"}, "more"},
    {"a long line", {std::string(10'000, 'x'), "\nnext"}, "next"},
    {"a lone line feed, then more", {"\n", "more"}, "more"},
    {"a line a byte at a time, then more", {"y", "e", "s", "\n", "m", "o", "r", "e"}, "more"},
    {"part of a line, then the end", {"no line feed"}, ""},
    {"nothing, then the end", {}, ""},
};
