// The real program, run through the shell as a user would run it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "fatal_line.h"
#include "pattern.h"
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
  EXPECT_TRUE(Pattern(std::string("0000000000\\|") + kFatalDate +
                      "Schl\xC3\xBCssel: injected failure\\n?\\|1\\n")
                  .Matches(r.out))
      << r.out;
}

// How a run under a limit on its address space went.
struct LimitedRun {
  enum Outcome {
    kNotLoaded,  // the loader's status: it could not map the program or set it up
    kFatal,      // status 1 and the fatal line alone on standard error: memory ran out
    kStarted,    // the first tries printed
    kOther,      // anything else, as an abort
  } outcome = kOther;
  std::string out, err;
  std::string status;  // as the shell would say it
};

// Runs the program with its address space limited to `bytes` (RLIMIT_AS), standard input from
// /dev/null, until its first tries are out (then kills it) or it ends.
LimitedRun RunWithAddressSpace(size_t bytes) {
  LimitedRun run;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    run.status = "no pipes";
    return run;
  }
  const std::string program = Program();
  const pid_t pid = fork();
  if (pid == 0) {
    // Straight to the program: a shell would need memory of its own under the limit.
    const rlimit limit{bytes, bytes};
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (setrlimit(RLIMIT_AS, &limit) != 0 || in < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) {
      std::_Exit(126);
    }
    execl(program.c_str(), program.c_str(), nullptr);
    std::_Exit(126);
  }
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false, late = false;
  for (int open_ends = 2; open_ends > 0 && !started;) {
    if (std::chrono::steady_clock::now() > until) {
      late = true;
      break;
    }
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        texts[i]->append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_ends;
      }
    }
    started = run.out.size() > 10;  // past "0000000000": the tries
  }
  if (pid > 0 && (started || late)) kill(pid, SIGKILL);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  for (const pollfd& end : fds) {
    if (end.fd >= 0) close(end.fd);
  }
  run.status = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status));
  if (late) {
    run.status += ", still running after a minute";
  } else if (started) {
    run.outcome = LimitedRun::kStarted;
  } else if ((WIFEXITED(status) && WEXITSTATUS(status) == 127 && run.out.empty()) ||
             (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV && run.out.empty() &&
              run.err.empty())) {
    // For a static program the kernel is the loader: one whose image does not fit under the
    // limit it kills with SIGSEGV before the first instruction, and glibc's static start-up
    // ends with 127 when it cannot set up thread-local storage.
    run.outcome = LimitedRun::kNotLoaded;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1 &&
             (run.out.empty() || run.out == "0000000000") &&
             Pattern(std::string(kFatalDate) + "out of memory( while making a key pair)?\\n")
                 .Matches(run.err)) {
    run.outcome = LimitedRun::kFatal;
  }
  return run;
}

// Memory short enough that making the keys fails, or the output's buffer, or the loader: the
// program ends with the fatal line and status 1, never an abort, and the line's first words say
// that memory ran out, whichever layer ran short (OpenSSL queues up to 15 errors on the way). The
// failing range lies below the least address space in which the program starts, found by bisection,
// and each limit through it is tried on a fine step.
TEST(Binary, OutOfMemoryEndsWithTheFatalLineAtEveryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(POWLEDGER_EMULATED)
  GTEST_SKIP() << "the sanitizer's or the emulator's own address space is not the program's";
#endif
  constexpr size_t kKiB = 1024, kStep = 16 * kKiB;
  const auto describe = [](size_t limit, const LimitedRun& run) {
    return std::to_string(limit / kKiB) + " KiB: " + run.status + ", standard output \"" +
           run.out.substr(0, 20) + "\", standard error \"" + run.err.substr(0, 300) + "\"";
  };
  // The least limit, in steps, at which the program starts.
  size_t low = 0, high = 64 * kKiB * kKiB / kStep;
  while (high - low > 1) {
    const size_t middle = (low + high) / 2;
    const LimitedRun run = RunWithAddressSpace(middle * kStep);
    ASSERT_NE(run.outcome, LimitedRun::kOther) << describe(middle * kStep, run);
    (run.outcome == LimitedRun::kStarted ? high : low) = middle;
  }
  // Down from a little above it until the loader alone fails, four times in a row.
  int fatal = 0;
  int not_loaded = 0;
  for (size_t step = high + 4; step > 0 && not_loaded < 4; --step) {
    const LimitedRun run = RunWithAddressSpace(step * kStep);
    EXPECT_NE(run.outcome, LimitedRun::kOther) << describe(step * kStep, run);
    fatal += run.outcome == LimitedRun::kFatal;
    not_loaded = run.outcome == LimitedRun::kNotLoaded ? not_loaded + 1 : 0;
  }
  EXPECT_GT(fatal, 0) << "no limit between loading and starting: the fatal path went untried";
}

