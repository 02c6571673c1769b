// The real program, started as Windows starts it, with its standard streams on pipes.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "fatal_line.h"
#include "pattern.h"
#include "tries.h"

namespace {

struct Result {
  std::string out, err;
  DWORD status = 0;
  bool ended = false;
  double seconds_after_close = 0;  // from closing standard output to the end
};

// A handle of the test's own, closed when it goes.
struct Handle {
  HANDLE h = nullptr;

  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(Handle&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      h = std::exchange(other.h, nullptr);
    }
    return *this;
  }
  ~Handle() { Close(); }

  bool valid() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  void Close() {
    if (valid()) CloseHandle(h);
    h = nullptr;
  }
};

// The handles below are made uninherited: a Child hands on only the three it is given, so that
// no other program holds an end that should close.
struct Pipe {
  Handle read, write;
};

Pipe AnonymousPipe() {
  Pipe pipe;
  if (!CreatePipe(&pipe.read.h, &pipe.write.h, nullptr, 0)) {
    ADD_FAILURE() << "CreatePipe: " << GetLastError();
    return {};
  }
  return pipe;
}

// A named pipe that holds `size` bytes, each end in its mode (PIPE_WAIT or PIPE_NOWAIT), as a
// parent may hand one over.
Pipe NamedPipe(DWORD size, DWORD read_mode, DWORD write_mode) {
  static int made = 0;
  const std::string name = "\\\\.\\pipe\\powledger-binary-test-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
  Pipe pipe;
  pipe.read.h = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | read_mode, 1,
                                 size, size, 0, nullptr);
  if (pipe.read.valid()) {
    pipe.write.h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (!pipe.write.valid() ||
      !SetNamedPipeHandleState(pipe.write.h, &write_mode, nullptr, nullptr)) {
    ADD_FAILURE() << "named pipe " << name << ": " << GetLastError();
    return {};
  }
  return pipe;
}

Handle Nul() {
  Handle nul{CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr)};
  if (!nul.valid()) ADD_FAILURE() << "NUL: " << GetLastError();
  return nul;
}

// A copy of the test's own standard error, for a program whose standard error the test leaves
// to the test's log.
Handle OwnStandardError() {
  Handle copy;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                       &copy.h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    ADD_FAILURE() << "DuplicateHandle of standard error: " << GetLastError();
    return {};
  }
  return copy;
}

// A program started with the standard handles given, which it alone keeps: the test's copies are
// closed once it runs, so that a pipe ends when the program's end of it closes. Ended, if it
// still runs, when it goes, so that no test leaves it behind.
class Child {
 public:
  Child(std::string program, Handle in, Handle out, Handle err) {
    for (char& c : program) c = c == '/' ? '\\' : c;
    for (const Handle* end : {&in, &out, &err}) {
      if (!end->valid() ||
          !SetHandleInformation(end->h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        ADD_FAILURE() << "no standard handle for " << program << ": " << GetLastError();
        return;
      }
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.h;
    startup.hStdOutput = out.h;
    startup.hStdError = err.h;
    PROCESS_INFORMATION started{};
    std::string command = "\"" + program + "\"";
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &started)) {
      ADD_FAILURE() << "CreateProcess " << program << ": " << GetLastError();
      return;
    }
    process_.h = started.hProcess;
    thread_.h = started.hThread;
    in.Close();
    out.Close();
    err.Close();
  }
  ~Child() { End(); }

  bool started() const { return process_.valid(); }

  // Waits up to `milliseconds` for the program to end: its exit status, or nothing while it runs.
  std::optional<DWORD> Wait(DWORD milliseconds) {
    const DWORD waited = WaitForSingleObject(process_.h, milliseconds);
    if (waited == WAIT_TIMEOUT) return std::nullopt;
    DWORD status = 0;
    if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(process_.h, &status)) {
      ADD_FAILURE() << "waiting for the program: " << GetLastError();
      return std::nullopt;
    }
    return status;
  }

  // Ends the program if it still runs, and waits until it has.
  void End() {
    if (!started() || WaitForSingleObject(process_.h, 0) == WAIT_OBJECT_0) return;
    // Whether it ended is the wait's to say: it may end by itself in between.
    TerminateProcess(process_.h, 99);
    if (WaitForSingleObject(process_.h, 60'000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the program still runs a minute after it was ended";
    }
  }

  // The CPU time of the program's one thread so far, user and system, from the system's own
  // accounting. Not the process's: Wine counts that for the calling process alone.
  double CpuSeconds() const {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread_.h, &created, &exited, &kernel, &user)) {
      ADD_FAILURE() << "GetThreadTimes: " << GetLastError();
      return 0;
    }
    const auto seconds = [](const FILETIME& t) {
      return static_cast<double>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
  }

 private:
  Handle process_, thread_;
};

