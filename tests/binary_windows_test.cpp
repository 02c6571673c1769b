// The real program, started as Windows starts it, with its standard streams on pipes.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fatal_line.h"
#include "tries.h"

namespace {

struct Result {
  std::string out, err;
  DWORD status = 0;
  bool ended = false;
  double seconds_after_close = 0;  // from closing standard output to the end
};

struct Handle {
  HANDLE h = nullptr;
  ~Handle() { Close(); }
  void Close() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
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
Result RunProgram(std::string program, size_t limit) {
  for (char& c : program) c = c == '/' ? '\\' : c;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write, in;
  if (!CreatePipe(&out_read.h, &out_write.h, &inherit, 0) ||
      !CreatePipe(&err_read.h, &err_write.h, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe: " << GetLastError();
    return {};
  }
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  in.h = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.h;
  startup.hStdOutput = out_write.h;
  startup.hStdError = err_write.h;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + program + "\"";
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "CreateProcess " << program << ": " << GetLastError();
    return {};
  }
  Handle process_handle{process.hProcess}, thread{process.hThread};
  out_write.Close();
  err_write.Close();
  in.Close();

  Result r;
  r.out = ReadUpTo(out_read.h, limit);
  const auto closed = std::chrono::steady_clock::now();
  out_read.Close();
  r.ended = WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0;
  r.seconds_after_close =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
  if (!r.ended) TerminateProcess(process.hProcess, 99);
  r.err = ReadUpTo(err_read.h, 1 << 20);
  GetExitCodeProcess(process.hProcess, &r.status);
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
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex(std::string("^") + kFatalDate + "Schl\xC3\xBCssel: injected failure\n$")))
      << r.err;
  EXPECT_EQ(r.status, 1u);
}

// The program with standard input from NUL and standard output on a named pipe whose writing
// end is in PIPE_NOWAIT mode, as a parent may hand it over: a write that finds the pipe full
// takes what fits, perhaps nothing, and returns at once. The pipe holds 64 KiB.
struct NoWaitRun {
  Handle process, thread, reader;