// A descriptor of the test's own, closed when it goes.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// A program started through the shell, its standard output on a pipe whose write end is
// non-blocking if asked (as a parent may hand it over), its standard input `in` or /dev/null,
// with the variables of `env` set for it alone. Closes the pipe and reaps the program when
// destroyed.
class Child {
 public:
  explicit Child(const std::string& program, bool non_blocking_output, int in = -1,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    if (non_blocking_output && fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK) != 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    read_end_ = fds[0];
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      if (in >= 0) dup2(in, STDIN_FILENO);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      // Through the shell, as a user starts it, and with exec, so that the process is the
      // program's (or its emulator's) own.
      execl("/bin/sh", "sh", "-c", in >= 0 ? "exec \"$0\"" : "exec \"$0\" </dev/null",
            program.c_str(), nullptr);
      std::_Exit(127);
    }
    close(fds[1]);
  }
  ~Child() {
    CloseReadEnd();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0 && read_end_ >= 0; }
  int read_end() const { return read_end_; }
  pid_t pid() const { return pid_; }

  // The program's CPU time so far, user and system, from the system's own accounting.
  double CpuSeconds() const {
    const std::vector<std::string> fields = StatFields();
    long ticks = 0;
    for (size_t i = 14; i <= 15 && i < fields.size(); ++i) ticks += std::stol(fields[i]);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // Whether the program sleeps, as on a write or a wait for its pipe, rather than runs or waits
  // for a CPU.
  bool Sleeping() const {
    const std::vector<std::string> fields = StatFields();
    return fields.size() > 3 && fields[3] == "S";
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
  // The fields of /proc/PID/stat, numbered from 1 as proc(5) numbers them; 2, the command's name
  // in parentheses, left empty, as it may hold spaces.
  std::vector<std::string> StatFields() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string field;
    std::getline(stat, field, ')');
    std::vector<std::string> fields{"", field.substr(0, field.find(' ')), ""};
    while (stat >> field) fields.push_back(field);
    return fields;
  }

  int read_end_ = -1;
  pid_t pid_ = -1;
};