std::string ReadUpTo(HANDLE pipe, size_t limit) {
  std::string text;
  char chunk[65536];
  DWORD n = 0;
  while (text.size() < limit && ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) {
    text.append(chunk, n);
  }
  return text;
}

// The program under test: this build's, or a released copy that POWLEDGER_TEST_PROGRAM names
// (scripts/release/dist-check runs these tests on the .exe from the zip).
std::string Program() {
  const char* released = std::getenv("POWLEDGER_TEST_PROGRAM");
  return released != nullptr ? released : POWLEDGER_BINARY;
}

// Runs `program` with standard input from NUL, reads at most about `limit` bytes of its standard
// output, then closes that pipe and waits up to a minute for the program to end.
Result RunProgram(const std::string& program, size_t limit) {
  Pipe out = AnonymousPipe(), err = AnonymousPipe();
  Child child(program, Nul(), std::move(out.write), std::move(err.write));
  if (!child.started()) return {};

  Result r;
  r.out = ReadUpTo(out.read.h, limit);
  const auto closed = std::chrono::steady_clock::now();
  out.read.Close();
  const std::optional<DWORD> status = child.Wait(60'000);
  r.seconds_after_close =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
  r.ended = status.has_value();
  r.status = status.value_or(STILL_ACTIVE);
  child.End();
  r.err = ReadUpTo(err.read.h, 1 << 20);
  return r;
}

TEST(Binary, StartsWithTheXorCheckThenShowsEveryTry) {
  const Result r = RunProgram(Program(), 200'000);
  EXPECT_GT(CheckTries(r.out), 1000);
  EXPECT_EQ(r.err, "");
}

// 141, as on Linux: the status the program gives when its output's reader has gone.
TEST(Binary, EndsPromptlyWhenItsReaderGoesAway) {
  const Result r = RunProgram(Program(), 4096);
  EXPECT_TRUE(r.out.starts_with("0000000000"));
  ASSERT_TRUE(r.ended) << "still running a minute after its output was closed";
  EXPECT_LT(r.seconds_after_close, 5.0);
  EXPECT_EQ(r.status, 141u);
}

TEST(Binary, AKeyFailureLeavesTheXorCheckAndADatedLineThenExitsWithOne) {
  const Result r = RunProgram(FAILING_KEYS_BINARY, 1 << 20);
  EXPECT_EQ(r.out, "0000000000");
  EXPECT_TRUE(Pattern(std::string("^") + kFatalDate + "Schl\xC3\xBCssel: injected failure\n$")
                  .Matches(r.err))
      << r.err;
  EXPECT_EQ(r.status, 1u);
}

// The program with standard input from NUL and standard output on a named pipe whose writing
// end is in PIPE_NOWAIT mode, as a parent may hand it over: a write that finds the pipe full
// takes what fits, perhaps nothing, and returns at once. The pipe holds 64 KiB.
struct NoWaitRun {
  Pipe out = NamedPipe(64 << 10, PIPE_WAIT, PIPE_NOWAIT);
  Child child;

  explicit NoWaitRun(const std::string& program)
      : child(program, Nul(), std::move(out.write), OwnStandardError()) {}

  // Closes the reading end, then waits up to `seconds` for the program to end: its exit
  // status, or -1 when it is still running.
  long CloseAndWait(DWORD seconds) {
    out.read.Close();
    const std::optional<DWORD> status = child.Wait(seconds * 1000);
    return status ? static_cast<long>(*status) : -1;
  }
};

// A reader far slower than the program, as the pipe's writer finds it full at almost every write:
// every try arrives whole and in order, for seconds, and the program ends as ever when the
// reader goes.
TEST(Binary, ASlowReaderOfANoWaitPipeGetsEveryTryWhole) {
  NoWaitRun run(Program());
  ASSERT_TRUE(run.child.started());
  // 16 KiB every 10 ms for 3 s from the first tries: about 30,000 tries, far fewer than the
  // program makes meanwhile. The window starts with the tries, after the keys, self-tests and
  // choice.
  std::string out;
  std::string chunk(16 << 10, '\0');
  auto until = std::chrono::steady_clock::time_point::max();
  DWORD n = 0;
  while (std::chrono::steady_clock::now() < until &&
         ReadFile(run.out.read.h, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) &&
         n > 0) {
    const bool first_tries = out.size() <= 10;  // "0000000000" comes before the keys are made
    out.append(chunk.data(), n);
    if (first_tries && out.size() > 10) {
      until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    }
    Sleep(10);
  }
  EXPECT_EQ(run.CloseAndWait(60), 141);
  EXPECT_GT(CheckTries(out), 1000);
}

// A reader that takes nothing: once the pipe is full, the program waits for it using under 5 %
// of a CPU, and ends at once when the reader closes.
TEST(Binary, WaitsForAReaderThatTakesNothingWithoutSpinning) {
  NoWaitRun run(Program());
  ASSERT_TRUE(run.child.started());
  // Full: no more than a page's room left.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  DWORD waiting = 0;
  while (PeekNamedPipe(run.out.read.h, nullptr, 0, nullptr, &waiting, nullptr) &&
         waiting <= (64 << 10) - 4096) {
    if (std::chrono::steady_clock::now() > limit)
      FAIL() << "the pipe holds " << waiting << " bytes";
    Sleep(20);
  }
  const double before = run.child.CpuSeconds();
  Sleep(2000);
  EXPECT_LT(run.child.CpuSeconds() - before, 0.1) << "CPU seconds in 2 s of waiting";
  EXPECT_EQ(run.CloseAndWait(5), 141);
}

// The real main at a low difficulty, run to its end with standard input on a named pipe whose
// reading end is in PIPE_NOWAIT mode, as a parent may hand it over, or from NUL: every try, the
// result, then the wait for a line, which ends with status 0 at a line or at the end of input.
// An empty PIPE_NOWAIT input is waited for, using little CPU time, as a blocking one would be.
TEST(Binary, RunsToItsEndThenWaitsForALineOrTheEndOfInput) {
  struct Case {
    const char* name;
    bool from_nul;      // else from the PIPE_NOWAIT pipe
    const char* first;  // written before the program starts
    const char* then;   // written once the result is out, while it waits; nullptr: closed
  } cases[] = {
      {"from NUL", true, "", nullptr},
      {"no-wait and empty, then a line", false, "", "yes\r\n"},
      {"no-wait, part of a line, then its end", false, "ye", "s\nmore"},
      {"no-wait and empty, then closed", false, "", nullptr},
      {"no-wait, a line there already", false, "yes\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe in;
    if (c.from_nul) {
      in.read = Nul();
    } else {
      in = NamedPipe(4096, PIPE_NOWAIT, PIPE_WAIT);
    }
    ASSERT_TRUE(in.read.valid());
    DWORD n = 0;
    const std::string first = c.first;
    if (!first.empty()) {
      ASSERT_TRUE(
          WriteFile(in.write.h, first.data(), static_cast<DWORD>(first.size()), &n, nullptr));
    }
    Pipe output = AnonymousPipe();
    Child run(QUICK_BINARY, std::move(in.read), std::move(output.write), OwnStandardError());
    ASSERT_TRUE(run.started());

    // Up to the result's last line feed.
    std::string out;
    std::string chunk(1 << 16, '\0');
    const Pattern result("Hash found:\n\n[0-9a-f]{128}\n\n$");
    while (!(out.ends_with("\n\n") && out.size() > 150 &&
             result.Found(out.substr(out.size() - 150))) &&
           ReadFile(output.read.h, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) &&
           n > 0) {
      out.append(chunk.data(), n);
    }
    ASSERT_NO_FATAL_FAILURE(CheckFinishedRun(out, 2));

    if (!c.from_nul && std::string_view(c.first).find('\n') == std::string_view::npos) {
      // Nothing to end the wait yet: the program must still be there, and idle.
      const double before = run.CpuSeconds();
      const bool early = run.Wait(2000).has_value();
      EXPECT_FALSE(early) << "ended without a line";
      if (early) continue;
      EXPECT_LT(run.CpuSeconds() - before, 0.1) << "CPU seconds in 2 s of waiting";
      if (c.then != nullptr) {
        const std::string then = c.then;
        EXPECT_TRUE(
            WriteFile(in.write.h, then.data(), static_cast<DWORD>(then.size()), &n, nullptr));
      } else {
        in.write.Close();
      }
    }
    const std::optional<DWORD> status = run.Wait(30'000);
    EXPECT_TRUE(status.has_value()) << "still waiting 30 s after its line";
    if (status) {
      EXPECT_EQ(*status, 0u);
    }
  }
}

}  // namespace