  explicit NoWaitRun(std::string program) {
    for (char& c : program) c = c == '/' ? '\\' : c;
    static int made = 0;
    const std::string name = "\\\\.\\pipe\\powledger-binary-test-" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    reader.h = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 64 << 10,
                                64 << 10, 0, nullptr);
    Handle writer, in;
    writer.h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    in.h = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
    DWORD no_wait = PIPE_NOWAIT;
    if (reader.h == INVALID_HANDLE_VALUE || writer.h == INVALID_HANDLE_VALUE ||
        !SetNamedPipeHandleState(writer.h, &no_wait, nullptr, nullptr)) {
      ADD_FAILURE() << "no PIPE_NOWAIT pipe: " << GetLastError();
      return;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.h;
    startup.hStdOutput = writer.h;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    std::string command = "\"" + program + "\"";
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &started)) {
      ADD_FAILURE() << "CreateProcess " << program << ": " << GetLastError();
      return;
    }
    process.h = started.hProcess;
    thread.h = started.hThread;
  }
  ~NoWaitRun() {
    if (process.h != nullptr) TerminateProcess(process.h, 99);
  }

  // The CPU time of the program's one thread so far, user and system, from the system's own
  // accounting. Not the process's: Wine counts that for the calling process alone.
  double CpuSeconds() const {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(thread.h, &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
      return static_cast<double>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
  }

  // Closes the reading end, then waits up to `seconds` for the program to end: its exit
  // status, or -1 when it is still running.
  long CloseAndWait(DWORD seconds) {
    reader.Close();
    if (WaitForSingleObject(process.h, seconds * 1000) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    GetExitCodeProcess(process.h, &status);
    process.Close();
    return static_cast<long>(status);
  }
};

// A reader far slower than the program, as the pipe's writer finds it full at almost every write:
// every try arrives whole and in order, for seconds, and the program ends as ever when the
// reader goes.
TEST(Binary, ASlowReaderOfANoWaitPipeGetsEveryTryWhole) {
  NoWaitRun run(Program());
  ASSERT_NE(run.process.h, nullptr);
  // 16 KiB every 10 ms for 3 s from the first tries: about 30,000 tries, far fewer than the
  // program makes meanwhile. The window starts with the tries, after the keys, self-tests and
  // choice.
  std::string out;
  std::string chunk(16 << 10, '\0');
  auto until = std::chrono::steady_clock::time_point::max();
  DWORD n = 0;
  while (std::chrono::steady_clock::now() < until &&
         ReadFile(run.reader.h, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) &&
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
  ASSERT_NE(run.process.h, nullptr);
  // Full: no more than a page's room left.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  DWORD waiting = 0;
  while (PeekNamedPipe(run.reader.h, nullptr, 0, nullptr, &waiting, nullptr) &&
         waiting <= (64 << 10) - 4096) {
    if (std::chrono::steady_clock::now() > limit)
      FAIL() << "the pipe holds " << waiting << " bytes";
    Sleep(20);
  }
  const double before = run.CpuSeconds();
  Sleep(2000);
  EXPECT_LT(run.CpuSeconds() - before, 0.1) << "CPU seconds in 2 s of waiting";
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
  std::string program = QUICK_BINARY;
  for (char& c : program) c = c == '/' ? '\\' : c;
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle in, writer, out_read, out_write;
    if (c.from_nul) {
      in.h = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    } else {
      const std::string name = "\\\\.\\pipe\\powledger-input-test-" +
                               std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
      in.h = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1,
                              4096, 4096, 0, &inherit);
      writer.h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ASSERT_TRUE(in.h != INVALID_HANDLE_VALUE && writer.h != INVALID_HANDLE_VALUE) << GetLastError();
    DWORD n = 0;
    const std::string first = c.first;
    if (!first.empty()) {
      ASSERT_TRUE(WriteFile(writer.h, first.data(), static_cast<DWORD>(first.size()), &n, nullptr));
    }
    ASSERT_TRUE(CreatePipe(&out_read.h, &out_write.h, &inherit, 0));
    SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.h;
    startup.hStdOutput = out_write.h;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    std::string command = "\"" + program + "\"";
    ASSERT_TRUE(CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &started))
        << GetLastError();
    Handle process{started.hProcess}, thread{started.hThread};
    out_write.Close();
    in.Close();

    // Up to the result's last line feed.
    std::string out;
    std::string chunk(1 << 16, '\0');
    const std::regex result("Hash found:\n\n[0-9a-f]{128}\n\n$");
    while (!(out.ends_with("\n\n") && out.size() > 150 &&
             std::regex_search(out.substr(out.size() - 150), result)) &&
           ReadFile(out_read.h, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) &&
           n > 0) {
      out.append(chunk.data(), n);
    }
    ASSERT_NO_FATAL_FAILURE(CheckFinishedRun(out, 2));

    if (!c.from_nul && std::string_view(c.first).find('\n') == std::string_view::npos) {
      // Nothing to end the wait yet: the program must still be there, and idle.
      FILETIME created, exited, kernel, user;
      const auto cpu = [&] {
        GetThreadTimes(thread.h, &created, &exited, &kernel, &user);
        const auto seconds = [](const FILETIME& t) {
          return static_cast<double>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) * 1e-7;
        };
        return seconds(kernel) + seconds(user);
      };
      const double before = cpu();
      const bool early = WaitForSingleObject(process.h, 2000) == WAIT_OBJECT_0;
      EXPECT_FALSE(early) << "ended without a line";
      if (early) continue;
      EXPECT_LT(cpu() - before, 0.1) << "CPU seconds in 2 s of waiting";
      if (c.then != nullptr) {
        const std::string then = c.then;
        EXPECT_TRUE(WriteFile(writer.h, then.data(), static_cast<DWORD>(then.size()), &n, nullptr));
      } else {
        writer.Close();
      }
    }
    const bool ended = WaitForSingleObject(process.h, 30'000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "still waiting 30 s after its line";
    if (!ended) TerminateProcess(process.h, 99);
    DWORD status = 0;
    GetExitCodeProcess(process.h, &status);
    EXPECT_EQ(status, 0u);
  }
}

}  // namespace
