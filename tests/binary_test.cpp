// The real program, run through the shell as a user would run it.
#include <cstdio>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

struct Result {
  std::string out;
  int status = -1;
};

// Runs `script` with bash, the program's path as $0, and collects its standard output.
Result Bash(const std::string& script) {
  const std::string command = "bash -c '" + script + "' " POWLEDGER_BINARY;
  Result r;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) r.out.append(chunk, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Binary, StartsWithTheXorCheckThenShowsEveryTry) {
  const Result r = Bash("\"$0\" </dev/null | head -c 200000");
  ASSERT_TRUE(r.out.starts_with("0000000000")) << r.out.substr(0, 40);

  const std::regex progress("\x1b\\[2K\r([0-9a-f]{128})");
  const std::regex check("Checking if all zero: ([0-9a-f]{8})");
  std::string rest = r.out.substr(10);
  rest.erase(rest.rfind('\n') + 1);  // the last line may be cut short
  int tries = 0;
  for (size_t at = 0; at < rest.size();) {
    const size_t first_end = rest.find('\n', at);
    const size_t second_end = rest.find('\n', first_end + 1);
    if (second_end == std::string::npos) break;
    const std::string first = rest.substr(at, first_end - at);
    const std::string second = rest.substr(first_end + 1, second_end - first_end - 1);
    std::smatch digest, head;
    ASSERT_TRUE(std::regex_match(first, digest, progress)) << "try " << tries << ": " << first;
    ASSERT_TRUE(std::regex_match(second, head, check)) << "try " << tries << ": " << second;
    // The check shows the digest's first four bytes XORed with the text "0x00".
    const unsigned long shown = std::stoul(digest[1].str().substr(0, 8), nullptr, 16);
    EXPECT_EQ(std::stoul(head[1].str(), nullptr, 16), shown ^ 0x30783030ul);
    ++tries;
    at = second_end + 1;
  }
  EXPECT_GT(tries, 1000);
}

TEST(Binary, EndsPromptlyWhenItsReaderGoesAway) {
  // 124 would be the timeout's; 141 is the end by SIGPIPE, or by EPIPE where SIGPIPE is ignored.
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"default SIGPIPE",
       "timeout 60 \"$0\" </dev/null | head -c 4096 >/dev/null; "
       "echo ${PIPESTATUS[0]}"},
      {"SIGPIPE ignored",
       "trap \"\" PIPE; timeout 60 \"$0\" </dev/null | head -c 4096 >/dev/null; "
       "echo ${PIPESTATUS[0]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Bash(c.script);
    EXPECT_EQ(r.out, "141\n");
  }
}

}  // namespace
