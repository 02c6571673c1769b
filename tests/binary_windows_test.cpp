// The real program, started as Windows starts it, with its standard streams on pipes.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>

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
// (scripts/dist-check runs these tests on the .exe from the zip).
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

}  // namespace
