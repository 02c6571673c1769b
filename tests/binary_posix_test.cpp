// The real program, run through the shell as a user would run it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fatal_line.h"
#include "tries.h"

namespace {

struct Result {
  std::string out;
  int status = -1;
};

// The program under test: this build's, or a released copy that POWLEDGER_TEST_PROGRAM names
// (scripts/release/dist-check runs these tests on the unpacked tarball).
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

// The program on a pipe whose write end is non-blocking, as a parent may hand it over; closes
// the pipe and reaps the program when destroyed.
class OnNonBlockingPipe {
 public:
  OnNonBlockingPipe() {
    int fds[2];
    if (pipe(fds) != 0 || fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK) != 0) return;
    read_end_ = fds[0];
    const std::string program = Program();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      // Through the shell, as a user starts it, and with exec, so that the process is the
      // program's (or its emulator's) own.
      execl("/bin/sh", "sh", "-c", "exec \"$0\" </dev/null", program.c_str(), nullptr);
      std::_Exit(127);
    }
    close(fds[1]);
  }
  ~OnNonBlockingPipe() {
    CloseReadEnd();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0 && read_end_ >= 0; }
  int read_end() const { return read_end_; }

  // The program's CPU time so far, user and system, from the system's own accounting.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string field;
    // After the command's name, which is in parentheses, fields 3 to 15; 14 and 15 are the times.
    std::getline(stat, field, ')');
    long ticks = 0;
    for (int i = 3; i <= 15 && stat >> field; ++i) {
      if (i >= 14) ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  void CloseReadEnd() {
    if (read_end_ >= 0) close(read_end_);
    read_end_ = -1;
  }

  // Waits up to `limit` for the program to end; its status as the shell would show it (128 + the
  // signal that ended it), or -1 when it is still running.
  int Wait(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  int read_end_ = -1;
  pid_t pid_ = -1;
};

// A reader far slower than the program, as the pipe's writer finds it full at almost every write:
// every try arrives whole and in order, for seconds, and the program ends as ever when the
// reader goes.
TEST(Binary, ASlowReaderOfANonBlockingPipeGetsEveryTryWhole) {
  OnNonBlockingPipe run;
  ASSERT_TRUE(run.started());
  // 16 KiB every 10 ms for 3 s from the first bytes: about 30,000 tries, far fewer than the
  // program makes meanwhile even under an emulator.
  std::string out;
  char chunk[16 << 10];
  auto until = std::chrono::steady_clock::time_point::max();
  ssize_t n;
  while (std::chrono::steady_clock::now() < until &&
         (n = read(run.read_end(), chunk, sizeof chunk)) > 0) {
    if (out.empty()) until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    out.append(chunk, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.CloseReadEnd();
  EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 141);
  EXPECT_GT(CheckTries(out), 1000);
}

// A reader that takes nothing: once the pipe is full, the program waits for it using under 5 %
// of a CPU, and ends at once when the reader closes.
TEST(Binary, WaitsForAReaderThatTakesNothingWithoutSpinning) {
  OnNonBlockingPipe run;
  ASSERT_TRUE(run.started());
  // Full: the last page's room at most left, of a pipe that the program enlarges as it starts.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int waiting = 0;
  while (ioctl(run.read_end(), FIONREAD, &waiting) == 0 &&
         waiting <= fcntl(run.read_end(), F_GETPIPE_SZ) - PIPE_BUF) {
    if (std::chrono::steady_clock::now() > limit)
      FAIL() << "the pipe holds " << waiting << " bytes";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double before = run.CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(run.CpuSeconds() - before, 0.1) << "CPU seconds in 2 s of waiting";
  run.CloseReadEnd();
  EXPECT_EQ(run.Wait(std::chrono::seconds(5)), 141);
}

}  // namespace
