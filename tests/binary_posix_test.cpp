// The real program, run through the shell as a user would run it.
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "fatal_line.h"
#include "tries.h"

namespace {

struct Result {
  std::string out;
  int status = -1;
};

// The program under test: this build's, or a released copy that POWLEDGER_TEST_PROGRAM names
// (scripts/dist-check runs these tests on the unpacked tarball).
std::string Program() {
  const char* released = std::getenv("POWLEDGER_TEST_PROGRAM");
  return released != nullptr ? released : POWLEDGER_BINARY;
}

// Runs `script` with bash, the program's path as $0 and the failing program's as $1, and
// collects its standard output.
Result Bash(const std::string& script) {
  const std::string command = "bash -c '" + script + "' " + Program() + " " FAILING_KEYS_BINARY;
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
  EXPECT_GT(CheckTries(r.out), 1000);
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

TEST(Binary, AKeyFailureLeavesTheXorCheckAndADatedLineThenExitsWithOne) {
  // Standard output, then "|" and standard error, then "|" and the status.
  const Result r = Bash("exec 3>&1; err=$(\"$1\" </dev/null 2>&1 >&3); s=$?; echo \"|$err|$s\"");
  EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string("0000000000\\|") + kFatalDate +
                                                 "Schl\xC3\xBCssel: injected failure\\n?\\|1\\n")))
      << r.out;
}

}  // namespace