// A reader far slower than the program, as the pipe's writer finds it full at almost every write:
// every try arrives whole and in order, for seconds, and the program ends as ever when the
// reader goes.
TEST(Binary, ASlowReaderOfANonBlockingPipeGetsEveryTryWhole) {
  Child run(Program(), true);
  ASSERT_TRUE(run.started());
  // 16 KiB every 10 ms for 3 s from the first tries: about 30,000 tries, far fewer than the
  // program makes meanwhile even under an emulator. The window starts with the tries, after the
  // keys, self-tests and choice, which under an emulator on a busy machine take seconds.
  std::string out;
  char chunk[16 << 10];
  auto until = std::chrono::steady_clock::time_point::max();
  ssize_t n;
  while (std::chrono::steady_clock::now() < until &&
         (n = read(run.read_end(), chunk, sizeof chunk)) > 0) {
    const bool first_tries = out.size() <= 10;  // "0000000000" comes before the keys are made
    out.append(chunk, static_cast<size_t>(n));
    if (first_tries && out.size() > 10) {
      until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.CloseReadEnd();
  EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 141);
  EXPECT_GT(CheckTries(out), 1000);
}

// A reader that takes nothing: once the pipe is full, the program waits for it using under 5 %
// of a CPU, and ends at once when the reader closes.
TEST(Binary, WaitsForAReaderThatTakesNothingWithoutSpinning) {
  Child run(Program(), true);
  ASSERT_TRUE(run.started());
  // Full: what the pipe holds, over half its size, stays the same while the program sleeps. Not a
  // count of bytes: each write may leave its last page of the pipe part empty, so a full pipe
  // holds up to a page per write less than its size. A program that spins on the full pipe never
  // sleeps, and is let through after a while for the CPU time below to show it.
  const auto clock = [] { return std::chrono::steady_clock::now(); };
  const auto limit = clock() + std::chrono::seconds(60);
  auto unchanged_since = clock();
  int waiting = 0;
  for (int before = -1;; before = waiting) {
    ASSERT_EQ(ioctl(run.read_end(), FIONREAD, &waiting), 0);
    if (waiting != before) unchanged_since = clock();
    const auto unchanged = clock() - unchanged_since;
    if (waiting > fcntl(run.read_end(), F_GETPIPE_SZ) / 2 &&
        ((unchanged > std::chrono::milliseconds(200) && run.Sleeping()) ||
         unchanged > std::chrono::seconds(5))) {
      break;
    }
    if (clock() > limit) FAIL() << "the pipe holds " << waiting << " bytes, and fills no further";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double before = run.CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(run.CpuSeconds() - before, 0.1) << "CPU seconds in 2 s of waiting";
  run.CloseReadEnd();
  EXPECT_EQ(run.Wait(std::chrono::seconds(5)), 141);
}

// What a process has written so far by /proc/PID/io: bytes, and write calls, whatever they wrote
// to. Under an emulator, the emulator's, which makes the program's writes as they are.
struct Written {
  long long bytes = -1, calls = -1;
};
Written WrittenBy(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  Written w;
  for (std::string name; io >> name;) {
    if (name == "wchar:") io >> w.bytes;
    if (name == "syscw:") io >> w.calls;
  }
  return w;
}

// Once the tries flow, the program writes large pieces into a pipe it has enlarged. Neither shows
// in the bytes of the output, only in its speed: each write costs a call and wakes the reader, so
// writes of 4 KiB made a search through a pipe 2.7 times as slow; and a pipe of the default 64 KiB
// holds a single write, so a reader held back for a moment stops the program (up to 45 % slower).
TEST(Binary, WritesToAPipeInLargePiecesAndEnlargesIt) {
  // The pipe's write end blocks, as most do: each write then goes into the pipe whole, however
  // far behind the reader is, so the writes counted are the program's own pieces. (On a
  // non-blocking end a write takes what room there is, and a slow reader would split them.)
  Child run(Program(), false);
  ASSERT_TRUE(run.started());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::vector<char> chunk(1 << 20);
  pollfd ready{run.read_end(), POLLIN, 0};
  // Reads up to `bytes` more, or until the limit; what it read.
  const auto read_on = [&](long long bytes) {
    long long got = 0;
    while (got < bytes && std::chrono::steady_clock::now() < until) {
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = read(run.read_end(), chunk.data(), chunk.size());
      if (n <= 0) break;
      got += n;
    }
    return got;
  };
  // Past "0000000000", written before the keys are made: the tries.
  ASSERT_GT(read_on(11), 10) << "no tries";
  const Written before = WrittenBy(run.pid());
  // 8 MiB: 128 writes of 64 KiB, and many more of anything small.
  constexpr long long kRead = 8 << 20;
  ASSERT_GE(read_on(kRead), kRead) << "the tries stopped flowing";
  const Written after = WrittenBy(run.pid());
  ASSERT_GE(before.calls, 0) << "no /proc/" << run.pid() << "/io";
  ASSERT_GT(after.calls, before.calls);
  const long long per_write = (after.bytes - before.bytes) / (after.calls - before.calls);
  // The program's buffer is 64 KiB; each write leaves out at most a batch's lines that did not fit.
  EXPECT_GE(per_write, 32 << 10) << "bytes a write, on average over " << after.calls - before.calls
                                 << " writes";

  // The program asks for 1 MiB, which the kernel grants an unprivileged process up to this.
  long long most = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  if (most < 1 << 20) GTEST_SKIP() << "pipes of this system hold at most " << most << " bytes";
  EXPECT_GE(fcntl(run.read_end(), F_GETPIPE_SZ), 1 << 20) << "bytes the pipe holds";
}

// Whether the ELF file at `path` names a dynamic loader (a PT_INTERP header): false for a static
// program, and for what is not a 64-bit ELF file.
bool NamesALoader(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header;
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::string_view(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
    if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}

// The files that a process has mapped, by path, its program's own among them.
std::set<std::string> MappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  // Address range, permissions, offset, device and inode, then the path, if any.
  for (std::string line; std::getline(maps, line);) {
    const size_t path = line.find(" /");
    if (path != std::string::npos) files.insert(line.substr(path + 1));
  }
  return files;
}

// An OpenSSL configuration that activates the legacy provider, a shared object of the system's
// (tests/openssl_legacy.cnf). The dynamic program loads it, as a program of the system's should
// honour the system's configuration. The static one maps no shared object at all: one built
// against the system's C library need not fit the C library linked into it. Both make their keys.
TEST(Binary, OnlyTheDynamicProgramLoadsTheModulesOfOpenSslsConfiguration) {
#if defined(POWLEDGER_EMULATED)
  GTEST_SKIP() << "the emulator's mappings are not the program's";
#endif
  const std::string modules = OPENSSL_MODULES_DIR;
  ASSERT_EQ(access((modules + "/legacy.so").c_str(), R_OK), 0) << "no legacy.so in " << modules;
  Child run(Program(), false, -1,
            {{"OPENSSL_CONF", OPENSSL_LEGACY_CONF}, {"OPENSSL_MODULES", modules}});
  ASSERT_TRUE(run.started());
  // Past "0000000000": the keys are made, so OpenSSL has started and read what it reads.
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pollfd ready{run.read_end(), POLLIN, 0};
  while (out.size() <= 10 && std::chrono::steady_clock::now() < until) {
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(run.read_end(), chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  ASSERT_GT(out.size(), 10u) << "no tries: \"" << out << "\"";

  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink(("/proc/" + std::to_string(run.pid()) + "/exe").c_str(), exe, sizeof exe - 1),
            0);
  std::set<std::string> files = MappedFiles(run.pid());
  std::ostringstream shown;
  for (const std::string& file : files) shown << "\n  " << file;
  SCOPED_TRACE(std::string(exe) + " maps" + shown.str());
  if (NamesALoader(exe)) {
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [](const std::string& file) { return file.ends_with("/legacy.so"); }));
  } else {
    files.erase(exe);
    EXPECT_TRUE(files.empty());
  }
}

// Reads the program's standard output until the result's last line feed, the end, or a limit.
std::string ReadToTheResult(int fd, std::chrono::seconds limit) {
  const Pattern result("Hash found:\n\n[0-9a-f]{128}\n\n$");
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string out;
  char chunk[1 << 16];
  pollfd ready{fd, POLLIN, 0};
  while (std::chrono::steady_clock::now() < until &&
         !(out.ends_with("\n\n") && result.Found(out.substr(out.size() - 150)))) {
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

// The real main at a low difficulty, run to its end: every try, the result, then the wait for a
// line on standard input, which ends with status 0 at a line or at the end of input. A
// non-blocking standard input with nothing in it yet is waited for, using little CPU time, as a
// blocking one would be.
TEST(Binary, RunsToItsEndThenWaitsForALineOrTheEndOfInput) {
  struct Case {
    const char* name;
    bool non_blocking;
    const char* first;  // written before the program starts
    bool closed_first;  // and then closed
    const char* then;   // written once the result is out, while it waits; nullptr: closed
  } cases[] = {
      {"at its end", false, "", true, nullptr},
      {"a line there already", false, "yes\nmore", false, nullptr},
      {"non-blocking and empty, then a line", true, "", false, "yes\n"},
      {"non-blocking, part of a line, then its end", true, "ye", false, "s\nmore"},
      {"non-blocking and empty, then closed", true, "", false, nullptr},
      {"non-blocking, a line there already", true, "yes\n", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Close-on-exec, so that the program has its own end alone: no copy of the writing end
    // keeps its input open.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Fd reading{ends[0]}, writing{ends[1]};
    if (c.non_blocking) {
      ASSERT_EQ(fcntl(reading.fd, F_SETFL, fcntl(reading.fd, F_GETFL) | O_NONBLOCK), 0);
    }
    const std::string first = c.first;
    ASSERT_EQ(write(writing.fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    if (c.closed_first) writing.Close();
    Child run(QUICK_BINARY, false, reading.fd);
    reading.Close();
    ASSERT_TRUE(run.started());

    const std::string out = ReadToTheResult(run.read_end(), std::chrono::seconds(240));
    ASSERT_NO_FATAL_FAILURE(CheckFinishedRun(out, 2));

    if (writing.fd >= 0 && std::string_view(c.first).find('\n') == std::string_view::npos) {
      // Nothing to end the wait yet: the program must still be there, and idle.
      const double before = run.CpuSeconds();
      const int early = run.Wait(std::chrono::seconds(2));
      EXPECT_EQ(early, -1) << "ended without a line";
      if (early != -1) continue;
      EXPECT_LT(run.CpuSeconds() - before, 0.1) << "CPU seconds in 2 s of waiting";
      if (c.then != nullptr) {
        const std::string then = c.then;
        EXPECT_EQ(write(writing.fd, then.data(), then.size()), static_cast<ssize_t>(then.size()));
      } else {
        writing.Close();
      }
    }
    EXPECT_EQ(run.Wait(std::chrono::seconds(30)), 0);
  }
}

// A terminal hands over Enter alone, and in raw mode each key as it is typed: a read of a single
// byte, which must end the wait as much as a line that comes whole.
TEST(Binary, EndsOnEnterFromATerminal) {
  struct Case {
    const char* name;
    bool raw;
    std::vector<std::string> keys;  // typed 20 ms apart once the result is out
  } cases[] = {
      {"Enter alone, on a terminal that hands over lines", false, {"\n"}},
      {"a line typed on a raw terminal", true, {"y", "e", "s", "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fd terminal{posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
    ASSERT_GE(terminal.fd, 0);
    ASSERT_EQ(grantpt(terminal.fd), 0);
    ASSERT_EQ(unlockpt(terminal.fd), 0);
    Fd keyboard{open(ptsname(terminal.fd), O_RDWR | O_NOCTTY | O_CLOEXEC)};
    ASSERT_GE(keyboard.fd, 0);
    if (c.raw) {
      termios mode{};
      ASSERT_EQ(tcgetattr(keyboard.fd, &mode), 0);
      cfmakeraw(&mode);
      ASSERT_EQ(tcsetattr(keyboard.fd, TCSANOW, &mode), 0);
    }
    Child run(QUICK_BINARY, false, keyboard.fd);
    keyboard.Close();
    ASSERT_TRUE(run.started());

    const std::string out = ReadToTheResult(run.read_end(), std::chrono::seconds(240));
    ASSERT_NO_FATAL_FAILURE(CheckFinishedRun(out, 2));
    for (const std::string& key : c.keys) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_EQ(write(terminal.fd, key.data(), key.size()), static_cast<ssize_t>(key.size()));
    }
    EXPECT_EQ(run.Wait(std::chrono::seconds(30)), 0);
  }
}

}  // namespace
